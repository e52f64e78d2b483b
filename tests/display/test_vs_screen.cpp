// The display data, the virtual screen's resize within the mode (limits, aspect ratio,
// centring, the fixed size and the hardware 3D path), and the refresh in window mode and in
// full screen with and without a splash picture.
#include <gtest/gtest.h>

#include <cstring>

#include "hl_convert.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_resize.h"
#include "vs_support.h"

namespace {

int g_resize_calls = 0;
void resize_cb(void) {
    ++g_resize_calls;
}

HL_RECT g_3d_place{};
int g_3d_resizes = 0, g_3d_clears = 0;
int record_3d_resize(HL_RECT *place) {
    g_3d_place = *place;
    return ++g_3d_resizes;
}
int record_3d_clear(void) {
    return ++g_3d_clears;
}

class VirtualScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        vs_test::reset_display(&app, &config);
        g_resize_calls = g_3d_resizes = g_3d_clears = 0;
        app.virtual_w = 640;
        app.virtual_h = 480;
        config.screen_out = &screen;
        config.resize = resize_cb;
        ASSERT_EQ(1, hl_dsp_data_init());
        vs = hl_dsp_virtual_screen();
        hl_bit_convert(vs, 16);
        vs_test::mode_current(1024, 768, 16);
        s = dsp_state();
        s->init = 1;
    }
    void TearDown() override {
        if (surface)
            plat_surface_release(surface);
        if (window)
            plat_shutdown();
        hl_dsp_3d_interface_set(nullptr);
        vs_test::reset_display(&app, &config);
    }
    bool at(int x, int y, int w, int h) const {
        return vs->x == x && vs->y == y && vs->width == w && vs->height == h;
    }

    HL_DSP_APP app;
    HL_DSP_CONFIG config;
    HL_BITMAP screen{};
    HL_BITMAP *vs = nullptr;
    DspState *s = nullptr;
    PlatSurface *surface = nullptr;
    plat_window_t window = 0;
};

TEST_F(VirtualScreen, DataInitCreatesTheBaseSizePictureAndDeinitFreesIt) {
    HL_DSP_DATA *d = hl_dsp_data();
    EXPECT_EQ(vs, d->virtual_screen);
    EXPECT_TRUE(at(0, 0, 640, 480));
    ASSERT_NE(nullptr, d->palette);
    EXPECT_EQ(256, d->palette->count);
    EXPECT_EQ(0, d->palette->rgb[255].r);
    EXPECT_NE(nullptr, d->scale_line);
    EXPECT_EQ(3000, d->scale_line_size);
    EXPECT_EQ(100, s->mode_capacity);
    HL_RECT r{1, 2, 3, 4};
    EXPECT_EQ(1, hl_dsp_rect_add(&r)); // the lists exist now

    hl_dsp_data_deinit();
    EXPECT_EQ(nullptr, vs->pixels);
    EXPECT_EQ(nullptr, d->virtual_screen);
    EXPECT_EQ(nullptr, d->palette);
    EXPECT_EQ(nullptr, d->scale_line);
    EXPECT_EQ(0, hl_dsp_rect_add(&r)); // and are gone again
}

TEST_F(VirtualScreen, KeepingTheAspectAWiderScreenGrowsTallerAndIsCentred) {
    config.keep_aspect = 1;
    s->fullscreen = 1;
    HL_RECT menu{100, 50, 200, 20};
    ASSERT_EQ(1, hl_dsp_rect_add(&menu));
    std::memset(vs->pixels, 0x5A, 640 * 480 * 2);
    PlatRect out{};
    hl_dsp_virtual_resize(vs, 12, 0, &out);

    EXPECT_TRUE(at(186, 139, 652, 489))
        << vs->x << "," << vs->y << " " << vs->width << "x" << vs->height;
    EXPECT_EQ(186, out.left);
    EXPECT_EQ(139, out.top);
    EXPECT_EQ(186 + 652, out.right);
    EXPECT_EQ(139 + 489, out.bottom);
    EXPECT_EQ(0, std::memcmp(&screen, vs, sizeof screen)); // the game's copy follows
    EXPECT_EQ(1, g_resize_calls);
    EXPECT_EQ(101, menu.x);
    EXPECT_EQ(50, menu.y);
    EXPECT_EQ(203, menu.w);
    EXPECT_EQ(20, menu.h);
    // New pixels, all cleared; the last byte is written to show the buffer is big enough.
    EXPECT_EQ(0, vs->pixels[0]);
    EXPECT_EQ(0, vs->pixels[652 * 489 * 2 - 1]);
    vs->pixels[652 * 489 * 2 - 1] = 1;
    hl_dsp_rect_remove(&menu);
}

TEST_F(VirtualScreen, KeepingTheAspectOnAWideModeStaysInsideTheMode) {
    // 1280 x 720 with the picture as tall as the mode: '2' (12 wider) must not make it taller
    // than the mode; growing by its height and width alike is held to the mode's edges.
    config.keep_aspect = 1;
    s->fullscreen = 1;
    vs_test::mode_current(1280, 720, 16);
    hl_dsp_virtual_resize(vs, 320, 240, nullptr);
    ASSERT_TRUE(at(160, 0, 960, 720)) << vs->width << "x" << vs->height;
    hl_dsp_virtual_resize(vs, 12, 0, nullptr);
    EXPECT_TRUE(at(160, 0, 960, 720)) << vs->width << "x" << vs->height;
    hl_dsp_virtual_resize(vs, -12, 0, nullptr);
    EXPECT_TRUE(at(166, 4, 948, 711))
        << vs->x << "," << vs->y << " " << vs->width << "x" << vs->height;
    hl_dsp_virtual_resize(vs, 24, 0, nullptr);
    EXPECT_TRUE(at(160, 0, 960, 720)) << vs->width << "x" << vs->height;
    // On a tall mode the width is the limit.
    vs_test::mode_current(800, 1000, 16);
    hl_dsp_virtual_resize(vs, 0, 12, nullptr);
    EXPECT_EQ(800, vs->width);
    EXPECT_EQ(600, vs->height);
}

TEST_F(VirtualScreen, ASideOutsideItsLimitsKeepsItsSize) {
    struct Case {
        int dw, dh;
        int want_w, want_h;
    };
    const Case cases[] = {
        {-400, 10, 640, 490},   // width below min_w: only the height changes
        {500, -10, 640, 470},   // width beyond the mode: only the height
        {10, -300, 650, 480},   // height below min_h: only the width
        {-10, 400, 630, 480},   // height beyond the mode
        {-400, -300, 640, 480}, // both refused: nothing changes
        {384, 288, 1024, 768},  // exactly the mode
    };
    for (const Case &c : cases) {
        ASSERT_EQ(1, hl_dsp_data_init()); // a new screen, and an empty mode table
        hl_bit_convert(vs, 16);
        vs_test::mode_current(1024, 768, 16);
        hl_dsp_virtual_resize(vs, c.dw, c.dh, nullptr);
        EXPECT_TRUE(at(0, 0, c.want_w, c.want_h))
            << c.dw << "," << c.dh << ": " << vs->width << "x" << vs->height;
    }
    // Margins take room from the mode.
    app.margin_x = 100;
    ASSERT_EQ(1, hl_dsp_data_init());
    hl_bit_convert(vs, 16);
    vs_test::mode_current(1024, 768, 16);
    hl_dsp_virtual_resize(vs, 300, 0, nullptr);
    EXPECT_TRUE(at(0, 0, 640, 480));
    hl_dsp_virtual_resize(vs, 284, 0, nullptr);
    EXPECT_TRUE(at(0, 0, 924, 480));
}

TEST_F(VirtualScreen, FullScreenCentringWithoutAResizeAndTheFixedSize) {
    s->fullscreen = 1;
    app.margin_y = 8;
    PlatRect out{};
    hl_dsp_virtual_resize(vs, 0, 0, &out);
    EXPECT_TRUE(at(192, 140, 640, 480));
    EXPECT_EQ(192, out.left);
    EXPECT_EQ(620, out.bottom);
    EXPECT_EQ(0, g_resize_calls);

    // The fixed size takes the screen back to the base size whatever is asked.
    hl_dsp_virtual_resize(vs, 100, 50, nullptr);
    ASSERT_TRUE(at(142, 115, 740, 530));
    config.flags = HL_DSP_FLAG_FIXED_SIZE;
    hl_dsp_virtual_resize(vs, 7, 7, nullptr);
    EXPECT_TRUE(at(192, 140, 640, 480));
}

TEST_F(VirtualScreen, TheHardwareThreeDPathNeverChangesTheScreen) {
    s->active_3d = 1;
    s->hardware_3d = 1;
    s->fullscreen = 1;
    vs->x = 5;
    hl_dsp_virtual_resize(vs, 12, 0, nullptr);
    EXPECT_TRUE(at(5, 0, 640, 480));
    EXPECT_EQ(0, g_resize_calls);

    // Software 3D follows the resize and tells the 3D side where the picture now lies.
    HL_DSP_3D_INTERFACE iface{};
    iface.hl_dsp_3d_resize = record_3d_resize;
    hl_dsp_3d_interface_set(&iface);
    s->hardware_3d = 0;
    hl_dsp_virtual_resize(vs, 64, 48, nullptr);
    EXPECT_EQ(1, g_3d_resizes);
    EXPECT_EQ(160, g_3d_place.x);
    EXPECT_EQ(120, g_3d_place.y);
    EXPECT_EQ(704, g_3d_place.w);
    EXPECT_EQ(528, g_3d_place.h);
}

TEST_F(VirtualScreen, TheResizeCallbackWaitsForTheDisplayInit) {
    s->init = 0;
    hl_dsp_virtual_resize(vs, 10, 10, nullptr);
    EXPECT_TRUE(at(0, 0, 650, 490));
    EXPECT_EQ(0, g_resize_calls);
}

TEST_F(VirtualScreen, WindowRefreshPresentsThroughTheCallbacksAndAppliesAChangedPalette) {
    EXPECT_EQ(0, hl_dsp_refresh());   // no back surface to lock
    ASSERT_EQ(1, hl_dsp_data_init()); // an 8-bit screen this time
    ASSERT_EQ(8, vs->bpp);
    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 32));
    surface = plat_surface_create(640, 480, 32);
    s->back = surface;
    hl_bit_fill(vs, nullptr, 9);
    HL_DSP_DATA *d = hl_dsp_data();
    d->palette->rgb[9] = HL_PALETTE_RGB{10, 20, 30};

    EXPECT_EQ(1, hl_dsp_refresh());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), vs_test::surface_pixel(surface, 3, 3));
    d->palette_changed = 1;
    EXPECT_EQ(1, hl_dsp_refresh());
    EXPECT_EQ((std::vector<uint8_t>{30, 20, 10, 0}), vs_test::surface_pixel(surface, 639, 479));

    // Task-switched or on the 3D path: nothing is drawn, and that is no failure.
    vs_test::surface_fill_bytes(surface, 0xAB);
    s->task_switch = 1;
    EXPECT_EQ(1, hl_dsp_refresh());
    s->task_switch = 0;
    config.flags = HL_DSP_FLAG_3D;
    EXPECT_EQ(1, hl_dsp_refresh());
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}),
              vs_test::surface_pixel(surface, 0, 0));
}

class FullScreenRefresh : public VirtualScreen {
  protected:
    void SetUp() override {
        VirtualScreen::SetUp();
        ASSERT_EQ(1, plat_init());
        PlatWindowDesc wd{"VsFull", "VsFull", PLAT_WS_POPUP, 0, 0, 1024, 768, nullptr, 0};
        window = plat_window_create(&wd);
        ASSERT_NE(0u, window);
        primary = plat_surface_create_primary(window, 32, 1);
        ASSERT_NE(nullptr, primary);
        s->window = window;
        s->primary = primary;
        s->back = plat_surface_back(primary);
        s->fullscreen = 1;
        ASSERT_EQ(1, hl_dsp_callbacks_set(16, 32));
    }
    void TearDown() override {
        hl_dsp_splash_bitmap_set(nullptr, 0);
        hl_bit_free(&splash);
        plat_surface_release(primary);
        VirtualScreen::TearDown();
    }
    // A 24-bit picture of one colour per column band, stored blue first as the splash window
    // leaves it.
    void make_splash(int w, int h) {
        const HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
        ASSERT_EQ(1, hl_bit_alloc(&splash, &r, 24));
        for (int i = 0; i < w * h; ++i) {
            uint8_t *p = splash.pixels + i * 3;
            p[0] = 0x18; // blue
            p[1] = 0x80; // green
            p[2] = 0xF0; // red
        }
        hl_dsp_splash_bitmap_set(&splash, 1);
    }
    PlatSurface *primary = nullptr;
    HL_BITMAP splash{};
};

TEST_F(FullScreenRefresh, BothBuffersOfTheFlipChainGetTheFrame) {
    hl_bit_fill(vs, nullptr, 0);
    uint16_t white = 0xFFFF;
    std::memcpy(vs->pixels, &white, 2);
    vs->x = 192;
    vs->y = 144;
    EXPECT_EQ(1, hl_dsp_refresh());
    for (PlatSurface *buf : {primary, static_cast<PlatSurface *>(s->back)}) {
        std::vector<uint8_t> px = vs_test::surface_pixel(buf, 192, 144);
        ASSERT_EQ(4u, px.size());
        EXPECT_EQ(0xF8, px[0]);
        EXPECT_EQ(0xF8, px[1]);
        EXPECT_EQ(0xF8, px[2]);
        EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), vs_test::surface_pixel(buf, 0, 0));
    }
}

TEST_F(FullScreenRefresh, ASplashIsDrawnCentredAndItsRedAndBlueExchangedOnce) {
    // A 24-bit virtual screen takes the splash as it is: nothing converts it, so a refresh that
    // exchanged red and blue every time would flip it back and forth.
    hl_bit_free(vs);
    const HL_RECT full{0, 0, 640, 480};
    ASSERT_EQ(1, hl_bit_alloc(vs, &full, 24));
    make_splash(40, 20);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(1, hl_dsp_refresh());
        const uint8_t *centre = vs->pixels + (size_t(240) * 640 + 320) * 3;
        EXPECT_EQ(0xF0, centre[0]);
        EXPECT_EQ(0x80, centre[1]);
        EXPECT_EQ(0x18, centre[2]);
        EXPECT_EQ(0, vs->pixels[0]); // the rest is black
        EXPECT_EQ(0xF0, splash.pixels[0]);
    }
    // Asked for again (the splash window repaints), the order goes back once.
    hl_dsp_splash_order_set(1);
    EXPECT_EQ(0x18, splash.pixels[0]);
    hl_dsp_splash_order_set(1);
    EXPECT_EQ(0x18, splash.pixels[0]);
}

TEST_F(FullScreenRefresh, ASplashOfAnotherDepthIsConvertedInItsRightColours) {
    make_splash(40, 20);
    EXPECT_EQ(1, hl_dsp_refresh());
    EXPECT_EQ(16, splash.bpp);
    uint16_t centre;
    std::memcpy(&centre, vs->pixels + (size_t(240) * 640 + 320) * 2, 2);
    EXPECT_EQ((0xF0 >> 3) << 11 | (0x80 >> 2) << 5 | (0x18 >> 3), centre);
    EXPECT_EQ(1, hl_dsp_refresh());
    std::memcpy(&centre, vs->pixels + (size_t(240) * 640 + 320) * 2, 2);
    EXPECT_EQ((0xF0 >> 3) << 11 | (0x80 >> 2) << 5 | (0x18 >> 3), centre);
}

TEST_F(FullScreenRefresh, AnEightBitSplashWithoutAPaletteIsShownInTheDisplayPalette) {
    // An 8-bit screen on the 32-bit surface: the splash's palette rebuilds the lookup table.
    hl_bit_free(vs);
    const HL_RECT full{0, 0, 640, 480};
    ASSERT_EQ(1, hl_bit_alloc(vs, &full, 8));
    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 32));
    HL_PALETTE *display = hl_dsp_data()->palette;
    ASSERT_NE(nullptr, display);
    for (int i = 0; i < 256; ++i)
        display->rgb[i] = vs_test::colour(i);
    const HL_RECT r{0, 0, 8, 8};
    ASSERT_EQ(1, hl_bit_alloc(&splash, &r, 8));
    ASSERT_EQ(nullptr, splash.palette);
    hl_dsp_splash_bitmap_set(&splash, 0);
    EXPECT_EQ(1, hl_dsp_refresh());
    const HL_PALETTE_RGB c = vs_test::colour(5);
    EXPECT_EQ(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b, hl_dsp_data()->lut32[5]);
}

TEST_F(FullScreenRefresh, FlipRunsTheHookInFullScreenOnly) {
    static int last = -1;
    s->after_present = [](int n) {
        last = n;
        return 3;
    };
    EXPECT_EQ(3, hl_dsp_flip(250));
    EXPECT_EQ(250, last);
    s->fullscreen = 0;
    last = -1;
    EXPECT_EQ(0, hl_dsp_flip(1));
    EXPECT_EQ(-1, last);
}

TEST_F(FullScreenRefresh, ThreeDActiveClearsTheThreeDScreenAfterTheRefresh) {
    HL_DSP_3D_INTERFACE iface{};
    iface.hl_dsp_3d_screen_clear = record_3d_clear;
    hl_dsp_3d_interface_set(&iface);
    s->active_3d = 1;
    EXPECT_EQ(1, hl_dsp_refresh());
    EXPECT_EQ(1, g_3d_clears);
}

} // namespace
