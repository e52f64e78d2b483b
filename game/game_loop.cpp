// The main loop's pass, the catch-up of game steps, the 10 ms timer callback and the game's
// window procedure.
#include "game_loop.h"

#include "game_demo.h"
#include "game_random.h"
#include "game_rules.h"
#include "plat_sys.h"

#include <atomic>

int32_t game_window_active = 0;
int32_t game_display_ready = 0;
int32_t game_timer_running = 1;
int32_t game_ready = 0;
int32_t game_language_chosen = 0;
int32_t game_attract_mode = 0;
int32_t game_paused = 0;
int32_t game_level_change_pending = 0;
int32_t game_step_skip = 0;
double game_time_factor = 1.0;

namespace {

std::atomic<int32_t> tick_counter{0};
GAME_LOOP_HOOKS hooks{};

// At most this many steps run before the next frame (200 ms of game time).
constexpr int32_t MAX_STEPS_PER_PASS = 20;

int ask(int (*f)(void)) {
    return f ? f() : 0;
}
int ask(int (*f)(int), int v) {
    return f ? f(v) : 0;
}
void call(void (*f)(void)) {
    if (f)
        f();
}

bool menu_is_open() {
    return ask(hooks.menu_open) != 0;
}

} // namespace

int32_t game_ticks_pending(void) {
    return tick_counter.load();
}
void game_ticks_set(int32_t value) {
    tick_counter.store(value);
}

GAME_LOOP_HOOKS *game_loop_hooks(void) {
    return &hooks;
}

void game_tick_timer_proc(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (game_window_active && game_display_ready)
        tick_counter.fetch_add(1);
    // The refill happens on every call, whether the tick was counted or not.
    if (hooks.digital_music && *hooks.digital_music && hooks.sound_active && *hooks.sound_active &&
        hooks.music_refill)
        hooks.music_refill(hooks.music_slot ? *hooks.music_slot : 0);
}

int game_catch_up(void) {
    int32_t n = tick_counter.load();
    // Clamp with a compare-exchange, so that a tick the timer adds meanwhile is not lost.
    while (n > MAX_STEPS_PER_PASS && !tick_counter.compare_exchange_weak(n, MAX_STEPS_PER_PASS)) {
    }
    if (n > MAX_STEPS_PER_PASS)
        n = MAX_STEPS_PER_PASS;
    if (n < 0) {
        int32_t expected = n;
        tick_counter.compare_exchange_strong(expected, 0);
        return 0;
    }
    if (n == 0)
        return 0;
    // The counter is counted down one tick per turn; ticks the timer adds during the steps
    // count too, but never more than MAX_STEPS_PER_PASS turns run, so steps slower than a tick
    // cannot keep the loop here for ever: what is left runs at the next pass.
    int steps = 0;
    for (int turn = 0; turn < MAX_STEPS_PER_PASS; turn++) {
        game_time_factor = 0.3;
        if (game_step_skip == 0) {
            if (hooks.step)
                hooks.step();
            else
                game_step();
            steps++;
        }
        if (tick_counter.fetch_sub(1) - 1 <= 0)
            break;
    }
    return steps;
}

void game_pass(void) {
    // 1. Input: the player's action bytes are current from here on.
    call(hooks.input_poll);

    // 2. A level change the rules asked for.
    if (game_level_change_pending) {
        game_level_change_pending = 0;
        game_demo_index = 0;
        game_random_index = 0;
        call(hooks.level_unload);
        call(hooks.level_load);
        game_start_level();
    }

    // 3. One frame.
    int menu = menu_is_open();
    int playlist = ask(hooks.playlist_active);
    if (!game_language_chosen) {
        call(hooks.language_screen);
    } else if (ask(hooks.text_page_open)) {
        call(hooks.text_page_draw);
    } else if (playlist) {
        if (hooks.playlist_step)
            hooks.playlist_step(menu ? 2 : 0);
    } else {
        call(hooks.frame);
    }

    // 4. On-screen messages: the playlist captions, or score, round and blocks left.
    menu = menu_is_open();
    playlist = ask(hooks.playlist_active);
    if (hooks.message_show) {
        if (playlist && !menu && game_language_chosen) {
            hooks.message_show(4);
            hooks.message_show(5);
        }
        if (!playlist && !menu) {
            hooks.message_show(3);
            hooks.message_show(12);
            hooks.message_show(13);
        }
    }

    // 5. Escape closes an open menu; in the attract mode any control opens it. Escape during
    // a game with no menu open does nothing.
    bool escape = ask(hooks.key_released, GAME_KEY_ESCAPE) && menu_is_open();
    bool attract_key = !menu_is_open() && game_attract_mode && ask(hooks.any_key);
    if ((escape || attract_key) && ask(hooks.menu_input, 1)) {
        if (hooks.play_sound)
            hooks.play_sound(1);
        game_paused = menu_is_open() ? 1 : 0;
        call(hooks.key_bindings_set);
    }

    // 6. Ctrl+Shift+L ends the round at once.
    if (ask(hooks.key_released, GAME_KEY_L) && ask(hooks.key_state, GAME_KEY_LCTRL) &&
        ask(hooks.key_state, GAME_KEY_LSHIFT))
        game_round_complete_key();

    // 7. Menu navigation.
    if (ask(hooks.key_released, GAME_KEY_F1)) {
        call(hooks.help_page_open);
    } else {
        int code = 0;
        if (ask(hooks.select_released))
            code = 2;
        else if (game_actions[GAME_ACTION_UP])
            code = 4;
        else if (game_actions[GAME_ACTION_DOWN])
            code = 8;
        else if (game_actions[GAME_ACTION_LEFT])
            code = 16;
        else if (game_actions[GAME_ACTION_RIGHT])
            code = 32;
        // Code 0 only lets an open menu time out; its result means nothing.
        if (ask(hooks.menu_input, code) && code != 0 && hooks.play_sound)
            hooks.play_sound(1);
    }

    // 8. The menu over the frame, 9. the present.
    if (game_language_chosen)
        call(hooks.menu_draw);
    call(hooks.present);

    // 10. Game steps, only while no menu is open and the playlist is idle or shows a game.
    playlist = ask(hooks.playlist_active);
    if ((!playlist || ask(hooks.playlist_item_type) == GAME_PLAYLIST_ITEM_GAME) && !menu_is_open())
        game_catch_up();

    // 11.
    game_step_skip = 0;
}

int game_loop_turn(int *exit_code) {
    if (hooks.peek_message) {
        int code = 0;
        if (hooks.peek_message(game_window_active != 0, &code) < 0) {
            if (exit_code)
                *exit_code = code;
            return 0;
        }
    }
    if (!game_window_active || !game_display_ready || !game_timer_running) {
        if (hooks.sleep_ms)
            hooks.sleep_ms(250);
        else
            plat_sleep(250);
        return 1;
    }
    if (!game_ready || tick_counter.load() == 0)
        return 1;
    game_pass();
    return 1;
}

int game_loop_run(void) {
    int code = 0;
    while (game_loop_turn(&code)) {
    }
    return code;
}

intptr_t game_window_proc(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == GAME_WM_CLOSE) {
        call(hooks.app_shutdown);
    } else if (message == GAME_WM_COMMAND) {
        switch (wparam) {
        case GAME_ID_BACK_TO_GAME:
            // A click makes the display active again.
            if (hooks.post_message)
                hooks.post_message(window, GAME_WM_LBUTTONDOWN, 0, 0);
            break;
        case GAME_ID_EXIT:
            if (hooks.post_message)
                hooks.post_message(window, GAME_WM_CLOSE, 0, 0);
            break;
        case GAME_ID_HELP_TOPICS:
            call(hooks.help_page_open);
            break;
        case GAME_ID_ABOUT:
            if (hooks.about_box)
                hooks.about_box(window);
            break;
        default:
            break;
        }
    }
    // Every message, handled above or not, goes on down the chain.
    if (hooks.inp_filter)
        hooks.inp_filter(window, message, wparam, lparam);
    if (hooks.snd_hook)
        hooks.snd_hook(window, message, wparam, lparam);
    return hooks.dsp_wnd_proc ? hooks.dsp_wnd_proc(window, message, wparam, lparam) : 0;
}
