// Decoded PCM against libmpg123 on lame-made files, at the stream's own rate.
#include "mp3_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char *file;
};

class DecodeVsOracle : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeVsOracle, MatchesWithinOneLsb) {
    auto file = mp3_fixture(GetParam().file);
    ASSERT_FALSE(file.empty());
    int32_t ch = 0, rate = 0;
    auto ref = mp3_oracle(file, &ch, &rate);
    ASSERT_GT(ref.size(), 1000u);
    // Taking the oracle's own channels and rate keeps downmixing and rate conversion out of the
    // comparison.
    HL_SND_FORMAT fmt{16, uint8_t(ch), uint32_t(rate)};
    auto ours8 = mp3_decode_all(file, fmt);
    std::vector<int16_t> ours(ours8.size() / 2);
    std::memcpy(ours.data(), ours8.data(), ours.size() * 2);
    ASSERT_GE(ours.size(), ref.size());
    double sum = 0;
    int32_t worst = 0;
    // Only the reference's length is compared, because our output comes in whole chunks and may
    // run on past it.
    for (size_t i = 0; i < ref.size(); i++) {
        int32_t d = std::abs(int32_t(ours[i]) - int32_t(ref[i]));
        worst = std::max(worst, d);
        sum += double(d) * d;
    }
    double rms = std::sqrt(sum / double(ref.size()));
    int32_t peak = 0;
    for (int16_t v : ref) peak = std::max(peak, std::abs(int32_t(v)));
    std::printf("%s: RMS difference %.3f LSB, largest %d\n", GetParam().file, rms, worst);
    // Without a loudness floor, two silent decodes would agree perfectly and prove nothing.
    EXPECT_GT(peak, 5000) << "the fixture holds sound";
    EXPECT_LE(rms, 1.0) << GetParam().file;
    // The two limits catch different faults: a lone sample may be off by 4, but differences of 0,
    // 0, 4, 0 throughout give an RMS of 2 and fail the line above.
    EXPECT_LE(worst, 4) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Lame, DecodeVsOracle,
                         ::testing::Values(Case{"s44_128_joint.mp3"}, Case{"s44_192_stereo.mp3"},
                                           Case{"m44_64_mono.mp3"}, Case{"s48_320_stereo.mp3"},
                                           Case{"s32_96_joint.mp3"}, Case{"l22_64_joint.mp3"},
                                           Case{"l24_32_mono.mp3"}, Case{"l16_48_stereo.mp3"}));

} // namespace
