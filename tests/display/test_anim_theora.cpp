// The animation player's Ogg Theora type: files made with libtheora's encoder in each chroma
// layout, odd and cropped pictures, frame rates of 0 and damaged pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp_core.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_anim.h"
#include "hl_bitmap.h"
#include "hl_mem.h"
#include "plat_scripted.h"
#include "theora_writer.h"
#include <theora/theora.h>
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
        // A test stopped by a failed assertion may have left another conversion level or
        // pixel layout behind: the next test starts from the best level and 5-6-5.
        anim_yuv_level(2);
        hl_dsp_data()->layout = HL_DSP_LAYOUT_565;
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
    const int best = anim_yuv_level(2);
    for (int level = best; level >= 0; level--) {
        ASSERT_EQ(level, anim_yuv_level(level));
        if (level > 0) { // the vector forms meet every sample; the plain loop is the tables
            for (int i = 0; i < 256; i++)
                y[i] = uint8_t(i);
            int bad = 0;
            for (int cu = 0; cu < 256; cu++)
                for (int cv = 0; cv < 256; cv++) {
                    memset(u, cu, sizeof u);
                    memset(v, cv, sizeof v);
                    bad += check(y, u, v, 256, 0);
                }
            EXPECT_EQ(0, bad) << "one chroma sample a pixel, level " << level;
        }
        uint32_t seed = 7;
        const auto next = [&seed] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
        for (const HL_DSP_PIXEL_LAYOUT layout : {HL_DSP_LAYOUT_565, HL_DSP_LAYOUT_555}) {
            hl_dsp_data()->layout = layout;
            for (int n = 1; n <= 100; n++)
                for (int half : {0, 1}) {
                    for (int i = 0; i < 256; i++)
                        y[i] = next(), u[i] = next(), v[i] = next();
                    EXPECT_EQ(0, check(y, u, v, n, half))
                        << n << " pixels, half " << half << ", level " << level;
                }
        }
    }
    anim_yuv_level(best);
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

// The frames of a Theora file decoded here with libtheora and converted a pixel at a time
// through per-term tables: pixel (c, r) of the picture takes the Y sample at (ox + c, oy + r)
// and the chroma samples at ((ox + c) >> xs, (oy + r) >> ys).
std::vector<std::vector<uint8_t>> plain_frames(const std::string &file) {
    const auto fx = [](double v) { return int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); };
    const auto clamp = [](int32_t v) {
        v >>= 16;
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    std::vector<std::vector<uint8_t>> out;
    ogg_sync_state oy;
    ogg_sync_init(&oy);
    char *buf = ogg_sync_buffer(&oy, long(file.size()));
    memcpy(buf, file.data(), file.size());
    ogg_sync_wrote(&oy, long(file.size()));
    ogg_stream_state os;
    ogg_page og;
    ogg_packet op;
    theora_info ti;
    theora_comment tc;
    theora_state td;
    theora_info_init(&ti);
    theora_comment_init(&tc);
    bool stream = false;
    int headers = 0;
    while (ogg_sync_pageout(&oy, &og) > 0) {
        if (!stream)
            ogg_stream_init(&os, ogg_page_serialno(&og));
        stream = true;
        ogg_stream_pagein(&os, &og);
        while (ogg_stream_packetout(&os, &op) > 0) {
            if (headers < 3) {
                theora_decode_header(&ti, &tc, &op);
                if (++headers == 3)
                    theora_decode_init(&td, &ti);
                continue;
            }
            theora_decode_packetin(&td, &op);
            yuv_buffer yuv;
            theora_decode_YUVout(&td, &yuv);
            const int w = int(ti.frame_width), h = int(ti.frame_height);
            const int ox = int(ti.offset_x), oy0 = int(ti.offset_y);
            const int xs = yuv.uv_width < yuv.y_width, ys = yuv.uv_height < yuv.y_height;
            std::vector<uint8_t> f(size_t(w) * h * 4);
            for (int r = 0; r < h; r++)
                for (int c = 0; c < w; c++) {
                    const int Y = yuv.y[int64_t(oy0 + r) * yuv.y_stride + ox + c];
                    const int64_t ci = int64_t((oy0 + r) >> ys) * yuv.uv_stride + ((ox + c) >> xs);
                    const int U = yuv.u[ci], V = yuv.v[ci];
                    const int32_t d = fx(1.164 * (Y - 16));
                    uint8_t *p = f.data() + (size_t(r) * w + c) * 4;
                    p[0] = clamp(d + fx(1.596 * (V - 128)));
                    p[1] = clamp(d + fx(-0.813 * (V - 128)) + fx(-0.391 * (U - 128)));
                    p[2] = clamp(d + fx(2.018 * (U - 128)));
                    p[3] = 255;
                }
            out.push_back(std::move(f));
        }
    }
    if (headers == 3)
        theora_clear(&td);
    if (stream)
        ogg_stream_clear(&os);
    theora_comment_clear(&tc);
    theora_info_clear(&ti);
    ogg_sync_clear(&oy);
    return out;
}

// Whole frames through every vector level, in each chroma layout, with pictures that start at
// odd columns and rows (a pixel that is the second of its chroma pair, a row pair split across
// two chroma rows): the pixels of the plain conversion, and the 16-bit frame drawn is their
// packing.
TEST_F(Theora, EveryVectorLevelGivesTheSameFrames) {
    const int best = anim_yuv_level(2);
    for (th_pixel_fmt f : {TH_PF_420, TH_PF_422, TH_PF_444})
        for (int offset : {0, 5}) {
            Options o;
            o.format = f;
            o.pic_w = 77;
            o.pic_h = 19;
            o.pic_x = offset;
            o.pic_y = offset;
            o.frames = 2;
            o.color = [](int fr, int x, int y) {
                return Rgb{(x * 9 + fr * 40) % 256, (y * 13) % 256, ((x ^ y) * 7) % 256};
            };
            const std::vector<std::vector<uint8_t>> want = plain_frames(theora_test::encode(o));
            ASSERT_EQ(2u, want.size());
            std::vector<std::vector<uint8_t>> frames[3];
            for (int level = 0; level <= best; level++) {
                anim_yuv_level(level);
                ASSERT_TRUE(open(o)) << f << " " << offset;
                HL_BITMAP shown{};
                const HL_RECT r{0, 0, a.width, a.height};
                ASSERT_EQ(1, hl_bit_alloc(&shown, &r, 16));
                anim_draw(&a, &shown, 0); // from the next frame on the 16-bit one is kept
                while (next() == 1) {
                    frames[level].emplace_back(a.pixels, a.pixels + size_t(a.width) * a.height * 4);
                    anim_draw(&a, &shown, 0);
                    int bad = 0;
                    for (int i = 0; i < a.width * a.height; i++) {
                        const uint8_t *p = a.pixels + size_t(i) * 4;
                        uint16_t got;
                        memcpy(&got, shown.pixels + size_t(i) * 2, 2);
                        bad += got != hl_dsp_rgb_to_pixel(p[0], p[1], p[2]);
                    }
                    EXPECT_EQ(0, bad) << f << " " << offset << " level " << level;
                }
                hl_bit_free(&shown);
                anim_close(&a);
                EXPECT_TRUE(frames[level] == want) << f << " " << offset << " level " << level;
            }
        }
    anim_yuv_level(best);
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
