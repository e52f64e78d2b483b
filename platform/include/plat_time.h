// The periodic timer (plat_tick_count and plat_sleep are in plat_sys.h).
#pragma once
#include <cstdint>

typedef void (*PlatTimerProc)(uint32_t timer_id, void *user);

// Starts a timer thread that calls proc every period_ms (1 to 1000), at absolute deadlines:
// a late callback does not make the next ones come in a burst; deadlines already missed are
// skipped. Returns the timer id, 0 on failure.
uint32_t plat_timer_start(uint32_t period_ms, PlatTimerProc proc, void *user);
// Stops the timer and waits for its thread: no callback runs once this returns (called from
// the callback itself, it stops the timer without waiting). Unknown ids are ignored.
void plat_timer_stop(uint32_t timer_id);
// The shortest period the timer keeps (1 ms).
uint32_t plat_timer_min_period(void);
// Stops every timer (the emergency exit uses it).
void plat_timer_stop_all(void);
// 1 when called on a timer's thread.
int plat_timer_on_timer_thread(void);
