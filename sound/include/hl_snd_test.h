// What tests may read of the sound module's state (never write).
#pragma once
#include "hl_snd.h"

PlatSoundBuffer *hl_snd_test_stream(void);
int32_t hl_snd_test_stream_bytes(void);
int32_t hl_snd_test_segment_bytes(void);
int32_t hl_snd_test_write_segment(void);
int32_t hl_snd_test_playing_slot(void);
int32_t hl_snd_test_last_requested(void);
int32_t hl_snd_test_slot_capacity(void);
const HL_SND_MUSIC_SLOT *hl_snd_test_slot(int32_t index);
int32_t hl_snd_test_effect_capacity(void);
int32_t hl_snd_test_effect_count(void);
// The effect in an entry of the table and that entry's volume.
HL_SND *hl_snd_test_effect(int32_t entry, int32_t *volume);
int32_t hl_snd_test_enabled(void);
int32_t hl_snd_test_music_ready(void);
