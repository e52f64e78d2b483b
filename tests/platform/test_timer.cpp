// The periodic timer thread and the tick clock.
#include "plat_scripted.h"
#include "plat_sys.h"
#include "plat_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Written on the timer thread and read by the test while the timer may still run, so both fields
// are atomic. on_timer_thread starts true and is just ever cleared: one call on a wrong thread
// stays visible however many good ones follow.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<bool> on_timer_thread{true};
};

void count(uint32_t, void *user) {
    auto *c = static_cast<Counter *>(user);
    if (!plat_timer_on_timer_thread())
        c->on_timer_thread = false;
    c->calls++;
}

// Resets the scripted platform on both sides of each test, because a test may leave state behind,
// such as the manual clock.
class Timer : public ::testing::Test {
  protected:
    void SetUp() override { plat_scripted_reset(); }
    void TearDown() override { plat_scripted_reset(); }
};

TEST_F(Timer, RunsAtItsPeriodAndStandsStillAfterStop) {
    Counter c;
    uint32_t id = plat_timer_start(10, count, &c);
    ASSERT_NE(0u, id);
    EXPECT_EQ(0, plat_timer_on_timer_thread());
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    plat_timer_stop(id);
    // Taken after stop returns, so the time spent waiting for a last callback is included. At 300
    // ms the limit is 31 calls: 30 periods and one for the edges.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int n = c.calls.load();
    // About one call per 10 ms; a loaded machine may lose some, never gain a burst.
    EXPECT_LE(n, int(ms / 10) + 1);
    EXPECT_GE(n, 10);
    EXPECT_TRUE(c.on_timer_thread.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(n, c.calls.load()) << "no callback after stop returned";
    plat_timer_stop(id); // a second stop is harmless
    // A period of 0 and a null callback are both refused with 0, the id that stands for no timer.
    EXPECT_EQ(0u, plat_timer_start(0, count, &c));
    EXPECT_EQ(0u, plat_timer_start(10, nullptr, &c));
}

// Shared by slow_first and block_50. The counters are atomic, but times and slow_end are plain
// data and need the lock on both threads.
struct Slow {
    std::atomic<int> calls{0};
    std::atomic<bool> in_callback{false};
    std::mutex lock;
    std::vector<Clock::time_point> times;
    Clock::time_point slow_end;
};

void slow_first(uint32_t, void *user) {
    auto *s = static_cast<Slow *>(user);
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->times.push_back(Clock::now());
    }
    // The old value of calls picks out the first call. Started at 10 ms, it ends at about 55 and
    // overruns the deadlines at 20, 30, 40 and 50. The lock is not held during the sleep.
    if (s->calls++ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        std::lock_guard<std::mutex> g(s->lock);
        s->slow_end = Clock::now();
    }
}

TEST_F(Timer, LateCallbackDoesNotCauseABurst) {
    Slow s;
    uint32_t id = plat_timer_start(10, slow_first, &s);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    plat_timer_stop(id);
    std::lock_guard<std::mutex> g(s.lock);
    ASSERT_GE(s.times.size(), 3u);
    // The four deadlines the slow call overran are skipped, not made up at once: in the 25 ms
    // after it, at most the two or three regular calls come (a burst would add four).
    int soon = 0;
    for (const auto &t : s.times)
        if (t > s.slow_end && t - s.slow_end <= std::chrono::milliseconds(25))
            soon++;
    EXPECT_LE(soon, 3);
}

void block_50(uint32_t, void *user) {
    auto *s = static_cast<Slow *>(user);
    s->in_callback = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted before in_callback is cleared, so whoever sees the flag false also sees the finished
    // call in calls.
    s->calls++;
    s->in_callback = false;
}

TEST_F(Timer, StopWaitsForABlockedCallbackWithoutDeadlock) {
    Slow s;
    uint32_t id = plat_timer_start(10, block_50, &s);
    // Waits until the callback is inside its sleep; otherwise stop could come before the first
    // call and the test would prove nothing.
    while (!s.in_callback)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = Clock::now();
    plat_timer_stop(id);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_FALSE(s.in_callback.load()) << "stop returned while the callback ran";
    EXPECT_LT(ms, 1000.0);
    int n = s.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(n, s.calls.load());
}

struct SelfStop {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> id{0};
};

// Stop normally waits for a running callback, which here would mean the callback waiting for
// itself. The timer thread therefore has to be treated apart.
void stop_self(uint32_t id, void *user) {
    auto *s = static_cast<SelfStop *>(user);
    s->calls++;
    plat_timer_stop(id); // must neither deadlock nor call again
}

TEST_F(Timer, CallbackMayStopItsOwnTimer) {
    SelfStop s;
    plat_timer_start(5, stop_self, &s);
    // Room for about twelve periods of 5 ms, so a timer that survived its own stop would show more
    // than one call.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(1, s.calls.load());
}

TEST_F(Timer, StopAllEndsEveryTimer) {
    Counter a, b;
    plat_timer_start(5, count, &a);
    plat_timer_start(7, count, &b);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    plat_timer_stop_all();
    int na = a.calls, nb = b.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(na, a.calls.load());
    EXPECT_EQ(nb, b.calls.load());
}

TEST_F(Timer, ManualTimeFiresCallbacksInDeadlineOrderAcrossTheWrap) {
    // Virtual time starting 16 ms before the 32-bit tick count wraps.
    plat_scripted_manual_time(true, 0xFFFFFFF0u);
    uint32_t t0 = plat_tick_count();
    EXPECT_EQ(0xFFFFFFF0u, t0);
    // Static because a lambda passed as a plain function pointer cannot capture; cleared next
    // since it outlives a single run of the test.
    static std::vector<std::pair<uint32_t, uint32_t>> fired; // (timer, tick)
    fired.clear();
    auto record = [](uint32_t id, void *) { fired.push_back({id, plat_tick_count()}); };
    uint32_t ten = plat_timer_start(10, record, nullptr);
    uint32_t fifteen = plat_timer_start(15, record, nullptr);
    plat_scripted_advance(30);
    uint32_t t1 = plat_tick_count();
    EXPECT_EQ(14u, t1) << "the count wrapped";
    EXPECT_EQ(30u, t1 - t0) << "differences stay right across the wrap";
    // From 0xFFFFFFF0, ten is due after 10, 20 and 30 ms, and fifteen after 15 and 30. Tick 0
    // comes after 16 ms, so 20 ms reads 4 and 30 ms reads 14. Both are due at 14, and the timer
    // started first goes first.
    std::vector<std::pair<uint32_t, uint32_t>> want = {
        {ten, 0xFFFFFFFAu}, {fifteen, 0xFFFFFFFFu}, {ten, 4u}, {ten, 14u}, {fifteen, 14u}};
    EXPECT_EQ(want, fired);
    // plat_sleep moves virtual time the same way.
    plat_sleep(10);
    EXPECT_EQ(24u, plat_tick_count());
    // Tick 24 is ten's next deadline; fifteen's is 29, so one call is added.
    EXPECT_EQ(6u, fired.size());
    plat_timer_stop(ten);
    plat_timer_stop(fifteen);
    plat_scripted_advance(100);
    EXPECT_EQ(6u, fired.size());
}
} // namespace

namespace {
TEST(ManualTime, WaitsPassVirtualTimeAndCallbacksMaySleep) {
    plat_scripted_reset();
    plat_init();
    plat_scripted_manual_time(true, 1000);
    static int calls = 0;
    calls = 0;
    uint32_t id = plat_timer_start(
        10,
        [](uint32_t, void *) {
            calls++;
            plat_sleep(1); // from inside an advance: no deadlock
        },
        nullptr);
    EXPECT_EQ(0, plat_wait_message(50)) << "nothing queued: the wait ends, it does not hang";
    // A lower bound, not an exact value, because the callback's own sleeps may move the virtual
    // clock on as well.
    EXPECT_GE(plat_tick_count() - 1000u, 50u);
    // Fifty ms hold five periods of 10; one is given away to the callbacks' sleeps.
    EXPECT_GE(calls, 4);
    plat_timer_stop(id);
    plat_scripted_reset();
}
} // namespace
