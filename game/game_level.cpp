// The level list, level loading with the board's engine objects, effects, music and options.
#include "game_level.h"

#include "game_camera.h"
#include "game_demo.h"
#include "game_front.h"
#include "game_highscore.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"
#include "game_rules.h"
#include "hl_dsp_resize.h"
#include "gen_wrap.h"
#include "hl_io.h"

#include <cstdio>
#include <cstring>

// Turns a level index into a loaded level: the list is read from the section named here, the index
// gives the .def and .map names, and game_load_level hands these to the engine and creates the
// board's objects. The section switches between "Level" and "Demo", so it must be set before
// game_level_list_read. The attract playlist drives the same load, frame and unload calls through
// callbacks and shares the music slot. game_setup and game_shutdown bracket it all with sounds,
// options and the engine's tables.
char game_level_section[6] = "Level";
char game_level_names[GAME_LEVELS_MAX][GAME_NAME_SIZE];
int32_t game_level_count = 0;
char game_level_def[GAME_NAME_SIZE];
char game_level_map[GAME_NAME_SIZE];
// Set once the engine has taken a level and cleared by game_level_unload; it decides whether
// game_frame draws and whether there is a level to free.
uint8_t game_level_loaded = 0;
char game_level_music[GAME_NAME_SIZE];

HL_SND *game_effects[GAME_EFFECTS];
// Atomic because the timer callback reads it for the music refill while the game changes it; 0
// means that no music is held.
std::atomic<int32_t> game_music_slot{0};
int32_t game_music_playing = 0;

std::atomic<int32_t> game_sound_active{0};
std::atomic<int32_t> game_digital_music{1};
int32_t game_sound_effects = 1;
int32_t game_music_volume = 70;
int32_t game_sound_volume = 80;
int32_t game_interpolation = 4;

HL_DEMOS *game_playlist = nullptr;

namespace {

constexpr const char *LEVEL_LIST = "data\\lvllist.txt";
constexpr const char *SOUND_LIST = "data\\sndlist.txt";

// read_line keeps up to 9999 bytes of a line.
char line_buffer[10000];

void demos_item_start(char *) {
    game_next_level();
    game_load_level(game_level_def, game_level_map);
}
void demos_item_frame(char *) {
    game_frame();
}
void demos_item_stop(char *) {
    game_level_unload();
}
void demos_before_item(void) {
    game_message_show(game_messages, 1);
    game_present_frame();
}
void demos_item_started(char *) {}
void demos_resumed(void) {
    // Five bytes are the four letters and the terminator; the array has room for "Level" with its
    // terminator and no more.
    std::memcpy(game_level_section, "Demo", 5);
    game_key_bindings_set();
}
void demos_stopped(HL_DEMOS *, int32_t) {
    game_key_bindings_set();
}

// Calls come in pairs around a read. The second one must come before a failed result is acted on,
// or an early return would leave the file in the quiet modes.
void quiet(const char *file, bool on) {
    hl_io_ini_set_mode(file, on ? HL_IO_INI_KEYS_QUIET : HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(file, on ? HL_IO_INI_SECTIONS_QUIET : HL_IO_INI_SECTIONS_QUIET_FLIP);
}

} // namespace

// The entries go by position and must keep the order of the structure's fields. The music slot is
// passed by address, so the playlist and the timer's refill work on the same one.
HL_DEMOS_CONFIG game_demos_config = {0,
                                     &game_screen,
                                     nullptr,
                                     &game_music_slot,
                                     &game_digital_music,
                                     demos_item_start,
                                     demos_item_frame,
                                     demos_item_stop,
                                     demos_before_item,
                                     demos_item_started,
                                     demos_resumed,
                                     demos_stopped,
                                     hl_snd_music_load,
                                     hl_snd_music_start,
                                     hl_snd_music_stop,
                                     hl_snd_music_unload};

// Returns 1 when both names fit: "abc" gives "abc.def" and "abc.map". An index outside the list
// leaves the old names; a name that is too long empties both, which makes game_load_level refuse
// them.
int game_level_names_build(void) {
    if (game_level_index < 0 || game_level_index >= game_level_count)
        return 0;
    const char *base = game_level_names[game_level_index];
    int a = std::snprintf(game_level_def, sizeof game_level_def, "%s.def", base);
    int b = std::snprintf(game_level_map, sizeof game_level_map, "%s.map", base);
    if (a < 0 || a >= (int)sizeof game_level_def || b < 0 || b >= (int)sizeof game_level_map) {
        game_level_def[0] = game_level_map[0] = 0;
        engine_error("The level name is too long in %s: %s", LEVEL_LIST, base);
        return 0;
    }
    return 1;
}

int game_level_list_read(int32_t random) {
    int32_t count = 0;
    quiet(LEVEL_LIST, true);
    int32_t found = hl_io_ini_get_int(game_level_section, "num_of_levels", &count, LEVEL_LIST);
    quiet(LEVEL_LIST, false);
    if (found <= 0 || count < 1) {
        // Nothing to play: the attract mode would have no level to choose from.
        game_level_count = 0;
        game_level_def[0] = game_level_map[0] = 0;
        engine_error("No level in section [%s] of %s", game_level_section, LEVEL_LIST);
        return 0;
    }
    if (count > GAME_LEVELS_MAX)
        count = GAME_LEVELS_MAX;
    game_level_count = count;
    // The random pick is for an attract mode that is not recording. A remainder below 0 would be
    // put right by the range check after the names are read.
    if (random && !game_record_demo && game_attract_mode)
        game_level_index = game_random() % count;
    // The value has more room than a stored name, so a name that is too long is noticed instead of
    // arriving cut. The limit below leaves space for a four-character extension and the
    // terminator.
    char key[32], value[GAME_NAME_SIZE + 8];
    for (int32_t i = 0; i < count; i++) {
        std::snprintf(key, sizeof key, "level_%d", (int)i);
        value[0] = 0;
        quiet(LEVEL_LIST, true);
        int32_t n = hl_io_ini_get_string(game_level_section, key, value, sizeof value, LEVEL_LIST);
        quiet(LEVEL_LIST, false);
        // A name cut to its buffer would name another file: a missing, unreadable or too long
        // name is a data error.
        if (n <= 0 || !value[0] || std::strlen(value) >= GAME_NAME_SIZE - 4) {
            game_level_names[i][0] = 0;
            game_level_def[0] = game_level_map[0] = 0;
            // One bad name voids the whole list, so that no later pick can land on an entry that
            // was not read.
            game_level_count = 0;
            engine_error("Level %s of [%s] in %s is missing or too long", key, game_level_section,
                         LEVEL_LIST);
            return 0;
        }
        std::snprintf(game_level_names[i], GAME_NAME_SIZE, "%s", value);
    }
    // An index beyond the list becomes 0 without an error, which is why choose_board compares its
    // own number with the count afterwards.
    if (game_level_index < 0 || game_level_index >= count)
        game_level_index = 0;
    return game_level_names_build();
}

// Chooses the level but does not load it: the pending flag makes game_pass restart the level at
// its next pass, and game_step_skip makes game_catch_up count down ticks without running steps
// until then.
void game_next_level(void) {
    game_level_change_pending = 1;
    if (game_level_count < 1) {
        game_step_skip = 1;
        return;
    }
    if (game_attract_mode)
        game_level_index = game_rand() % game_level_count;
    else
        game_level_index = game_level_index + 1;
    // Demos start from fixed values, so that a replay meets the same conditions; in a normal game
    // these carry over to the next level.
    if (game_record_demo || game_attract_mode) {
        game_blocks_left = 15;
        game_round = 1;
        game_colour_level = 3;
        // A replayed level's game over must not depend on the previous demo's score.
        game_score = 0;
    }
    // The list goes round: with 5 levels, index 4 becomes 5 and then 0.
    if (game_level_index >= game_level_count || game_level_index < 0)
        game_level_index = 0;
    game_level_names_build();
    game_step_skip = 1;
}

// The flag makes a second call harmless, so callers need not know whether a level is held.
void game_level_unload(void) {
    if (game_level_loaded) {
        free_level();
        game_level_loaded = 0;
    }
}

// Does not free a level already held, so game_level_restart unloads first. When the engine refuses
// the files, the flag stays unset and no objects are created.
void game_load_level(const char *def, const char *map) {
    game_message_show(game_messages, 1);
    game_present_frame();
    if (!def || !def[0] || Load_Level(def, map, 1) != 0) {
        engine_error("Error opening the level file : %s", def ? def : "");
        return;
    }
    if (game_attract_mode) {
        game_demo_load();
        game_random_log_load();
    }
    char text_name[GAME_NAME_SIZE];
    // Emptied first, so a level without a music entry does not keep the previous level's tune;
    // game_music_play ignores an empty name.
    game_level_music[0] = 0;
    if (game_level_file_name(def, ".txt", text_name, sizeof text_name)) {
        quiet(text_name, true);
        hl_io_ini_get_string("Music", "s3m_file", game_level_music, sizeof game_level_music,
                             text_name);
        quiet(text_name, false);
    }

    int32_t cs = game_cell_size();
    game_camera_height = 50.0;
    // The camera's distance follows the map: 14 rows with a cell size of 10 give (14 + 6) * 10 =
    // 200.
    game_camera_z = (double)(engine_state.world_rows + 6) * cs;
    engine_state.light_cells = 0;
    engine_state.light_objects = 0;
    engine_state.fog_start = 6;
    engine_state.fog_factor = 1.0;
    set_screen_size(engine_state.screen_y_max, engine_state.screen_x_max);
    engine_state.pitch_percent = -80;
    engine_state.view_depth = 20;
    game_level_loaded = 1;

    static const char *const block_names[6] = {"anim_block_1", "anim_block_2", "anim_block_3",
                                               "anim_block_4", "anim_block_5", "anim_block_6"};
    for (int i = 0; i < 6; i++)
        game_block_anims[i] = find_sprite_animation(block_names[i]);
    game_flash_anim = find_sprite_animation("anim_bliz");

    for (GAME_CELL &p : game_piece)
        p.object = create_object(10, 9999.0, 9999.0, 9999.0);
    for (int32_t r = 0; r < GAME_ROWS; r++) {
        for (int32_t c = 0; c < GAME_COLUMNS; c++) {
            // With a cell size of 20, column 2 and row 3 lie at x = 15 + 40 = 55 and z = 9 + 60 =
            // 69. The flash object of the same cell gets z = 70, so the two do not share a plane.
            float x = (float)(15 + c * cs);
            float z = (float)(9 + r * cs);
            GAME_CELL &cell = game_cells[GAME_AT(c, r)];
            cell.object = create_object(10, x, 9999.0, z);
            cell.column = c;
            cell.row = r;
            cell.x = x;
            cell.y = 0.0f;
            cell.z = z;
            GAME_CELL &flash = game_flash_cells[GAME_AT(c, r)];
            flash.object = create_object(1, x, 9999.0, z + 1.0);
            flash.column = c;
            flash.row = r;
            flash.x = x;
            flash.y = 0.0f;
            flash.z = z + 1.0f;
            game_board[GAME_AT(c, r)] = 0;
        }
    }

    // In the attract mode the music is left to the playlist, which has the music calls in its
    // configuration.
    if (!game_attract_mode) {
        game_music_stop();
        game_music_play(game_level_music);
    }
    game_camera_x = 4.0 * cs + 11;
    game_start_level();
    // Ticks that piled up during the load are dropped, so the game does not rush to catch up. One
    // is kept because game_loop_turn makes no pass at 0.
    game_ticks_set(1);
}

void game_level_restart(void) {
    // Cleared before the load, so the next pass does not restart the level again. The demo and
    // random indexes also go back first, to replay from the beginning.
    game_level_change_pending = 0;
    game_demo_index = 0;
    game_random_index = 0;
    game_level_unload();
    game_load_level(game_level_def, game_level_map);
    game_start_level();
}

// Effects count from 1, so 1 plays game_effects[0]. A number out of range is returned as it came;
// switched-off effects or an empty place give 0.
int32_t game_effect_play(int32_t n) {
    if (!game_sound_effects)
        return 0;
    if (n < 1 || n > GAME_EFFECTS)
        return n;
    if (!game_effects[n - 1])
        return 0;
    return hl_snd_play(game_effects[n - 1], 0, 0);
}

void game_music_play(const char *name) {
    if (!name || !name[0])
        return;
    int32_t slot = hl_snd_music_load(name);
    if (slot) {
        // The slot is stored before the start, so that the timer's refill finds it as soon as the
        // music plays.
        game_music_slot = slot;
        hl_snd_music_start(slot);
        game_music_playing = 1;
    }
}

// The flag is set by game_music_play alone, so music that the playlist started in the shared slot
// is not stopped here. The slot is zeroed last because both calls need it.
void game_music_stop(void) {
    if (!game_music_playing)
        return;
    game_music_playing = 0;
    hl_snd_music_stop(game_music_slot);
    hl_snd_music_unload(game_music_slot);
    game_music_slot = 0;
}

namespace {
// Fits game_effect_play, which returns a value, to the engine's hook.
void effect_from_engine(int n) {
    game_effect_play(n);
}
} // namespace

void game_setup(int32_t, int32_t x_max, int32_t y_max) {
    engine_play_sound_hook_set(effect_from_engine);
    load_editor_font("data\\font.dat");
    hl_dsp_rect_add(&game_credits.rect);
    load_transparency_tables("data\\transp.tab");
    init_3d_engine();
    game_highscores_load();
    game_credits.last_decrement = 0;

    HL_FILE *list = hl_io_fopen(SOUND_LIST, "r");
    if (!list) {
        engine_error("%s", "Can't load sound list file!");
    } else {
        char names[GAME_EFFECTS][GAME_NAME_SIZE];
        for (auto &n : names) {
            // Emptied before each read, so a line that yields nothing gives an empty name. Its
            // place stays null and the effects after it keep their numbers.
            line_buffer[0] = 0;
            read_line(list, line_buffer);
            std::snprintf(n, GAME_NAME_SIZE, "%s", line_buffer);
        }
        hl_io_fclose(list);
        for (int i = 0; i < GAME_EFFECTS; i++)
            game_effects[i] = names[i][0] ? hl_snd_load(names[i]) : nullptr;
    }

    const char *ini = hl_io_config_path();
    hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(ini, HL_IO_INI_SECTIONS_QUIET);
    int32_t record = 0;
    if (hl_io_ini_get_int("Options", "Record_demo", &record, ini) <= 0)
        record = 0;
    game_record_demo = record != 0;
    // Recording and the attract mode exclude each other. This is settled before
    // game_level_list_read, which looks at both to decide on a random level.
    if (game_record_demo)
        game_attract_mode = 0;
    int32_t background = 1;
    int32_t have_background = hl_io_ini_get_int("Options", "Background", &background, ini);
    hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(ini, HL_IO_INI_SECTIONS_QUIET_FLIP);

    game_blocks_left = 15;
    game_round = 1;
    game_colour_level = 3;
    game_level_list_read(1);
    // Kept to 0 or 1, since the menu switches it with 1 minus the value; a missing entry counts as
    // on.
    game_option_background = have_background > 0 ? (background != 0) : 1;

    game_key_bindings_set();
    set_screen_size(y_max, x_max);
    game_score = 0;
}

void game_shutdown(void) {
    hl_dsp_rect_remove(&game_credits.rect);
    game_highscores_save();
    free_editor_font();
    free_transparency_tables();
    deinit_3d_engine();
    game_credits_forget();
    game_music_stop();
    for (HL_SND *&e : game_effects) {
        if (e)
            hl_snd_free(e);
        // Nulled after the free, so a later game_effect_play finds an empty place instead of a
        // freed sound.
        e = nullptr;
    }
    hl_io_ini_set_int("Options", "Background", game_option_background ? 1 : 0, hl_io_config_path());
    gen_deinit();
}

void game_level_release(void) {
    game_level_unload();
    game_credits_forget();
}

void game_deinit(void) {
    game_shutdown();
    game_level_release();
}

void game_demos_init(const char *texts) {
    hl_demos_init(&game_demos_config);
    char file[GAME_NAME_SIZE];
    file[0] = 0;
    quiet(texts, true);
    int32_t n = hl_io_ini_get_string("Application", "DMOFile", file, sizeof file, texts);
    quiet(texts, false);
    // Without a playlist file the pointer stays null, game_playlist_active gives 0 and game_pass
    // draws the frames itself.
    game_playlist = n > 0 && file[0] ? hl_demos_load(file, "Demos") : nullptr;
    // The section and the attract mode must be set before the list is read: they select the demo
    // levels and allow the random first one.
    std::memcpy(game_level_section, "Demo", 5);
    game_attract_mode = 1;
    game_round = 1;
    game_level_list_read(1);
}

void game_demos_free(void) {
    if (game_playlist)
        hl_demos_free(game_playlist);
    game_playlist = nullptr;
}

int game_playlist_active(void) {
    return game_playlist && game_playlist->active ? 1 : 0;
}

// Gives 0 when there is no playlist, no item or a position outside the list, so callers can ask
// without checking first.
int game_playlist_item_type(void) {
    if (!game_playlist || !game_playlist->items || game_playlist->position < 0 ||
        game_playlist->position >= game_playlist->count)
        return 0;
    HL_DEMOS_ITEM *item = game_playlist->items[game_playlist->position];
    return item ? item->type : 0;
}
