// How the window and mode code drives the presenting code, the bitmap copy entries and the
// central message box: what a real start and mode set install, and what a box does to the
// display's state.
#include "dsp_support.h"

#include <cstring>

#include "hl_blit.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"

namespace {

// The recording interface plus a put that remembers what it was handed.
struct PutLog {
    int calls = 0;
    HL_RECT dst{}, src{};
    int flags = 0;
};
PutLog g_put;

int record_put(HL_BITMAP *, HL_RECT *dst, HL_RECT *src, int flags) {
    g_put.calls++;
    g_put.dst = *dst;
    g_put.src = *src;
    g_put.flags = flags;
    return 1;
}

HL_DSP_3D_INTERFACE *interface_with_put(void) {
    static HL_DSP_3D_INTERFACE r;
    r = *dsp3d_get();
    r.hl_bit_3d_put = record_put;
    return &r;
}

std::string warning_log(const std::string &ini_host) {
    const size_t slash = ini_host.find_last_of('/');
    return velmo_read_file(ini_host.substr(0, slash + 1) + "Warning.txt");
}

} // namespace

// ---- Hooks and copy entries that a mode set installs ----

struct WiringCase {
    const char *name;
    int32_t flags, bpp;
    const char *display_keys;
    int (*hook)(int);
    HL_BIT_COPY_FN copy, copy_transp;
};

class DspWiring : public DspTest, public ::testing::WithParamInterface<WiringCase> {};

TEST_P(DspWiring, ModeSetInstallsThePresentingHookAndTheCopyEntries) {
    const WiringCase &c = GetParam();
    ini(std::string("[Display]\n") + c.display_keys);
    config.flags = c.flags;
    config.bpp = c.bpp;
    start();
    HL_DSP_DATA *d = hl_dsp_data();
    // Before the display init nothing is installed and copies stay in software.
    EXPECT_EQ(st()->after_present, nullptr);
    EXPECT_EQ(d->ready, 0);

    ASSERT_EQ(hl_dsp_init(&config), 1);
    EXPECT_EQ(st()->after_present, c.hook);
    EXPECT_EQ(d->bit_copy, c.copy);
    EXPECT_EQ(d->bit_copy_transp, c.copy_transp);
    EXPECT_EQ(d->ready, 1);
    EXPECT_NE(d->scale_line, nullptr);

    // A second mode set (the toggle's path) installs the same again.
    ASSERT_EQ(hl_dsp_video_mode_switch(st()->current), 1);
    EXPECT_EQ(st()->after_present, c.hook);
    EXPECT_EQ(d->bit_copy, c.copy);
    EXPECT_EQ(d->bit_copy_transp, c.copy_transp);
    EXPECT_LE(g_dsp3d.inits, 1); // the 3D display is started once
    // and the published mode still tells that it runs in hardware.
    const bool hardware = c.hook == hl_dsp_after_present_3d;
    EXPECT_EQ((mode.flags & HL_VIDEO_MODE_HARDWARE_3D) != 0, hardware);
    EXPECT_EQ(mode.card_id, hardware ? 32 : 0);

    hl_dsp_deinit();
    started = false;
    EXPECT_EQ(d->ready, 0);
    EXPECT_EQ(d->scale_line, nullptr);
    EXPECT_EQ(d->scale_line_size, 0);
    // The screen bitmap no longer points at the freed picture.
    EXPECT_EQ(screen.pixels, nullptr);
    EXPECT_EQ(screen.palette, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DspWiring,
    ::testing::Values(
        WiringCase{"Game3d", HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_FULLSCREEN, 16, "",
                   hl_dsp_after_present_3d, hl_bit_copy_3d, hl_bit_copy_transp_3d},
        WiringCase{"Window16", HL_DSP_FLAG_FORCE_WINDOW, 16, "", hl_dsp_after_present_window,
                   hl_bit_copy_soft_16, hl_bit_copy_transp_soft_16},
        WiringCase{"FullScreen16", HL_DSP_FLAG_FORCE_FULLSCREEN, 16, "Resolution=800x600x16\n",
                   hl_dsp_after_present_rect, hl_bit_copy_soft_16, hl_bit_copy_transp_soft_16},
        WiringCase{"Window8", HL_DSP_FLAG_FORCE_WINDOW, 8, "", hl_dsp_after_present_window,
                   hl_bit_copy_soft_8, hl_bit_copy_transp_soft_8},
        // A depth the display does not know: an 8-bit screen with the dispatch by source depth.
        WiringCase{"UnknownDepth", HL_DSP_FLAG_FORCE_WINDOW, 12, "", hl_dsp_after_present_window,
                   hl_bit_copy_soft_bitmap, hl_bit_copy_transp_soft_bitmap}),
    [](const ::testing::TestParamInfo<WiringCase> &i) { return std::string(i.param.name); });

TEST_F(DspTest, CopiesReachThe3dPutOnlyOnceTheDisplayIsReady) {
    g_put = PutLog{};
    hl_dsp_3d_interface_getter_set(interface_with_put);
    ini("[Display]\nResolution=640x480x16\n");
    start();
    HL_BITMAP sprite{};
    const HL_RECT size{0, 0, 64, 32};
    ASSERT_EQ(hl_bit_alloc(&sprite, &size, 16), 1);
    HL_BITMAP target{};
    const HL_RECT target_size{0, 0, 640, 480};
    ASSERT_EQ(hl_bit_alloc(&target, &target_size, 16), 1);
    const HL_RECT edge{600, 0, 64, 32};

    // Not ready yet: a software copy into the bitmap, whatever the flags.
    hl_bit_copy(&target, &sprite, &edge, nullptr, HL_BIT_MIRROR_X);
    EXPECT_EQ(g_put.calls, 0);

    ASSERT_EQ(hl_dsp_init(&config), 1);
    EXPECT_EQ(screen.pixels, nullptr);
    EXPECT_EQ(screen.width, 640);
    // On the 3D display the screen bitmap gives the bounds the copy is clipped to.
    hl_bit_copy(&screen, &sprite, &edge, nullptr, HL_BIT_MIRROR_X);
    ASSERT_EQ(g_put.calls, 1);
    EXPECT_EQ(g_put.dst.x, 600);
    EXPECT_EQ(g_put.dst.w, 40);
    EXPECT_EQ(g_put.src.x, 24);
    hl_bit_copy_transp(&screen, &sprite, nullptr, nullptr, 0);
    ASSERT_EQ(g_put.calls, 2);
    EXPECT_EQ(g_put.flags, HL_BIT_TRANSPARENT);
    // Off-screen bitmaps ask for software.
    hl_bit_copy(&target, &sprite, nullptr, nullptr, HL_BIT_SOFTWARE);
    EXPECT_EQ(g_put.calls, 2);

    hl_bit_free(&sprite);
    hl_bit_free(&target);
}

// ---- The palette messages ----

TEST_F(DspTest, PaletteMessagesPutTheDisplayPaletteBackOnTheScreen) {
    ini("[Display]\nResolution=640x480x8\n");
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    config.bpp = 8;
    start_and_init();
    ASSERT_EQ(hl_dsp_data()->depth, 8);
    HL_PALETTE *p = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; i++)
        p->rgb[i] = HL_PALETTE_RGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    hl_pal_set(p);
    ASSERT_EQ(st()->ddraw_palette, 1);

    struct Case {
        uint32_t message;
        plat_wparam wparam;
        int presents;
    } cases[] = {
        {PLAT_WM_QUERYNEWPALETTE, 0, 1},
        // Another window realised its palette: ours goes back.
        {PLAT_WM_PALETTECHANGED, plat_wparam(window() + 1), 1},
        // Our own change needs nothing.
        {PLAT_WM_PALETTECHANGED, plat_wparam(window()), 0},
    };
    for (const Case &c : cases) {
        const int before = plat_scripted_present_count(window());
        send(c.message, c.wparam);
        EXPECT_EQ(plat_scripted_present_count(window()) - before, c.presents) << c.message;
    }
    uint8_t rgb[768];
    ASSERT_EQ(plat_surface_get_palette(st()->primary, rgb), 1);
    EXPECT_EQ(rgb[10 * 3 + 1], 245);
    hl_pal_free(p);
}

// ---- The central message box ----

struct BoxCase {
    const char *name;
    int32_t flags, log;
    const char *display_keys;
    bool logged, shown;
};

class DspBox : public DspTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(DspBox, LogsAndShowsByTheDisplaysState) {
    const BoxCase &c = GetParam();
    ini(std::string("[Display]\nResolution=640x480x16\n") + c.display_keys);
    config.flags = c.flags;
    config.log = c.log;
    start_and_init();
    plat_scripted_boxes_reset();
    const std::string text = std::string("box of case ") + c.name;
    hl_error_message_box(text.c_str(), "Note", 0);
    EXPECT_EQ(warning_log(ini_host).find("Note: " + text) != std::string::npos, c.logged);
    EXPECT_EQ(plat_scripted_boxes().size(), c.shown ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, DspBox,
    ::testing::Values(BoxCase{"Hardware3dFullScreen", HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_FULLSCREEN,
                              0, "", true, false},
                      BoxCase{"ConfigLog", HL_DSP_FLAG_FORCE_WINDOW, 1, "", true, true},
                      BoxCase{"SkipMessageBox", HL_DSP_FLAG_FORCE_WINDOW, 0, "SkipMessageBox=1\n",
                              true, false},
                      BoxCase{"Window", HL_DSP_FLAG_FORCE_WINDOW, 0, "", false, true}),
    [](const ::testing::TestParamInfo<BoxCase> &i) { return std::string(i.param.name); });

namespace {
struct DuringBox {
    int32_t fullscreen = -1, window_active = -1, game_active = -1;
    int calls = 0;
};
DuringBox g_during;
std::atomic<int32_t> *g_game_active = nullptr;

int observe_box(const char *, const char *, uint32_t) {
    g_during.calls++;
    g_during.fullscreen = dsp_state()->fullscreen;
    g_during.window_active = dsp_state()->active;
    g_during.game_active = *g_game_active;
    return 1;
}
} // namespace

TEST_F(DspTest, ABoxIn2dFullScreenIsShownInAWindowAndTheDisplayComesBack) {
    ini("[Display]\nFullscreen=1\nResolution=800x600x16\n");
    config.flags = 0;
    start_and_init();
    ASSERT_EQ(fullscreen, 1);
    hl_dsp_publish_active(1);
    g_during = DuringBox{};
    g_game_active = &active;
    HL_ERROR_BOX_HOOKS h;
    hl_error_box_hooks_get(&h);
    h.box = observe_box;
    hl_error_box_hooks_set(&h);

    hl_error_message_box("Out of full screen", "Note", 0);
    ASSERT_EQ(g_during.calls, 1);
    EXPECT_EQ(g_during.fullscreen, 0);
    EXPECT_EQ(g_during.window_active, 0);
    EXPECT_EQ(g_during.game_active, 0);
    // Full screen at the old mode, active and ready again.
    EXPECT_EQ(st()->fullscreen, 1);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(ready, 1);
}

// ---- The window-mode present follows the window ----

TEST_F(DspTest, AfterTheUserMovesTheWindowTheFrameIsPresentedWhereItNowIs) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    plat_window_show(window());
    pump();
    ASSERT_NE(screen.pixels, nullptr);
    // The move arrives while the window is inactive, as after the caption was dragged, and
    // long enough after the display's own placing that it is not taken for its echo.
    plat_sleep(300);
    hl_dsp_publish_active(0);
    plat_scripted_user_move(window(), 0, 0);
    pump();
    const int n = uint16_t(screen.width) * uint16_t(screen.height);
    for (int i = 0; i < n; i++) {
        const uint16_t white = 0xFFFF;
        std::memcpy(screen.pixels + size_t(i) * 2, &white, 2);
    }
    hl_dsp_update();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(plat_scripted_presented(window(), &rgb, &w, &h));
    ASSERT_GT(w, 10);
    ASSERT_GT(h, 10);
    // Its top left corner lies outside where the window was before.
    const size_t corner = (size_t(2) * size_t(w) + 2) * 3;
    EXPECT_GE(rgb[corner], 0xF0);
    EXPECT_GE(rgb[corner + 2], 0xF0);
}
