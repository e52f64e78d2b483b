// The attract playlist: music, pictures, FLI/FLC animations and game items shown one after the
// other, in a loop, while nobody plays. The application steps it once per frame; pictures and
// animation frames are drawn into the frame being built (the application presents it), game
// items are handed to the application through callbacks, and music goes through the sound
// module's calls that the application hands in too.
#pragma once
#include <atomic>
#include <cstdint>

#include "hl_anim.h"
#include "hl_bitmap.h"

struct HL_DEMOS;

struct HL_DEMOS_CONFIG {
    int32_t report;
    HL_BITMAP *screen;     // the screen bitmap pictures and animations are drawn into
    HL_PALETTE *palette;   // restored when a picture or an animation ends (may be null)
    // The application's words, which its timer thread reads: atomic.
    std::atomic<int32_t> *music_slot;   // its current music slot, replaced and written back
    std::atomic<int32_t> *music_switch; // its DigitalMusic word (kept, not read)
    void (*game_start)(char *argument);
    void (*game_draw)(char *argument);
    void (*game_stop)(char *argument);
    void (*before)(void);            // just before an item's resources are loaded
    void (*started)(char *argument); // after an item started
    void (*resumed)(void);
    void (*stopped)(HL_DEMOS *playlist, int32_t flags);
    // The sound module's music calls (hl_snd_music_load, _start, _stop, _unload): a slot
    // number, 0 when the file could not be loaded.
    int32_t (*music_load)(const char *file);
    int (*music_start)(int32_t slot);
    int (*music_stop)(int32_t slot);
    int (*music_unload)(int32_t slot);
};

enum : int32_t {
    HL_DEMOS_MUSIC = 1,
    HL_DEMOS_PICTURE = 2,
    HL_DEMOS_ANIMATION = 3,
    HL_DEMOS_GAME = 4,
};

// hl_demos_step flags.
enum : int32_t {
    HL_DEMOS_MENU_OPEN = 2,   // game items and animations are skipped
    HL_DEMOS_SET_PALETTE = 4, // a picture's palette becomes the display palette
};

struct HL_DEMOS_ITEM {
    char *argument; // a file name, or the argument of a game item
    int32_t type;   // HL_DEMOS_MUSIC ... HL_DEMOS_GAME
    int32_t time;   // ms; an animation with 0 lasts until it ends
};

// Where the current item is.
enum : int32_t {
    HL_DEMOS_NONE = 0,     // no item has started yet
    HL_DEMOS_END_NEXT = 1, // the current item ends at the next step
    HL_DEMOS_RUNNING = 2,
};

struct HL_DEMOS {
    int32_t count;
    int32_t active;
    int32_t position;     // 0-based index of the current item
    uint32_t start;       // tick count when the current item started
    int32_t start_state;  // HL_DEMOS_NONE, _END_NEXT or _RUNNING
    int32_t item_started; // the current item's start ran (its end is due)
    char *music;          // the argument of the music item playing, or null
    int32_t music_slot;   // the playlist's music slot, 0 none
    HL_BITMAP picture;
    ANIM animation;
    int32_t animation_state; // 0 none, 1 playing, 2 a key was pressed
    HL_DEMOS_ITEM **items;   // count entries; null for an item whose key was missing
};

// Module "Demos".
extern const char *const hl_demos_messages[];
enum : int32_t {
    HL_DEMOS_ERR_POINTER = 0,
    HL_DEMOS_ERR_NO_FILE = 1,
    HL_DEMOS_ERR_FORMAT = 2,
    HL_DEMOS_ERR_MEMORY = 3,
    HL_DEMOS_ERR_PALETTE = 4,
    HL_DEMOS_ERR_TYPE = 5,
    HL_DEMOS_ERR_TWICE = 6,
    HL_DEMOS_ERR_REALLOC = 7,
};

int32_t hl_demos_init(HL_DEMOS_CONFIG *config);
// Reads the playlist in a section of a string file (NumDemos or NbDemos; Demo_NN, Type_NN,
// Time_NN). Null for a missing file or count. It starts active.
HL_DEMOS *hl_demos_load(const char *file, const char *section);
void hl_demos_free(HL_DEMOS *playlist);
// Advances and draws, once per frame. flags: HL_DEMOS_MENU_OPEN, HL_DEMOS_SET_PALETTE.
void hl_demos_step(HL_DEMOS *playlist, int32_t flags);
// flags bit 0: 1 resume, 0 stop.
void hl_demos_stop(HL_DEMOS *playlist, int32_t flags);
void hl_demos_music_start(HL_DEMOS *playlist, const char *file);
void hl_demos_music_stop(HL_DEMOS *playlist);
int32_t hl_demos_anim_open(HL_DEMOS *playlist);
void hl_demos_anim_step(HL_DEMOS *playlist);
void hl_demos_anim_close(HL_DEMOS *playlist);
