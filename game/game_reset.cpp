// One reset of every word the game keeps, as the program starts with them.
#include "game_app.h"
#include "game_camera.h"
#include "game_front.h"
#include "game_highscore.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"
#include "game_rules.h"

#include <cstring>

// Puts the shared state of the loop, rules, random numbers, camera, credits, levels, sound and
// menus back to its start values, partly by plain assignment and partly through the modules' own
// reset functions. The loaded messages, the help page and the language list are not assigned here.
void game_reset(void) {
    game_window_active = 0;
    game_display_ready = 0;
    game_timer_running = 1;
    game_ready = 0;
    game_language_chosen = 0;
    game_attract_mode = 0;
    game_paused = 0;
    game_level_change_pending = 0;
    game_step_skip = 0;
    game_time_factor = 1.0;
    game_ticks_set(0);
    game_loop_reset();

    game_rules_reset();
    game_random_log_clear();
    game_record_demo = 0;
    // The fixed seed makes game_rand give the same sequence after each reset.
    game_srand(1);

    game_camera_x = 0.0;
    game_camera_height = 50.0;
    game_camera_z = 0.0;
    game_shake_on = 0;
    game_shake_request = 0;
    game_shake_time = 0.0f;
    game_shake_amplitude = 0.0f;
    game_shake_offset = 0.0f;

    game_credits = GAME_CREDITS{};
    // timer and rect must follow the assignment of the whole struct, which would overwrite them.
    game_credits.timer = 75;
    game_credits.rect = HL_RECT{100, 160, 460, 50};
    std::memset(game_highscores, 0, sizeof game_highscores);
    game_option_background = 1;
    game_redraw_pending = 0;

    // Six bytes take in the ending zero.
    std::memcpy(game_level_section, "Level", 6);
    std::memset(game_level_names, 0, sizeof game_level_names);
    game_level_count = 0;
    game_level_def[0] = 0;
    game_level_map[0] = 0;
    game_level_loaded = 0;
    game_level_music[0] = 0;
    // The pointers are dropped without a release, as is game_playlist below, so whatever they own
    // must be freed beforehand.
    for (HL_SND *&e : game_effects)
        e = nullptr;
    game_music_slot = 0;
    game_music_playing = 0;
    // The sound module's defaults, until it reads the saved [Sound] settings.
    game_sound_active = 0;
    game_digital_music = 1;
    game_sound_effects = 1;
    game_music_volume = 70;
    game_sound_volume = 80;
    game_interpolation = 4;
    game_playlist = nullptr;

    game_current_menu = GAME_MENU_MAIN;
    game_fullscreen = 0;
    game_lowres = 0;
    game_highres = 0;
    game_options = GAME_OPTIONS{};
}
