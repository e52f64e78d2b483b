// Stereo processing and block handling on frames written bit by bit: intensity stereo (MPEG-1
// and LSF), MS, mixed blocks decoded to stereo, the downmix, and where this decoder departs from
// the standards. The lines are read back from the decoder's working state after one frame;
// long-block lines 18k + 8 and 18k + 9 are never touched by the alias reduction.
#include "mp3_support.h"
#include "mp3_tables.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Bits {
    std::vector<uint8_t> bit;
    void put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; i--) bit.push_back(uint8_t((value >> i) & 1));
    }
};

// Writes the code of `value` in Huffman table `table` (for the count1 tables the flags v w x y
// in bits 7-4, for the others x << 4 | y).
void put_code(Bits &b, int32_t table, uint32_t value) {
    const uint32_t *w = mp3_huffman_codes + mp3_huffman_offset[table];
    int32_t n = mp3_huffman_offset[table + 1] - mp3_huffman_offset[table];
    for (int32_t i = 0; i < n; i++)
        if ((w[i] & 0xFF) == value) {
            int32_t len = int32_t((w[i] >> 8) & 31);
            b.put(w[i] >> (32 - len), len);
            return;
        }
    ADD_FAILURE() << "no code for " << value << " in table " << table;
}

// One granule of one channel: scale factors (value, length) and lines of -1, 0 or 1 written
// as count1 quadruples with table B (big_values 0).
struct Channel {
    std::vector<std::pair<uint32_t, int32_t>> sf;
    std::vector<int32_t> lines; // a multiple of 4 long
    int32_t global_gain = 210;  // gain 1
    int32_t scalefac_compress = 0;
    int32_t block_type = 0, mixed = 0;
};

Bits encode(const Channel &c) {
    Bits b;
    for (auto [v, n] : c.sf) b.put(v, n);
    for (size_t i = 0; i < c.lines.size(); i += 4) {
        uint32_t flags = 0;
        for (int32_t k = 0; k < 4; k++) flags |= uint32_t(c.lines[i + k] != 0) << (7 - k);
        put_code(b, 33, flags);
        for (int32_t k = 0; k < 4; k++)
            if (c.lines[i + k]) b.put(c.lines[i + k] < 0, 1);
    }
    return b;
}

// A frame whose every granule holds the given channels; returns the decoder after one frame.
struct Decoded {
    MP3_STREAM *s = nullptr;
    ~Decoded() { mp3_close(s); }
    float line(int32_t ch, int32_t i) const { return s->work.lines[ch][i]; }
};

void decode(Decoded &d, const MP3_HEADER &h, const std::vector<Channel> &chans,
            uint8_t out_channels = 2, int32_t part2_3_override = -1) {
    MP3_SIDE_INFO si{};
    Bits main;
    for (int32_t gr = 0; gr < (h.id ? 2 : 1); gr++)
        for (size_t ch = 0; ch < chans.size(); ch++) {
            const Channel &c = chans[ch];
            Bits b = encode(c);
            MP3_GRANULE_INFO &g = si.gr[gr][ch];
            g.part2_3_length = part2_3_override >= 0 ? part2_3_override : int32_t(b.bit.size());
            g.global_gain = c.global_gain;
            g.scalefac_compress = c.scalefac_compress;
            g.window_switching = c.block_type != 0;
            g.block_type = c.block_type;
            g.mixed = c.mixed;
            g.count1table_select = 1;
            main.bit.insert(main.bit.end(), b.bit.begin(), b.bit.end());
        }
    std::vector<uint8_t> bytes((main.bit.size() + 7) / 8, 0);
    for (size_t i = 0; i < main.bit.size(); i++)
        if (main.bit[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    auto frame = make_frame(h, si, bytes);
    ASSERT_LE(bytes.size(), frame.size() - 4 - size_t(mp3_side_info_bytes(&h)));
    HL_SND_FORMAT f{16, out_channels, uint32_t(mp3_sample_rates[h.id][h.sampling_index])};
    d.s = mp3_open_memory(frame.data(), int32_t(frame.size()), 0, &f);
    ASSERT_NE(d.s, nullptr);
    uint8_t none = 0;
    ASSERT_EQ(mp3_read(d.s, &none, 0), 1); // decodes exactly one frame
    ASSERT_EQ(d.s->frames_decoded, 1);
}

std::vector<int32_t> lines_with(size_t n, std::initializer_list<std::pair<int32_t, int32_t>> set) {
    std::vector<int32_t> v(n, 0);
    for (auto [i, value] : set) v[size_t(i)] = value;
    return v;
}

// Scale factors of every band from a position table (bands without an entry get `rest`).
std::vector<std::pair<uint32_t, int32_t>> positions(int32_t bands, int32_t bits,
                                                    std::initializer_list<std::pair<int32_t, uint32_t>> set,
                                                    uint32_t rest = 7) {
    std::vector<std::pair<uint32_t, int32_t>> sf(size_t(bands), {rest, bits});
    for (auto [b, p] : set) sf[size_t(b)].first = p;
    return sf;
}

int32_t reordered(int32_t id, int32_t sr, int32_t natural) {
    for (int32_t i = 0; i < 576; i++)
        if (mp3_reorder[id][sr][i] == natural) return i;
    return -1;
}

constexpr float kHalf = 0.70710677f;

TEST(Mp3Stereo, Mpeg1IntensityAndMs) {
    // 44.1 kHz, mode extension 3. The right channel holds only line 0 (band 0), so intensity
    // starts at band 1; its scale factors (slen 3 and 3) are the positions.
    Channel left{{}, lines_with(84, {{0, 1}, {8, 1}, {9, -1}, {26, 1}, {44, 1}, {62, 1}, {80, 1}})};
    Channel right{positions(21, 3, {{0, 0}, {2, 0}, {6, 3}, {9, 6}, {11, 7}, {12, 1}}),
                  lines_with(4, {{0, -1}})};
    right.scalefac_compress = 13;
    Decoded d;
    ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 1, 3), {left, right}));
    const float t1 = 1.0f / (1.0f + std::tan(3.14159265f / 12));
    struct Want {
        int32_t line;
        float l, r;
    } want[] = {
        {0, 0.0f, 2 * kHalf},       // below the bound: MS of 1 and -1
        {8, 0.0f, 1.0f},            // position 0: all into the right channel
        {9, 0.0f, -1.0f},           //
        {26, 0.5f, 0.5f},           // position 3: halves
        {44, 1.0f, 0.0f},           // position 6: all into the left channel
        {62, kHalf, kHalf},         // position 7: no intensity, so MS
        {80, 1.0f - t1, t1},        // position 1
        {98, 0.0f, 0.0f},           // nothing
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.line);
        EXPECT_NEAR(d.line(0, w.line), w.l, 1e-5);
        EXPECT_NEAR(d.line(1, w.line), w.r, 1e-5);
    }
}

TEST(Mp3Stereo, Mpeg1ShortBlocksShareTheLargestIntensityBound) {
    // Short blocks, intensity only. The right channel holds a value in window 0 of band 5 and
    // nothing in windows 1 and 2: the standard's bounds would be bands 6, 0 and 0; here all
    // three are 6, so band 3 of window 1 stays a plain line although its position is 0.
    const int32_t n_band3_w1 = 3 * 12 + 1 * 4;  // natural order: band start x 3 + window x width
    const int32_t n_band7_w1 = 3 * 40 + 1 * 12;
    const int32_t n_band5_w0 = 3 * 22;
    Channel left{{}, lines_with(136, {{n_band3_w1, 1}, {n_band7_w1, -1}})};
    left.block_type = 2;
    // Short scale factors: bands 0-5 and 6-11, three windows each; all positions 0.
    Channel right{std::vector<std::pair<uint32_t, int32_t>>(36, {0, 3}),
                  lines_with(68, {{n_band5_w0, 1}})};
    right.scalefac_compress = 13;
    right.block_type = 2;
    Decoded d;
    ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 1, 1), {left, right}));
    int32_t plain = reordered(1, 0, n_band3_w1), shared = reordered(1, 0, n_band7_w1);
    EXPECT_FLOAT_EQ(d.line(0, plain), 1.0f);
    EXPECT_FLOAT_EQ(d.line(1, plain), 0.0f);
    EXPECT_FLOAT_EQ(d.line(0, shared), 0.0f);
    EXPECT_FLOAT_EQ(d.line(1, shared), -1.0f);
    EXPECT_FLOAT_EQ(d.line(1, reordered(1, 0, n_band5_w0)), 1.0f);
}

TEST(Mp3Stereo, LsfIntensityWithTheIllegalPosition) {
    // 22.05 kHz, intensity only, intensity scale 0 (io = 2^-1/4). The right channel's
    // scalefac_compress 258 gives slen 3, 3, 3 over 7 + 7 + 7 bands, so 7 is every band's
    // illegal position.
    Channel left{{}, lines_with(84, {{8, 1}, {26, 1}, {44, 1}, {62, 1}, {80, 1}})};
    Channel right{positions(21, 3, {{0, 0}, {1, 1}, {4, 2}, {7, 7}, {8, 0}, {10, 5}}),
                  lines_with(4, {{0, 1}})};
    right.scalefac_compress = 258;
    Decoded d;
    ASSERT_NO_FATAL_FAILURE(decode(d, header(0, 8, 0, 1, 1), {left, right}));
    const float io = std::pow(2.0f, -0.25f);
    struct Want {
        int32_t line;
        float l, r;
    } want[] = {
        {0, 0.0f, 1.0f},                  // below the bound: each channel its own
        {8, io, 1.0f},                    // p 1 (odd): the left scaled by io^1
        {26, 1.0f, io},                   // p 2 (even): the right scaled by io^1
        {44, 1.0f, 0.0f},                 // p 7 is illegal: a plain line
        {62, 1.0f, 1.0f},                 // p 0: both get the value
        {80, io * io * io, 1.0f},         // p 5: io^3
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.line);
        EXPECT_NEAR(d.line(0, w.line), w.l, 1e-5);
        EXPECT_NEAR(d.line(1, w.line), w.r, 1e-5);
    }
}

TEST(Mp3Blocks, MixedBlocksToStereoSkipTheAliasReduction) {
    // A mixed block in both channels of a plain stereo frame: the long part (lines 0-35) keeps
    // its order and, as every block of type 2 here, gets no alias reduction, so line 17 stays
    // alone at the subband boundary; the short part (band 3 on) is reordered.
    const int32_t n_band3_w2 = 3 * 12 + 2 * 4;
    Channel left{{}, lines_with(48, {{17, 1}, {n_band3_w2, -1}})};
    left.block_type = 2;
    left.mixed = 1;
    Channel right{{}, lines_with(48, {{9, -1}, {18, 1}})};
    right.block_type = 2;
    right.mixed = 1;
    Decoded d;
    ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 0), {left, right}));
    EXPECT_FLOAT_EQ(d.line(0, 17), 1.0f);
    EXPECT_FLOAT_EQ(d.line(0, 18), 0.0f) << "no alias reduction across subbands 0 and 1";
    EXPECT_FLOAT_EQ(d.line(0, reordered(1, 0, n_band3_w2)), -1.0f);
    EXPECT_FLOAT_EQ(d.line(1, 9), -1.0f);
    EXPECT_FLOAT_EQ(d.line(1, 17), 0.0f);
    EXPECT_FLOAT_EQ(d.line(1, 18), 1.0f);
    // And the granule reaches the output: 1152 stereo frames, not silence.
    EXPECT_EQ(d.s->ready, 1152 * 4);
}

TEST(Mp3Downmix, StereoAndJointStereoToMono) {
    // Plain stereo averages the channels; MS takes the mid value x 0.7071; in MPEG-1's
    // intensity range the left value stands.
    Channel left{{}, lines_with(64, {{8, 1}, {62, 1}})};
    Channel right{positions(21, 3, {{2, 0}, {11, 3}}), lines_with(64, {{8, -1}})};
    right.scalefac_compress = 13;
    {
        Decoded d;
        ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 0), {left, right}, 1));
        EXPECT_FLOAT_EQ(d.line(0, 8), 0.0f);
        EXPECT_FLOAT_EQ(d.line(0, 62), 0.5f);
    }
    {
        Decoded d;
        ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 1, 2), {left, right}, 1));
        EXPECT_FLOAT_EQ(d.line(0, 8), kHalf);
        EXPECT_FLOAT_EQ(d.line(0, 62), kHalf);
    }
    {
        // Intensity: the right channel's last value is in band 2 (line 8), so band 11 (line
        // 62) is in the intensity range, whose left value stands.
        Decoded d;
        ASSERT_NO_FATAL_FAILURE(decode(d, header(1, 9, 0, 1, 1), {left, right}, 1));
        EXPECT_FLOAT_EQ(d.line(0, 8), 0.0f);
        EXPECT_FLOAT_EQ(d.line(0, 62), 1.0f);
    }
}

TEST(Mp3Departures, Count1OverrunAndTheExponentFloor) {
    // LSF mono, one granule: the quadruple that crosses the end of part 3 is kept (here part 3
    // is 2 bits long, shorter than the code and sign), and an exponent below -127 quarter steps
    // gives 0 where the standard gives a tiny value.
    struct Case {
        const char *what;
        int32_t part2_3, global_gain;
        float line0;
    } cases[] = {
        {"whole quadruple", -1, 210, -1.0f},
        {"quadruple crossing the end", 2, 210, -1.0f},
        {"exponent -127", -1, 83, -std::ldexp(std::pow(2.0f, 0.25f), -32)},
        {"exponent -128", -1, 82, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Channel mono{{}, lines_with(4, {{0, -1}})};
        mono.global_gain = c.global_gain;
        Decoded d;
        ASSERT_NO_FATAL_FAILURE(decode(d, header(0, 8, 0, 3), {mono}, 1, c.part2_3));
        EXPECT_FLOAT_EQ(d.line(0, 0), c.line0);
        EXPECT_EQ(d.s->work.count[0], 4);
    }
}

} // namespace
