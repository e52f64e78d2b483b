// The program's start-up in the modules' order, and its shutdown, run on WM_CLOSE.
#include "game_app.h"

#include "game_front.h"
#include "game_level.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"
#include "game_rules.h"
#include "gen_info.h"
#include "gen_wrap.h"
#include "hl_dsp_sys.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t game_fullscreen = 0;
int32_t game_lowres = 0;
int32_t game_highres = 0;
// Points either to a table loaded from the language file or to builtin_languages, and is null
// again after shutdown. Just the loaded one may be freed.
HL_LANGUAGES *game_languages = nullptr;
GAME_OPTIONS game_options = {};
HL_FONT game_main_font = {};
HL_MENU_CURSOR game_cursor = {};

namespace {

constexpr const char *TEXTS = "data\\texts.txt";

// The start-up records the modules keep by pointer for the whole run.
HL_DSP_DX_CHECK dx_check{};
HL_MODULE_CONFIG error_config{}, list_config{}, string_config{}, font_config{}, player_config{};
HL_INP_CONFIG input_config{};
HL_MEM_CONFIG mem_config{0, 33554432};
char archive_name[56] = "resource.dat";
char fnt_file[55] = "";
char start_splash[50] = "";
// The texts here are defaults: application_key overwrites them in place when the key exists. The
// array sizes are therefore also the longest values accepted, less one for the terminator.
char ini_file[55] = "Velmo.ini";
char title[50] = "Velmo";
char lng_file[55] = "";
char class_name[50] = "Velmo";
char menu_name[] = "VELMO";
char command_line[256] = "";
HL_IO_CONFIG io_config{0, archive_name, ini_file};
HL_MENU_CONFIG menu_config{0, 640, 480};
// The row of zeros closes the list, so new sizes go above it.
HL_WINDOW_SIZE sizes[] = {{320, 240, 0},
                          {640, 480, HL_WINDOW_SIZE_LOWRES},
                          {800, 600, 0},
                          {1024, 768, HL_WINDOW_SIZE_HIGHRES},
                          {0, 0, 0}};
HL_DSP_APP app{};
HL_VIDEO_MODE current_mode{};
HL_DSP_CONFIG dsp_config{0, &current_mode, &game_screen, game_display_changed, 1, 9, 16};
HL_SND_CONFIG snd_config{};
HL_RECT cursor_rect{};
int32_t timer_id = 0;
int32_t timer_started = 0;

// A language table of one English entry, for a language file that is missing or empty.
char builtin_name[] = "English", builtin_abbreviation[] = "EN";
HL_LANGUAGE builtin_english{builtin_name, builtin_abbreviation, nullptr, nullptr, 1, 1};
HL_LANGUAGE *builtin_entries[] = {&builtin_english};
HL_LANGUAGES builtin_languages{1, 0, 0, builtin_entries};

// Leaves value as it was when the key is missing or empty, which is how the defaults survive. A
// longer text is cut to fit: with size 50, 49 characters and the terminator remain. The two modes
// set before the read are flipped back after it, so the four calls must stay paired.
void application_key(const char *key, char *value, int32_t size) {
    char buffer[256];
    buffer[0] = 0;
    hl_io_ini_set_mode(TEXTS, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(TEXTS, HL_IO_INI_SECTIONS_QUIET);
    int32_t n = hl_io_ini_get_string("Application", key, buffer, sizeof buffer, TEXTS);
    hl_io_ini_set_mode(TEXTS, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(TEXTS, HL_IO_INI_SECTIONS_QUIET_FLIP);
    if (n > 0 && buffer[0])
        std::snprintf(value, (size_t)size, "%s", buffer);
}

// May be called repeatedly: timer_started guards the release, so a second call just sets the ticks
// to 0 again. A failed start, the end of the message loop and the shutdown all come through here.
void timer_stop() {
    if (timer_started) {
        hl_dsp_timer_deinit(&timer_id);
        timer_started = 0;
    }
    game_ticks_set(0);
}

// A start-up that cannot go on: the timer thread never outlives it.
int fail() {
    game_timer_running = 0;
    timer_stop();
    return 0;
}

// Options are found anywhere in the line. For "-seed 42" the pointer moves past the six characters
// of "-seed " and 42 is read; without digits the seed is 0, yet still counts as set.
void options_parse(const char *line) {
    if (!line)
        return;
    if (std::strstr(line, "-exit-after-first-frame"))
        game_options.exit_after_first_frame = 1;
    const char *seed = std::strstr(line, "-seed ");
    if (seed) {
        game_options.seed_set = 1;
        game_options.seed = (uint32_t)std::strtoul(seed + 6, nullptr, 10);
    }
}

} // namespace

HL_DSP_APP *game_dsp_app(void) {
    return &app;
}

// Returns 1 with the main menu ready, or 0 when a required step fails. The order matters, since
// later steps use the modules and texts set up by earlier ones. A null line counts as empty.
int game_app_start(const char *line) {
    game_reset();
    options_parse(line);
    std::snprintf(command_line, sizeof command_line, "%s", line ? line : "");

    // 1-2. The archive name is this program's resource string; the application record.
    app = HL_DSP_APP{};
    // The record gets the static copy, so the caller's line need not outlive this call.
    app.command_line = command_line;
    app.show_command = 1;
    app.window_proc = game_window_proc;

    // 3-4. Prerequisites and the core modules.
    if (!hl_dsp_dx_check(&dx_check))
        return fail();
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_string_init(&string_config);
    // Without the archive in the start folder the loose files are used.
    {
        char host[HL_IO_PATH_MAX];
        bool have_archive = hl_io_host_path(archive_name, host, sizeof host) && plat_is_file(host);
        io_config.archive_name = have_archive ? archive_name : nullptr;
    }
    hl_io_init(&io_config);
    hl_font_init(&font_config);

    // 5. The main font and the menus.
    application_key("FNTFile", fnt_file, sizeof fnt_file);
    hl_font_load(&game_main_font, fnt_file, 3);
    hl_menu_init(&menu_config);

    // 6. The per-user folder and the config ini.
    application_key("StartSplash", start_splash, sizeof start_splash);
    // io_config points to this same buffer, so a name read here is seen through that record as
    // well.
    application_key("INIFile", ini_file, sizeof ini_file);
    application_key("Title", title, sizeof title);
    // Must come before step 8, which asks for the path of the config ini.
    hl_io_config_setup(ini_file, title);

    // 7. The language table; a missing or empty language file leaves English.
    application_key("LNGFile", lng_file, sizeof lng_file);
    game_languages = lng_file[0] ? hl_dsp_languages_load(lng_file) : nullptr;
    // A table that loaded but holds no entries is released first, as the pointer to it is about to
    // be replaced.
    if (!game_languages || game_languages->count < 1 || !game_languages->entries) {
        if (game_languages)
            hl_dsp_languages_free(game_languages);
        game_languages = &builtin_languages;
    }
    app.languages = game_languages;

    // 8. A saved language skips the language screen.
    {
        int32_t language = 0;
        const char *ini = hl_io_config_path();
        hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET);
        hl_io_ini_set_mode(ini, HL_IO_INI_SECTIONS_QUIET);
        int32_t found = hl_io_ini_get_int("Application", "Language", &language, ini);
        hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET_FLIP);
        hl_io_ini_set_mode(ini, HL_IO_INI_SECTIONS_QUIET_FLIP);
        // What counts is that the key was found, not which value it holds.
        if (found > 0)
            game_language_chosen = 1;
        else
            read_languages();
    }

    // 9. The splash screen in the current language.
    {
        char section[128];
        // A start_splash of "Intro" with the abbreviation "EN" gives the section "Intro_EN". An
        // empty start_splash means no splash.
        std::snprintf(section, sizeof section, "%s_%s", start_splash, game_language_abbreviation());
        if (start_splash[0])
            hl_dsp_splash_on(TEXTS, section, &app);
    }

    // 10-11. The window.
    application_key("Class", class_name, sizeof class_name);
    application_key("HLPFile", game_help_file, sizeof game_help_file);
    app.class_name = class_name;
    app.title = title;
    app.menu_name = app.spare_name = app.icon_name = menu_name;
    app.sizes = sizes;
    app.x = app.y = -1;
    app.virtual_w = app.min_w = 640;
    app.virtual_h = app.min_h = 480;
    app.after_menu = game_language_texts_load;
    app.display_menu_pos = 1;
    app.size_menu_pos = 7;
    app.mode_menu_first = 2;
    // These fields take addresses, so window state is shared through the game's own globals and
    // needs no copying back.
    app.active_out = &game_window_active;
    app.ready_out = &game_display_ready;
    app.fullscreen_out = &game_fullscreen;
    app.lowres_out = &game_lowres;
    app.highres_out = &game_highres;
    // Set before hl_dsp_start so that the getter is in place when the display comes up.
    hl_dsp_3d_interface_getter_set(gen_wrap_get_interface);
    if (!hl_dsp_start(&app))
        return fail();

    // 12. Input, players, sound and the player's bindings.
    hl_inp_init(&input_config);
    hl_play_init(&player_config);
    snd_config = HL_SND_CONFIG{};
    snd_config.report = 0;
    // The sound settings are handed over by address too; the variables must stay alive as long as
    // the sound module runs.
    snd_config.active = &game_sound_active;
    snd_config.digital_music = &game_digital_music;
    snd_config.sound_effects = &game_sound_effects;
    snd_config.music_volume = &game_music_volume;
    snd_config.sound_volume = &game_sound_volume;
    snd_config.interpolation = &game_interpolation;
    snd_config.sound_menu_position = 2;
    snd_config.quality_menu_position = 3;
    hl_snd_init(&snd_config);
    hl_play_add(game_player());
    hl_play_setup(game_player(), 1, 200, 208, 203, 205, 23, 24, 57, 28, 49, 1);

    // 13-14. The first video mode and the 10 ms timer.
    if (!hl_dsp_init(&dsp_config))
        return fail();
    // An id of 0 means no timer was made. timer_started is still 0 then, so fail has nothing to
    // release.
    timer_id = hl_dsp_timer_init(game_tick_timer_proc, 10);
    if (!timer_id)
        return fail();
    timer_started = 1;

    // 15-19. The playlist, the screen size, the generator and the game.
    game_demos_init(TEXTS);
    // Handled before game_screen is read below, so that a pending display change is dealt with
    // before the limits are taken.
    if (game_redraw_pending)
        game_display_changed();
    // The limits are the last valid coordinates: a width of 640 gives 639.
    engine_state.screen_x_max = game_screen.width - 1;
    engine_state.screen_y_max = game_screen.height - 1;
    // Seeding comes before game_setup, so a seed from the command line also covers any random
    // numbers drawn there. Otherwise the tick count makes runs differ.
    game_srand(game_options.seed_set ? game_options.seed : plat_tick_count());
    game_attract_mode = 1;
    game_round = 1;
    game_setup(0, game_screen.width - 1, game_screen.height - 1);

    // 20-21. Ready: the main menu is current and closed.
    game_ready = 1;
    hl_dsp_splash_off();
    game_display_ready = 1;
    game_current_menu = GAME_MENU_MAIN;
    hl_menu_start(game_menu(GAME_MENU_MAIN), 0);
    // The menu cursor is the main font's '*' glyph. cursor_rect receives its place in the picture
    // and is static because game_cursor keeps its address.
    game_cursor.picture =
        hl_font_char_frame(&game_main_font, '*', 1, &cursor_rect, nullptr, nullptr);
    game_cursor.source = &cursor_rect;
    return 1;
}

int game_win_main(const char *line) {
    if (!game_app_start(line))
        return 0;
    // 22. The message loop.
    int code = game_loop_run();
    // Harmless if the shutdown has already stopped the timer.
    timer_stop();
    return code;
}

// The timer goes first, so that no tick reaches data being torn down. Game data, sound, menus and
// fonts follow while the modules under them still run; files, strings, memory and lists close near
// the end, after their users.
void game_app_shutdown(void) {
    game_timer_running = 0;
    timer_stop();
    game_text_page_close(&game_help_page);
    game_demos_free();
    hl_snd_music_stop(game_music_slot);
    game_deinit();
    game_messages_free(game_messages);
    game_messages = nullptr;
    // Unloading needs the sound module, so it comes after the stop and before hl_snd_shutdown.
    hl_snd_music_unload(game_music_slot);
    game_music_slot = 0;
    hl_snd_shutdown();
    game_menus_free();
    hl_font_free(&game_main_font);
    hl_font_deinit();
    game_language_list_free();
    hl_dsp_deinit();
    // The built-in table is static storage and must not reach the free call.
    if (game_languages && game_languages != &builtin_languages)
        hl_dsp_languages_free(game_languages);
    game_languages = nullptr;
    app.languages = nullptr;
    gen_info_deinit();
    hl_play_remove_all();
    hl_inp_deinit();
    hl_io_shutdown();
    hl_string_deinit();
    hl_mem_shutdown();
    hl_list_deinit();
    hl_dsp_dx_deinit();
    hl_dsp_access_keys_restore();
}
