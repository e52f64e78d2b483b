// Display modes and 2D surfaces on the scripted backend.
#include "plat_gl.h"
#include "plat_scripted.h"
#include "plat_test_util.h"
#include "plat_video.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {
// Gives each test a shown window, which the full-screen, primary surface and OpenGL tests draw to.
// The reset must come before plat_init, so that nothing scripted by an earlier test is left when
// the window is made.
class Video : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_scripted_reset();
        plat_init();
        PlatWindowDesc d = plat_test_desc("VelmoVideo", 1);
        win = plat_window_create(&d);
        plat_window_show(win);
    }
    void TearDown() override { plat_scripted_reset(); }
    plat_window_t win = 0;
};

TEST_F(Video, EveryOfferedSizeComesAtEveryDepth) {
    plat_scripted_modes(
        {{640, 480, 32, 60, 0, 0, 0}, {640, 480, 32, 75, 0, 0, 0}, {320, 240, 32, 60, 0, 0, 0}},
        {640, 480, 32, 75, 0, 0, 0});
    PlatDisplayMode modes[32];
    int n = plat_display_modes(modes, 32);
    // Three screen modes times the four depths 8, 16, 24 and 32. The order is size, then depth,
    // then refresh: 320x240 fills entries 0 to 3, and 640x480 at 8 bits follows with 60 Hz in
    // entry 4 and 75 Hz in entry 5.
    ASSERT_EQ(12, n);
    EXPECT_EQ(320, modes[0].width);
    EXPECT_EQ(8, modes[0].bpp);
    EXPECT_EQ(16, modes[1].bpp);
    EXPECT_EQ(0xF800u, modes[1].red_mask);
    EXPECT_EQ(0x07E0u, modes[1].green_mask);
    EXPECT_EQ(0x001Fu, modes[1].blue_mask);
    EXPECT_EQ(60, modes[4].refresh);
    EXPECT_EQ(75, modes[5].refresh) << "ordered by refresh within a size and depth";
    // Without an array the call returns how many modes there are, so a caller can size one; with
    // an array it returns how many were written.
    EXPECT_EQ(12, plat_display_modes(nullptr, 0));
    EXPECT_EQ(3, plat_display_modes(modes, 3)) << "never more than asked for";

    plat_scripted_native16(0x7C00, 0x03E0, 0x001F);
    plat_display_modes(modes, 32);
    EXPECT_EQ(0x7C00u, modes[1].red_mask) << "the 16-bit layout is settable";
}

TEST_F(Video, ModeSetGoesFullScreenAndRestoreComesBack) {
    PlatDisplayMode desk{}, cur{};
    ASSERT_EQ(1, plat_display_desktop_mode(&desk));
    EXPECT_EQ(1024, desk.width);
    EXPECT_EQ(32, desk.bpp);
    PlatDisplayMode m{800, 600, 16, 60, 0, 0, 0};
    ASSERT_EQ(1, plat_display_mode_set(&m));
    EXPECT_EQ(1, plat_window_is_fullscreen(win));
    ASSERT_EQ(1, plat_display_current_mode(&cur));
    EXPECT_EQ(800, cur.width);
    EXPECT_EQ(16, cur.bpp);
    PlatRect c;
    plat_window_client_rect(win, &c);
    EXPECT_EQ(800, c.right);
    // The refused mode must leave the earlier one in place, so that the restore below still has a
    // full-screen window to bring back.
    PlatDisplayMode bad{1000, 700, 16, 60, 0, 0, 0};
    EXPECT_EQ(0, plat_display_mode_set(&bad)) << "a size the screen does not offer";

    ASSERT_EQ(1, plat_display_mode_restore());
    EXPECT_EQ(0, plat_window_is_fullscreen(win));
    plat_display_current_mode(&cur);
    EXPECT_EQ(1024, cur.width);
    plat_window_client_rect(win, &c);
    EXPECT_EQ(640, c.right) << "the window gets its size back";
    bool saver_on = false, saver_off = false;
    for (const std::string &call : plat_scripted_calls()) {
        saver_on = saver_on || call == "screensaver 1";
        // A "screensaver 0" counts once a "screensaver 1" has been seen, so calls in the wrong
        // order do not pass.
        saver_off = saver_off || (saver_on && call == "screensaver 0");
    }
    EXPECT_TRUE(saver_on && saver_off) << "the screen saver is held off while full screen";
}

TEST_F(Video, PaletteSurfaceIsPresentedThroughItsPalette) {
    PlatDisplayMode m{640, 480, 8, 60, 0, 0, 0};
    ASSERT_EQ(1, plat_display_mode_set(&m));
    PlatSurface *primary = plat_surface_create_primary(win, 8, 1);
    ASSERT_NE(nullptr, primary);
    PlatSurface *back = plat_surface_back(primary);
    ASSERT_NE(nullptr, back);
    // Two entries of red, green and blue: index 0 is black, index 1 is 10, 200, 30. The palette is
    // set on the primary, yet it also colours what is drawn in the back surface, which holds bare
    // indices.
    uint8_t pal[6] = {0, 0, 0, 10, 200, 30};
    ASSERT_EQ(1, plat_surface_set_palette(primary, 0, 2, pal));
    PlatSurfaceDesc d{};
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_lock(back, &d));
    EXPECT_EQ(640, d.pitch);
    memset(d.pixels, 1, size_t(d.pitch) * 2); // two rows of colour 1
    // The failed second lock leaves the first one standing, so a single unlock is enough before
    // the flip.
    EXPECT_EQ(PLAT_SURF_FAILED, plat_surface_lock(back, &d)) << "locked twice";
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_unlock(back));
    int before = plat_scripted_present_count(win);
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_flip(primary));
    EXPECT_EQ(before + 1, plat_scripted_present_count(win));
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(plat_scripted_presented(win, &rgb, &w, &h));
    ASSERT_EQ(640, w);
    ASSERT_EQ(480, h);
    EXPECT_EQ(10, rgb[0]);
    EXPECT_EQ(200, rgb[1]);
    EXPECT_EQ(30, rgb[2]);
    // The presented picture is packed at three bytes a pixel, so row 2 starts at byte 3840.
    // Nothing was written there, and the back surface's initial zeros come out as index 0.
    EXPECT_EQ(0, rgb[size_t(640 * 3 * 2)]) << "row 2 is colour 0";
    plat_surface_release(primary);
}

TEST_F(Video, DeepSurfacesConvertByTheirMasks) {
    struct Case {
        int bpp;
        uint8_t bytes[4];
        uint8_t r, g, b;
    };
    // The fourth case shows that channels are stretched to the full range, not just shifted.
    // 0x8410 holds 16 in the five bits of red and blue and 32 in the six of green: a shift would
    // give 128 for each, stretching gives 132 and 130.
    const Case cases[] = {
        {16, {0x00, 0xF8}, 255, 0, 0}, // 5-6-5 red
        {16, {0xE0, 0x07}, 0, 255, 0}, // green
        {16, {0x1F, 0x00}, 0, 0, 255}, // blue
        {16, {0x10, 0x84}, 132, 130, 132},
        {24, {0x30, 0x20, 0x10}, 0x10, 0x20, 0x30},       // blue, green, red in memory
        {32, {0x30, 0x20, 0x10, 0xEE}, 0x10, 0x20, 0x30}, // the fourth byte is unused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        PlatSurface *s = plat_surface_create(3, 2, c.bpp);
        ASSERT_NE(nullptr, s);
        PlatSurfaceDesc d{};
        ASSERT_EQ(PLAT_SURF_OK, plat_surface_lock(s, &d));
        // Rows are padded to four bytes: three 16-bit pixels take 6 bytes, so the pitch cannot be
        // 6. Code that walks a surface has to step by pitch, not by width.
        EXPECT_EQ(0, d.pitch % 4);
        // Writes the last pixel, column 2 of row 1, so a wrong pitch or pixel size shows. In the
        // unpadded RGB result it is pixel 5, at byte 15.
        memcpy(d.pixels + d.pitch + 2 * (c.bpp / 8), c.bytes, size_t(c.bpp / 8));
        plat_surface_unlock(s);
        uint8_t rgb[18];
        ASSERT_EQ(1, plat_surface_to_rgb(s, nullptr, rgb));
        EXPECT_EQ(c.r, rgb[15]);
        EXPECT_EQ(c.g, rgb[16]);
        EXPECT_EQ(c.b, rgb[17]);
        plat_surface_release(s);
    }
    // Set before the surface is created. 0x03E0 is full green in 5-5-5, but in 5-6-5 it would be
    // 31 of 63, or about 125, so the 255 below proves the masks are used.
    plat_scripted_native16(0x7C00, 0x03E0, 0x001F);
    PlatSurface *s = plat_surface_create(1, 1, 16);
    PlatSurfaceDesc d{};
    plat_surface_lock(s, &d);
    d.pixels[0] = 0xE0;
    d.pixels[1] = 0x03; // 5-5-5 green
    plat_surface_unlock(s);
    uint8_t rgb[3];
    plat_surface_to_rgb(s, nullptr, rgb);
    EXPECT_EQ(0, rgb[0]);
    EXPECT_EQ(255, rgb[1]);
    plat_surface_release(s);
    // An unsupported depth and an empty size both give null instead of a surface.
    EXPECT_EQ(nullptr, plat_surface_create(4, 4, 15));
    EXPECT_EQ(nullptr, plat_surface_create(0, 4, 16));
}

TEST_F(Video, BlitClipsScalesAndFills) {
    PlatSurface *src = plat_surface_create(2, 2, 8);
    PlatSurface *dst = plat_surface_create(4, 4, 8);
    PlatSurfaceDesc d{};
    plat_surface_lock(src, &d);
    d.pixels[0] = 1;
    d.pixels[1] = 2;
    d.pixels[d.pitch] = 3;
    d.pixels[d.pitch + 1] = 4;
    plat_surface_unlock(src);
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_fill(dst, nullptr, 9));
    PlatRect whole{0, 0, 4, 4};
    // A null source rectangle means the whole surface, so 2x2 is stretched over 4x4 and each
    // source pixel covers a 2x2 block.
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_blit(dst, &whole, src, nullptr)); // doubled
    plat_surface_lock(dst, &d);
    const uint8_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(want[i], d.pixels[(i / 4) * d.pitch + i % 4]) << i;
    plat_surface_unlock(dst);
    // Partly outside: only the part on the surface is written.
    PlatRect edge{3, 3, 5, 5};
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_blit(dst, &edge, src, nullptr));
    plat_surface_lock(dst, &d);
    EXPECT_EQ(1, d.pixels[3 * d.pitch + 3]);
    plat_surface_unlock(dst);
    // Rectangles whose size would overflow are refused, not wrapped.
    PlatRect huge{INT32_MIN, 0, INT32_MAX, 4};
    EXPECT_EQ(PLAT_SURF_FAILED, plat_surface_blit(dst, &huge, src, nullptr));
    EXPECT_EQ(PLAT_SURF_FAILED, plat_surface_blit(dst, nullptr, src, &huge));
    EXPECT_EQ(PLAT_SURF_OK, plat_surface_fill(dst, &huge, 1)) << "a fill is clipped first";
    uint8_t px[3];
    // The buffer has room for one pixel, so the call has to refuse before it writes anything.
    EXPECT_EQ(0, plat_surface_to_rgb(dst, &huge, px));
    PlatSurface *deep = plat_surface_create(2, 2, 16);
    EXPECT_EQ(PLAT_SURF_FAILED, plat_surface_blit(dst, nullptr, deep, nullptr)) << "two depths";
    plat_surface_release(deep);
    plat_surface_release(src);
    plat_surface_release(dst);
}

TEST_F(Video, LostSurfacesFailUntilRestored) {
    PlatSurface *primary = plat_surface_create_primary(win, 16, 1);
    ASSERT_NE(nullptr, primary);
    // From here lock and flip answer PLAT_SURF_LOST, which a caller can tell from PLAT_SURF_FAILED
    // and cure with a restore. Restoring the primary brings its back surface back too.
    plat_scripted_lose_surfaces();
    PlatSurfaceDesc d{};
    EXPECT_EQ(PLAT_SURF_LOST, plat_surface_lock(plat_surface_back(primary), &d));
    EXPECT_EQ(PLAT_SURF_LOST, plat_surface_flip(primary));
    EXPECT_EQ(PLAT_SURF_OK, plat_surface_restore(primary));
    EXPECT_EQ(PLAT_SURF_OK, plat_surface_lock(plat_surface_back(primary), &d));
    plat_surface_unlock(plat_surface_back(primary));
    EXPECT_EQ(PLAT_SURF_OK, plat_surface_flip(primary));
    plat_surface_release(primary);
}

TEST_F(Video, WindowedPrimaryShowsThePartUnderTheClientArea) {
    // The primary surface is the whole desktop; the window shows its client area's part.
    plat_window_set_pos(win, 10, 20, 4, 2, PLAT_SWP_NOZORDER);
    PlatSurface *primary = plat_surface_create_primary(win, 32, 0);
    ASSERT_NE(nullptr, primary);
    // One pixel in desktop coordinates. The client area starts at 10, 20, so this is its top left
    // pixel, and the next one, at rgb[3], stays black. There is no back surface and no flip: the
    // fill itself makes the change visible.
    PlatRect px{10, 20, 11, 21};
    plat_surface_fill(primary, &px, 0x00123456);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(plat_scripted_presented(win, &rgb, &w, &h));
    EXPECT_EQ(4, w);
    EXPECT_EQ(2, h);
    EXPECT_EQ(0x12, rgb[0]);
    EXPECT_EQ(0x34, rgb[1]);
    EXPECT_EQ(0x56, rgb[2]);
    EXPECT_EQ(0, rgb[3]);
    plat_surface_release(primary);
}

TEST_F(Video, UncoveredWindowShowsItsPrimaryAgain) {
    PlatSurface *primary = plat_surface_create_primary(win, 16, 1);
    ASSERT_NE(nullptr, primary);
    plat_surface_flip(primary);
    // Counted after the flip, so the difference below comes from the expose alone.
    int shown = plat_scripted_present_count(win);
    plat_scripted_expose(win);
    PlatMsg m;
    // The expose is answered while messages are handled, so the queue is drained before counting.
    // The 1 takes each message off the queue; without that the loop would not end.
    while (plat_peek_message(&m, 1))
        plat_dispatch_message(&m);
    EXPECT_EQ(shown + 1, plat_scripted_present_count(win));
    plat_surface_release(primary);
    plat_scripted_expose(win);
    while (plat_peek_message(&m, 1))
        plat_dispatch_message(&m);
    EXPECT_EQ(shown + 1, plat_scripted_present_count(win)) << "released: nothing to show";
}

TEST_F(Video, OpenGlStandInCountsSwaps) {
    PlatPixelFormat want{1, 32, 32, 1}, got{};
    plat_gl_context ctx = plat_gl_create_context(win, &want, &got);
    ASSERT_NE(0u, ctx);
    EXPECT_EQ(32, got.depth_bits);
    EXPECT_EQ(std::string::npos, std::string(plat_gl_string(PLAT_GL_RENDERER)).find("Generic"));
    plat_gl_swap(win);
    plat_gl_swap(win);
    EXPECT_EQ(2, plat_scripted_swap_count(win));
    plat_gl_delete_context(ctx);
    // Without a context the string is empty, not null: EXPECT_STREQ would tell the two apart.
    EXPECT_STREQ("", plat_gl_string(PLAT_GL_VENDOR));
}
} // namespace

namespace {
TEST(SurfaceText, DrawsGlyphsInTheColourAndClips) {
    plat_scripted_reset();
    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        PlatSurface *s = plat_surface_create(40, 20, bpp);
        ASSERT_NE(nullptr, s);
        if (bpp == 8) {
            uint8_t pal[768] = {};
            // The other 255 entries are black, so the nearest match for 255, 0, 0 is index 5. It
            // reads back as 250, which is why the check below accepts red from 250 up.
            pal[5 * 3] = 250; // index 5 is nearly the red asked for
            ASSERT_EQ(1, plat_surface_set_palette(s, 0, 256, pal));
        }
        // The result is the width drawn: three characters of 8 pixels. From x = 1, 'I' covers 1 to
        // 8, the '?' 9 to 16 and the space 17 to 24, hence the limit of 17 below.
        EXPECT_EQ(24, plat_surface_draw_text(s, 1, 2, 255, 0, 0, "I\x01 "));
        std::vector<uint8_t> rgb(40 * 20 * 3);
        ASSERT_EQ(1, plat_surface_to_rgb(s, nullptr, rgb.data()));
        int lit = 0, red = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) {
                const uint8_t *p = &rgb[size_t(y * 40 + x) * 3];
                // Relies on the untouched background being black: a new surface holds zeros, and
                // at 8 bits index 0 is black in the palette set above.
                if (p[0] || p[1] || p[2]) {
                    lit++;
                    red += p[0] >= 250 && p[1] == 0 && p[2] == 0;
                    EXPECT_LT(x, 17) << "the space draws nothing";
                    EXPECT_GE(y, 2);
                }
            }
        EXPECT_GT(lit, 10) << "'I' and '?' for the control character";
        EXPECT_EQ(lit, red) << "every pixel drawn has the colour";
        // Mostly off the surface: no write outside it (the sanitizer would tell).
        plat_surface_draw_text(s, 36, 15, 255, 255, 255, "WW");
        plat_surface_draw_text(s, -5, -10, 255, 255, 255, "W");
        plat_surface_release(s);
    }
    EXPECT_EQ(0, plat_surface_draw_text(nullptr, 0, 0, 1, 2, 3, "x"));
}
} // namespace
