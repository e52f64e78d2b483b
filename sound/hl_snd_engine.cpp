// The music side's table of calls into the module-music engine, the S3M loader, the
// allocation group and the MP3 decoder.
//
// The engine and the decoder are libraries of their own that are not in this build yet: until
// they are, the table holds stand-ins that keep the module's start-up whole (a group that holds
// nothing, an engine that renders silence) and refuse every song and stream, so that loading
// music fails with the usual "Could not load" box.
#include "hl_mem.h"
#include "snd_internal.h"

#include <cstring>

namespace {
void *group_new() {
    return hl_mem_calloc(1, 16);
}
int32_t group_delete(void *group) {
    if (!group)
        return 0;
    hl_mem_free(group);
    return 1;
}
int32_t host_init() {
    return 0;
}
int32_t configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
void unconfigure() {}
int32_t done() {
    return 1;
}
void *s3m_load_file(const char *, uint8_t, void *) {
    return nullptr;
}
void slot_set(uint32_t, void *) {}
void slot_free(uint32_t, void *) {}
int32_t song_select(uint32_t) {
    return 1;
}
void song_unselect() {}
void song_reset() {}
void set_params(int32_t, uint16_t, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
int32_t render(void *buffer, int32_t bytes) {
    HL_SND_FORMAT f{};
    hl_snd_format_get(&f);
    std::memset(buffer, f.bits == 8 ? 0x80 : 0, (size_t)bytes);
    return 0;
}
int32_t channel_enable(uint32_t, int32_t) {
    return 0;
}
void *mp3_open(const char *, uint32_t, const HL_SND_FORMAT *) {
    return nullptr;
}
int32_t mp3_read(void *, void *dest, int32_t bytes) {
    render(dest, bytes);
    return 0;
}
void mp3_close(void *) {}
void mp3_set_volume(void *, int32_t) {}
void mp3_set_pan(void *, int32_t) {}

const HL_SND_MUSIC_ENGINE kDefault = {
    group_new,  group_delete, host_init,   configure,     unconfigure, done,
    s3m_load_file, slot_set,  slot_free,   song_select,   song_unselect, song_reset,
    set_params, render,       channel_enable, mp3_open,   mp3_read,    mp3_close,
    mp3_set_volume, mp3_set_pan,
};
} // namespace

const HL_SND_MUSIC_ENGINE *hl_snd_engine_default(void) {
    return &kDefault;
}

void hl_snd_engine_set(const HL_SND_MUSIC_ENGINE *engine) {
    snd.engine = engine ? engine : &kDefault;
}
