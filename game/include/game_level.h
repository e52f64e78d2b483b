// Levels and the game's set-up: the level list and the choice of the next level, loading a
// level into the cell engine with the objects of the board, its music, the nine effects, the
// options, and the game side of the attract playlist.
#pragma once
#include <atomic>
#include <cstdint>

struct HL_SND;
struct HL_DEMOS;
struct HL_DEMOS_CONFIG;

#define GAME_LEVELS_MAX 24
#define GAME_NAME_SIZE 256

extern char game_level_section[6]; // "Level" or "Demo"
extern char game_level_names[GAME_LEVELS_MAX][GAME_NAME_SIZE];
extern int32_t game_level_count;
extern char game_level_def[GAME_NAME_SIZE];
extern char game_level_map[GAME_NAME_SIZE];
extern uint8_t game_level_loaded;
extern char game_level_music[GAME_NAME_SIZE];

#define GAME_EFFECTS 9
extern HL_SND *game_effects[GAME_EFFECTS];
// The timer thread reads the music slot, the sound-active word and DigitalMusic at every
// tick: they are atomic words.
extern std::atomic<int32_t> game_music_slot;
extern int32_t game_music_playing;

// The sound module's words, owned here and handed to it at start-up.
extern std::atomic<int32_t> game_sound_active;
extern std::atomic<int32_t> game_digital_music;
extern int32_t game_sound_effects;
extern int32_t game_music_volume;
extern int32_t game_sound_volume;
extern int32_t game_interpolation;

extern HL_DEMOS_CONFIG game_demos_config;
extern HL_DEMOS *game_playlist;

void game_setup(int32_t flag, int32_t x_max, int32_t y_max);
void game_shutdown(void);
void game_level_release(void);
void game_deinit(void);

// Reads the level list's section into the names and builds the current level's .def and
// .map names. 0 when the list gives no level (a fatal data error has been raised).
int game_level_list_read(int32_t random);
void game_next_level(void);
void game_load_level(const char *def, const char *map);
void game_level_unload(void);
// The reload that a level change asks for: the pending change, the demo and random log
// positions cleared, the current level unloaded, loaded again and its round started.
void game_level_restart(void);
// Builds "<base>.def" and "<base>.map" of game_level_index; 0 (and a data error) when a name
// does not fit.
int game_level_names_build(void);

int32_t game_effect_play(int32_t n);
void game_music_play(const char *name);
void game_music_stop(void);

void game_demos_init(const char *texts);
void game_demos_free(void);
// 1 while the playlist runs (a missing playlist is idle).
int game_playlist_active(void);
// The type of the playlist's current item, 0 when there is none.
int game_playlist_item_type(void);
