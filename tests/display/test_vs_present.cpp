// Presenting the virtual screen on the 2D path: every depth pair checked pixel for pixel
// against a conversion written out here, the clipping to the surface, the put-pixel, clear and
// palette callbacks, and the centring of hl_dsp_update.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hl_dsp_screen.h"
#include "vs_support.h"

namespace {

using vs_test::colour;

// The surface bytes a virtual pixel must become, worked out from the pixel formats alone.
std::vector<uint8_t> expected(int vbpp, int sbpp, const uint8_t *src, bool layout_555,
                              uint8_t old_fourth) {
    // An 8-bit pixel is an index into the test palette, so the colour comes from there and
    // layout_555 plays no part.
    if (vbpp == 8) {
        const int i = *src;
        const HL_PALETTE_RGB c = colour(i);
        switch (sbpp) {
        case 8:
            return {uint8_t(i)};
        case 16: {
            // Red and blue keep five bits and green six. For example (200, 100, 50) gives 25, 25
            // and 6, which is 0xCB26, stored low byte first as 26 CB.
            const uint16_t p = uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
            return {uint8_t(p), uint8_t(p >> 8)};
        }
        case 24:
            return {c.b, c.g, c.r};
        default:
            // From 8 bits the fourth byte becomes 0. From 16 bits, at the end of this function, it
            // keeps what the surface held.
            return {c.b, c.g, c.r, 0};
        }
    }
    uint16_t p;
    // Copied bytewise because the source pointer carries no promise of 16-bit alignment.
    std::memcpy(&p, src, 2);
    // Equal depths are a plain copy, whichever layout is set.
    if (sbpp == 16)
        return {uint8_t(p), uint8_t(p >> 8)};
    // Each component keeps its top five bits, wherever the layout holds it.
    uint8_t r, g, b;
    if (layout_555) {
        r = uint8_t(((p >> 10) & 0x1F) << 3);
        g = uint8_t(((p >> 5) & 0x1F) << 3);
    } else {
        // Green has six bits in this layout, and shifting by 6 drops the lowest. For 0x1234 red is
        // 2, green 8 and blue 20, which become 16, 64 and 160.
        r = uint8_t(((p >> 11) & 0x1F) << 3);
        g = uint8_t(((p >> 6) & 0x1F) << 3);
    }
    b = uint8_t((p & 0x1F) << 3);
    if (sbpp == 24)
        return {b, g, r};
    return {b, g, r, old_fourth};
}

std::string hex(const std::vector<uint8_t> &v) {
    std::string s;
    char buf[4];
    for (uint8_t b : v) {
        // Two digits, a space and the terminator fill the four bytes exactly.
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

// Holds one palette, one picture and one surface at a time. A test that loops has to free the
// picture, release the surface and set the pointer to null on each pass, since the make_ functions
// overwrite both members. TearDown frees whatever the last pass or a failed assertion left.
class Present : public ::testing::Test {
  protected:
    void SetUp() override {
        vs_test::reset_display(&app, &config);
        palette = vs_test::test_palette();
    }
    void TearDown() override {
        hl_bit_free(&picture);
        if (surface)
            plat_surface_release(surface);
        hl_pal_free(palette);
        vs_test::reset_display(&app, &config);
    }
    // A surface as the back surface of the display, every byte 0xAB.
    void make_surface(int w, int h, int bpp) {
        surface = plat_surface_create(w, h, bpp);
        ASSERT_NE(nullptr, surface);
        vs_test::surface_fill_bytes(surface, 0xAB);
        dsp_state()->back = surface;
    }
    // The position is where the picture's top left corner lands on the surface. It may be negative
    // or past the edge.
    void make_picture(int w, int h, int bpp, int x, int y) {
        const HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
        ASSERT_EQ(1, hl_bit_alloc(&picture, &r, bpp));
        vs_test::fill_pattern(&picture);
        picture.x = int16_t(x);
        picture.y = int16_t(y);
    }
    // Every surface pixel: the picture's conversion where the picture lies, else untouched.
    void check_surface(int vbpp, int sbpp, bool layout_555) {
        PlatSurfaceDesc d{};
        ASSERT_EQ(PLAT_SURF_OK, plat_surface_lock(surface, &d));
        const int bytes = sbpp / 8, vbytes = vbpp / 8;
        // Stops after five wrong pixels, so a broken conversion does not flood the output.
        int wrong = 0;
        for (int y = 0; y < d.height && wrong < 5; ++y)
            for (int x = 0; x < d.width && wrong < 5; ++x) {
                // Surface rows are found through the pitch, which may exceed the width in bytes.
                // The picture's rows are packed, so its offset uses the width alone.
                const uint8_t *p = d.pixels + size_t(y) * d.pitch + size_t(x) * bytes;
                std::vector<uint8_t> got(p, p + bytes), want(size_t(bytes), 0xAB);
                // Surface coordinates become picture coordinates: with the picture at (5, 9),
                // surface pixel (7, 10) is picture pixel (2, 1). Results outside the picture must
                // still show the fill byte, which is how stray writes are noticed.
                const int px = x - picture.x, py = y - picture.y;
                if (px >= 0 && py >= 0 && px < picture.width && py < picture.height)
                    want = expected(vbpp, sbpp,
                                    picture.pixels + (size_t(py) * picture.width + px) * vbytes,
                                    layout_555, 0xAB);
                if (got != want) {
                    ++wrong;
                    ADD_FAILURE() << vbpp << " to " << sbpp << " at (" << x << ", " << y
                                  << "): " << hex(got) << "want " << hex(want);
                }
            }
        plat_surface_unlock(surface);
    }

    HL_DSP_APP app;
    HL_DSP_CONFIG config;
    HL_PALETTE *palette = nullptr;
    HL_BITMAP picture{};
    PlatSurface *surface = nullptr;
};

struct Pair {
    int vbpp, sbpp;
    // Matters only for 16-bit pixels widened to 24 or 32 bits.
    bool layout_555;
};

TEST_F(Present, EveryDepthPairMatchesTheReferenceConversion) {
    const Pair pairs[] = {{8, 8, false},   {8, 16, false},  {8, 24, false},
                          {8, 32, false},  {16, 16, false}, {16, 24, false},
                          {16, 32, false}, {16, 24, true},  {16, 32, true}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(std::to_string(p.vbpp) + " to " + std::to_string(p.sbpp) +
                     (p.layout_555 ? " (5-5-5)" : ""));
        hl_dsp_layout_set(p.layout_555 ? HL_DSP_LAYOUT_555 : HL_DSP_LAYOUT_565);
        ASSERT_EQ(1, hl_dsp_callbacks_set(p.vbpp, p.sbpp));
        // The palette goes in after hl_dsp_callbacks_set, because palette_cb belongs to the chosen
        // depth pair.
        hl_dsp_data()->palette_cb(palette);
        make_surface(48, 40, p.sbpp);
        // Columns 5 to 25 and rows 9 to 21 of a 48 x 40 surface leave a border on all four sides,
        // so a write past any edge of the picture shows up.
        make_picture(21, 13, p.vbpp, 5, 9);
        EXPECT_EQ(PLAT_SURF_OK, hl_dsp_present_bitmap(&picture, 0));
        check_surface(p.vbpp, p.sbpp, p.layout_555);
        hl_bit_free(&picture);
        plat_surface_release(surface);
        surface = nullptr;
    }
}

TEST_F(Present, PicturesLargerThanOrOffTheSurfaceAreClipped) {
    struct Place {
        int x, y;
    };
    // Larger than the surface and centred on it; hanging off each corner; entirely off it.
    const Place places[] = {{-12, -9}, {-30, -25}, {20, 15}, {-30, 15},   {20, -25},
                            {40, 0},   {0, 31},    {-64, 0}, {-200, -300}};
    // With a 64 x 48 picture on a 40 x 31 surface, (20, 15) shows 20 columns and 16 rows, and
    // (-30, -25) shows the last 34 columns and 23 rows. (40, 0), (0, 31) and (-64, 0) only just
    // miss the surface, which tests the clipping limits for being off by one.
    for (int vbpp : {8, 16}) {
        for (int sbpp : {16, 24, 32}) {
            for (const Place &pl : places) {
                SCOPED_TRACE(std::to_string(vbpp) + " to " + std::to_string(sbpp) + " at " +
                             std::to_string(pl.x) + ", " + std::to_string(pl.y));
                ASSERT_EQ(1, hl_dsp_callbacks_set(vbpp, sbpp));
                hl_dsp_data()->palette_cb(palette);
                make_surface(40, 31, sbpp);
                make_picture(64, 48, vbpp, pl.x, pl.y);
                // The result is not looked at; what counts here is which bytes of the surface
                // changed.
                hl_dsp_present_bitmap(&picture, 0);
                check_surface(vbpp, sbpp, false);
                hl_bit_free(&picture);
                plat_surface_release(surface);
                surface = nullptr;
            }
        }
    }
}

TEST_F(Present, APictureOfAnotherDepthThanTheBlitReadsIsNotCopied) {
    ASSERT_EQ(1, hl_dsp_callbacks_set(16, 32));
    make_surface(8, 8, 32);
    make_picture(8, 8, 8, 0, 0); // half the bytes a 16-bit blit would read
    // The picture has 64 bytes where a 16-bit blit of its size would read 128. The last pixel,
    // checked below, would take its value from beyond the end.
    hl_dsp_present_bitmap(&picture, 0);
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}),
              vs_test::surface_pixel(surface, 7, 7));
}

TEST_F(Present, OnlyTheServedDepthPairsInstallCallbacks) {
    for (int v : {8, 15, 16, 24, 32})
        for (int s : {8, 15, 16, 24, 32}) {
            // Seven of the 25 pairs are served: 8 bits to everything but 15, and 16 bits to 16, 24
            // and 32. A 15-bit depth is served on neither side.
            const bool served = (v == 8 && s != 15) || (v == 16 && (s == 16 || s == 24 || s == 32));
            EXPECT_EQ(served ? 1 : 0, hl_dsp_callbacks_set(v, s)) << v << " on " << s;
        }
    // Switching to the 3D set takes the 2D blit and palette callbacks away again.
    hl_dsp_callbacks_3d_set();
    EXPECT_EQ(nullptr, hl_dsp_callbacks()->blit);
    EXPECT_EQ(nullptr, hl_dsp_data()->palette_cb);
}

TEST_F(Present, PutPixelAndClearStayInsideTheSurface) {
    for (int sbpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(sbpp);
        ASSERT_EQ(1, hl_dsp_callbacks_set(8, sbpp));
        hl_dsp_data()->palette_cb(palette);
        make_surface(6, 5, sbpp);
        PlatSurfaceDesc d{};
        ASSERT_EQ(PLAT_SURF_OK, plat_surface_lock(surface, &d));
        HL_DSP_CALLBACKS *cb = hl_dsp_callbacks();
        // The callbacks write through the locked descriptor, so they have to run before the
        // unlock. 77 is a palette index, which put_pixel turns into the surface's format.
        cb->put_pixel(&d, 2, 3, 77);
        // On the 6 x 5 surface these lie one step beyond each edge, plus one far outside; all must
        // be ignored.
        for (auto [x, y] : {std::pair{-1, 0}, {6, 0}, {0, 5}, {0, -1}, {1000, 1000}})
            cb->put_pixel(&d, x, y, 77);
        plat_surface_unlock(surface);
        std::vector<uint8_t> one(size_t(sbpp / 8), 0xAB);
        uint8_t idx = 77;
        const std::vector<uint8_t> want = expected(8, sbpp, &idx, false, 0);
        EXPECT_EQ(want, vs_test::surface_pixel(surface, 2, 3));
        EXPECT_EQ(one, vs_test::surface_pixel(surface, 5, 4));
        EXPECT_EQ(one, vs_test::surface_pixel(surface, 0, 0));

        ASSERT_EQ(PLAT_SURF_OK, plat_surface_lock(surface, &d));
        // The value is a byte repeated through the surface, so a pixel of any depth reads as 0x11
        // in every byte. (5, 4) is the last pixel.
        cb->clear(&d, 0x11);
        plat_surface_unlock(surface);
        EXPECT_EQ(std::vector<uint8_t>(size_t(sbpp / 8), 0x11),
                  vs_test::surface_pixel(surface, 5, 4));
        plat_surface_release(surface);
        surface = nullptr;
    }
}

TEST_F(Present, PaletteEntriesChangeOneLookupEntry) {
    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 32));
    HL_DSP_DATA *d = hl_dsp_data();
    d->palette_cb(palette);
    d->palette_entry_cb(9, 0x12, 0x34, 0x56);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with the top byte 0.
    EXPECT_EQ(0x00123456u, d->lut32[9]);
    EXPECT_EQ(0x00000000u | (uint32_t(colour(10).r) << 16) | (uint32_t(colour(10).g) << 8) |
                  colour(10).b,
              d->lut32[10]);
    d->palette_entry_cb(300, 1, 2, 3); // past the table: ignored

    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 16));
    d->palette_entry_cb(9, 0xFF, 0x00, 0xFF);
    // Full red is 31 << 11 = 0xF800 and full blue is 31, together 0xF81F.
    EXPECT_EQ(0xF81F, d->lut16[9]);
    hl_dsp_layout_set(HL_DSP_LAYOUT_555);
    d->palette_entry_cb(9, 0xFF, 0x80, 0x08);
    // The new layout applies to the very next entry, without installing the callbacks again. 0xFF,
    // 0x80 and 0x08 shifted right by 3 give 31, 16 and 1.
    EXPECT_EQ(0x7C00 | (0x10 << 5) | 0x01, d->lut16[9]);
}

TEST_F(Present, EightBitPaletteGoesToThePrimarySurface) {
    ASSERT_EQ(1, plat_init());
    PlatWindowDesc wd{"VsPal", "VsPal", PLAT_WS_POPUP, 0, 0, 64, 48, nullptr, 0};
    plat_window_t w = plat_window_create(&wd);
    ASSERT_NE(0u, w);
    PlatSurface *primary = plat_surface_create_primary(w, 8, 0);
    ASSERT_NE(nullptr, primary);
    dsp_state()->primary = primary;
    ASSERT_EQ(1, hl_dsp_callbacks_set(8, 8));

    // An entry before any palette exists changes nothing.
    hl_dsp_data()->palette_entry_cb(3, 1, 2, 3);
    EXPECT_EQ(0, dsp_state()->ddraw_palette);

    hl_dsp_data()->palette_cb(palette);
    EXPECT_EQ(1, dsp_state()->ddraw_palette);
    hl_dsp_data()->palette_entry_cb(3, 1, 2, 3);
    uint8_t rgb[768];
    ASSERT_EQ(1, plat_surface_get_palette(primary, rgb));
    // Three bytes per entry in the order R, G, B: offset 601 is the green of entry 200, and offset
    // 10 the green of entry 3, just set to 2.
    EXPECT_EQ(colour(200).g, rgb[200 * 3 + 1]);
    EXPECT_EQ(2, rgb[3 * 3 + 1]);

    // The system variant leaves the first and last ten entries alone.
    HL_PALETTE *grey = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    hl_dsp_soft_palette_set_8_system(grey);
    ASSERT_EQ(1, plat_surface_get_palette(primary, rgb));
    // Entries 5 and 250 lie in the kept ranges 0 to 9 and 246 to 255 and still show the test
    // palette. Entry 100 lies between them and takes the new palette's 0.
    EXPECT_EQ(colour(5).r, rgb[5 * 3]);
    EXPECT_EQ(colour(250).b, rgb[250 * 3 + 2]);
    EXPECT_EQ(0, rgb[100 * 3]);
    hl_pal_free(grey);

    // Cleared first, so the display state does not keep a pointer to a released surface when
    // TearDown resets it.
    dsp_state()->primary = nullptr;
    plat_surface_release(primary);
    plat_shutdown();
}

TEST_F(Present, UpdateCentresTheVirtualScreenInTheClientAreaAndRunsTheHook) {
    // Static because a lambda used as a plain function pointer cannot capture a local variable.
    static int hook_calls;
    hook_calls = 0;
    DspState *s = dsp_state();
    s->client_rect = PlatRect{0, 0, 100, 80};
    s->after_present = [](int) {
        ++hook_calls;
        return 7;
    };
    ASSERT_EQ(1, hl_dsp_callbacks_set(16, 32));
    make_surface(100, 80, 32);
    HL_BITMAP *vs = hl_dsp_virtual_screen();
    const HL_RECT r{0, 0, 60, 40};
    ASSERT_EQ(1, hl_bit_alloc(vs, &r, 16));
    vs_test::fill_pattern(vs);

    // The hook's return value is passed on as the result of the update.
    EXPECT_EQ(7, hl_dsp_update());
    EXPECT_EQ(1, hook_calls);
    // (100 - 60) / 2 and (80 - 40) / 2 are both 20. The update writes the position into the
    // virtual screen itself.
    EXPECT_EQ(20, vs->x);
    EXPECT_EQ(20, vs->y);
    picture = *vs; // checked where it was presented
    check_surface(16, 32, false);
    // The copy shares its pixels with the virtual screen, which is freed at the end. Clearing it
    // keeps TearDown from freeing them twice.
    picture = HL_BITMAP{};

    // Task-switched: nothing is presented, the hook still runs.
    vs_test::surface_fill_bytes(surface, 0xAB);
    s->task_switch = 1;
    EXPECT_EQ(0, hl_dsp_present_bitmap(vs, 1));
    EXPECT_EQ(7, hl_dsp_update());
    // (30, 30) lies inside the area the picture covered before, so a present would have
    // overwritten the fill.
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}),
              vs_test::surface_pixel(surface, 30, 30));
    hl_bit_free(vs);
}

TEST_F(Present, UpdateOnTheThreeDPathOnlyRunsTheHook) {
    DspState *s = dsp_state();
    s->active_3d = 1;
    ASSERT_EQ(1, hl_dsp_callbacks_set(16, 32));
    make_surface(8, 8, 32);
    HL_BITMAP *vs = hl_dsp_virtual_screen();
    const HL_RECT r{0, 0, 8, 8};
    ASSERT_EQ(1, hl_bit_alloc(vs, &r, 16));
    EXPECT_EQ(0, hl_dsp_update()); // no hook installed
    // Callbacks, surface and picture are all ready for a 2D blit, so the untouched fill shows that
    // the 3D flag alone held it back.
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}),
              vs_test::surface_pixel(surface, 0, 0));
    hl_bit_free(vs);
}

} // namespace

namespace {

TEST_F(Present, ForcedFullScreenLosingTheForegroundLeavesAsATaskSwitch) {
    ASSERT_EQ(1, plat_init());
    PlatWindowDesc wd{"VsFore", "VsFore", PLAT_WS_POPUP, 0, 0, 64, 48, nullptr, 0};
    plat_window_t w = plat_window_create(&wd);
    ASSERT_NE(0u, w);
    DspState *s = dsp_state();
    s->window = w;
    s->ready = 1;
    s->active_3d = 1;
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN | HL_DSP_FLAG_FIXED_SIZE;
    // Empties the message queue and returns how many Tab key releases were posted to this window.
    // It is also called just to drop old messages, so the next count covers only the update in
    // between.
    const auto syskeyups = [w] {
        int n = 0;
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            if (m.window == w && m.message == PLAT_WM_SYSKEYUP && m.wparam == PLAT_VK_TAB)
                ++n;
        return n;
    };
    syskeyups();

    hl_dsp_update(); // the window was never shown: another one has the foreground
    EXPECT_EQ(1, syskeyups());

    plat_window_show(w);
    // Showing the window gives it the foreground and may post messages of its own; these are
    // cleared before the update is judged.
    syskeyups();
    hl_dsp_update();
    EXPECT_EQ(0, syskeyups());

    // Without both flags, or before the display is ready, nothing is posted.
    plat_window_hide(w);
    syskeyups();
    // The first update lacks the fixed-size flag, and the second has both flags but a display that
    // is not ready. The single count below covers both.
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    hl_dsp_update();
    s->ready = 0;
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN | HL_DSP_FLAG_FIXED_SIZE;
    hl_dsp_update();
    EXPECT_EQ(0, syskeyups());
    plat_shutdown();
}

} // namespace
