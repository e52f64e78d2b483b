// The stream layer: output rates and formats, gains and pan, looping, and hostile streams.
#include "mp3_internal.h"
#include "mp3_support.h"
#include "mp3_tables.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// Reads the stream 4 bytes at a time until it ends, so the result is exactly its PCM.
std::vector<uint8_t> read_exact(MP3_STREAM *s, int32_t unit) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> b(static_cast<size_t>(unit), 0);
    while (mp3_read(s, b.data(), unit)) out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<int16_t> as16(const std::vector<uint8_t> &b) {
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b, int32_t times = 1) {
    for (int32_t i = 0; i < times; i++) a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Mp3Rates, OtherRatesPickFramesByThePhaseRule) {
    auto file = mp3_fixture("s44_128_joint.mp3");
    int32_t ch = 0, rate = 0;
    auto ref = mp3_oracle(file, &ch, &rate);
    ASSERT_EQ(rate, 44100);
    for (uint32_t out : {22050u, 48000u, 11025u}) {
        HL_SND_FORMAT f{16, 2, out};
        MP3_STREAM *s = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f);
        ASSERT_NE(s, nullptr);
        auto ours = as16(read_exact(s, 4));
        mp3_close(s);
        // The same rule over the oracle's frames: per granule of 576, phase carried.
        std::vector<int16_t> want;
        uint32_t step = uint32_t((uint64_t(44100) << 16) / out), phase = 0;
        size_t granules = ref.size() / 2 / 576;
        for (size_t g = 0; g < granules; g++) {
            while (phase < (576u << 16)) {
                size_t i = g * 576 + (phase >> 16);
                want.push_back(ref[2 * i]);
                want.push_back(ref[2 * i + 1]);
                phase += step;
            }
            phase -= 576u << 16;
        }
        // The last read that empties the stream reports its end, so at most one unit is missing.
        ASSERT_LE(ours.size(), want.size()) << out;
        ASSERT_GE(ours.size() + 2, want.size()) << out;
        int32_t worst = 0;
        for (size_t i = 0; i < ours.size(); i++) worst = std::max(worst, std::abs(ours[i] - want[i]));
        EXPECT_LE(worst, 4) << out;
    }
    EXPECT_EQ(uint32_t((uint64_t(44100) << 16) / 22050), 0x20000u);
    EXPECT_EQ(uint32_t((uint64_t(44100) << 16) / 48000), 60211u);
}

TEST(Mp3Output, EightBitIsTheTopByteOfSixteen) {
    auto file = mp3_fixture("l22_64_joint.mp3");
    for (uint8_t chans : {uint8_t(1), uint8_t(2)}) {
        HL_SND_FORMAT f16{16, chans, 22050}, f8{8, chans, 22050};
        MP3_STREAM *a = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f16);
        MP3_STREAM *b = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f8);
        auto w = as16(read_exact(a, 2 * chans));
        auto n = read_exact(b, chans);
        mp3_close(a);
        mp3_close(b);
        ASSERT_EQ(w.size(), n.size());
        for (size_t i = 0; i < w.size(); i++)
            ASSERT_EQ(n[i], uint8_t((int32_t(w[i]) + 0x8000) >> 8)) << i;
    }
}

TEST(Mp3Output, SaturationAndTruncation) {
    EXPECT_EQ(mp3_synth_sample(40000.7f), 32767);
    EXPECT_EQ(mp3_synth_sample(-40000.2f), -32768);
    EXPECT_EQ(mp3_synth_sample(123.9f), 123);
    EXPECT_EQ(mp3_synth_sample(-123.9f), -123);
}

TEST(Mp3Gains, VolumeAndPanOnAMonoStreamToStereo) {
    auto file = mp3_fixture("m44_64_mono.mp3");
    HL_SND_FORMAT mono{16, 1, 44100}, stereo{16, 2, 44100};
    MP3_STREAM *a = mp3_open_memory(file.data(), int32_t(file.size()), 0, &mono);
    MP3_STREAM *b = mp3_open_memory(file.data(), int32_t(file.size()), 0, &stereo);
    mp3_set_volume(b, 50);
    mp3_set_pan(b, -100);
    auto m = as16(read_exact(a, 2));
    auto st = as16(read_exact(b, 4));
    mp3_close(a);
    mp3_close(b);
    ASSERT_EQ(st.size(), 2 * m.size());
    int32_t loud = 0;
    for (size_t i = 0; i < m.size(); i++) {
        ASSERT_NEAR(st[2 * i], m[i] / 2, 1) << i;
        ASSERT_EQ(st[2 * i + 1], 0) << i;
        loud = std::max(loud, std::abs(int32_t(m[i])));
    }
    EXPECT_GT(loud, 10000);
    // The gains follow volume and pan at once.
    MP3_STREAM *c = mp3_open_memory(file.data(), int32_t(file.size()), 0, &stereo);
    mp3_set_pan(c, 40);
    EXPECT_FLOAT_EQ(c->left_gain, 0.6f);
    EXPECT_FLOAT_EQ(c->right_gain, 1.0f);
    mp3_set_volume(c, 0);
    EXPECT_FLOAT_EQ(c->left_gain, 0.0f);
    mp3_close(c);
}

TEST(Mp3Loop, AStreamWithoutSoundInAWholePassEnds) {
    // LSF 8 kbit/s frames carry 11 bytes of main data each; pointing 255 bytes back, three of
    // them never leave the start state, so a pass gives no PCM.
    MP3_SIDE_INFO si{};
    si.main_data_begin = 255;
    auto frame = make_frame(header(0, 1, 1, 3), si, {});
    auto data = cat({}, frame, 3);
    HL_SND_FORMAT f{8, 1, 22050};
    MP3_STREAM *s = mp3_open_memory(data.data(), int32_t(data.size()), MP3_FLAG_LOOP, &f);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> out(1000, 0x11);
    EXPECT_EQ(mp3_read(s, out.data(), int32_t(out.size())), 0);
    for (uint8_t v : out) ASSERT_EQ(v, 0x80); // silence
    EXPECT_EQ(mp3_read(s, out.data(), int32_t(out.size())), 0);
    mp3_close(s);
}

TEST(Mp3Faults, RegionBoundsPastTheLastBandAndHugeBigValues) {
    // big_values 511 and region counts past the band table: decoding stays in the 576 lines.
    MP3_SIDE_INFO si{};
    for (int32_t gr = 0; gr < 2; gr++) {
        MP3_GRANULE_INFO &g = si.gr[gr][0];
        g.part2_3_length = 4095;
        g.big_values = 511;
        g.global_gain = 200;
        g.table_select[0] = g.table_select[1] = g.table_select[2] = 24;
        g.region0_count = 15;
        g.region1_count = 7;
    }
    std::vector<uint8_t> main(600, 0xFF);
    auto frame = make_frame(header(1, 14, 0, 3), si, main);
    auto data = cat({}, frame, 3);
    HL_SND_FORMAT f{16, 1, 44100};
    MP3_STREAM *s = mp3_open_memory(data.data(), int32_t(data.size()), 0, &f);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> out(1152 * 2 * 2);
    EXPECT_EQ(mp3_read(s, out.data(), int32_t(out.size())), 1);
    EXPECT_LE(s->work.count[0], 576);
    mp3_close(s);
}

TEST(Mp3Faults, MagnitudesAbove8191AreComputed) {
    // Table 31 (13 linbits) code for x = 15, y = 0 is "01011" in table 24's codes? Found from
    // the table words instead: the word whose x is 15 and y is 0.
    const uint32_t *words = mp3_huffman_codes + mp3_huffman_offset[31];
    uint32_t code = 0, len = 0;
    for (int32_t i = 0; i < mp3_huffman_offset[32] - mp3_huffman_offset[31]; i++)
        if ((words[i] & 0xFF) == 0xF0) {
            len = (words[i] >> 8) & 31;
            code = words[i] >> (32 - len);
        }
    ASSERT_GT(len, 0u);
    BitWriter w;
    w.put(code, int32_t(len));
    w.put(8191, 13); // 15 + 8191 = 8206
    w.put(0, 1);     // positive
    MP3_SIDE_INFO si{};
    MP3_GRANULE_INFO &g = si.gr[0][0];
    g.part2_3_length = w.bit;
    g.big_values = 1;
    g.global_gain = 100;
    g.table_select[0] = 31;
    si.gr[1][0] = g;
    si.gr[1][0].part2_3_length = 0;
    si.gr[1][0].big_values = 0;
    auto frame = make_frame(header(1, 9, 0, 3), si, w.bytes);
    HL_SND_FORMAT f{16, 1, 44100};
    MP3_STREAM *s = mp3_open_memory(frame.data(), int32_t(frame.size()), 0, &f);
    ASSERT_NE(s, nullptr);
    uint8_t b[1];
    EXPECT_EQ(mp3_read(s, b, 0), 1);
    EXPECT_EQ(s->work.values[0][0], 0); // granule 1 decoded last: empty
    mp3_close(s);
    // Decode only the first granule's Huffman data and requantise through the public path.
    s = mp3_open_memory(frame.data(), int32_t(frame.size()), 0, &f);
    ASSERT_EQ(mp3_find_frame(s), MP3_OK);
    mp3_read_side_info(s);
    s->fill = 0;
    s->ring_bit = 0;
    mp3_reservoir_append(s, 400);
    mp3_huffman_decode(s, 0, 0, mp3_read_scale_factors(s, 0, 0));
    EXPECT_EQ(s->work.values[0][0], 8206);
    EXPECT_EQ(s->work.count[0], 2);
    mp3_close(s);
}

TEST(Mp3Faults, MixedBlockDownmixedToMonoIsASilentGranule) {
    MP3_SIDE_INFO si{};
    for (int32_t gr = 0; gr < 2; gr++)
        for (int32_t ch = 0; ch < 2; ch++) {
            MP3_GRANULE_INFO &g = si.gr[gr][ch];
            g.global_gain = 210;
            g.window_switching = 1;
            g.block_type = 2;
            g.mixed = 1;
        }
    auto bad = make_frame(header(1, 9, 0, 0), si, {});
    auto file = mp3_fixture("s44_128_joint.mp3");
    auto data = cat(bad, file);
    HL_SND_FORMAT mono{16, 1, 44100};
    MP3_STREAM *s = mp3_open_memory(data.data(), int32_t(data.size()), 0, &mono);
    ASSERT_NE(s, nullptr);
    auto pcm = as16(read_exact(s, 2));
    mp3_close(s);
    ASSERT_GT(pcm.size(), 1152u * 10);
    for (size_t i = 0; i < 1152; i++) ASSERT_EQ(pcm[i], 0);
    int32_t peak = 0;
    for (size_t i = 1152; i < pcm.size(); i++) peak = std::max(peak, std::abs(int32_t(pcm[i])));
    EXPECT_GT(peak, 5000) << "decoding goes on with the next frame";
}

TEST(Mp3Hostile, DamagedStreamsEndCleanly) {
    auto file = mp3_fixture("s44_128_joint.mp3");
    std::mt19937 rng(5);
    HL_SND_FORMAT f{16, 2, 44100};
    std::vector<uint8_t> out(8192);
    for (int32_t round = 0; round < 60; round++) {
        auto d = file;
        if (round % 3 == 0) d.resize(size_t(rng() % d.size()) + 1); // truncated
        for (int32_t k = 0; k < 20; k++) d[rng() % d.size()] = uint8_t(rng());
        if (round % 3 == 1) // garbage between frames
            d.insert(d.begin() + int64_t(rng() % d.size()), 300, uint8_t(rng()));
        MP3_STREAM *s = mp3_open_memory(d.data(), int32_t(d.size()), (round & 1) ? uint32_t(MP3_FLAG_LOOP) : 0u, &f);
        if (!s) continue;
        for (int32_t i = 0; i < 200 && mp3_read(s, out.data(), int32_t(out.size())); i++) {
        }
        mp3_close(s);
    }
}

} // namespace

namespace {

TEST(Mp3Loop, TheWrappedReadGoesOnWithAFreshStart) {
    // A looping stream read across its end in one call goes on with what a freshly opened
    // stream gives: reservoir, overlap, synthesis banks and phase all start over at the rewind.
    // A pass is F frames of 1152 samples at the own rate, and at another rate as many as the
    // phase steps through F x 1152 (the phase runs on across granules). The call that empties
    // the last frame of a stream without the loop flag delivers its bytes and reports the end.
    // The first 20 frames of the fixture: the stream ends in the middle of its sound, so the
    // overlap and the synthesis banks hold a loud signal at the wrap.
    auto file = mp3_fixture("s44_128_joint.mp3");
    size_t cut = 0;
    for (int32_t i = 0; i < 20; i++) {
        MP3_HEADER h{};
        uint32_t word = uint32_t(file[cut + 1] & 15) << 16 | uint32_t(file[cut + 2]) << 8 | file[cut + 3];
        ASSERT_EQ(file[cut], 0xFF);
        ASSERT_TRUE(mp3_parse_header(word, &h));
        cut += size_t(mp3_frame_length(&h));
    }
    file.resize(cut);
    for (uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        HL_SND_FORMAT f{16, 2, rate};
        MP3_STREAM *once = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f);
        ASSERT_NE(once, nullptr);
        std::vector<uint8_t> scratch(1 << 20);
        EXPECT_EQ(mp3_read(once, scratch.data(), int32_t(scratch.size())), 0);
        const uint64_t samples = uint64_t(once->frames_decoded) * 1152;
        mp3_close(once);
        const uint64_t step = (44100ull << 16) / rate;
        const uint64_t out_frames = rate == 44100 ? samples : ((samples << 16) - 1) / step + 1;
        const size_t pass = size_t(out_frames * 4), tail = 20000;

        std::vector<uint8_t> first(pass, 0xAA);
        once = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f);
        EXPECT_EQ(mp3_read(once, first.data(), int32_t(pass)), 0);
        EXPECT_EQ(once->ready, 0) << "the pass is exactly the stream's PCM";
        mp3_close(once);

        MP3_STREAM *fresh = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f);
        std::vector<uint8_t> start(tail);
        ASSERT_EQ(mp3_read(fresh, start.data(), int32_t(tail)), 1);
        mp3_close(fresh);

        MP3_STREAM *loop = mp3_open_memory(file.data(), int32_t(file.size()), MP3_FLAG_LOOP, &f);
        std::vector<uint8_t> out(pass + tail);
        ASSERT_EQ(mp3_read(loop, out.data(), int32_t(out.size())), 1);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin())) << "the first pass";
        EXPECT_TRUE(std::equal(start.begin(), start.end(), out.begin() + long(pass)))
            << "after the wrap";
        // The second wrap as the first.
        std::vector<uint8_t> again(pass);
        ASSERT_EQ(mp3_read(loop, again.data(), int32_t(again.size())), 1);
        EXPECT_TRUE(std::equal(start.begin(), start.end(), again.end() - long(tail)));
        mp3_close(loop);
    }
}

} // namespace
