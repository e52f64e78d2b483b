// The splash screen over the scripted platform: the window's life, the widened picture, its
// colours in the window and on the full-screen virtual screen, the text, and its position.
#include "dsp_support.h"

#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"

namespace {

// Runs the splash screen from its text file to the pixels shown, both in its own window and on the
// full-screen virtual screen. This helper builds the picture, a one-colour TGA held in a string;
// the fixture writes it to disk beside a text file whose sections cover good and broken entries.
// The tests then switch the splash on, read pixels or window positions back from the scripted
// platform, and rely on the fixture to switch it off.
std::string tga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF);
    // The width is stored low byte first: 318 is 0x13E, giving 0x3E and then 0x01. The height
    // below fills one byte only, so it must stay under 256.
    s[13] = char(w >> 8);
    s[14] = char(h);
    s[16] = 24;
    // Marks the first row as the top one.
    s[17] = 0x20;
    for (int i = 0; i < w * h; i++) {
        // The file holds blue first, so the tests can see whether red and blue are exchanged on
        // the way to the screen.
        s += char(b);
        s += char(g);
        s += char(r);
    }
    return s;
}

class Splash : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        const std::string dir = velmo_test_work() + "/";
        // 318 is deliberately not a multiple of 4, so loading has to widen the picture to 320.
        velmo_write_file(dir + "splash.tga", tga(318, 20, 200, 100, 20));
        velmo_write_file(dir + "texts.txt",
                         "[Splash_EN]\r\nBitmap=splash.tga\r\nText=Loading\r\nPosX=4\r\n"
                         "PosY=2\r\nColorR=255\r\nColorG=255\r\nColorB=255\r\n"
                         "[Plain]\r\nBitmap=splash.tga\r\n"
                         "[NoPicture]\r\nText=x\r\n[Unreadable]\r\nBitmap=none.tga\r\n");
    }
    void TearDown() override {
        // Runs before the base teardown and also after a test that stopped early; a test may have
        // switched the splash off already.
        hl_dsp_splash_off();
        DspTest::TearDown();
    }
    // A pixel of the last picture presented in a window.
    static std::array<int, 3> shown(plat_window_t w, int x, int y) {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        // Byte values cannot be -1, so a missing picture or a point outside it never equals an
        // expected colour. Only the upper bounds are checked: x and y must not be negative.
        if (!plat_scripted_presented(w, &rgb, &width, &height) || x >= width || y >= height)
            return {-1, -1, -1};
        // Rows are packed at three bytes a pixel: (100, 15) in a 320 wide picture starts at (15 *
        // 320 + 100) * 3 = 14700.
        const uint8_t *p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {p[0], p[1], p[2]};
    }
};

TEST_F(Splash, TheWindowShowsThePictureAndTheTextAndGoesAway) {
    // Measured before the splash starts, for the comparison after it has gone.
    const int32_t used = hl_mem_used_bytes();
    ASSERT_EQ(1, hl_dsp_splash_on("texts.txt", "Splash_EN", &app));
    const plat_window_t w = hl_dsp_splash_window();
    ASSERT_NE(0u, w);
    EXPECT_TRUE(plat_window_is_visible(w));
    EXPECT_EQ(PLAT_PRIORITY_REALTIME, plat_priority());
    ASSERT_NE(nullptr, hl_dsp_splash_bitmap());
    EXPECT_EQ(320, hl_dsp_splash_bitmap()->width) << "318 widened to a multiple of 4";
    PlatRect r{};
    plat_window_rect(w, &r);
    EXPECT_EQ((1024 - 320) / 2, r.left) << "centred on the screen";
    EXPECT_EQ(320, r.right - r.left);
    EXPECT_EQ((std::array<int, 3>{200, 100, 20}), shown(w, 100, 15)) << "red first on screen";
    // The file fills columns 0 to 317, so 319 lies in the added part and must be black.
    EXPECT_EQ((std::array<int, 3>{0, 0, 0}), shown(w, 319, 15)) << "the widened column";
    bool text = false;
    // Searches from PosX=4 and PosY=2 instead of testing one point, since which pixels a glyph
    // covers depends on the font.
    for (int x = 4; x < 60 && !text; x++)
        for (int y = 2; y < 18 && !text; y++)
            text = shown(w, x, y) == std::array<int, 3>{255, 255, 255};
    EXPECT_TRUE(text) << "the text is drawn in the window";

    hl_dsp_splash_off();
    EXPECT_FALSE(plat_window_exists(w));
    EXPECT_EQ(0u, hl_dsp_splash_window());
    EXPECT_EQ(nullptr, hl_dsp_splash_bitmap());
    EXPECT_EQ(PLAT_PRIORITY_HIGH, plat_priority());
    EXPECT_EQ(used, hl_mem_used_bytes()) << "everything it took is given back";
}

TEST_F(Splash, MissingPicturesStartNoSplash) {
    // Three separate causes: a section without a Bitmap key, a picture file that does not exist,
    // and a section that is not in the text file.
    for (const char *section : {"NoPicture", "Unreadable", "Absent"}) {
        EXPECT_EQ(0, hl_dsp_splash_on("texts.txt", section, &app)) << section;
        EXPECT_EQ(0u, hl_dsp_splash_window());
    }
    EXPECT_EQ(0, hl_dsp_splash_on("none.txt", "Splash_EN", &app));
}

TEST_F(Splash, FullScreenCopiesAreCentredOnTheVirtualScreenWithoutText) {
    // The splash is up before the display starts, so the mode set has one to redraw.
    ASSERT_EQ(1, hl_dsp_splash_on("texts.txt", "Splash_EN", &app));
    ini("[Display]\nResolution=800x600x16\n");
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    config.keep_aspect = 0;
    start();
    st()->config = &config;
    ASSERT_EQ(1, hl_dsp_init(&config));
    ASSERT_EQ(1, st()->fullscreen);
    HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
    ASSERT_TRUE(vs && vs->pixels);
    // The mode set redrew the splash; once more by hand onto a cleared screen.
    hl_bit_fill(vs, nullptr, 0);
    hl_dsp_splash_paint(hl_dsp_splash_window());
    hl_dsp_splash_paint(hl_dsp_splash_window()); // the colours are exchanged once only
    const int w = vs->width, h = vs->height;
    const auto at = [vs](int x, int y) {
        return reinterpret_cast<const uint16_t *>(vs->pixels)[size_t(y) * uint16_t(vs->width) + x];
    };
    // The file's colour packed as 5-6-5: 200 >> 3 = 25, 100 >> 2 = 25 and 20 >> 3 = 2 give 0xCB22.
    // Exchanged channels would give another value.
    const uint16_t want = uint16_t(((200 >> 3) << 11) | ((100 >> 2) << 5) | (20 >> 3));
    EXPECT_EQ(want, at(w / 2, h / 2)) << "red and blue as in the file";
    EXPECT_EQ(want, at((w - 320) / 2, (h - 20) / 2)) << "the picture's top left";
    // The pixels just left of and just above the picture keep the cleared 0, which pins its edges
    // exactly.
    EXPECT_EQ(0, at((w - 320) / 2 - 1, h / 2));
    EXPECT_EQ(0, at(w / 2, (h - 20) / 2 - 1));
    // The section's text colour is pure white and the picture has none, so one white pixel
    // anywhere would be text.
    int white = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            white += at(x, y) == 0xFFFF;
    EXPECT_EQ(0, white) << "no text on the full-screen path";
}

TEST_F(Splash, ItMovesOnlyWhenTheModeCentreIsMoreThan20PixelsAway) {
    ASSERT_EQ(1, hl_dsp_splash_on("texts.txt", "Plain", &app));
    const plat_window_t w = hl_dsp_splash_window();
    ASSERT_EQ(1, hl_dsp_modes_table_create(2));
    st()->mode_count = 2;
    // The centre of 1060 is 530, against 512 for the 1024 wide screen: 18 pixels, within the
    // limit. The heights agree.
    st()->modes[0] = HL_VIDEO_MODE{1060, 768, 16, 60, 0, 0, 0, 0};
    // Across, 550 against 512 is 38 pixels; down, 400 against 384 is only 16. One axis past the
    // limit is enough, and then both are centred anew.
    st()->modes[1] = HL_VIDEO_MODE{1100, 800, 16, 60, 0, 0, 0, 0};
    PlatRect before{}, after{};
    plat_window_rect(w, &before);
    st()->current = 0;
    hl_dsp_splash_paint(w);
    plat_window_rect(w, &after);
    EXPECT_EQ(before.left, after.left) << "18 pixels: stays";
    st()->current = 1;
    hl_dsp_splash_paint(w);
    plat_window_rect(w, &after);
    EXPECT_EQ((1100 - 320) / 2, after.left);
    EXPECT_EQ((800 - 20) / 2, after.top);
    hl_dsp_modes_table_free();
}

} // namespace
