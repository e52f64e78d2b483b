// The gain and pan chain on a table of known cases.
#include <gtest/gtest.h>

#include "doz_gain.h"

namespace {

TEST(MixGain, ChainTable) {
    struct Case {
        const char *what;
        DOZ_GAIN_CHAIN chain;
        uint32_t voice_volume, pan;
        DOZ_PAN_LAW law;
        int32_t left, right;
    } cases[] = {
        // 128 x 128 x 48 = 786432; x 128 >> 13 = 12288; x 128 >> 7; x 2.0 = 24576; x 128 >> 7.
        {"host defaults, centre",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         64,
         {true, 256, 128, 128},
         12288,
         12288},
        {"hard left", {128, 128, 48, 128, 128, 0x20000}, 128, 0, {true, 256, 128, 128}, 24576, 0},
        {"hard right",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         128,
         {true, 256, 128, 128},
         0,
         24576},
        // Half separation: right = T x (2^21 + 64 x 128 x 128) >> 22 = 3/4 of T.
        {"half separation",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         128,
         {true, 128, 128, 128},
         6144,
         18432},
        // A mono song ignores the pan: half and half.
        {"mono pan law",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         0,
         {false, 256, 128, 128},
         12288,
         12288},
        // Balance 192: right x 192 >> 7, left x 64 >> 7.
        {"balance right",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         64,
         {true, 256, 128, 192},
         6144,
         18432},
        {"balance hard left",
         {128, 128, 48, 128, 128, 0x20000},
         128,
         64,
         {true, 256, 128, 0},
         24576,
         0},
        // Truncation at every step: 100 x 77 x 33 = 254100; x 99 >> 13 = 3070; x 64 >> 7 = 1535;
        // x 0x18000 >> 16 = 2302; x 101 >> 7 = 1816; right = 1816 x (2^21 + 30 x 256 x 128) >> 22.
        {"odd values", {100, 77, 33, 99, 64, 0x18000}, 101, 94, {true, 256, 128, 128}, 483, 1333},
        {"silent channel", {128, 128, 127, 0, 128, 0x20000}, 128, 64, {true, 256, 128, 128}, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t l = -1, r = -1;
        doz_pan_split(doz_gain_single(c.chain), c.voice_volume, c.pan, c.law, &l, &r);
        EXPECT_EQ(l, c.left) << c.what;
        EXPECT_EQ(r, c.right) << c.what;
    }
}

TEST(MixGain, SeveralSendsLeaveTheLevelToTheBufferAdd) {
    // With a send level of 128 both forms agree.
    DOZ_GAIN_CHAIN c{128, 128, 48, 128, 128, 0x20000};
    EXPECT_EQ(doz_gain_multi(c), doz_gain_single(c));
    c.send_level = 32;
    EXPECT_EQ(doz_gain_single(c), 6144);
    EXPECT_EQ(doz_gain_multi(c), 24576);
}

TEST(MixGain, DirectVoices) {
    int32_t l, r;
    doz_pan_direct(128, 64, 128, &l, &r);
    EXPECT_EQ(l, 16384);
    EXPECT_EQ(r, 16384);
    doz_pan_direct(100, 128, 128, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 25600);
    doz_pan_direct(128, 64, 64, &l, &r); // balance toward the left
    EXPECT_EQ(l, 16384 * 192 / 128);
    EXPECT_EQ(r, 16384 * 64 / 128);
}

} // namespace
