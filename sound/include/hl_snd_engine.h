// The calls the music side makes into the module-music engine, its S3M loader, the allocation
// group of loaded modules and the MP3 decoder, gathered in one table. The default table calls
// the real libraries; tests install a table of their own (a recorder, a fake engine that
// renders a known pattern) before hl_snd_init.
#pragma once
#include <cstdint>

struct HL_SND_FORMAT;

struct HL_SND_MUSIC_ENGINE {
    // Allocation group of loaded modules.
    void *(*group_new)(void);
    int32_t (*group_delete)(void *group); // 1 deleted, 0 still in use
    // Engine life: 0 on success, as the engine answers.
    int32_t (*host_init)(void);
    int32_t (*configure)(uint32_t voices, uint32_t sends, uint32_t unused, uint32_t reserved1,
                         uint32_t reserved2, uint32_t quantum_ms, uint32_t block_frames);
    void (*unconfigure)(void);
    int32_t (*done)(void);
    // Songs.
    void *(*s3m_load_file)(const char *name, uint8_t mode, void *group);
    void (*slot_set)(uint32_t slot, void *song);
    void (*slot_free)(uint32_t slot, void *group);
    int32_t (*song_select)(uint32_t slot);
    void (*song_unselect)(void);
    void (*song_reset)(void);
    // All-ones arguments leave a value unchanged.
    void (*set_params)(int32_t volume, uint16_t rate, uint8_t format, uint8_t state,
                       uint16_t order, uint16_t row, uint16_t separation, uint16_t balance);
    int32_t (*render)(void *buffer, int32_t bytes);
    int32_t (*channel_enable)(uint32_t channel, int32_t on);
    // MP3 streams (flags: bit 0 whole file in memory, bit 1 loop).
    void *(*mp3_open)(const char *name, uint32_t flags, const HL_SND_FORMAT *format);
    int32_t (*mp3_read)(void *stream, void *dest, int32_t bytes); // 1 delivered, 0 ended
    void (*mp3_close)(void *stream);
    void (*mp3_set_volume)(void *stream, int32_t volume);
    void (*mp3_set_pan)(void *stream, int32_t pan);
};

// The table of the real libraries.
const HL_SND_MUSIC_ENGINE *hl_snd_engine_default(void);
// The table the next hl_snd_init uses; null brings the default back.
void hl_snd_engine_set(const HL_SND_MUSIC_ENGINE *engine);
