// Under a display: a frame drawn into the virtual screen on the 2D window path reaches the
// window, read back from the X server's screen (a screenshot), for a 16-bit and an 8-bit
// virtual screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dsp_state.h"
#include "hl_bitmap.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "plat_sys.h"
#include "plat_video.h"
#include "plat_window.h"

// Last: it brings in Xlib.
#include "xvfb_support.h"

namespace {

// Checks that pixels written into the virtual screen come out with the right colours on the X
// server's screen. The fixture builds the window, both surfaces and the shared display state by
// hand instead of starting the whole display. Each test then allocates the virtual screen at its
// own depth, fills it with four coloured quadrants, sets the callbacks for that depth on a 32-bit
// surface and updates. The result is read back over a separate Xlib connection, so the check does
// not rely on the drawing code under test.
constexpr int kW = 160, kH = 120;

// The four quadrants' colours, all with components a 16-bit or 8-bit screen keeps exactly.
const Rgb kQuadrant[4] = {
    {0xF8, 0x00, 0x00}, {0x00, 0xF8, 0x00}, {0x00, 0x00, 0xF8}, {0xF8, 0xF8, 0x00}};

// Numbers the quadrants 0 and 1 across the top, 2 and 3 across the bottom. With 160x120, the point
// (80, 59) gives 1 and (79, 60) gives 2.
int quadrant(int x, int y) {
    return (x >= kW / 2 ? 1 : 0) + (y >= kH / 2 ? 2 : 0);
}

class XvfbPresent : public ::testing::Test {
  protected:
    // A skip here still leads to TearDown, so x stays null until a display is really open and
    // serves there as the sign that the platform needs shutting down.
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        x = XOpenDisplay(nullptr);
        if (!x)
            GTEST_SKIP() << "cannot open the display";
        ASSERT_EQ(1, plat_init());
        hl_dsp_state_reset();
        hl_dsp_data_reset();
        app = HL_DSP_APP{};
        app.virtual_w = kW;
        app.virtual_h = kH;
        s = dsp_state();
        // The shared state keeps the address of a fixture member, so it must be reset before the
        // fixture goes away.
        s->app = &app;

        PlatWindowDesc wd{"VelmoVsXvfb", "Velmo", PLAT_WS_POPUP, 0, 0, kW, kH, nullptr, 0};
        window = plat_window_create(&wd);
        ASSERT_NE(0u, window);
        plat_window_show(window);
        // Gives the window time to be mapped before its position is asked for below.
        xvfb_pump(200);

        PlatDisplayMode desk{};
        ASSERT_EQ(1, plat_display_current_mode(&desk));
        primary = plat_surface_create_primary(window, 32, 0);
        back = plat_surface_create(desk.width, desk.height, 32);
        ASSERT_NE(nullptr, primary);
        ASSERT_NE(nullptr, back);
        PlatRect wr{};
        plat_window_client_rect(window, &wr);
        int32_t left = 0, top = 0;
        // Turns the client origin (0, 0) into screen coordinates; the readback uses them to find
        // the window on the root window.
        plat_window_client_to_screen(window, &left, &top);
        s->window = window;
        s->primary = primary;
        s->back = back;
        s->fullscreen = 0;
        s->client_rect = PlatRect{0, 0, kW, kH};
        s->client_screen_rect = PlatRect{left, top, left + kW, top + kH};
        s->after_present = hl_dsp_after_present_window;
    }
    // Also runs after a skip or a half-finished SetUp, hence the null checks. The surfaces go
    // before the window they were made for, and the shared state is reset last.
    void TearDown() override {
        hl_bit_free(hl_dsp_virtual_screen());
        if (palette)
            hl_pal_free(palette);
        if (back)
            plat_surface_release(back);
        if (primary)
            plat_surface_release(primary);
        if (window)
            plat_window_destroy(window);
        if (x) {
            XCloseDisplay(x);
            plat_shutdown();
        }
        hl_dsp_state_reset();
        hl_dsp_data_reset();
    }

    // The window's client area as the X server shows it, compared quadrant by quadrant.
    void expect_window_shows_quadrants() {
        xvfb_pump(300);
        XSync(x, False);
        const PlatRect &c = s->client_screen_rect;
        // Reads the root window, not the test's own window, so the image holds what is really on
        // the screen at that place.
        XImage *img = XGetImage(x, DefaultRootWindow(x), c.left, c.top, kW, kH, AllPlanes, ZPixmap);
        ASSERT_NE(nullptr, img);
        int wrong = 0;
        // Samples every eighth pixel starting at 4, which makes 20 by 15 points, and stops after
        // five wrong ones to keep the failure output short.
        for (int y = 4; y < kH && wrong < 5; y += 8)
            for (int xx = 4; xx < kW && wrong < 5; xx += 8) {
                const Rgb got = xvfb_image_rgb(img, xx, y);
                const Rgb &want = kQuadrant[quadrant(xx, y)];
                // The tolerance covers the rounding between depths: 0xF8 is 248, but a full 5-bit
                // channel scaled to 0..255 reads as 255.
                if (std::abs(got.r - want.r) > 8 || std::abs(got.g - want.g) > 8 ||
                    std::abs(got.b - want.b) > 8) {
                    ++wrong;
                    ADD_FAILURE() << "at " << xx << "," << y << ": " << got.r << "," << got.g << ","
                                  << got.b << " want " << want.r << "," << want.g << "," << want.b;
                }
            }
        XDestroyImage(img);
    }

    Display *x = nullptr;
    HL_DSP_APP app{};
    DspState *s = nullptr;
    plat_window_t window = 0;
    PlatSurface *primary = nullptr, *back = nullptr;
    HL_PALETTE *palette = nullptr;
};

TEST_F(XvfbPresent, SixteenBitFrameAppearsInTheWindow) {
    HL_BITMAP *vs = hl_dsp_virtual_screen();
    const HL_RECT r{0, 0, kW, kH};
    ASSERT_EQ(1, hl_bit_alloc(vs, &r, 16));
    hl_dsp_data()->virtual_screen = vs;
    for (int y = 0; y < kH; ++y)
        for (int xx = 0; xx < kW; ++xx) {
            const Rgb &c = kQuadrant[quadrant(xx, y)];
            // Packs 5, 6 and 5 bits. Yellow (0xF8, 0xF8, 0) becomes 31 << 11 | 62 << 5, which is
            // 0xFFC0.
            const uint16_t p = uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
            // Rows follow each other without padding, 320 bytes apart at this width.
            std::memcpy(vs->pixels + (size_t(y) * kW + xx) * 2, &p, 2);
        }
    ASSERT_EQ(1, hl_dsp_callbacks_set(16, 32));
    EXPECT_EQ(1, hl_dsp_update());
    expect_window_shows_quadrants();
}

TEST_F(XvfbPresent, EightBitFrameAppearsInTheWindowThroughThePalette) {
    HL_BITMAP *vs = hl_dsp_virtual_screen();
    const HL_RECT r{0, 0, kW, kH};
    ASSERT_EQ(1, hl_bit_alloc(vs, &r, 8));
    hl_dsp_data()->virtual_screen = vs;
    // The pixels hold palette indices 10 to 13, one for each quadrant, so a colour can only come
    // out right by way of the palette.
    for (int y = 0; y < kH; ++y)
        for (int xx = 0; xx < kW; ++xx)
            vs->pixels[y * kW + xx] = uint8_t(10 + quadrant(xx, y));
    palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    ASSERT_NE(nullptr, palette);
    for (int q = 0; q < 4; ++q)
        palette->rgb[10 + q] = HL_PALETTE_RGB{uint8_t(kQuadrant[q].r), uint8_t(kQuadrant[q].g),
                                              uint8_t(kQuadrant[q].b)};
    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 32));
    // The palette is handed over after the callbacks are set, because the call goes through one of
    // them, and before the update that needs its colours.
    hl_dsp_data()->palette_cb(palette);
    EXPECT_EQ(1, hl_dsp_update());
    expect_window_shows_quadrants();
}

} // namespace
