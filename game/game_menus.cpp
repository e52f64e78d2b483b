// The nine game menus, what their lines show and do, and the player's key bindings.
#include "game_app.h"
#include "game_front.h"
#include "game_highscore.h"
#include "game_level.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_demo.h"
#include "game_random.h"
#include "game_rules.h"

#include <cstdio>
#include <cstring>

// Connects the menu lines to the game through their numeric values: the menu module is given
// game_menu_item_text to refresh what a line shows and game_menu_action to carry out what it does.
// Both work on the game's global settings, and one menu at a time is current for input and
// drawing. Choosing a board and then a level leads to start_game; leave_game goes back to the
// attract mode. Key bindings depend on the menu and playlist state, so they are set again after
// that state changes.
const char *const game_menu_names[GAME_MENU_COUNT] = {"Main Menu",    "Game Setup",   "Options",
                                                      "Quit",         "High-Scores",  "Quit Game",
                                                      "Select Board", "Select Level", "Help"};

int32_t game_current_menu = GAME_MENU_MAIN;

namespace {

HL_MENU menus[GAME_MENU_COUNT];

// The option shown by a line, kept to the options it has.
void option_set(HL_MENU_LINE *line, int32_t option) {
    // A line with fewer options than asked for keeps the one it shows.
    if (option >= 0 && option < line->option_count)
        line->current_option = option;
}

// The text of a line's option 0 that a rewrite may change, with the room it has; null when
// the line has none.
HL_MENU_TEXT *rewritable(HL_MENU_LINE *line) {
    if (!line || line->option_count < 1 || !line->texts || !line->texts[0] || !line->texts[0]->text)
        return nullptr;
    return line->texts[0];
}

// A volume bar: the text ends in a run of '-' with one '*' at the volume's tenth.
void volume_bar(HL_MENU_LINE *line, int32_t v) {
    if (v < 1) {
        // Values below 1 have no bar: 0 shows option 1, -2 shows option 2 and other negative
        // values show option 3.
        option_set(line, v == 0 ? 1 : v == -2 ? 2 : 3);
        return;
    }
    option_set(line, 0);
    HL_MENU_TEXT *t = rewritable(line);
    if (!t)
        return;
    char *text = t->text;
    int32_t len = (int32_t)std::strlen(text);
    if (t->length >= 0 && len > t->length)
        len = t->length;
    int32_t start = len;
    // Walks back from the end to the last space or dot, which is where the bar begins, and turns
    // the old '*' into '-' on the way.
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '.') {
        if (text[start - 1] == '*')
            text[start - 1] = '-';
        start--;
    }
    // Volume 10 gives place 0 and 100 gives place 9. For 70 the place is 6, so "Music ----------"
    // becomes "Music ------*---".
    int32_t pos = v > 10 ? v / 10 - 1 : 0;
    // The bar never grows past the text the menu file gave.
    if (start + pos < len)
        text[start + pos] = '*';
}

// Works on the volume itself through a reference. Codes 2 and 32 raise it by 10 and code 16 lowers
// it; at -2 either direction calls the toggle instead.
void volume_change(int32_t value, int32_t code) {
    bool music = value == 3001;
    int32_t &v = music ? game_music_volume : game_sound_volume;
    if (code == 2 || code == 32) {
        if (v == -2)
            music ? hl_snd_toggle_music() : hl_snd_toggle_effects();
        else if (v < 100)
            v += 10;
    } else if (code == 16) {
        if (v == -2)
            music ? hl_snd_toggle_music() : hl_snd_toggle_effects();
        else if (v > 0)
            v -= 10;
    }
    if (v > 100)
        v = 100;
    if (music)
        hl_snd_music_set_volume(v);
    else
        hl_snd_effects_set_volume(v);
}

void start_game(int32_t level) {
    // -1 is the mark choose_board leaves for a colour level still to be chosen; another value is
    // kept.
    if (game_colour_level == -1)
        game_colour_level = level;
    hl_menu_start(&menus[GAME_MENU_MAIN], 0);
    game_current_menu = GAME_MENU_MAIN;
    if (game_playlist)
        hl_demos_stop(game_playlist, 0);
    game_paused = 0;
    // Must be cleared before game_level_restart, since game_load_level would otherwise load a demo
    // and leave the level's music out.
    game_attract_mode = 0;
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_message_show(game_messages, 1);
    game_present_frame();
    game_level_restart();
    // Comes last because the bindings depend on the menu being closed and the playlist stopped.
    game_key_bindings_set();
}

void leave_game() {
    game_level_unload();
    // Set together with the "Demo" section before the list is read, so that a random demo level is
    // picked.
    game_attract_mode = 1;
    game_paused = 0;
    std::memcpy(game_level_section, "Demo", 5);
    game_level_list_read(1);
    if (game_playlist)
        hl_demos_stop(game_playlist, 1);
    hl_menu_start(&menus[GAME_MENU_MAIN], 0);
    game_current_menu = GAME_MENU_MAIN;
    game_key_bindings_set();
}

void choose_board(int32_t board) {
    // Only a board of the list can be chosen.
    std::memcpy(game_level_section, "Level", 6);
    int32_t before = game_level_index;
    game_level_index = board;
    // The list reader turns an index that is too high into 0 and still succeeds, so board 4 of a
    // list of 3 is caught by the second test. The former index and its file names are then put
    // back.
    if (!game_level_list_read(0) || board >= game_level_count) {
        game_level_index = before < game_level_count ? before : 0;
        game_level_names_build();
        return;
    }
    game_colour_level = -1;
    game_menu_open(GAME_MENU_LEVEL);
}

} // namespace

HL_MENU *game_menu(int32_t k) {
    return k >= 0 && k < GAME_MENU_COUNT ? &menus[k] : nullptr;
}

// The current menu stays current after it closes, so its active flag has to be asked.
int game_menu_is_open(void) {
    HL_MENU *m = game_menu(game_current_menu);
    return m && m->active ? 1 : 0;
}

void game_menu_open(int32_t k) {
    HL_MENU *m = game_menu(k);
    if (!m)
        return;
    hl_menu_start(m, 1);
    game_current_menu = k;
}

extern HL_PLAYER_INPUT game_player_record;

HL_PLAYER_INPUT *game_player(void) {
    return &game_player_record;
}

void game_menus_load(const char *file) {
    // The same two callbacks serve each menu, so a line's value must have one meaning across the
    // menus.
    for (int32_t k = 0; k < GAME_MENU_COUNT; k++)
        hl_menu_load(&menus[k], file, game_menu_names[k], game_menu_item_text, game_menu_action,
                     &game_main_font, 0);
}

void game_menus_free(void) {
    for (HL_MENU &m : menus)
        hl_menu_free(&m);
}

void game_menu_item_text(HL_MENU_LINE *line) {
    if (!line)
        return;
    int32_t value = line->value;
    switch (value) {
    case 1001:
        option_set(line, game_attract_mode ? 1 : 0);
        return;
    case 2001:
        option_set(line, game_option_background ? 1 : 0);
        return;
    case 3001:
        volume_bar(line, game_music_volume);
        return;
    case 3002:
        volume_bar(line, game_sound_volume);
        return;
    case 3003:
        option_set(line, game_fullscreen ? 0 : 1);
        return;
    default:
        break;
    }
    if (value >= 5001 && value <= 5005) {
        HL_MENU_TEXT *t = rewritable(line);
        if (!t || t->length < 1)
            return;
        const GAME_HIGHSCORE &e = game_highscores[value - 5001];
        char row[64];
        // Value 5001 shows entry 0 as rank 1. A three-letter name and a score of up to nine digits
        // give 15 characters, such as "1 ABC     12345".
        std::snprintf(row, sizeof row, "%1d %3s %9d", (int)(value - 5000), e.name, (int)e.score);
        // The row is cut to the room the menu file gave the text.
        std::snprintf(t->text, (size_t)t->length + 1, "%s", row);
    }
}

// The value alone selects the action; the input code matters just for the two volume lines, which
// need its direction.
void game_menu_action(int32_t value, int32_t code, HL_MENU_LINE *) {
    switch (value) {
    case 1001:
        // The same line offers the boards in the attract mode and asks about quitting during a
        // game.
        game_menu_open(game_attract_mode ? GAME_MENU_BOARD : GAME_MENU_QUIT_GAME);
        break;
    case 1002:
        game_menu_open(GAME_MENU_SETUP);
        break;
    case 1003:
        game_menu_open(GAME_MENU_HIGHSCORES);
        break;
    case 1004:
        game_help_page_open();
        break;
    case 1005:
        game_menu_open(GAME_MENU_OPTIONS);
        break;
    case 1006:
        game_menu_open(GAME_MENU_QUIT);
        break;
    case 2001:
        game_option_background = 1 - game_option_background;
        break;
    case 2004:
    case 3006:
    case 4002:
    case 5006:
    case 6002:
    case 7006:
        game_menu_open(GAME_MENU_MAIN);
        break;
    case 3001:
    case 3002:
        volume_change(value, code);
        break;
    case 4001:
        engine_quit();
        break;
    case 6001:
        leave_game();
        break;
    case 7001:
    case 7002:
    case 7003:
    case 7004:
    case 7005:
        // Boards count from 0, so 7001 is board 0, while the levels below count from 1, so 8001 is
        // level 1.
        choose_board(value - 7001);
        break;
    case 8001:
    case 8002:
    case 8003:
        start_game(value - 8000);
        break;
    case 8004:
        game_menu_open(GAME_MENU_BOARD);
        break;
    case 9004:
        // The page is closed first, as game_pass goes on drawing it in place of the game while it
        // is open.
        game_text_page_close(&game_help_page);
        game_menu_open(GAME_MENU_MAIN);
        break;
    default:
        break;
    }
}

// Codes 28 and 57 change places between a menu or playlist and a running game, so a call made
// before the state has changed would set the wrong order.
int game_key_bindings_set(void) {
    bool menu_or_playlist = game_menu_is_open() || game_playlist_active();
    int32_t a = menu_or_playlist ? 57 : 28;
    int32_t b = menu_or_playlist ? 28 : 57;
    return hl_play_setup(&game_player_record, 1, 200, 208, 203, 205, 23, 24, a, b, 49, 1);
}

// Tests releases, not held keys, so holding one down does not select again and again. With the
// mouse buttons swapped, code 409 is read instead of 408.
int game_select_released(void) {
    if (hl_inp_key_released(28) || hl_inp_key_released(57) || hl_inp_key_released(59))
        return 1;
    return hl_inp_key_released(hl_inp_mouse_swapped() ? 409 : 408) ? 1 : 0;
}

int game_help_page_open(void) {
    // Taken from the screen at each opening, so the page follows a changed display size. If the
    // text cannot be had, no menu opens and the result is 0.
    game_help_page.area = HL_RECT{0, 0, (uint16_t)game_screen.width, (uint16_t)game_screen.height};
    if (!game_text_page_ensure(&game_help_page, game_help_file))
        return 0;
    game_menu_open(GAME_MENU_HELP);
    return 1;
}
