// Under a display: the display started the way the game starts it, but in window mode on the 2D
// path (flags 4, depth 16). A picture drawn into the screen bitmap, by hand and through the bitmap
// copy, reaches the window after one present, read back from the X server's screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dsp_state.h"
#include "hl_blit.h"
#include "hl_dsp.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_sys.h"
#include "plat_window.h"

// Last: it brings in Xlib.
#include "xvfb_support.h"

namespace {

// Starts the display through its normal entry points in window mode and checks that drawing into
// the screen bitmap shows up on the X server's screen. The fixture fills in the application and
// configuration records, and the test calls start, shows the window and then calls init, which
// makes the screen bitmap ready for drawing. Pixels are written directly and through the bitmap
// copy, presented, and probed over a separate Xlib connection. The display must be shut down
// before that connection and the platform are closed.
uint16_t rgb565(int r, int g, int b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// app and config mostly hold pointers to the other members, so the display must not outlive the
// fixture; the started flag lets TearDown see to that when a test stops early.
class XvfbWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        x = XOpenDisplay(nullptr);
        if (!x)
            GTEST_SKIP() << "cannot open the display";
        xvfb_core_start();
        ASSERT_EQ(1, plat_init());
        hl_dsp_state_reset();
        hl_dsp_data_reset();
        // Without a 3D interface the display has only the 2D path to take.
        hl_dsp_3d_interface_getter_set(nullptr);
        app.class_name = cls;
        app.title = title;
        app.menu_name = app.spare_name = app.icon_name = menu;
        app.sizes = sizes;
        app.languages = &languages;
        app.x = app.y = 0;
        app.virtual_w = app.min_w = 640;
        app.virtual_h = app.min_h = 480;
        app.display_menu_pos = 1;
        app.size_menu_pos = 7;
        app.mode_menu_first = 2;
        app.active_out = &active;
        app.ready_out = &ready;
        app.fullscreen_out = &fullscreen;
        app.lowres_out = &lowres;
        app.highres_out = &highres;
        app.command_line = cmd;
        app.window_proc = hl_dsp_wnd_proc;
        // Init reports through these pointers: the test reads the resulting depth, size and pixels
        // from screen afterwards.
        config = HL_DSP_CONFIG{0, &mode, &screen, nullptr, 1, HL_DSP_FLAG_FORCE_WINDOW, 16};
    }
    void TearDown() override {
        // After a skip no display was opened and nothing else was set up, so there is nothing to
        // undo.
        if (!x)
            return;
        if (started)
            hl_dsp_deinit();
        XCloseDisplay(x);
        plat_shutdown();
        hl_dsp_state_reset();
        hl_dsp_data_reset();
    }

    // The colour the X server shows at a point of the virtual screen.
    Rgb shown_at(int vx, int vy) {
        DspState *s = dsp_state();
        const PlatRect &c = s->client_screen_rect;
        // The virtual screen may sit at an offset inside the client area, so screen.x and screen.y
        // are added to the window's place on the root window.
        XImage *img = XGetImage(x, DefaultRootWindow(x), c.left + screen.x + vx,
                                c.top + screen.y + vy, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return Rgb{-1, -1, -1};
        const Rgb out = xvfb_image_rgb(img, 0, 0);
        XDestroyImage(img);
        return out;
    }

    Display *x = nullptr;
    HL_WINDOW_SIZE sizes[5] = {
        {320, 240, 0}, {640, 480, 1}, {800, 600, 2}, {1024, 768, 0}, {0, 0, 0}};
    char cls[16] = "VelmoXvfbWin", title[8] = "Velmo", menu[8] = "VELMO", cmd[4] = "";
    char english_name[8] = "English";
    HL_LANGUAGE english{english_name, nullptr, nullptr, nullptr, 1, 1};
    HL_LANGUAGE *entries[1] = {&english};
    HL_LANGUAGES languages{1, 0, 0, entries};
    std::atomic<int32_t> active{0}, ready{0};
    int32_t fullscreen = 0, lowres = 0, highres = 0;
    HL_DSP_APP app{};
    HL_VIDEO_MODE mode{};
    HL_BITMAP screen{};
    HL_DSP_CONFIG config{};
    bool started = false;
};

TEST_F(XvfbWindow, APictureDrawnIntoTheScreenBitmapReachesTheWindow) {
    ASSERT_EQ(1, hl_dsp_start(&app));
    // Set before init, so that a failed assertion further down still gets the display shut down in
    // TearDown.
    started = true;
    plat_window_show(app.window_out);
    xvfb_pump(200);
    ASSERT_EQ(1, hl_dsp_init(&config));
    ASSERT_EQ(ready, 1);
    ASSERT_EQ(fullscreen, 0);
    ASSERT_EQ(screen.bpp, 16);
    ASSERT_NE(screen.pixels, nullptr);
    // Confirms that the windowed present path was chosen, which the pixel checks alone would not
    // tell.
    ASSERT_EQ(dsp_state()->after_present, hl_dsp_after_present_window);

    // Left half red, right half green, drawn straight into the shared pixels.
    const int w = uint16_t(screen.width), h = uint16_t(screen.height);
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            // With a width of 640, column 319 is the last red one and column 320 the first green
            // one.
            const uint16_t p = xx < w / 2 ? rgb565(0xF8, 0, 0) : rgb565(0, 0xF8, 0);
            std::memcpy(screen.pixels + (size_t(yy) * w + xx) * 2, &p, 2);
        }
    // A blue sprite copied in through the ready display's copy entry.
    HL_BITMAP sprite{};
    const HL_RECT size{0, 0, 32, 32};
    ASSERT_EQ(1, hl_bit_alloc(&sprite, &size, 16));
    for (int i = 0; i < 32 * 32; ++i) {
        const uint16_t p = rgb565(0, 0, 0xF8);
        std::memcpy(sprite.pixels + i * 2, &p, 2);
    }
    const HL_RECT at{100, 100, 32, 32};
    // The sprite covers 100 to 131 in both directions. It can be freed straight after the copy
    // because its pixels are then in the screen bitmap.
    hl_bit_copy(&screen, &sprite, &at, nullptr, 0);
    hl_bit_free(&sprite);

    hl_dsp_update();
    xvfb_pump(300);
    // Presents once more after the messages of the last 300 ms were handled, so the picture is
    // drawn to a window that has settled.
    hl_dsp_update();
    XSync(x, False);
    // The points are the red half, the green half, the middle of the sprite (100 + 16) and a red
    // spot well away from the sprite, where the copy must have changed nothing.
    struct Probe {
        int x, y;
        Rgb want;
    } probes[] = {{10, 10, {0xF8, 0, 0}},
                  {600, 400, {0, 0xF8, 0}},
                  {116, 116, {0, 0, 0xF8}},
                  {300, 300, {0xF8, 0, 0}}};
    for (const Probe &p : probes) {
        const Rgb got = shown_at(p.x, p.y);
        EXPECT_NEAR(got.r, p.want.r, 8) << p.x << "," << p.y;
        EXPECT_NEAR(got.g, p.want.g, 8) << p.x << "," << p.y;
        EXPECT_NEAR(got.b, p.want.b, 8) << p.x << "," << p.y;
    }

    hl_dsp_deinit();
    // Keeps TearDown from shutting the display down a second time.
    started = false;
    EXPECT_EQ(ready, 0);
}

} // namespace
