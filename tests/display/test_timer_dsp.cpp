// The periodic timer: its rate in real time, no callback once it is stopped, the stop of an id
// of 0, and the fatal box when no timer can be started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hl_dsp_sys.h"
#include "plat_scripted.h"
#include "plat_sys.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<uint32_t> g_last_id{0};
std::atomic<bool> g_args_zero{true};

void count_proc(uint32_t id, uint32_t message, uintptr_t user, uintptr_t r1, uintptr_t r2) {
    g_last_id = id;
    if (message || user || r1 || r2)
        g_args_zero = false;
    ++g_calls;
}

class DspTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_scripted_reset();
        plat_scripted_boxes_reset();
        g_calls = 0;
        g_last_id = 0;
        g_args_zero = true;
    }
};

TEST_F(DspTimer, TenMillisecondsGivesAboutTwoHundredCallsInTwoSeconds) {
    int32_t id = hl_dsp_timer_init(count_proc, 10);
    ASSERT_NE(0, id);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    hl_dsp_timer_deinit(&id);
    EXPECT_EQ(0, id);
    const int calls = g_calls;
    // Deadlines are absolute and missed ones are skipped, so a busy machine can only lose calls
    // (CI runs this beside many sanitized tests); a period of 15 ms or more still fails here.
    EXPECT_GE(calls, 140);
    EXPECT_LE(calls, 202);
    EXPECT_TRUE(g_args_zero);
    EXPECT_NE(0u, g_last_id.load());

    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(calls, g_calls.load()) << "a callback ran after the timer was stopped";
}

TEST_F(DspTimer, StoppingAnIdOfZeroDoesNothing) {
    int32_t other = hl_dsp_timer_init(count_proc, 10);
    ASSERT_NE(0, other);
    int32_t zero = 0;
    hl_dsp_timer_deinit(&zero);
    EXPECT_EQ(0, zero);
    hl_dsp_timer_deinit(nullptr);
    // The running timer was not touched.
    const int before = g_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(g_calls.load(), before);
    hl_dsp_timer_deinit(&other);
    EXPECT_TRUE(plat_scripted_boxes().empty());
}

TEST_F(DspTimer, SeveralTimersRunAndStopIndependently) {
    int32_t a = hl_dsp_timer_init(count_proc, 5), b = hl_dsp_timer_init(count_proc, 7);
    ASSERT_NE(0, a);
    ASSERT_NE(0, b);
    EXPECT_NE(a, b);
    hl_dsp_timer_deinit(&a);
    const int before = g_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(g_calls.load(), before);
    hl_dsp_timer_deinit(&b);
    const int after = g_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(after, g_calls.load());
}

TEST_F(DspTimer, AFailedStartShowsTheFatalBoxAndReturnsZero) {
    EXPECT_EQ(0, hl_dsp_timer_init(nullptr, 10));
    EXPECT_EQ(0, hl_dsp_timer_init(count_proc, 0));
    const auto &boxes = plat_scripted_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("Timer Init failed. You should restart Windows and try again", boxes[0].text);
    EXPECT_EQ(0, g_calls.load());
}

} // namespace
