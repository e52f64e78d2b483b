// The sound module's state, shared by its files (settings and window hook, effects, WAV
// reading, music).
#pragma once
#include "hl_snd.h"
#include "hl_snd_engine.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct HL_SND_MP3_LIST_ENTRY {
    int32_t times_played;
    char *name;
};

inline constexpr int32_t SND_TABLE_STEP = 10;
inline constexpr int32_t SND_SEGMENTS = 10;
inline constexpr uint32_t SND_SCRATCH_ENGINE_SLOT = 15; // frees a song not in engine slot 0

struct SndState {
    HL_SND_CONFIG *config = nullptr;
    int32_t module_id = -1;
    std::atomic<int32_t> enabled{0};
    std::atomic<int32_t> music_on{0};
    int32_t effects_on = 0;
    int32_t music_volume = 0, effects_volume = 0, interpolation = 0;
    std::atomic<int32_t> window_active{0};
    plat_window_t window = 0;
    bool device = false;   // the sound system is open
    bool primary = false;  // the primary output exists
    HL_SND_FORMAT format{};
    const HL_SND_MUSIC_ENGINE *engine = nullptr;

    // Effects: the table, its volumes and the play-once timers, edited under effects_lock
    // (the play-once timer frees effects from the timer thread).
    std::recursive_mutex effects_lock;
    HL_SND **effects = nullptr;
    int32_t *effect_volumes = nullptr;
    int32_t effect_capacity = 0, effect_count = 0;
    HL_SND *once[10] = {};

    // Music: the stream, the slots, the engine's song, the play list; guarded by the sound
    // mutex (null when it could not be made: then the refill never runs).
    std::recursive_mutex *mutex = nullptr;
    bool music_ready = false; // group, engine, stream buffer and render buffer all exist
    void *group = nullptr;
    bool engine_started = false, engine_configured = false;
    PlatSoundBuffer *stream = nullptr;
    uint8_t *render = nullptr;
    int32_t bytes = 0, segment_bytes = 0;
    int32_t write_segment = 0;
    std::atomic<int32_t> busy{0};
    HL_SND_MUSIC_SLOT *slots = nullptr;
    int32_t slot_capacity = 0;
    std::atomic<int32_t> playing_slot{0};
    int32_t last_requested = 0;
    void *engine_slot0 = nullptr; // the song in engine slot 0
    bool song_selected = false;   // engine slot 0's song is the engine's playing song

    HL_SND_MP3_LIST_ENTRY *list = nullptr;
    int32_t list_capacity = 0, list_count = 0, list_position = -1;
    uint32_t list_seed = 0;
    int32_t list_threshold = 0;
    std::atomic<int32_t> next_track{1};
    std::atomic<int32_t> track_change{0}; // a list track ended: the window thread changes it
};
extern SndState snd;

// Raising a Sound error under the module's report flag.
void snd_raise(int32_t code, const char *detail = nullptr);
void snd_box(const char *text, const char *caption);
void snd_update_menu(void);
void snd_name(void *p, const char *name); // names an allocation when the report flag is set
// A copy of a text of any length through the memory module; null without memory.
char *snd_strdup(const char *text);

// Effects (hl_snd_effect.cpp).
int snd_effects_alloc(void);
void snd_effects_free(void);
void snd_effects_apply_volumes(void);
void snd_play_once_stop_all(void);
// WAV reading (hl_snd_wav.cpp): the effect's format and samples (data, data_bytes).
int snd_read_wav(HL_SND *effect);

// Music (hl_snd_music.cpp).
int snd_music_start_up(void);   // stream buffer, group, engine, render buffer, slot table
void snd_music_shut_down(void);
void snd_music_apply_volume(void);
void snd_music_apply_format(void);
void snd_music_list_free(void);
int32_t snd_music_slot_playing(void);
bool snd_lock(void);
void snd_unlock(void);
