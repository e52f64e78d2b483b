// The periodic timer threads and the (possibly virtual) tick clock.
#include "plat_clock.h"
#include "plat_sys.h"
#include "plat_time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

uint32_t plat_real_tick_count(void);

namespace {
using Clock = std::chrono::steady_clock;

struct Timer {
    uint32_t id = 0;
    uint32_t period = 0;
    PlatTimerProc proc = nullptr;
    void *user = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable cv;
    bool stop = false;
    bool manual = false;
    uint32_t next_virtual = 0; // manual timers: the next deadline in virtual milliseconds
};

// The timer table and the virtual clock.
struct TimerState {
    std::mutex lock; // the table; never held while a callback runs or a thread is joined
    std::map<uint32_t, std::shared_ptr<Timer>> timers;
    uint32_t next_id = 1;
    std::atomic<bool> manual{false};
    std::atomic<uint32_t> virtual_now{0};
    // One advance at a time; a callback may advance (sleep) itself.
    std::recursive_mutex advance_lock;
};
TimerState g;
thread_local uint32_t t_running_timer = 0;

void run(std::shared_ptr<Timer> t) {
    t_running_timer = t->id;
    const auto period = std::chrono::milliseconds(t->period);
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lk(t->lock);
    for (;;) {
        if (t->cv.wait_until(lk, next, [&] { return t->stop; }))
            break;
        lk.unlock();
        t->proc(t->id, t->user);
        lk.lock();
        if (t->stop)
            break;
        // Deadlines are absolute; those a slow callback overran are skipped, not made up.
        auto now = Clock::now();
        next += period;
        if (next <= now)
            next += period * ((now - next) / period + 1);
    }
}

void stop_one(const std::shared_ptr<Timer> &t) {
    {
        std::lock_guard<std::mutex> lk(t->lock);
        t->stop = true;
    }
    t->cv.notify_all();
    if (!t->thread.joinable())
        return;
    if (t->thread.get_id() == std::this_thread::get_id())
        t->thread.detach(); // stopped from its own callback: it ends when the callback returns
    else
        t->thread.join();
}
} // namespace

uint32_t plat_tick_count(void) {
    if (g.manual.load())
        return g.virtual_now.load();
    return plat_real_tick_count();
}

void plat_clock_set_manual(bool on, uint32_t start_ms) {
    g.virtual_now = start_ms;
    g.manual = on;
}

bool plat_clock_manual(void) {
    return g.manual.load();
}

void plat_clock_advance(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> adv(g.advance_lock);
    const uint32_t start = g.virtual_now.load();
    for (;;) {
        // The manual timer due first within the advance (deadlines compared wrap-safely).
        std::shared_ptr<Timer> due;
        uint32_t best = 0;
        {
            std::lock_guard<std::mutex> lk(g.lock);
            for (auto &kv : g.timers) {
                const auto &t = kv.second;
                uint32_t off = t->next_virtual - start;
                if (!t->manual || t->stop || off > ms)
                    continue;
                if (!due || off < best) {
                    due = t;
                    best = off;
                }
            }
        }
        if (!due)
            break;
        g.virtual_now = start + best;
        due->next_virtual += due->period;
        uint32_t saved = t_running_timer;
        t_running_timer = due->id;
        due->proc(due->id, due->user);
        t_running_timer = saved;
    }
    g.virtual_now = start + ms;
}

uint32_t plat_timer_start(uint32_t period_ms, PlatTimerProc proc, void *user) {
    if (!proc || period_ms < 1 || period_ms > 1000)
        return 0;
    auto t = std::make_shared<Timer>();
    t->period = period_ms;
    t->proc = proc;
    t->user = user;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        t->id = g.next_id++;
        if (g.next_id == 0)
            g.next_id = 1;
        t->manual = g.manual.load();
        t->next_virtual = g.virtual_now.load() + period_ms;
        g.timers[t->id] = t;
    }
    if (!t->manual) {
        try {
            // The new thread waits for this lock before its first call: a callback that stops
            // its own timer then finds the thread handle already in place (otherwise the handle
            // would be stored after the stop and the timer freed with a running handle).
            std::lock_guard<std::mutex> lk(t->lock);
            t->thread = std::thread(run, t);
        } catch (...) {
            std::lock_guard<std::mutex> lk(g.lock);
            g.timers.erase(t->id);
            return 0;
        }
    }
    return t->id;
}

void plat_timer_stop(uint32_t timer_id) {
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        auto it = g.timers.find(timer_id);
        if (it == g.timers.end())
            return;
        t = it->second;
        g.timers.erase(it);
    }
    stop_one(t);
}

void plat_timer_stop_all(void) {
    std::vector<std::shared_ptr<Timer>> all;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        for (auto &kv : g.timers)
            all.push_back(kv.second);
        g.timers.clear();
    }
    for (auto &t : all)
        stop_one(t);
}

uint32_t plat_timer_min_period(void) {
    return 1;
}

int plat_timer_on_timer_thread(void) {
    return t_running_timer != 0;
}
