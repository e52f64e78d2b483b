// The animation player's Ogg Theora type: files made with libtheora's encoder in each chroma
// layout, odd and cropped pictures, frame rates of 0 and damaged pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp_core.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_anim.h"
#include "hl_mem.h"
#include "plat_scripted.h"
#include "theora_writer.h"
#include "velmo_test_env.h"

namespace {

using theora_test::Options;
using theora_test::Rgb;

class Theora : public ::testing::Test {
  protected:
    void SetUp() override {
        dsp_core_start();
        plat_scripted_manual_time(true, 1000);
    }
    void TearDown() override {
        anim_close(&a);
        plat_scripted_manual_time(false, 0);
    }
    bool open(const Options &o, const char *name = "movie.ogv") {
        const std::string bytes = theora_test::encode(o);
        EXPECT_FALSE(bytes.empty());
        velmo_write_file(velmo_test_work() + "/" + name, bytes);
        return anim_open(&a, name, ANIM_THEORA_TYPE) == 1;
    }
    Rgb px(int x, int y) const {
        const uint8_t *p = a.pixels + (size_t(y) * a.width + size_t(x)) * 4;
        return Rgb{p[0], p[1], p[2]};
    }
    // Moves the clock on a millisecond at a time until the next frame shows (1) or the
    // animation ends (0); in small steps no frame is ever late.
    int next() {
        const uint16_t before = a.frame;
        for (int i = 0; i < 1000; i++) {
            plat_scripted_advance(1);
            const int r = anim_next_frame(&a, 0);
            if (r != 1)
                return r;
            if (a.frame != before)
                return 1;
        }
        return -2;
    }
    static bool near(const Rgb &x, const Rgb &y, int tol = 24) {
        return std::abs(x.r - y.r) <= tol && std::abs(x.g - y.g) <= tol &&
               std::abs(x.b - y.b) <= tol;
    }
    ANIM a{};
};

TEST_F(Theora, ColourConversion) {
    struct Case {
        int y, u, v;
        Rgb want;
    } cases[] = {
        {16, 128, 128, {0, 0, 0}},        {235, 128, 128, {255, 255, 255}},
        {81, 90, 240, {255, 0, 0}},       {145, 54, 34, {0, 255, 0}},
        {41, 240, 110, {0, 0, 255}},      {0, 0, 0, {0, 135, 0}},
        {255, 255, 255, {255, 125, 255}},
    };
    for (const Case &c : cases) {
        uint8_t rgb[3];
        anim_yuv_to_rgb(c.y, c.u, c.v, rgb);
        EXPECT_TRUE(near(Rgb{rgb[0], rgb[1], rgb[2]}, c.want, 2))
            << c.y << "," << c.u << "," << c.v << " -> " << int(rgb[0]) << "," << int(rgb[1]) << ","
            << int(rgb[2]);
    }
}

// The row conversion against per-term tables in 16.16 fixed point, each term of
// anim_yuv_to_rgb's sums rounded on its own: every Y, U and V, one chroma sample a pixel and
// one a pair, rows of every length up to a few vectors, in both 16-bit packings.
TEST_F(Theora, RowConversionIsExactForEverySample) {
    const auto fx = [](double v) { return int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); };
    int32_t ty[256], rv[256], gv[256], gu[256], bu[256];
    for (int i = 0; i < 256; i++) {
        ty[i] = fx(1.164 * (i - 16));
        rv[i] = fx(1.596 * (i - 128));
        gv[i] = fx(-0.813 * (i - 128));
        gu[i] = fx(-0.391 * (i - 128));
        bu[i] = fx(2.018 * (i - 128));
    }
    const auto clamp = [](int32_t v) {
        v >>= 16;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    };
    const auto check = [&](const uint8_t *y, const uint8_t *u, const uint8_t *v, int n, int half) {
        std::vector<uint8_t> rgba(size_t(n) * 4 + 4, 0xEE);
        std::vector<uint16_t> out16(size_t(n) + 1, 0xEEEE);
        anim_yuv_row(y, u, v, n, half, rgba.data(), out16.data());
        int bad = 0;
        for (int i = 0; i < n; i++) {
            const int c = half ? i / 2 : i;
            const int want[4] = {clamp(ty[y[i]] + rv[v[c]]), clamp(ty[y[i]] + gv[v[c]] + gu[u[c]]),
                                 clamp(ty[y[i]] + bu[u[c]]), 255};
            for (int k = 0; k < 4; k++)
                bad += rgba[size_t(i) * 4 + size_t(k)] != want[k];
            bad += out16[size_t(i)] !=
                   hl_dsp_rgb_to_pixel(uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2]));
        }
        bad += rgba[size_t(n) * 4] != 0xEE || out16[size_t(n)] != 0xEEEE; // nothing past the row
        return bad;
    };
    uint8_t y[256], u[256], v[256];
    for (int i = 0; i < 256; i++)
        y[i] = uint8_t(i);
    int bad = 0;
    for (int cu = 0; cu < 256; cu++)
        for (int cv = 0; cv < 256; cv++) {
            memset(u, cu, sizeof u);
            memset(v, cv, sizeof v);
            bad += check(y, u, v, 256, 0);
        }
    EXPECT_EQ(0, bad) << "one chroma sample a pixel";
    uint32_t seed = 7;
    const auto next = [&seed] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
    for (const HL_DSP_PIXEL_LAYOUT layout : {HL_DSP_LAYOUT_565, HL_DSP_LAYOUT_555}) {
        hl_dsp_data()->layout = layout;
        for (int n = 1; n <= 70; n++)
            for (int half : {0, 1}) {
                for (int i = 0; i < 256; i++)
                    y[i] = next(), u[i] = next(), v[i] = next();
                EXPECT_EQ(0, check(y, u, v, n, half)) << n << " pixels, half " << half;
            }
    }
    hl_dsp_data()->layout = HL_DSP_LAYOUT_565;
}

// Bands of colour 8 pixels high and wide: a chroma plane read in the wrong layout takes its
// colours from the wrong band.
Rgb band(int f, int x, int y) {
    static const Rgb colours[4] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 220}, {230, 220, 40}};
    return colours[(x / 8 + y / 8 + f) % 4];
}

TEST_F(Theora, EachChromaLayoutDecodesAsWhatItIs) {
    for (th_pixel_fmt f : {TH_PF_420, TH_PF_422, TH_PF_444}) {
        Options o;
        o.format = f;
        o.color = band;
        ASSERT_TRUE(open(o)) << f;
        EXPECT_EQ(ANIM_THEORA_TYPE, a.type);
        EXPECT_EQ(32, a.bpp);
        EXPECT_EQ(40, a.frame_ms);
        for (int frame = 0; frame < 3; frame++) {
            ASSERT_EQ(1, next()) << "format " << f << " frame " << frame;
            int bad = 0;
            for (int y = 2; y < 32; y += 8)
                for (int x = 2; x < 32; x += 8)
                    for (int d = 0; d < 4; d++) // the inside of each block
                        bad += !near(px(x + d, y + d), band(frame, x, y));
            EXPECT_EQ(0, bad) << "format " << f << " frame " << frame;
        }
        EXPECT_EQ(0, next()) << "the end of the file";
        EXPECT_EQ(0, next());
        anim_close(&a);
    }
}

TEST_F(Theora, OddAndCroppedPictures) {
    Options o;
    o.pic_w = 21;
    o.pic_h = 13;
    o.pic_x = 6;
    o.pic_y = 4;
    o.color = [](int, int x, int) { return x == 20 ? Rgb{40, 60, 220} : Rgb{220, 200, 40}; };
    ASSERT_TRUE(open(o));
    EXPECT_EQ(21, a.width);
    EXPECT_EQ(13, a.height);
    EXPECT_EQ(0, a.x) << "the crop is taken out when the frame is converted";
    ASSERT_EQ(1, next());
    EXPECT_TRUE(near(px(0, 0), {220, 200, 40})) << "the picture's first pixel, not the frame's";
    EXPECT_TRUE(near(px(19, 12), {220, 200, 40}));
    EXPECT_TRUE(near(px(20, 6), {40, 60, 220}, 60)) << "the odd last column is kept";
}

TEST_F(Theora, ZeroFrameRatesAndDamagedFiles) {
    for (int which : {22, 26}) { // the rate's numerator, then its denominator
        Options o;
        o.patch_info = [which](std::vector<uint8_t> &b) {
            if (b.size() > size_t(which + 4))
                std::memset(b.data() + which, 0, 4);
        };
        // Refused: no Theora stream comes of it, so no frame either.
        open(o);
        EXPECT_NE(ANIM_THEORA_TYPE, a.type) << which;
        EXPECT_EQ(nullptr, a.pixels);
        EXPECT_EQ(0, anim_next_frame(&a, 0));
        anim_close(&a);
    }
    // An Ogg file without Theora opens and gives no frames; a file of garbage neither
    // crashes nor hangs.
    velmo_write_file(velmo_test_work() + "/junk.ogv", std::string(9000, 'x'));
    EXPECT_FALSE(anim_open(&a, "junk.ogv", ANIM_THEORA_TYPE) == 1 && a.type == ANIM_THEORA_TYPE);
    anim_close(&a);
    EXPECT_EQ(0, anim_open(&a, "missing.ogv", ANIM_THEORA_TYPE));

    // A damaged page after the headers ends the animation cleanly.
    Options o;
    o.frames = 60;
    o.pic_w = o.pic_h = 64;
    o.color = [](int f, int x, int y) {
        return Rgb{(x * 7 + f * 13) % 256, (y * 5) % 256, (x ^ y) * 4 % 256};
    };
    std::string bytes = theora_test::encode(o);
    std::vector<size_t> pages;
    for (size_t p = bytes.find("OggS"); p != std::string::npos; p = bytes.find("OggS", p + 4))
        pages.push_back(p);
    ASSERT_GE(pages.size(), 5u) << "headers, then several pages of frames";
    bytes[pages[3] + 60] = char(bytes[pages[3] + 60] ^ 0x55);
    velmo_write_file(velmo_test_work() + "/damaged.ogv", bytes);
    ASSERT_EQ(1, anim_open(&a, "damaged.ogv", ANIM_THEORA_TYPE));
    int frames = 0, r = 1;
    for (int i = 0; i < 40 && r != 0; i++) {
        r = next();
        frames += r == 1;
    }
    EXPECT_EQ(0, r) << "it ends";
    EXPECT_LT(frames, 60);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0, next()) << "and stays ended";
}

} // namespace
