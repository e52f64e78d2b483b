// Output converters: every entry of both tables against a per-sample model of the layout rules.
#include <gtest/gtest.h>

#include <vector>

#include "doz_out.h"

namespace {

// The 16-bit (or 8-bit) signed value of one side, or of the mono sum, by the layout rules.
int32_t model_value(bool bits16, bool stereo, int32_t side, int32_t l, int32_t r) {
    if (!stereo) {
        const int64_t m = (int64_t)l + r;
        int32_t v = m >= (1 << 24) ? 32767 : m < -(1 << 24) ? -32768 : (int32_t)(m >> 9);
        return bits16 ? v : v >> 8;
    }
    if (bits16) {
        int32_t v = side > (1 << 23) - 1 ? (1 << 23) - 1 : side < -(1 << 23) ? -(1 << 23) : side;
        return v >> 8;
    }
    int32_t v = side >> 16;
    return v > 127 ? 127 : v < -128 ? -128 : v;
}

void model_put(std::vector<uint8_t> &out, uint8_t fmt, int32_t v) {
    const bool bits16 = fmt & 1, sgn = fmt & 0x10, swap = fmt & 0x20;
    if (!bits16) {
        out.push_back((uint8_t)(sgn ? v : v + 0x80));
        return;
    }
    const uint16_t u = (uint16_t)(sgn ? v : v + 0x8000);
    if (swap) {
        out.push_back((uint8_t)(u >> 8));
        out.push_back((uint8_t)u);
    } else {
        out.push_back((uint8_t)u);
        out.push_back((uint8_t)(u >> 8));
    }
}

const std::vector<int32_t> kMix = {
    0,
    0, // silence
    1 << 23,
    -(1 << 23) - 1, // just past the 16-bit stereo limits
    (1 << 23) - 1,
    -(1 << 23), // on them
    1 << 24,
    1, // mono sum past the top
    -(1 << 24),
    -1, // mono sum below the bottom
    256,
    -257, // small values: arithmetic shifts round down
    0x7FFFFFFF,
    0x7FFFFFFF, // extreme values must not overflow the mono sum
    -0x7FFFFFFF - 1,
    -0x7FFFFFFF - 1,
    (100 << 16) + 5,
    -(200 << 16), // 8-bit stereo clamps at 127 / -128
    12345678,
    -3333333,
};

TEST(OutConvert, EveryTableEntryFollowsTheLayoutRules) {
    const uint32_t frames = (uint32_t)kMix.size() / 2;
    for (uint32_t idx = 0; idx < 32; idx++) {
        const uint8_t fmt = (uint8_t)(((idx >> 2) << 4) | (idx & 3));
        ASSERT_EQ(doz_convert_index(fmt), idx);
        const bool bits16 = fmt & 1, stereo = fmt & 2, lr = fmt & 0x40;
        std::vector<uint8_t> want, want_a, want_b;
        for (uint32_t f = 0; f < frames; f++) {
            const int32_t l = kMix[2 * f], r = kMix[2 * f + 1];
            const int32_t first = model_value(bits16, stereo, lr ? r : l, l, r);
            const int32_t second = model_value(bits16, stereo, lr ? l : r, l, r);
            model_put(want, fmt, first);
            if (stereo)
                model_put(want, fmt, second);
            model_put(want_a, fmt, first);
            model_put(want_b, fmt, stereo ? second : first);
        }
        std::vector<uint8_t> got(want.size() + 4, 0xEE);
        doz_convert_interleaved[idx](frames, kMix.data(), got.data());
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + want.size()), want) << idx;
        EXPECT_EQ(got[want.size()], 0xEE) << "wrote past the frames, index " << idx;
        ASSERT_EQ(want.size(), frames * doz_frame_bytes(fmt));

        std::vector<uint8_t> a(want_a.size() + 2, 0xEE), b(want_b.size() + 2, 0xEE);
        doz_convert_split[idx](frames, kMix.data(), a.data(), b.data());
        EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + want_a.size()), want_a) << idx;
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + want_b.size()), want_b) << idx;
        EXPECT_EQ(a[want_a.size()], 0xEE);
        ASSERT_EQ(want_a.size(), frames * doz_split_frame_bytes(fmt));
    }
}

TEST(OutConvert, KnownValues) {
    int32_t mix[4] = {1 << 23, -(1 << 23) - 1, 0, 0};
    int16_t s16[4];
    doz_convert_interleaved[7](2, mix, s16); // signed 16-bit stereo
    EXPECT_EQ(s16[0], 32767);
    EXPECT_EQ(s16[1], -32768);
    uint8_t u8[2];
    doz_convert_interleaved[0](2, mix, u8); // unsigned 8-bit mono of silence
    EXPECT_EQ(u8[1], 0x80);
    int32_t loud[2] = {1 << 24, 0};
    uint16_t u16;
    doz_convert_interleaved[1](1, loud, &u16);
    EXPECT_EQ(u16, 0xFFFF);
    loud[0] = -(1 << 24) - 1;
    doz_convert_interleaved[1](1, loud, &u16);
    EXPECT_EQ(u16, 0);
}

TEST(OutConvert, SilenceInEveryFormat) {
    struct Case {
        uint8_t fmt;
        std::vector<uint8_t> want; // for 5 bytes
    } cases[] = {
        {0x00, {0x80, 0x80, 0x80, 0x80, 0x80}},
        {0x10, {0, 0, 0, 0, 0}},
        {0x02, {0x80, 0x80, 0x80, 0x80, 0x80}},
        {0x20, {0x80, 0x80, 0x80, 0x80, 0x80}},
        {0x01, {0x00, 0x80, 0x00, 0x80, 0xEE}},
        {0x03, {0x00, 0x80, 0x00, 0x80, 0xEE}},
        {0x21, {0x80, 0x00, 0x80, 0x00, 0xEE}},
        {0x11, {0, 0, 0, 0, 0xEE}},
        {0x33, {0, 0, 0, 0, 0xEE}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> buf(5, 0xEE);
        doz_fill_silence(c.fmt, buf.data(), 5);
        EXPECT_EQ(buf, c.want) << std::hex << (int)c.fmt;
    }
    // Silence through a converter is the same bytes as the fill, for every format.
    std::vector<int32_t> zero(8, 0);
    for (uint32_t idx = 0; idx < 32; idx++) {
        const uint8_t fmt = (uint8_t)(((idx >> 2) << 4) | (idx & 3));
        std::vector<uint8_t> conv(4 * doz_frame_bytes(fmt)), fill(conv.size());
        doz_convert_interleaved[idx](4, zero.data(), conv.data());
        doz_fill_silence(fmt, fill.data(), (uint32_t)fill.size());
        EXPECT_EQ(conv, fill) << idx;
    }
}

} // namespace
