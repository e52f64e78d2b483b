// The main loop's pass, the catch-up of game steps, the 10 ms timer callback and the game's
// window procedure.
#include "game_loop.h"

#include "game_app.h"
#include "game_demo.h"
#include "game_front.h"
#include "game_level.h"
#include "game_links.h"
#include "game_messages.h"
#include "game_random.h"
#include "game_rules.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"
#include "plat_sys.h"

#include <atomic>

std::atomic<int32_t> game_window_active{0};
std::atomic<int32_t> game_display_ready{0};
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

// At most this many steps run before the next frame (200 ms of game time).
constexpr int32_t MAX_STEPS_PER_PASS = 20;

} // namespace

int32_t game_ticks_pending(void) {
    return tick_counter.load();
}
void game_ticks_set(int32_t value) {
    tick_counter.store(value);
}

void game_tick_timer_proc(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (game_window_active && game_display_ready)
        tick_counter.fetch_add(1);
    // The refill happens on every call, whether the tick was counted or not.
    if (game_digital_music && game_sound_active)
        hl_snd_music_refill(game_music_slot);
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
            game_step();
            steps++;
        }
        if (tick_counter.fetch_sub(1) - 1 <= 0)
            break;
    }
    return steps;
}

namespace {

// Set when the language screen confirms: the key that confirmed it must be let go before a
// held key can open the attract mode's menu.
bool keys_settling = false;

// Feeds the current menu one input; a menu that closes (by Escape, by a line's action or by
// its time-out) lets the game run again.
int menu_feed(int32_t code) {
    int was_open = game_menu_is_open();
    int taken = hl_menu_input(game_menu(game_current_menu), code);
    if (was_open && !game_menu_is_open() && game_paused) {
        game_paused = 0;
        game_key_bindings_set();
    }
    return taken;
}

} // namespace

void game_pass(void) {
    // 1. Input: the player's action bytes are current from here on.
    hl_inp_poll();
    hl_play_update();

    // 2. A level change the rules asked for.
    if (game_level_change_pending)
        game_level_restart();

    // 3. One frame.
    int menu = game_menu_is_open();
    const bool language_screen = !game_language_chosen;
    if (language_screen)
        game_language_screen();
    else if (game_text_page_is_open())
        game_text_page_draw(&game_help_page, &game_screen);
    else if (game_playlist_active())
        hl_demos_step(game_playlist, menu ? 2 : 0);
    else
        game_frame();

    // 4. On-screen messages: the playlist captions, or score, round and blocks left.
    menu = game_menu_is_open();
    int playlist = game_playlist_active();
    if (playlist && !menu && game_language_chosen) {
        game_message_show(game_messages, 4);
        game_message_show(game_messages, 5);
    }
    if (!playlist && !menu && game_language_chosen) {
        game_message_show(game_messages, 3);
        game_message_show(game_messages, 12);
        game_message_show(game_messages, 13);
    }

    // The language screen takes the keys for itself: no menu sees them in a pass that showed
    // it, not even the key that confirmed the language.
    if (language_screen && game_language_chosen)
        keys_settling = true;
    if (keys_settling && !hl_inp_any_key())
        keys_settling = false;
    if (!language_screen && !keys_settling) {
        // 5. Escape closes an open menu; in the attract mode any control opens it. Escape
        // during a game with no menu open does nothing.
        bool escape = hl_inp_key_released(GAME_KEY_ESCAPE) && game_menu_is_open();
        bool attract_key = !game_menu_is_open() && game_attract_mode && hl_inp_any_key();
        if (escape || attract_key) {
            if (hl_menu_input(game_menu(game_current_menu), 1)) {
                engine_play_sound(1);
                game_paused = game_menu_is_open() ? 1 : 0;
                game_key_bindings_set();
            }
        }

        // 6. Ctrl+Shift+L ends the round at once.
        if (hl_inp_key_released(GAME_KEY_L) && hl_inp_key_state(GAME_KEY_LCTRL) &&
            hl_inp_key_state(GAME_KEY_LSHIFT))
            game_round_complete_key();

        // 7. Menu navigation.
        if (hl_inp_key_released(GAME_KEY_F1)) {
            game_help_page_open();
        } else {
            int code = 0;
            if (game_select_released())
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
            if (menu_feed(code) && code != 0)
                engine_play_sound(1);
        }
        if (hl_inp_key_released(GAME_KEY_ABOUT))
            game_about_box();

        // 8. The menu over the frame.
        hl_menu_draw(game_menu(game_current_menu), &game_main_font, &game_screen, &game_cursor, 12);
    }
    // 9. The present.
    hl_dsp_update();
    if (game_options.exit_after_first_frame && game_ready)
        plat_post_message(game_dsp_app()->window_out, GAME_WM_CLOSE, 0, 0);

    // 10. Game steps, only while no menu is open and the playlist is idle or shows a game.
    if ((!game_playlist_active() || game_playlist_item_type() == GAME_PLAYLIST_ITEM_GAME) &&
        !game_menu_is_open())
        game_catch_up();

    // 11.
    game_step_skip = 0;
}

void game_loop_reset(void) {
    keys_settling = false;
}

int game_loop_turn(int *exit_code) {
    PlatMsg m;
    if (plat_peek_message(&m, 1)) {
        if (m.message == PLAT_WM_QUIT) {
            if (exit_code)
                *exit_code = (int)m.wparam;
            return 0;
        }
        plat_dispatch_message(&m);
    }
    // Boxes raised on the timer thread wait in the central box's queue until the window
    // thread shows them: here, at every turn, so they also come up while the loop only sleeps.
    hl_error_message_box_show_queued();
    if (!game_window_active || !game_display_ready || !game_timer_running) {
        // A quarter of a second at most: a message (the window coming back, WM_QUIT after
        // the shutdown) ends the wait at once and is taken at the next check.
        plat_wait_message(250);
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

plat_lresult game_window_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                              plat_lparam lparam) {
    if (message == GAME_WM_CLOSE) {
        game_app_shutdown();
    } else if (message == GAME_WM_COMMAND) {
        switch (wparam) {
        case GAME_ID_BACK_TO_GAME:
            // A click makes the display active again.
            plat_post_message(window, GAME_WM_LBUTTONDOWN, 0, 0);
            break;
        case GAME_ID_EXIT:
            plat_post_message(window, GAME_WM_CLOSE, 0, 0);
            break;
        case GAME_ID_HELP_TOPICS:
            game_help_page_open();
            break;
        case GAME_ID_ABOUT:
            game_about_box();
            break;
        default:
            break;
        }
    }
    // Every message, handled above or not, goes on down the chain.
    hl_inp_wnd_filter(window, message, wparam, lparam);
    hl_snd_window_hook(window, message, wparam, lparam);
    return hl_dsp_wnd_proc(window, message, wparam, lparam);
}
