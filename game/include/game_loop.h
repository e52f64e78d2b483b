// The main loop, the 10 ms tick and the game's window procedure.
//
// The timer thread only counts ticks (and refills the music stream); the window thread runs
// one pass per pending tick: input, a pending level change, one frame, the menu, the present,
// and then one game step per pending tick, at most 20 per pass.
#pragma once
#include <atomic>
#include <cstdint>

#include "plat_window.h"

// Words shared by the loop, the timer callback and the window procedure. The timer thread
// reads the first two: they are atomic words.
extern std::atomic<int32_t> game_window_active; // written by the display (active_out)
extern std::atomic<int32_t> game_display_ready; // written by the display (ready_out) and start-up
extern int32_t game_timer_running; // 1 at load; cleared first thing at shutdown
extern int32_t game_ready;         // 1 once the game set-up has finished
extern int32_t game_language_chosen;
extern int32_t game_attract_mode;
extern int32_t game_paused;
extern int32_t game_level_change_pending;
extern int32_t game_step_skip;
extern double game_time_factor; // 1.0 at load, 0.3 before every step

// The tick counter: pending 10 ms ticks. The only value both threads write; every access is
// a single atomic operation.
int32_t game_ticks_pending(void);
void game_ticks_set(int32_t value);

// The multimedia timer's callback (every 10 ms, on the timer thread). Arguments are ignored.
void game_tick_timer_proc(uint32_t timer_id, uint32_t message, uintptr_t user, uintptr_t reserved1,
                          uintptr_t reserved2);

// Window messages and menu ids the window procedure handles.
enum : uint32_t {
    GAME_WM_CLOSE = 0x0010,
    GAME_WM_COMMAND = 0x0111,
    GAME_WM_LBUTTONDOWN = 0x0201,
    GAME_ID_BACK_TO_GAME = 40004,
    GAME_ID_EXIT = 40005,
    GAME_ID_HELP_TOPICS = 41001,
    GAME_ID_ABOUT = 41002,
};

// Control codes the pass reads.
enum : int {
    GAME_KEY_ESCAPE = 1,
    GAME_KEY_RETURN = 28,
    GAME_KEY_LCTRL = 29,
    GAME_KEY_L = 38,
    GAME_KEY_LSHIFT = 42,
    GAME_KEY_F1 = 59,
};

// Playlist item type of a recorded game.
#define GAME_PLAYLIST_ITEM_GAME 4

// One pass of the main loop (the loop runs it when there is a pending tick).
void game_pass(void);
// The catch-up of one pass: runs one step per pending tick, at most 20; returns the number of
// steps run.
int game_catch_up(void);
// One turn of the message loop: takes a message, then sleeps, waits or runs a pass. Returns 0
// once WM_QUIT has been taken (its wParam in *exit_code), else 1.
int game_loop_turn(int *exit_code);
// The loop's own state back to its value at load (part of game_reset).
void game_loop_reset(void);
// Runs turns until WM_QUIT; returns its wParam.
int game_loop_run(void);

plat_lresult game_window_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                              plat_lparam lparam);

// The key that opens the About box (F12): no menu bar is drawn, so its command needs one.
#define GAME_KEY_ABOUT 88
