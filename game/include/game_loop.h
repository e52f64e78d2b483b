// The main loop, the 10 ms tick and the game's window procedure.
//
// The timer thread only counts ticks (and refills the music stream); the window thread runs
// one pass per pending tick: input, a pending level change, one frame, the menu, the present,
// and then one game step per pending tick, at most 20 per pass. Everything the pass calls
// of other modules goes through GAME_LOOP_HOOKS, which start-up fills; an empty hook is
// skipped (and a query hook answers 0).
#pragma once
#include <cstdint>

// Words shared by the loop, the timer callback and the window procedure.
extern int32_t game_window_active; // written by the display (active_out)
extern int32_t game_display_ready; // written by the display (ready_out) and start-up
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

// What the loop, the pass, the timer and the window procedure call of other modules.
struct GAME_LOOP_HOOKS {
    // Timer thread: the sound module's words and the music refill.
    const int32_t *digital_music;
    const int32_t *sound_active;
    const int32_t *music_slot;
    void (*music_refill)(int32_t slot);

    // Message loop: takes one message and translates and dispatches it (1), finds none (0),
    // or takes WM_QUIT (-1, its wParam in *exit_code). no_yield is set while the window is
    // active. sleep_ms defaults to plat_sleep.
    int (*peek_message)(int no_yield, int *exit_code);
    void (*sleep_ms)(uint32_t ms);

    // Pass, in its order.
    void (*input_poll)(void); // hl_inp_poll, then hl_play_update
    void (*level_unload)(void);
    void (*level_load)(void); // game_load_level with the current .def and .map names
    void (*language_screen)(void);
    int (*text_page_open)(void);
    void (*text_page_draw)(void);
    int (*playlist_active)(void);
    int (*playlist_item_type)(void);
    void (*playlist_step)(int menu_open);
    void (*frame)(void);
    void (*message_show)(int n);
    int (*key_released)(int code);
    int (*key_state)(int code);
    int (*any_key)(void);
    int (*menu_open)(void);      // the current menu's active flag
    int (*menu_input)(int code); // hl_menu_input of the current menu
    void (*menu_draw)(void);     // hl_menu_draw, flags 12
    void (*play_sound)(int n);   // engine_play_sound
    void (*key_bindings_set)(void);
    int (*select_released)(void);
    void (*help_page_open)(void);
    void (*present)(void); // hl_dsp_update
    void (*step)(void);    // game_step when null

    // Window procedure.
    void (*app_shutdown)(void);
    void (*post_message)(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void (*about_box)(void *window);
    void (*inp_filter)(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void (*snd_hook)(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    intptr_t (*dsp_wnd_proc)(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

// The hooks in force (all empty at load).
GAME_LOOP_HOOKS *game_loop_hooks(void);

// One pass of the main loop (the loop runs it when there is a pending tick).
void game_pass(void);
// The catch-up of one pass: runs one step per pending tick, at most 20; returns the number of
// steps run.
int game_catch_up(void);
// One turn of the message loop: takes a message, then sleeps, waits or runs a pass. Returns 0
// once WM_QUIT has been taken (its wParam in *exit_code), else 1.
int game_loop_turn(int *exit_code);
// Runs turns until WM_QUIT; returns its wParam.
int game_loop_run(void);

intptr_t game_window_proc(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
