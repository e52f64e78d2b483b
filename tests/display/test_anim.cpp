// The animation player's FLI and FLC type: files written frame by frame with every chunk type,
// decoded and checked against the frames they were made from; timing, looping, hostile files
// and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp_core.h"
#include "flc_writer.h"
#include "hl_anim.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

#include <algorithm>
#include <cstdlib>

namespace {

using flc::Pixels;

class Anim : public ::testing::Test {
  protected:
    void SetUp() override {
        dsp_core_start();
        hl_dsp_data_reset();
        plat_scripted_manual_time(true, 1000);
    }
    void TearDown() override {
        anim_close(&a);
        plat_scripted_manual_time(false, 0);
        hl_bit_scale_line_free();
        hl_dsp_data_reset();
    }
    bool open(const std::string &bytes) {
        return anim_open_memory(&a, reinterpret_cast<const uint8_t *>(bytes.data()),
                                int32_t(bytes.size()), "test.flc") == 1;
    }
    Pixels frame() const { return Pixels(a.pixels, a.pixels + a.frame_bytes); }
    ANIM a{};
};

Pixels pattern(int w, int h, int seed) {
    Pixels p(size_t(w * h));
    for (int i = 0; i < w * h; i++)
        p[size_t(i)] = uint8_t((i * 7 + seed) % 5 == 0 ? seed : (i / 3 + seed) % 11);
    return p;
}

TEST_F(Anim, EveryChunkTypeDecodesToTheFramesItWasMadeFrom) {
    const int w = 13, h = 6; // an odd width: DELTA_FLC's last-pixel words
    const Pixels p1 = pattern(w, h, 1);
    Pixels p2 = p1;
    for (int x = 2; x < 9; x++)
        p2[size_t(2 * w + x)] = 40; // a repeated word
    p2[size_t(4 * w + 12)] = 41;    // only the odd last pixel of line 4
    p2[size_t(5 * w + 0)] = 42;
    const Pixels p3 = pattern(w, h, 3);
    const Pixels p4(size_t(w * h), 0);
    Pixels p5 = p4;
    for (int x = 3; x < 10; x++)
        p5[size_t(3 * w + x)] = uint8_t(x == 5 ? 9 : 7);
    p5[size_t(5 * w + 1)] = 200;

    std::vector<flc::Rgb> ramp;
    for (int i = 0; i < 4; i++)
        ramp.push_back({uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30)});
    flc::Writer wr;
    wr.w = w;
    wr.h = h;
    wr.speed = 20;
    wr.prefix();
    wr.frame({flc::color(4, {{2, ramp}, {3, {{1, 2, 3}}}}), flc::byte_run(p1, w, h)});
    wr.frame({flc::delta_flc(p1, p2, w, h), flc::sub(18, "ignored")});
    wr.frame({flc::color(11, {{0, {{63, 32, 1}}}}), flc::copy(p3)});
    wr.frame({flc::black()});
    wr.frame({flc::delta_fli(p4, p5, w, h)});
    ASSERT_TRUE(open(wr.file()));
    EXPECT_EQ(ANIM_FLC, a.type);
    EXPECT_EQ(8, a.bpp);
    EXPECT_EQ(w, a.width);
    EXPECT_EQ(w * h, a.frame_bytes);
    EXPECT_EQ(5, a.frame_count);
    EXPECT_EQ(20, a.frame_ms);

    ASSERT_EQ(1, anim_next_frame(&a, 1)) << "the prefix is stepped over";
    EXPECT_EQ(1, a.frame);
    EXPECT_EQ(p1, frame());
    EXPECT_EQ(1, a.palette_changed);
    const HL_PALETTE_RGB *pal = a.palette->rgb;
    EXPECT_EQ(0, pal[1].r);
    EXPECT_EQ(10, pal[3].r); // packet 1 starts at index 2
    EXPECT_EQ(90, pal[5].b);
    EXPECT_EQ(2, pal[9].g) << "packet 2 skips 3 more from index 6";
    const Pixels *want[] = {&p2, &p3, &p4, &p5};
    for (int f = 0; f < 4; f++) {
        ASSERT_EQ(1, anim_next_frame(&a, 1)) << f + 2;
        EXPECT_EQ(*want[f], frame()) << "frame " << f + 2;
    }
    EXPECT_EQ(252, pal[0].r) << "COLOR_64 components times 4";
    EXPECT_EQ(128, pal[0].g);

    // After the last frame the first chunk comes again.
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    EXPECT_EQ(1, a.frame);
    EXPECT_EQ(p1, frame());
    anim_rewind(&a);
    EXPECT_EQ(0, a.frame);
    EXPECT_EQ(a.data_start, a.chunk);
    anim_clear(&a);
    EXPECT_EQ(Pixels(size_t(w * h), 0), frame());
}

TEST_F(Anim, FrameTimesAndTheDelay) {
    struct Case {
        bool fli;
        uint16_t speed;
        int32_t ms;
    } cases[] = {{true, 5, 71}, {true, 0, 14}, {true, 70, 1000}, {false, 0, 1}, {false, 40, 40}};
    for (const Case &c : cases) {
        flc::Writer wr;
        wr.fli = c.fli;
        wr.w = wr.h = 2;
        wr.speed = c.speed;
        wr.frame({flc::black()});
        wr.frame({flc::black()});
        ASSERT_TRUE(open(wr.file()));
        EXPECT_EQ(c.fli ? ANIM_FLI : ANIM_FLC, a.type);
        EXPECT_EQ(c.ms, a.frame_ms) << c.speed;
        EXPECT_EQ(1, anim_next_frame(&a, 0)) << "the first frame comes at once";
        if (c.ms > 1) {
            plat_scripted_advance(uint32_t(c.ms - 1));
            EXPECT_EQ(-1, anim_next_frame(&a, 0)) << "not yet time";
            EXPECT_EQ(1, anim_next_frame(&a, 1)) << "forced";
            EXPECT_EQ(-1, anim_next_frame(&a, 0));
        }
        plat_scripted_advance(uint32_t(c.ms));
        EXPECT_EQ(1, anim_next_frame(&a, 0));
        anim_close(&a);
    }
}

TEST_F(Anim, LongPacketsAndFullPalettes) {
    // A COLOR_256 count of 0 sets 256 colours; a BYTE_RUN line of 200 packets decodes them all.
    std::vector<flc::Rgb> all;
    for (int i = 0; i < 256; i++)
        all.push_back({uint8_t(i), uint8_t(255 - i), 7});
    std::string run;
    run += char(200);
    for (int i = 0; i < 200; i++) {
        run += char(1);
        run += char(i);
    }
    flc::Writer wr;
    wr.w = 200;
    wr.h = 1;
    wr.frame({flc::color(4, {{0, all}}), flc::sub(15, run)});
    ASSERT_TRUE(open(wr.file()));
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    EXPECT_EQ(255, a.palette->rgb[255].r);
    EXPECT_EQ(0, a.palette->rgb[255].g);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(i, a.pixels[i]);
}

TEST_F(Anim, DamagedFramesStayInsideTheFrameAndTheFile) {
    const int w = 13, h = 4;
    // A BYTE_RUN line whose packets run 20 pixels past a 13-pixel line: cut at the line's end,
    // the next line decodes on its own.
    std::string run;
    run += char(2);
    run += char(20);
    run += char(5);
    run += char(1);
    run += char(6);
    run += char(1); // line 2: one packet
    run += char(13);
    run += char(8);
    // A DELTA_FLI starting past the last line writes nothing; one with a column skip past the
    // line's end neither.
    std::string fli_far, fli_skip;
    flc::le16(fli_far, 100);
    flc::le16(fli_far, 3);
    flc::le16(fli_skip, 0);
    flc::le16(fli_skip, 1);
    fli_skip += char(1);
    fli_skip += char(250);
    fli_skip += char(-100);
    fli_skip += char(3);
    // A DELTA_FLC skipping far past the last line.
    std::string flc_far;
    flc::le16(flc_far, 2);
    flc::le16(flc_far, 0xC000);
    flc::le16(flc_far, 1);
    flc_far += char(0);
    flc_far += char(-50);
    flc::le16(flc_far, 0x0909);
    // Colours from index 250 for 10 entries stop at 255.
    std::vector<flc::Rgb> ten(10, flc::Rgb{1, 2, 3});
    flc::Writer wr;
    wr.w = w;
    wr.h = h;
    wr.frame({flc::black(), flc::sub(15, run)});
    wr.frame({flc::black(), flc::sub(12, fli_far), flc::sub(12, fli_skip), flc::sub(7, flc_far),
              flc::color(4, {{250, ten}})});
    // A sub-chunk of size 0 ends its frame: the copy after it is not applied.
    std::string zero;
    flc::le32(zero, 0);
    flc::le16(zero, 16);
    wr.frame({flc::black(), zero, flc::copy(Pixels(size_t(w * h), 77))});
    ASSERT_TRUE(open(wr.file()));
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    Pixels want(size_t(w * h), 0);
    for (int x = 0; x < w; x++)
        want[size_t(x)] = x < 20 ? 5 : 6;
    for (int x = 0; x < 13; x++)
        want[size_t(w + x)] = 8;
    EXPECT_EQ(want, frame());
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    EXPECT_EQ(Pixels(size_t(w * h), 0), frame());
    EXPECT_EQ(1, a.palette->rgb[255].r);
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    EXPECT_EQ(Pixels(size_t(w * h), 0), frame());
}

TEST_F(Anim, HostileFilesAreRefusedOrEndCleanly) {
    flc::Writer wr;
    wr.w = 9;
    wr.h = 5;
    const Pixels p = pattern(9, 5, 2);
    wr.frame({flc::color(4, {{0, {{1, 1, 1}}}}), flc::byte_run(p, 9, 5)});
    wr.frame({flc::delta_flc(p, pattern(9, 5, 4), 9, 5)});
    wr.frame({flc::delta_fli(p, pattern(9, 5, 6), 9, 5)});
    const std::string good = wr.file();
    // Refused at open.
    std::string bad_magic = good;
    bad_magic[4] = 0;
    std::string no_width = good;
    no_width[8] = no_width[9] = 0;
    std::string huge = good;
    huge[9] = char(0x7F);
    for (const std::string &f : {good.substr(0, 127), bad_magic, no_width, huge, std::string()})
        EXPECT_FALSE(open(f)) << f.size();
    EXPECT_TRUE(open(good.substr(0, 128))) << "a header alone opens";
    EXPECT_EQ(0, anim_next_frame(&a, 1)) << "and gives no frame";
    // Cut at every length, and with a chunk size of 0 or past the file: every frame decodes
    // inside its buffers and playback never hangs.
    std::vector<std::string> files;
    for (size_t n = 128; n < good.size(); n++)
        files.push_back(good.substr(0, n));
    std::string zero_chunk = good;
    zero_chunk[128] = zero_chunk[129] = zero_chunk[130] = zero_chunk[131] = 0;
    std::string long_chunk = good;
    long_chunk[131] = char(0x40);
    files.push_back(zero_chunk);
    files.push_back(long_chunk);
    for (const std::string &f : files) {
        ASSERT_TRUE(open(f)) << f.size();
        for (int i = 0; i < 8; i++)
            anim_next_frame(&a, 1);
        anim_close(&a);
    }
    ASSERT_TRUE(open(zero_chunk));
    EXPECT_EQ(0, anim_next_frame(&a, 1));
}

TEST_F(Anim, MissingFilesAndTypes) {
    EXPECT_EQ(0, anim_open(&a, "data\\no such.flc", 2));
    EXPECT_EQ(0, anim_open(&a, "x.flc", 7));
    EXPECT_EQ(nullptr, a.pixels);
}

// ---- drawing ----

struct Put {
    HL_BITMAP *src;
    int bpp, flags;
    HL_RECT d;
};
std::vector<Put> g_puts;
int recording_put(HL_BITMAP *src, HL_RECT *d, HL_RECT *, int flags) {
    g_puts.push_back(Put{src, src->bpp, flags, *d});
    return 1;
}

TEST_F(Anim, DrawingNeverConvertsTheFrame) {
    flc::Writer wr;
    wr.w = 4;
    wr.h = 2;
    wr.frame({flc::color(4, {{0, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}}}),
              flc::copy({1, 2, 1, 2, 2, 1, 2, 1})});
    ASSERT_TRUE(open(wr.file()));
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    hl_pal_set(a.palette);

    // Onto a 24-bit bitmap of the same size: the frame stays 8 bits, the target gets colours.
    HL_BITMAP target{};
    const HL_RECT r{0, 0, 4, 2};
    ASSERT_EQ(1, hl_bit_alloc(&target, &r, 24));
    anim_draw(&a, &target, 2);
    EXPECT_EQ(8, a.bpp);
    EXPECT_EQ(Pixels({1, 2, 1, 2, 2, 1, 2, 1}), frame());
    EXPECT_EQ(255, target.pixels[0]);
    EXPECT_EQ(0, target.pixels[2]);
    EXPECT_EQ(255, target.pixels[5]) << "second pixel blue";
    hl_bit_free(&target);

    // Scaled onto an 8-bit bitmap twice the size.
    const HL_RECT big{0, 0, 8, 4};
    ASSERT_EQ(1, hl_bit_alloc(&target, &big, 8));
    anim_draw(&a, &target, 2);
    EXPECT_EQ(1, target.pixels[0]);
    EXPECT_EQ(1, target.pixels[1]);
    EXPECT_EQ(2, target.pixels[2]);
    EXPECT_EQ(2, target.pixels[8 * 2 + 0]) << "row 1 scaled";
    hl_bit_free(&target);

    // The 3D display's screen bitmap has no pixels: a scaled frame goes to the 3D put, as a
    // temporary that is freed afterwards.
    HL_DSP_DATA *data = hl_dsp_data();
    data->ready = 1;
    data->active_3d = 1;
    data->iface_3d.hl_bit_3d_put = recording_put;
    data->iface_3d_installed = 1;
    hl_bit_copy_soft_depth_set(16);
    hl_bit_copy_entries_set(1);
    HL_BITMAP screen{};
    screen.width = 640;
    screen.height = 480;
    screen.bpp = 16;
    g_puts.clear();
    anim_draw(&a, &screen, 2);
    ASSERT_EQ(1u, g_puts.size());
    EXPECT_EQ(8, g_puts[0].bpp);
    EXPECT_EQ(HL_BIT_SCALE, g_puts[0].flags & (HL_BIT_SCALE | HL_BIT_SOFTWARE));
    EXPECT_EQ(640, g_puts[0].d.w);
    EXPECT_EQ(Pixels({1, 2, 1, 2, 2, 1, 2, 1}), frame());
}

} // namespace

namespace {
// The direct drawing into a 16-bit bitmap gives what a converted temporary copied with
// centring gives, for a target larger and one smaller than the frame.
TEST_F(Anim, DrawingInto16BitsMatchesAConvertedCopy) {
    flc::Writer wr;
    wr.w = 7;
    wr.h = 5;
    std::vector<flc::Rgb> pal;
    for (int i = 0; i < 256; i++)
        pal.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
    Pixels p(35);
    for (int i = 0; i < 35; i++)
        p[size_t(i)] = uint8_t(i * 5);
    wr.frame({flc::color(4, {{0, pal}}), flc::copy(p)});
    ASSERT_TRUE(open(wr.file()));
    ASSERT_EQ(1, anim_next_frame(&a, 1));
    // Frame after frame, with the 16-bit copy kept between them: the same again.
    const std::string fixture =
        velmo_read_file(std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/anim/every_chunk.flc");
    ANIM b{};
    ASSERT_EQ(1, anim_open_memory(&b, reinterpret_cast<const uint8_t *>(fixture.data()),
                                  int32_t(fixture.size()), "every_chunk.flc"));
    const HL_RECT bs{0, 0, b.width, b.height};
    for (int f = 0; f < 2 * b.frame_count; f++) {
        ASSERT_EQ(1, anim_next_frame(&b, 1));
        if (f == 7)
            anim_clear(&b);
        HL_BITMAP direct{}, oracle{}, temp{};
        ASSERT_EQ(1, hl_bit_alloc(&direct, &bs, 16));
        ASSERT_EQ(1, hl_bit_alloc(&oracle, &bs, 16));
        anim_draw(&b, &direct, 0);
        ASSERT_EQ(1, hl_bit_alloc(&temp, &bs, 8));
        memcpy(temp.pixels, b.pixels, size_t(b.frame_bytes));
        temp.palette = hl_pal_alloc(b.palette, 256, HL_PAL_ALLOC_RGB);
        ASSERT_EQ(1, hl_bit_convert(&temp, 16));
        hl_bit_copy(&oracle, &temp, nullptr, nullptr, HL_BIT_CENTER | HL_BIT_SOFTWARE);
        EXPECT_EQ(0, memcmp(direct.pixels, oracle.pixels, size_t(b.frame_bytes) * 2))
            << "frame " << f;
        hl_bit_free(&direct);
        hl_bit_free(&oracle);
        hl_bit_free(&temp);
    }
    anim_close(&b);
    for (const HL_RECT size : {HL_RECT{0, 0, 12, 9}, HL_RECT{0, 0, 4, 3}, HL_RECT{0, 0, 7, 5}}) {
        HL_BITMAP direct{}, oracle{}, temp{};
        ASSERT_EQ(1, hl_bit_alloc(&direct, &size, 16));
        ASSERT_EQ(1, hl_bit_alloc(&oracle, &size, 16));
        anim_draw(&a, &direct, 0);
        const HL_RECT r{0, 0, 7, 5};
        ASSERT_EQ(1, hl_bit_alloc(&temp, &r, 8));
        memcpy(temp.pixels, a.pixels, 35);
        temp.palette = hl_pal_alloc(a.palette, 256, HL_PAL_ALLOC_RGB);
        ASSERT_EQ(1, hl_bit_convert(&temp, 16));
        hl_bit_copy(&oracle, &temp, nullptr, nullptr, HL_BIT_CENTER | HL_BIT_SOFTWARE);
        EXPECT_EQ(0, memcmp(direct.pixels, oracle.pixels, size_t(size.w) * size.h * 2))
            << size.w << "x" << size.h;
        hl_bit_free(&direct);
        hl_bit_free(&oracle);
        hl_bit_free(&temp);
    }
}
} // namespace

namespace {
// The committed fixtures decode frame by frame to what ffmpeg made of them
// (tests/fixtures/anim/make.sh); a colour may differ by the low bits ffmpeg gives 6-bit
// palettes.
TEST_F(Anim, FixturesMatchFfmpegFrameByFrame) {
    for (const char *name : {"every_chunk.flc", "every_chunk.fli"}) {
        const std::string dir = std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/anim/";
        const std::string file = velmo_read_file(dir + name);
        const std::string oracle = velmo_read_file(dir + name + ".rgb");
        ASSERT_FALSE(file.empty()) << name;
        ASSERT_TRUE(open(file)) << name;
        const size_t frame_rgb = size_t(a.width) * a.height * 3;
        ASSERT_EQ(size_t(a.frame_count) * frame_rgb, oracle.size()) << name;
        for (int f = 0; f < a.frame_count; f++) {
            ASSERT_EQ(1, anim_next_frame(&a, 1));
            int worst = 0;
            for (int i = 0; i < a.frame_bytes; i++) {
                const HL_PALETTE_RGB c = a.palette->rgb[a.pixels[i]];
                const uint8_t *o = reinterpret_cast<const uint8_t *>(oracle.data()) +
                                   size_t(f) * frame_rgb + size_t(i) * 3;
                worst = std::max(
                    {worst, std::abs(c.r - o[0]), std::abs(c.g - o[1]), std::abs(c.b - o[2])});
            }
            EXPECT_LE(worst, 3) << name << " frame " << f + 1;
        }
        anim_close(&a);
    }
}
} // namespace

namespace {
// A pixel at a time, the plainest reading of each sub-chunk: the oracle of the run-at-a-time
// decoders, cut data included (a literal that the chunk holds only part of reads its first
// missing byte as 0 and writes it; a word that is not whole is not written).
struct SimpleReader {
    const std::string &d;
    size_t pos = 0;
    bool bad = false;
    int u8() {
        if (bad || pos >= d.size())
            return bad = true, 0;
        return uint8_t(d[pos++]);
    }
    int s8() { return int8_t(uint8_t(u8())); }
    int u16() {
        if (bad || pos + 2 > d.size())
            return bad = true, 0;
        pos += 2;
        return uint8_t(d[pos - 2]) | (uint8_t(d[pos - 1]) << 8);
    }
};
void simple_decode(int type, const std::string &data, Pixels &px, int w, int h) {
    SimpleReader r{data};
    const auto put = [&](int y, int x, int v) {
        if (x >= 0 && x < w)
            px[size_t(y * w + x)] = uint8_t(v);
    };
    if (type == 16) {
        for (size_t i = 0; i < data.size() && i < px.size(); i++)
            px[i] = uint8_t(data[i]);
    } else if (type == 15) {
        for (int y = 0; y < h && !r.bad; y++) {
            int x = 0;
            const int packets = r.u8();
            for (int i = 0; i < packets && !r.bad; i++) {
                const int c = r.s8();
                if (c < 0) {
                    for (int k = 0; k < -c && !r.bad; k++)
                        put(y, x++, r.u8());
                } else if (c > 0) {
                    const int v = r.u8();
                    for (int k = 0; k < c && !r.bad; k++)
                        put(y, x++, v);
                } else {
                    r.u8();
                }
            }
        }
    } else if (type == 12) {
        const int first = r.u16(), lines = r.u16();
        for (int l = 0; l < lines && !r.bad && first + l < h; l++) {
            int x = 0;
            const int packets = r.u8();
            for (int i = 0; i < packets && !r.bad; i++) {
                x += r.u8();
                const int c = r.s8();
                if (c > 0) {
                    for (int k = 0; k < c && !r.bad; k++)
                        put(first + l, x++, r.u8());
                } else if (c < 0) {
                    const int v = r.u8();
                    for (int k = 0; k < -c && !r.bad; k++)
                        put(first + l, x++, v);
                }
            }
        }
    } else if (type == 7) {
        const int lines = r.u16();
        int y = 0;
        for (int l = 0; l < lines && !r.bad && y < h; l++) {
            int packets = -1;
            while (packets < 0 && !r.bad && y < h) {
                const int wd = r.u16();
                if (r.bad)
                    break;
                if ((wd & 0xC000) == 0xC000)
                    y += -int(int16_t(uint16_t(wd)));
                else if ((wd & 0xC000) == 0x8000)
                    put(y, w - 1, wd & 0xFF);
                else if ((wd & 0xC000) == 0)
                    packets = wd;
            }
            if (r.bad || y >= h)
                break;
            int x = 0;
            for (int i = 0; i < packets && !r.bad; i++) {
                x += r.u8();
                const int c = r.s8();
                int wd = c < 0 ? r.u16() : 0; // a repeated word is read once
                for (int k = 0; k < (c < 0 ? -c : c) && !r.bad; k++) {
                    if (c > 0)
                        wd = r.u16();
                    if (r.bad)
                        break;
                    put(y, x++, wd & 0xFF);
                    put(y, x++, wd >> 8);
                }
            }
            y++;
        }
    }
}

// What the 16-bit draw must give: the frame converted in a temporary and copied centred.
std::vector<uint8_t> converted_copy(const ANIM &a, int w, int h) {
    HL_BITMAP out{}, temp{};
    const HL_RECT r{0, 0, uint16_t(w), uint16_t(h)}, fr{0, 0, a.width, a.height};
    hl_bit_alloc(&out, &r, 16);
    hl_bit_alloc(&temp, &fr, 8);
    memcpy(temp.pixels, a.pixels, size_t(a.frame_bytes));
    temp.palette = hl_pal_alloc(a.palette, 256, HL_PAL_ALLOC_RGB);
    hl_bit_convert(&temp, 16);
    hl_bit_copy(&out, &temp, nullptr, nullptr, HL_BIT_CENTER | HL_BIT_SOFTWARE);
    std::vector<uint8_t> v(out.pixels, out.pixels + size_t(w) * h * 2);
    hl_bit_free(&out);
    hl_bit_free(&temp);
    return v;
}
std::vector<uint8_t> drawn(ANIM &a, int w, int h) {
    HL_BITMAP out{};
    const HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
    hl_bit_alloc(&out, &r, 16);
    anim_draw(&a, &out, 0);
    std::vector<uint8_t> v(out.pixels, out.pixels + size_t(w) * h * 2);
    hl_bit_free(&out);
    return v;
}

// Each pixel sub-chunk cut at every length, decoded over a frame whose 16-bit copy is kept:
// the indices are the plain decoder's, and the 16-bit frame is the converted indices.
TEST_F(Anim, CutSubChunksDecodeAsAPixelAtATime) {
    const int w = 13, h = 5;
    const Pixels p1 = pattern(w, h, 1), p2 = pattern(w, h, 3);
    Pixels p3 = p1;
    for (int x = 1; x < 12; x++)
        p3[size_t(2 * w + x)] = uint8_t(x & 1 ? 9 : 4); // a run of two alternating pixels
    for (int x = 0; x < w; x++)
        p3[size_t(4 * w + x)] = 60;
    std::vector<flc::Rgb> pal;
    for (int i = 0; i < 256; i++)
        pal.push_back({uint8_t(i * 5), uint8_t(i * 11), uint8_t(255 - i)});
    // A BYTE_RUN line whose runs go past the line's end, as in the damaged test above.
    std::string past;
    past += char(2);
    past += char(20);
    past += char(5);
    past += char(-9);
    past += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09");
    // DELTA_FLC words from odd columns, repeated and copied past the line's end.
    std::string words_past;
    flc::le16(words_past, 2);
    flc::le16(words_past, 1);
    words_past += char(12);
    words_past += char(-2);
    flc::le16(words_past, 0x0807);
    flc::le16(words_past, 1);
    words_past += char(9);
    words_past += char(3);
    flc::le16(words_past, 0x2221);
    flc::le16(words_past, 0x2423);
    flc::le16(words_past, 0x2625);
    for (const std::string &chunk :
         {flc::byte_run(p2, w, h), flc::byte_run(p3, w, h), flc::delta_flc(p1, p2, w, h),
          flc::delta_flc(p1, p3, w, h), flc::delta_fli(p1, p2, w, h), flc::delta_fli(p1, p3, w, h),
          flc::copy(p2), flc::sub(15, past), flc::sub(7, words_past)}) {
        const int type = uint8_t(chunk[4]);
        const std::string data = chunk.substr(6);
        for (size_t n = 0; n <= data.size(); n++) {
            flc::Writer wr;
            wr.w = w;
            wr.h = h;
            wr.frame({flc::color(4, {{0, pal}}), flc::copy(p1)});
            wr.frame({flc::sub(uint16_t(type), data.substr(0, n))});
            ASSERT_TRUE(open(wr.file()));
            ASSERT_EQ(1, anim_next_frame(&a, 1));
            drawn(a, w, h); // from here on the decoders keep the 16-bit copy
            ASSERT_EQ(1, anim_next_frame(&a, 1));
            Pixels want = p1;
            simple_decode(type, data.substr(0, n), want, w, h);
            ASSERT_EQ(want, frame()) << "type " << type << ", " << n << " of " << data.size();
            ASSERT_EQ(converted_copy(a, w, h), drawn(a, w, h)) << "type " << type << ", " << n;
            anim_close(&a);
        }
    }
    // Lines long enough for packets of 127 and 128 words, in chunks long enough that most of
    // their packets are read whole at once and the last ones field by field.
    const int ww = 301, wh = 4;
    const Pixels q1 = pattern(ww, wh, 2);
    Pixels q2 = pattern(ww, wh, 5);
    for (int x = 0; x < 290; x++)
        q2[size_t(ww + x)] = 33; // word runs
    for (int x = 0; x < 280; x++)
        q2[size_t(3 * ww + x)] = uint8_t(x * 7); // word copies
    std::string long_words;
    flc::le16(long_words, 1);
    flc::le16(long_words, 2);
    long_words += char(0);
    long_words += char(-128);
    flc::le16(long_words, 0x0504);
    long_words += char(0);
    long_words += char(127);
    for (int i = 0; i < 127; i++)
        flc::le16(long_words, uint32_t(i * 3 + (i << 9)));
    for (const std::string &data : {flc::delta_flc(q1, q2, ww, wh).substr(6),
                                    flc::delta_flc(q2, q1, ww, wh).substr(6), long_words}) {
        for (size_t n = 0; n <= data.size(); n++) {
            flc::Writer wr;
            wr.w = ww;
            wr.h = wh;
            wr.frame({flc::color(4, {{0, pal}}), flc::copy(q1)});
            wr.frame({flc::sub(7, data.substr(0, n))});
            ASSERT_TRUE(open(wr.file()));
            ASSERT_EQ(1, anim_next_frame(&a, 1));
            drawn(a, ww, wh);
            ASSERT_EQ(1, anim_next_frame(&a, 1));
            Pixels want = q1;
            simple_decode(7, data.substr(0, n), want, ww, wh);
            ASSERT_EQ(want, frame()) << n << " of " << data.size();
            ASSERT_EQ(converted_copy(a, ww, wh), drawn(a, ww, wh)) << n << " of " << data.size();
            anim_close(&a);
        }
    }
}

// The 16-bit copy is made again when its colours or the display's packing change, whoever
// changed them.
TEST_F(Anim, The16BitCopyFollowsColoursAndPacking) {
    const std::string fixture =
        velmo_read_file(std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/anim/every_chunk.flc");
    ASSERT_TRUE(open(fixture));
    for (int f = 0; f < 2 * a.frame_count; f++) {
        ASSERT_EQ(1, anim_next_frame(&a, 1));
        if (f == 3)
            a.palette->rgb[a.pixels[0]] = HL_PALETTE_RGB{1, 250, 3}; // by the caller
        if (f == 5)
            hl_dsp_data()->layout = HL_DSP_LAYOUT_555;
        if (f == 8)
            hl_dsp_data()->layout = HL_DSP_LAYOUT_565;
        EXPECT_EQ(converted_copy(a, a.width, a.height), drawn(a, a.width, a.height))
            << "frame " << f;
    }
}
} // namespace
