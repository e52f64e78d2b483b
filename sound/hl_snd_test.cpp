// Read-only views of the module's state for tests.
#include "hl_snd_test.h"
#include "snd_internal.h"

// Gives tests the current values of the shared snd state without changing it, and without taking a
// lock, so values from separate calls may belong to different moments while the timer runs.
PlatSoundBuffer *hl_snd_test_stream(void) {
    return snd.stream;
}
int32_t hl_snd_test_stream_bytes(void) {
    return snd.bytes;
}
int32_t hl_snd_test_segment_bytes(void) {
    return snd.segment_bytes;
}
int32_t hl_snd_test_write_segment(void) {
    return snd.write_segment;
}
int32_t hl_snd_test_playing_slot(void) {
    return snd.playing_slot;
}
int32_t hl_snd_test_last_requested(void) {
    return snd.last_requested;
}
int32_t hl_snd_test_slot_capacity(void) {
    return snd.slot_capacity;
}
const HL_SND_MUSIC_SLOT *hl_snd_test_slot(int32_t index) {
    // Slots count from 1, as in the music calls. The pointer leads into the live table and goes
    // stale when that grows.
    if (!snd.slots || index < 1 || index > snd.slot_capacity)
        return nullptr;
    return &snd.slots[index - 1];
}
int32_t hl_snd_test_effect_capacity(void) {
    return snd.effect_capacity;
}
int32_t hl_snd_test_effect_count(void) {
    return snd.effect_count;
}
HL_SND *hl_snd_test_effect(int32_t entry, int32_t *volume) {
    // Effect entries count from 0, unlike slots. When null is returned, *volume is left as it was.
    if (!snd.effects || entry < 0 || entry >= snd.effect_capacity)
        return nullptr;
    if (volume)
        *volume = snd.effect_volumes[entry];
    return snd.effects[entry];
}
int32_t hl_snd_test_enabled(void) {
    return snd.enabled;
}
int32_t hl_snd_test_music_ready(void) {
    return snd.music_ready ? 1 : 0;
}
