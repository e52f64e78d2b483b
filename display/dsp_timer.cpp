// The periodic timer behind the game's 10 ms tick, on the platform's timer thread.
#include <atomic>

#include "hl_dsp.h"
#include "hl_dsp_sys.h"
#include "plat_time.h"

namespace {

// One running timer: the program's callback, reached from the platform's through the slot.
// A slot is filled before its timer starts and emptied only after the timer's thread has been
// joined, so the thread never sees it change.
struct TimerSlot {
    HL_DSP_TIMER_PROC callback;
    std::atomic<uint32_t> id;
};

constexpr int kSlots = 8;
TimerSlot g_slots[kSlots];

// The timer's resolution (the minimum period the system offers), kept from start to stop.
constexpr int32_t kMinPeriod = 1;
int32_t g_period = 0;

void relay(uint32_t timer_id, void *user) {
    TimerSlot *slot = static_cast<TimerSlot *>(user);
    if (slot->callback)
        slot->callback(timer_id, 0, 0, 0, 0);
}

TimerSlot *free_slot(void) {
    for (TimerSlot &s : g_slots)
        if (!s.callback)
            return &s;
    return nullptr;
}

} // namespace

int32_t hl_dsp_timer_init(HL_DSP_TIMER_PROC callback, int period) {
    g_period = kMinPeriod;
    TimerSlot *slot = callback && period > 0 ? free_slot() : nullptr;
    uint32_t id = 0;
    if (slot) {
        slot->callback = callback;
        id = plat_timer_start(uint32_t(period), relay, slot);
        if (id)
            slot->id = id;
        else
            slot->callback = nullptr;
    }
    if (!id) {
        hl_dsp_fatal("Timer Init failed. You should restart Windows and try again");
        return 0;
    }
    return int32_t(id);
}

void hl_dsp_timer_deinit(int32_t *id) {
    if (!id)
        return;
    if (*id != 0) {
        const uint32_t wanted = uint32_t(*id);
        plat_timer_stop(wanted);
        // A stop from the callback itself does not wait for the thread, so its slot stays
        // filled: the thread may still be inside the relay.
        if (!plat_timer_on_timer_thread()) {
            for (TimerSlot &s : g_slots) {
                if (s.callback && s.id == wanted) {
                    s.callback = nullptr;
                    s.id = 0;
                }
            }
        }
        g_period = 0;
    }
    *id = 0;
}
