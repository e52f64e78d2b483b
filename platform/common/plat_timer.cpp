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

std::mutex g_lock; // the table; never held while a callback runs or a thread is joined
std::map<uint32_t, std::shared_ptr<Timer>> g_timers;
uint32_t g_next_id = 1;
thread_local uint32_t t_running_timer = 0;

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_virtual_now{0};
// One advance at a time; a callback may advance (sleep) itself.
std::recursive_mutex g_advance_lock;

void run(std::shared_ptr<Timer> t) {
    t_running_timer = t->id;
    const auto period = std::chrono::milliseconds(t->period);
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> g(t->lock);
    for (;;) {
        if (t->cv.wait_until(g, next, [&] { return t->stop; }))
            break;
        g.unlock();
        t->proc(t->id, t->user);
        g.lock();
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
        std::lock_guard<std::mutex> g(t->lock);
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
    if (g_manual.load())
        return g_virtual_now.load();
    return plat_real_tick_count();
}

void plat_clock_set_manual(bool on, uint32_t start_ms) {
    g_virtual_now = start_ms;
    g_manual = on;
}

bool plat_clock_manual(void) {
    return g_manual.load();
}

void plat_clock_advance(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> adv(g_advance_lock);
    const uint32_t start = g_virtual_now.load();
    for (;;) {
        // The manual timer due first within the advance (deadlines compared wrap-safely).
        std::shared_ptr<Timer> due;
        uint32_t best = 0;
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (auto &kv : g_timers) {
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
        g_virtual_now = start + best;
        due->next_virtual += due->period;
        uint32_t saved = t_running_timer;
        t_running_timer = due->id;
        due->proc(due->id, due->user);
        t_running_timer = saved;
    }
    g_virtual_now = start + ms;
}

uint32_t plat_timer_start(uint32_t period_ms, PlatTimerProc proc, void *user) {
    if (!proc || period_ms < 1 || period_ms > 1000)
        return 0;
    auto t = std::make_shared<Timer>();
    t->period = period_ms;
    t->proc = proc;
    t->user = user;
    {
        std::lock_guard<std::mutex> g(g_lock);
        t->id = g_next_id++;
        if (g_next_id == 0)
            g_next_id = 1;
        t->manual = g_manual.load();
        t->next_virtual = g_virtual_now.load() + period_ms;
        g_timers[t->id] = t;
    }
    if (!t->manual) {
        try {
            t->thread = std::thread(run, t);
        } catch (...) {
            std::lock_guard<std::mutex> g(g_lock);
            g_timers.erase(t->id);
            return 0;
        }
    }
    return t->id;
}

void plat_timer_stop(uint32_t timer_id) {
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_timers.find(timer_id);
        if (it == g_timers.end())
            return;
        t = it->second;
        g_timers.erase(it);
    }
    stop_one(t);
}

void plat_timer_stop_all(void) {
    std::vector<std::shared_ptr<Timer>> all;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto &kv : g_timers)
            all.push_back(kv.second);
        g_timers.clear();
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
