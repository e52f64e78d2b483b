// Recording stand-ins for the modules the game calls that these tests do not link: fonts,
// menus, the attract playlist, input and players, sound, languages, the splash screen and the
// cell engine's level, drawing and set-up calls. Every call is logged by name (with its main
// argument), and the answers the game reads can be set.
#pragma once
#include "game_links.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

struct ModulesDouble {
    std::vector<std::string> calls;
    // Input: codes released since the last poll, codes held, the active control.
    std::set<int> released;
    std::set<int> held;
    int any_key = 0;
    int mouse_swapped = 0;
    // What the menu module does with an input: by default Escape (1) toggles the menu open,
    // the other codes are taken while the menu is open; close_on_code closes it on that code.
    int close_on_code = -1;
    // Playlist: the one the loader gives (null: none).
    HL_DEMOS *playlist_to_load = nullptr;
    // Level loading: Load_Level's answer, the objects created, the animations found.
    unsigned char load_level_result = 0;
    int next_object = 1;
    std::vector<int> created_sprites;
    std::vector<double> created_x, created_z;
    int world_rows_on_load = 12;
    // Sprite parameters P5 to P7 of sprite 10.
    int preview_x = 30, preview_y = 40, preview_step = 12;
    // Sound.
    int music_slot_to_give = 5;
    int toggles_music = 0, toggles_effects = 0;
    int music_volume_applied = -99, effects_volume_applied = -99;
    int effects_played = 0, last_effect = 0;
    // Effects asked of the engine, in order.
    std::vector<int> sounds;
    // Printed texts, in order.
    std::vector<std::string> printed;
    // Errors the engine reported.
    std::vector<std::string> engine_errors;
    // Run at every update_animated_bitmaps (a step): what a timer tick does meanwhile.
    std::function<void()> on_step;
    // Languages.
    HL_LANGUAGES *languages_to_load = nullptr;
    int language_selected = -1;
    // Records the calls of one name only when set (empty: all).
    bool log_draws = true;
};

ModulesDouble &mods();
// A fresh double, the game reset, the scripted platform untouched.
void mods_reset();
// The log entries that start with a prefix.
std::vector<std::string> mods_calls(const std::string &prefix);
int mods_count(const std::string &name);

// A playlist record built in the test (count items of the given types).
HL_DEMOS *mods_playlist(const std::vector<int> &types, int active);
void mods_playlist_free(HL_DEMOS *p);

// A menu line with option texts of their own room (for the draw callback's rewrites).
struct TestLine {
    HL_MENU_LINE line{};
    std::vector<HL_MENU_TEXT> texts;
    std::vector<HL_MENU_TEXT *> pointers;
    std::vector<std::string> storage;
    TestLine(int value, const std::vector<std::string> &options);
    std::string text(int option = 0) const;
};
