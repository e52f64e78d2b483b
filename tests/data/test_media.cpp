// The pack's music and animations. The modules are checked against libopenmpt as an
// independent player: they load, last one to two minutes, play every voice and never clip.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <cmath>
#include <set>

#include "pack_support.h"

namespace {

// Each test here reads the built pack through the pack_ helpers. A fatal failure in SetUp makes
// GoogleTest skip the test body, so the bodies can use the pack without asking again whether it
// started.
class PackMedia : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

// Every S3M the game and the playlist name.
std::set<std::string> pieces() {
    // A set, because several levels may name the same piece and it should be played through only
    // once. The main theme is put in by hand, as neither list below is relied on to name it.
    std::set<std::string> out = {"music\\mainthm.s3m"};
    int n = pack_int("data\\lvllist.txt", "Level", "num_of_levels", 0);
    for (int i = 0; i < n; i++) {
        // Levels count from 0, and the value is a path without extension: the level's own settings
        // are in base + ".txt".
        std::string base = pack_key("data\\lvllist.txt", "Level", "level_" + std::to_string(i));
        out.insert(pack_key(base + ".txt", "Music", "s3m_file"));
    }
    std::string demos = pack_key("data\\texts.txt", "Application", "DMOFile");
    // Unlike the levels, playlist items count from 1 and have two digits, so item 3 is Demo_03.
    for (int i = 1; i <= pack_int(demos, "Demos", "NumDemos", 0); i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Demo_%02d", i);
        std::string item = pack_key(demos, "Demos", key);
        // The playlist mixes kinds of files. The length test comes first because size() - 4 is
        // unsigned and would wrap round for a shorter name.
        if (item.size() > 4 && item.substr(item.size() - 4) == ".s3m")
            out.insert(item);
    }
    return out;
}

TEST_F(PackMedia, EveryPieceIsAWholeSongWithMelodyBassAndDrums) {
    std::set<std::string> titles;
    std::set<long> lengths;
    for (const std::string &name : pieces()) {
        SCOPED_TRACE(name);
        std::string bytes = pack_bytes(name);
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes.substr(0x2C, 4), "SCRM");
        openmpt_module *m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m, nullptr);
        double seconds = openmpt_module_get_duration_seconds(m);
        EXPECT_GE(seconds, 60.0);
        EXPECT_LE(seconds, 120.0);
        lengths.insert(std::lround(seconds));
        const char *title = openmpt_module_get_metadata(m, "title");
        titles.insert(title);
        // The library allocated the title for the caller. The set has its own std::string copy by
        // now, so the original can be released.
        openmpt_free_string(title);
        // Every channel sounds somewhere: melody, counter-line, bass, two pad voices, drums.
        int channels = openmpt_module_get_num_channels(m);
        EXPECT_EQ(channels, 8);
        std::vector<double> energy((size_t)channels, 0.0);
        // Room for 1024 stereo frames, which is 2048 interleaved floats.
        std::vector<float> buf(2 * 1024);
        double peak = 0;
        // 48000 * 40 / 1024 is 1875 blocks, exactly 40 seconds of sound. A voice that enters later
        // than that counts as silent.
        for (int block = 0; block < 48000 * 40 / 1024; block++) {
            // The result is in frames, not floats, hence got * 2 below; 0 means the song has
            // ended.
            size_t got = openmpt_module_read_interleaved_float_stereo(m, 48000, 1024, buf.data());
            if (!got)
                break;
            for (size_t k = 0; k < got * 2; k++)
                peak = std::max(peak, (double)std::fabs(buf[k]));
            // The meter shows the state after the block just rendered, so it is sampled once per
            // block, about every 21 ms, and summed. One reading above zero is enough for the
            // channel to pass.
            for (int c = 0; c < channels; c++)
                energy[(size_t)c] += openmpt_module_get_current_channel_vu_mono(m, c);
        }
        for (int c = 0; c < channels; c++)
            EXPECT_GT(energy[(size_t)c], 0.0) << "channel " << c << " is silent in the first 40 seconds";
        // Full scale is 1.0 in float output. The lower bound catches a mix that is far too quiet,
        // the upper one keeps a small margin below clipping.
        EXPECT_GT(peak, 0.2);
        EXPECT_LT(peak, 0.99) << "the mix clips";
        openmpt_module_destroy(m);
    }
    // Two pieces with the same title collapse into one set entry, so six files with one shared
    // title would give 5 against 6.
    EXPECT_EQ(titles.size(), pieces().size()) << "each piece is its own";
}

TEST_F(PackMedia, PlaylistMp3IsTheRenderedPieceAndSounds) {
    std::string demos = pack_key("data\\texts.txt", "Application", "DMOFile");
    int found = 0;
    for (int i = 1; i <= pack_int(demos, "Demos", "NumDemos", 0); i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Demo_%02d", i);
        std::string item = pack_key(demos, "Demos", key);
        if (item.size() < 4 || item.substr(item.size() - 4) != ".mp3")
            continue;
        SCOPED_TRACE(item);
        found++;
        std::string bytes = pack_bytes(item);
        ASSERT_GT(bytes.size(), 10000u);
        mpg123_init();
        mpg123_handle *h = mpg123_new(nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mpg123_open_feed(h), MPG123_OK);
        // The whole file is fed at once and nothing follows, so the read loop ends when the
        // decoder asks for more input.
        ASSERT_EQ(mpg123_feed(h, (const unsigned char *)bytes.data(), bytes.size()), MPG123_OK);
        std::vector<unsigned char> out(1 << 16);
        size_t done = 0;
        double sum = 0;
        long frames = 0, rate = 0;
        int channels = 0, encoding = 0;
        for (;;) {
            int r = mpg123_read(h, out.data(), out.size(), &done);
            // The decoder announces the format before it hands out samples. This pass carries no
            // audio, so it must not reach the sums below.
            if (r == MPG123_NEW_FORMAT) {
                mpg123_getformat(h, &rate, &channels, &encoding);
                continue;
            }
            const int16_t *s16 = (const int16_t *)out.data();
            for (size_t k = 0; k < done / 2; k++)
                sum += (double)s16[k] * s16[k];
            // A stereo frame of 16-bit samples takes 4 bytes. The count comes before the test of r
            // because the last, partly filled buffer can arrive together with the code that ends
            // the loop.
            frames += (long)(done / 4);
            if (r != MPG123_OK)
                break;
        }
        mpg123_delete(h);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 2);
        double seconds = (double)frames / 44100;
        EXPECT_GE(seconds, 60.0);
        EXPECT_LE(seconds, 125.0);
        // Root mean square over both channels, so the divisor is two samples per frame. The max
        // keeps it from being zero when nothing was decoded.
        EXPECT_GT(std::sqrt(sum / std::max(1L, 2 * frames)), 1000.0) << "the rendering is (nearly) silent";
    }
    EXPECT_EQ(found, 1);
}

TEST_F(PackMedia, AnimationsAreFullScreenFlcFiles) {
    std::string demos = pack_key("data\\texts.txt", "Application", "DMOFile");
    int found = 0;
    for (int i = 1; i <= pack_int(demos, "Demos", "NumDemos", 0); i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Type_%02d", i);
        if (pack_int(demos, "Demos", key) != 3)
            continue;
        std::snprintf(key, sizeof key, "Demo_%02d", i);
        std::string a = pack_bytes(pack_key(demos, "Demos", key));
        // An FLC header is 128 bytes long, so every fixed offset read below lies inside the file.
        ASSERT_GE(a.size(), 128u);
        // Little-endian word. The uint8_t casts stop a byte such as 0xAF from being sign-extended
        // where char is signed: bytes 12 AF give 0xAF12.
        auto u16 = [&](size_t at) { return (unsigned)(uint8_t)a[at] | (unsigned)(uint8_t)a[at + 1] << 8; };
        EXPECT_EQ(u16(4), 0xAF12u);
        EXPECT_EQ(u16(8), 640u);
        EXPECT_EQ(u16(10), 480u);
        EXPECT_GE(u16(6), 20u) << "frames";
        // The header's first four bytes hold the file's length, put together from two words. A
        // truncated or padded file fails here even if the rest of its header is right.
        EXPECT_EQ(u16(0) | u16(2) << 16, a.size());
        found++;
    }
    EXPECT_GE(found, 1);
}

} // namespace
