// The clock behind plat_tick_count and plat_sleep, which the scripted backend can switch to
// virtual time: plat_tick_count then reads a counter that only plat_clock_advance (and
// plat_sleep) move, and timers started meanwhile run on the advancing thread instead of their
// own.
#pragma once
#include <cstdint>

void plat_clock_set_manual(bool on, uint32_t start_ms);
bool plat_clock_manual(void);
// Moves virtual time forward, calling every timer callback that falls due, in deadline order.
void plat_clock_advance(uint32_t ms);
