// Resamplers, bit for bit on a known sample; the one-frame routines with the history shift give
// the same frames as the span routines.
#include <gtest/gtest.h>

#include <vector>

#include "doz_resample.h"

namespace {

const int8_t kSample[] = {0, 100, -100, 50, 10, -128, 127, 0};

DOZ_MIX_REGS regs(uint32_t step, int32_t vl, int32_t vr) {
    DOZ_MIX_REGS r{};
    r.sample = kSample;
    r.step_frac = step & 0xFFFF;
    r.step_whole = step >> 16;
    r.vol_l = vl;
    r.vol_r = vr;
    r.mode = DOZ_RESAMPLE_NONE;
    return r;
}

std::vector<int32_t> run_span(uint8_t mode, uint32_t step, uint32_t frames, bool add,
                              int32_t fill = 0) {
    DOZ_MIX_REGS r = regs(step, 256, -512);
    std::vector<int32_t> buf(2 * frames, fill);
    (add ? doz_mix_add_table : doz_mix_store_table)[mode * 4](&r, buf.data(), frames);
    return buf;
}

std::vector<int32_t> left(const std::vector<int32_t> &b) {
    std::vector<int32_t> l;
    for (size_t i = 0; i < b.size(); i += 2)
        l.push_back(b[i]);
    return l;
}

TEST(MixResample, KnownFramesPerMode) {
    struct Case {
        const char *what;
        uint8_t mode;
        uint32_t step;
        std::vector<int32_t> left; // sample x 256 per frame
    } cases[] = {
        // Nearest: each sample twice at half speed.
        {"none 0.5", DOZ_INTERP_NONE, 0x8000, {0, 0, 25600, 25600, -25600, -25600}},
        // Linear lags one sample: it runs from the previous sample toward the current one.
        {"linear 0.5", DOZ_INTERP_LINEAR, 0x8000, {0, 0, 0, 12800, 25600, 0, -25600, -6400}},
        {"linear 0.25", DOZ_INTERP_LINEAR, 0x4000, {0, 0, 0, 0, 0, 6400, 12800, 19200, 25600}},
        {"quadratic 0.5",
         DOZ_INTERP_QUADRATIC,
         0x8000,
         {0, 0, 0, 3200, 25600, 28800, -25600, -40000}},
        // Whole steps: 1.5 moves by one or two samples and never interpolates.
        {"step 1.5", DOZ_INTERP_STEP, 0x18000, {0, 25600, 12800, 2560, 32512}},
        {"step 2.0", DOZ_INTERP_STEP, 0x20000, {0, -25600, 2560, 32512}},
    };
    for (const Case &c : cases) {
        const uint32_t n = (uint32_t)c.left.size();
        const std::vector<int32_t> got = run_span(c.mode, c.step, n, false);
        EXPECT_EQ(left(got), c.left) << c.what;
        // The right side has its own volume (-2 x the left).
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(got[2 * i + 1], -2 * got[2 * i]) << c.what;
        // Adding puts the same values on top of what is there.
        const std::vector<int32_t> added = run_span(c.mode, c.step, n, true, 1000);
        for (uint32_t i = 0; i < 2 * n; i++)
            EXPECT_EQ(added[i], got[i] + 1000) << c.what;
    }
}

TEST(MixResample, SpanKeepsPositionHistoryAndLastOutput) {
    DOZ_MIX_REGS r = regs(0x8000, 256, 256);
    std::vector<int32_t> buf(16);
    doz_mix_store_table[4](&r, buf.data(), 5); // linear
    EXPECT_EQ(r.pos, 2u);
    EXPECT_EQ(r.frac, 0x8000u);
    EXPECT_EQ(r.prev_l, 100);   // the sample before the position
    EXPECT_EQ(r.cur_l, -100);   // the sample at it
    EXPECT_EQ(r.last_l, 25600); // the fifth frame
    EXPECT_EQ(r.mode, 4);
    // Continuing in a second call gives the frames one long call gives.
    doz_mix_store_table[4](&r, buf.data() + 10, 3);
    EXPECT_EQ(left(buf), left(run_span(DOZ_INTERP_LINEAR, 0x8000, 8, false)));
}

TEST(MixResample, FramePlusHistoryEqualsSpan) {
    for (uint8_t mode = 0; mode < 4; mode++) {
        const uint32_t step = mode == 3 ? 0x18000 : 0x5000;
        const uint32_t n = mode == 3 ? 4 : 20;
        const std::vector<int32_t> want = run_span(mode, step, n, false);
        DOZ_MIX_REGS r = regs(step, 256, -512);
        std::vector<int32_t> got(2 * n);
        for (uint32_t i = 0; i < n; i++) {
            doz_frame_store_table[mode * 4](&r, got.data() + 2 * i);
            const uint32_t old = r.pos;
            const uint32_t f = r.frac + r.step_frac;
            r.pos += r.step_whole + (f >> 16);
            r.frac = f & 0xFFFF;
            if (r.pos != old)
                doz_frame_hist_table[mode * 4](&r);
        }
        EXPECT_EQ(got, want) << "mode " << (int)mode;
    }
}

TEST(MixResample, OtherSampleFormatsDoNothing) {
    for (uint8_t idx = 0; idx < 16; idx++) {
        if ((idx & 3) == 0)
            continue;
        DOZ_MIX_REGS r = regs(0x8000, 256, 256);
        std::vector<int32_t> buf(8, 7);
        doz_mix_add_table[idx](&r, buf.data(), 4);
        doz_mix_store_table[idx](&r, buf.data(), 4);
        doz_frame_add_table[idx](&r, buf.data());
        doz_frame_hist_table[idx](&r);
        EXPECT_EQ(r.pos, 0u);
        EXPECT_EQ(buf, std::vector<int32_t>(8, 7));
    }
}

} // namespace
