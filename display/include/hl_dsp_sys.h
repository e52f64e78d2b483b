// System prerequisites, process priority, the accessibility keys and the periodic timer that
// drives the game's 10 ms tick.
#pragma once
#include <cstdint>

// The record the game hands to hl_dsp_dx_check.
struct HL_DSP_DX_CHECK {
    int32_t report;   // not read
    int32_t version;  // out: HL_DSP_DX_*
    int32_t platform; // out: HL_DSP_PLATFORM_*
};

// DirectX version codes.
inline constexpr int32_t HL_DSP_DX_NONE = 0;
inline constexpr int32_t HL_DSP_DX_DDRAW = 0x100;
inline constexpr int32_t HL_DSP_DX_DDRAW2 = 0x200;
inline constexpr int32_t HL_DSP_DX_DINPUT = 0x300;
inline constexpr int32_t HL_DSP_DX_5 = 0x500;
inline constexpr int32_t HL_DSP_DX_5_9X = 0x501;
inline constexpr int32_t HL_DSP_DX_2000 = 0x701;
// Platform codes.
inline constexpr int32_t HL_DSP_PLATFORM_UNKNOWN = 0;
inline constexpr int32_t HL_DSP_PLATFORM_9X = 1;
inline constexpr int32_t HL_DSP_PLATFORM_NT4 = 2;
inline constexpr int32_t HL_DSP_PLATFORM_2000 = 3;

// Switches the sticky and filter keys off and checks the system: 1 when the program may run,
// else a box and 0.
int hl_dsp_dx_check(HL_DSP_DX_CHECK *record);
// The version and platform codes of this system.
void hl_dsp_dx_version(int32_t *version, int32_t *platform);
// Does nothing; 1.
int hl_dsp_dx_deinit(void);
// Puts back the accessibility settings that hl_dsp_dx_check switched off (nothing when it did
// not switch them); 1.
int hl_dsp_access_keys_restore(void);
// Process priority: high when a is 1, else normal; the active words := (a == 1).
void hl_dsp_active_set(int a);

// The timer callback, shaped like the multimedia timer's (id, message, user data, two reserved
// words); the timer passes 0 for all but the id.
typedef void (*HL_DSP_TIMER_PROC)(uint32_t timer_id, uint32_t message, uintptr_t user,
                                  uintptr_t reserved1, uintptr_t reserved2);

// Starts a periodic timer that calls back every period ms on its own thread; the timer id, or
// 0 (after the display's fatal box) on failure.
int32_t hl_dsp_timer_init(HL_DSP_TIMER_PROC callback, int period);
// Stops the timer whose id *id holds and waits for its thread: no callback runs once this
// returns. *id := 0 in any case; an id of 0 does nothing.
void hl_dsp_timer_deinit(int32_t *id);
