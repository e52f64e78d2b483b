// The committed note-ratio and waveform tables hold exactly what their formulas give.
#include <gtest/gtest.h>

#include <cmath>

#include "doz_tables.h"

namespace {

// Adding a half before the floor sends ties upward for negative values too: -2.5 gives -2, where
// std::round would give -3.
int64_t round_half_up(double x) {
    return (int64_t)std::floor(x + 0.5);
}

TEST(FxTables, NoteRatiosAreSemitonesAroundNote60) {
    for (int n = 0; n < 128; n++) {
        // The ratios are 16.16 fixed point, so 65536 is 1.0 and twelve notes up doubles it.
        const int64_t want = round_half_up(65536.0 * std::pow(2.0, (n - 60) / 12.0));
        EXPECT_EQ(doz_note_freq[n], (uint32_t)want) << "note " << n;
    }
    EXPECT_EQ(doz_note_freq[60], 65536u);
    EXPECT_EQ(doz_note_freq[72], 131072u);
}

TEST(FxTables, GlissandoTableHoldsEverySemitoneIncludingB) {
    for (int n = 0; n < 128; n++)
        EXPECT_EQ(doz_gliss_freq[n], doz_note_freq[n]) << n;
    // Each B differs from the A sharp below it, so glissando can land on a B.
    for (int k = 0; k < 9; k++)
        EXPECT_GT(doz_gliss_freq[12 * k + 11], doz_gliss_freq[12 * k + 10]);
}

TEST(FxTables, Waveforms64) {
    for (int i = 0; i < 64; i++) {
        // The cast truncates toward zero instead of rounding: entry 1 is 24.99 and must be stored
        // as 24, entry 63 as -24.
        EXPECT_EQ(doz_sine64[i], (int32_t)(255.0 * std::sin(2 * M_PI * i / 64))) << i;
        // Entry 0 breaks the line, which would give -256 there; the rest climb from -248 to 248.
        EXPECT_EQ(doz_ramp64[i], i == 0 ? -255 : 8 * i - 256) << i;
        EXPECT_EQ(doz_square64[i], (i >= 1 && i <= 32) ? 255 : 0) << i;
    }
    EXPECT_EQ(doz_sine64[16], 255);
    EXPECT_EQ(doz_sine64[48], -255);
}

TEST(FxTables, Waveforms256StartTheSineOneStepLate) {
    EXPECT_EQ(doz_sine256[0], 0);
    // The delay makes entries 0 and 1 both zero and leaves out the cycle's last step, since entry
    // 255 holds step 254.
    for (int i = 1; i < 256; i++)
        EXPECT_EQ(doz_sine256[i], round_half_up(256.0 * std::sin(2 * M_PI * (i - 1) / 256))) << i;
    EXPECT_EQ(doz_sine256[1], 0);
    EXPECT_EQ(doz_sine256[65], 256);
    for (int i = 0; i < 256; i++) {
        // This ramp falls, from 255 to -255, while the 64-step one rises.
        EXPECT_EQ(doz_ramp256[i], 255 - 2 * i) << i;
        EXPECT_EQ(doz_square256[i], i < 128 ? 256 : 0) << i;
    }
}

} // namespace
