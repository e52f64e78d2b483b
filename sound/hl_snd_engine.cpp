// The music side's table of calls into the module-music engine, the S3M loader, the
// allocation group and the MP3 decoder.
//
// The MP3 decoder is not in this build yet: until it is, its entries refuse every stream, so
// that loading an MP3 fails with the usual "Could not load" box.
#include "doz.h"
#include "doz_alloc.h"
#include "doz_song.h"
#include "hl_mem.h"
#include "snd_internal.h"

#include <cstring>

namespace {
void *group_new() {
    return alloc_group_new();
}
int32_t group_delete(void *group) {
    return alloc_group_delete(static_cast<ALLOC_GROUP *>(group));
}
int32_t host_init() {
    return doz_host_init();
}
int32_t configure(uint32_t voices, uint32_t sends, uint32_t unused, uint32_t a, uint32_t b,
                  uint32_t quantum, uint32_t block) {
    return doz_configure(voices, sends, unused, a, b, quantum, block);
}
void *s3m_load(const char *name, uint8_t mode, void *group) {
    return s3m_load_file(name, mode, static_cast<ALLOC_GROUP *>(group));
}
void slot_set(uint32_t slot, void *song) {
    doz_slot_set(slot, static_cast<DOZ_SONG *>(song));
}
void slot_free(uint32_t slot, void *group) {
    doz_slot_free(slot, static_cast<ALLOC_GROUP *>(group));
}
int32_t render(void *buffer, int32_t bytes) {
    return doz_render(buffer, bytes > 0 ? (uint32_t)bytes : 0);
}
int32_t channel_enable(uint32_t channel, int32_t on) {
    doz_channel_enable(channel, on ? 1u : 0u);
    return 1;
}
void *mp3_open(const char *, uint32_t, const HL_SND_FORMAT *) {
    return nullptr;
}
int32_t mp3_read(void *, void *dest, int32_t bytes) {
    HL_SND_FORMAT f{};
    hl_snd_format_get(&f);
    std::memset(dest, f.bits == 8 ? 0x80 : 0, bytes > 0 ? (size_t)bytes : 0);
    return 0;
}
void mp3_close(void *) {}
void mp3_set_volume(void *, int32_t) {}
void mp3_set_pan(void *, int32_t) {}

const HL_SND_MUSIC_ENGINE kDefault = {
    group_new,        group_delete, host_init,          configure,    doz_unconfigure,
    doz_done,         s3m_load,     slot_set,           slot_free,    doz_song_select,
    doz_song_unselect, doz_song_reset, doz_set_params,  render,       channel_enable,
    mp3_open,         mp3_read,     mp3_close,          mp3_set_volume, mp3_set_pan,
};
} // namespace

const HL_SND_MUSIC_ENGINE *hl_snd_engine_default(void) {
    return &kDefault;
}

void hl_snd_engine_set(const HL_SND_MUSIC_ENGINE *engine) {
    snd.engine = engine ? engine : &kDefault;
}
