// The sound module: the sound device with the user's [Sound] settings, the Sound menu and the
// keys F2 and F3, sound effects from WAV files, and the music: numbered slots holding an S3M
// module or an MP3 stream, played through one looping one-second stream buffer that the game's
// timer callback refills (hl_snd_music_refill, on the timer thread).
//
// Everything but the refill and the module's own timers runs on the window thread.
#pragma once
#include "plat_sound.h"
#include "plat_window.h"

#include <atomic>
#include <cstdint>

struct HL_FILE;

// The start-up record the game owns; the module keeps the pointer and writes results back.
struct HL_SND_CONFIG {
    int32_t report;             // non-zero: errors are shown and allocations named
    // The game's timer thread reads these two words: they are atomic.
    std::atomic<int32_t> *active;        // the game's music-active word (refill only if non-zero)
    std::atomic<int32_t> *digital_music; // music on (1) or off (0); default of DigitalMusic
    int32_t *sound_effects;     // effects on or off; default of SoundEffects
    int32_t *music_volume;      // default of MusicVolume; then 0-100, HL_SND_FAILED or HL_SND_OFF
    int32_t *sound_volume;      // default of SoundVolume; then 0-100, HL_SND_FAILED or HL_SND_OFF
    int32_t *interpolation;     // default of Interpolation; then 0, 4 or 8
    int32_t sound_menu_position;   // the Sound menu's position in the menu bar; 0: no menu
    int32_t quality_menu_position; // the Music Quality submenu's position in it; 0: none
};

enum : int32_t {
    HL_SND_FAILED = -1, // volume word: sound could not start
    HL_SND_OFF = -2,    // volume word: that side is switched off
};

// The device output format worked out at start-up (what the music stream is rendered in).
struct HL_SND_FORMAT {
    uint8_t bits;     // 8 or 16
    uint8_t channels; // 1 or 2
    uint32_t rate;    // 44100, 22050 or 11025 (100 when the device took none of them)
};

// Window menu commands of the Sound menu.
enum : uint32_t {
    ID_SOUND_MUSIC = 51001,
    ID_SOUND_EFFECTS = 51002,
    ID_SOUND_QUALITY_LOW = 51003,
    ID_SOUND_QUALITY_MEDIUM = 51004,
    ID_SOUND_QUALITY_HIGH = 51005,
};

// Codes of the error module "Sound" (index into hl_snd_messages).
enum : int32_t {
    HL_SND_ERR_NULL_SOUND = 3,
    HL_SND_ERR_POSITION = 4,
    HL_SND_ERR_PLAY = 5,
    HL_SND_ERR_STOP = 6,
    HL_SND_ERR_NO_BUFFER = 7,
    HL_SND_ERR_RELEASE = 8,
    HL_SND_ERR_VOLUME = 9,
    HL_SND_ERR_ALLOC = 10,
    HL_SND_ERR_LOAD_WAVE = 11,
    HL_SND_ERR_UNLOCK = 12,
    HL_SND_ERR_LOCK = 13,
    HL_SND_ERR_SECONDARY = 14,
    HL_SND_ERR_NO_DEVICE = 16,
    HL_SND_ERR_WAV_OPEN = 19,
    HL_SND_ERR_WAV_RIFF = 20,
    HL_SND_ERR_WAV_WAVE = 21,
    HL_SND_ERR_WAV_PCM = 22,
    HL_SND_ERR_WAV_DATA = 23,
    HL_SND_ERR_STATUS = 24,
    HL_SND_ERR_MP3_LIST = 25,
    HL_SND_ERR_PAN = 27,
};
extern const char *const hl_snd_messages[];
inline constexpr int32_t HL_SND_MESSAGE_COUNT = 28;

// PCM format of a WAV file or an effect (the fields of a WAVEFORMATEX).
struct HL_SND_WAVE {
    uint16_t format_tag;      // 1: PCM
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t cb_size;         // 0
};

// One sound effect, allocated zeroed by the module and freed by hl_snd_free.
struct HL_SND {
    char *name;             // copy of the WAV file name
    HL_FILE *file;          // the open WAV while hl_snd_stream_wav streams it
    uint32_t desc_flags;    // what the buffer was made for (static, pan, volume)
    uint32_t desc_bytes;    // the buffer's size
    PlatSoundBuffer *buffer;
    HL_SND_WAVE *format;    // points at wave
    HL_SND_WAVE wave;
    uint8_t *data;          // samples until copied into the buffer; a stream's output buffer
    int32_t data_bytes;     // samples' length; for a stream the bytes still to be read
    uint32_t timer_id;      // the play-once timer
    int32_t write_segment;  // a streaming effect's refill position (ten segments a buffer)
    int32_t segment_bytes;
    uint32_t end_tick;      // when a stream read to its end is freed
};

// What a buffer was made for (HL_SND.desc_flags).
enum : uint32_t {
    HL_SND_BUFFER_STATIC = 0x02,
    HL_SND_BUFFER_CTRL_FREQUENCY = 0x20,
    HL_SND_BUFFER_CTRL_PAN = 0x40,
    HL_SND_BUFFER_CTRL_VOLUME = 0x80,
};

// A music slot; slots are addressed by a 1-based index, 0 meaning none.
enum : int32_t {
    HL_SND_MUSIC_FREE = 0,
    HL_SND_MUSIC_MODULE = 1,
    HL_SND_MUSIC_MP3 = 2,
};
struct HL_SND_MUSIC_SLOT {
    int32_t type;
    void *handle; // the module's song, or the MP3 stream
};

// ---- module, settings, menu, window hook ----
int hl_snd_init(HL_SND_CONFIG *config);
int hl_snd_shutdown(void);
int hl_snd_window_hook(plat_window_t window, uint32_t message, plat_wparam wparam,
                       plat_lparam lparam);
int hl_snd_toggle_music(void);
int hl_snd_toggle_effects(void);
void hl_snd_set_interpolation(int32_t n);
void hl_snd_music_set_volume(int32_t v);
void hl_snd_effects_set_volume(int32_t v);
// The format worked out at start-up; 0 before it.
int hl_snd_format_get(HL_SND_FORMAT *out);

// ---- effects (window thread) ----
HL_SND *hl_snd_load(const char *name);
int hl_snd_play(HL_SND *effect, int32_t unused, int32_t loop);
int hl_snd_stop(HL_SND *effect);
int hl_snd_set_volume(HL_SND *effect, int32_t volume);
int hl_snd_is_playing(HL_SND *effect);
int hl_snd_free(HL_SND *effect);
// The DirectSound volume of an effect volume e (0-100) at the effects volume: -10000..0.
int32_t hl_snd_effect_gain(int32_t e);
// Volume 0-100 as hundredths of a decibel: trunc(2000 x log10(v / 100)), -10000 for 0.
int32_t hl_snd_volume_to_db(int32_t v);
// Pan -100..100 as hundredths of a decibel (-10000..10000).
int32_t hl_snd_pan_to_db(int32_t pan);

// Effect functions the game does not call.
int hl_snd_play_at_volume(HL_SND *effect, int32_t unused, int32_t loop, int32_t volume);
int hl_snd_set_pan(HL_SND *effect, int32_t pan);
uint32_t hl_snd_get_position(HL_SND *effect);
uint32_t hl_snd_write(HL_SND *effect, const void *source, uint32_t offset, uint32_t bytes);
HL_SND *hl_snd_create(int32_t bits, int32_t channels, int32_t rate, int32_t ms);
HL_SND *hl_snd_stream_wav(HL_SND *effect, const char *name);
int hl_snd_play_once(const char *name);

// The WAV reader's core: checks a WAV file image and finds its format and samples. The data
// size is clamped to the bytes present and rounded down to whole blocks. 0 on success, else
// the Sound error code (20-23; 14 for a format no buffer can take).
int32_t hl_snd_wav_parse(const uint8_t *bytes, int32_t size, HL_SND_WAVE *wave,
                         int32_t *data_offset, int32_t *data_bytes);

// WAV streaming player on RIFF chunk reads (uncalled by the game).
struct HL_SND_WAVE_FILE;
int32_t hl_snd_wave_open(const char *name, HL_SND_WAVE_FILE **file, HL_SND_WAVE **format);
int32_t hl_snd_wave_seek_data(HL_SND_WAVE_FILE *file, uint32_t *data_bytes);
int32_t hl_snd_wave_read(HL_SND_WAVE_FILE *file, uint32_t n, uint8_t *dest, uint32_t *read);
int32_t hl_snd_wave_close(HL_SND_WAVE_FILE **file, HL_SND_WAVE **format);
int32_t hl_snd_wave_load(const char *name, HL_SND_WAVE **format, uint32_t *data_bytes,
                         uint8_t **data);
int hl_snd_wave_stream_start(const char *name, int32_t loop);
int hl_snd_wave_stream_rewind(void);
void hl_snd_wave_stream_stop(void);
void hl_snd_empty(void);

// ---- music (window thread, but the refill) ----
int32_t hl_snd_music_load(const char *name);
int hl_snd_music_start(int32_t index);
int hl_snd_music_stop(int32_t index);
int hl_snd_music_pause(int32_t index, int32_t flag);
int hl_snd_music_unload(int32_t index);
int hl_snd_music_refill(int32_t index); // timer thread
int hl_snd_music_set_pan(int32_t index, int32_t pan);
int hl_snd_music_mute_channel(int32_t channel, int32_t mute);
int hl_snd_music_stop_mp3(void *stream);
int32_t hl_snd_mp3_list_load(const char *name);
const char *hl_snd_mp3_list_next(void);
int hl_snd_mp3_list_set_mode(int32_t n, int32_t order);
