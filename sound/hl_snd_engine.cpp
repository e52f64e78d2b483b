// The music side's table of calls into the module-music engine, the S3M loader, the
// allocation group and the MP3 decoder.
#include "doz.h"
#include "doz_alloc.h"
#include "doz_song.h"
#include "hl_mem.h"
#include "mp3.h"
#include "snd_internal.h"


namespace {
// Adapts the module engine, the S3M loader, the allocation group and the MP3 decoder to one table
// of function pointers, so that the music code can pass songs, streams and groups around as plain
// void pointers. The small wrappers cast those pointers back to their real types, and functions
// whose signatures already fit stand in the table directly. hl_snd_engine_set puts a table into
// the shared snd state, from which the music code takes it for its calls.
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
    // A negative count would become a huge unsigned length, so it is turned into 0.
    return doz_render(buffer, bytes > 0 ? (uint32_t)bytes : 0);
}
int32_t channel_enable(uint32_t channel, int32_t on) {
    // Whatever nonzero value comes in, the engine gets exactly 1.
    doz_channel_enable(channel, on ? 1u : 0u);
    return 1;
}
void *stream_open(const char *name, uint32_t flags, const HL_SND_FORMAT *format) {
    return ::mp3_open(name, flags, format);
}
int32_t stream_read(void *stream, void *dest, int32_t bytes) {
    return ::mp3_read(static_cast<MP3_STREAM *>(stream), dest, bytes);
}
void stream_close(void *stream) {
    ::mp3_close(static_cast<MP3_STREAM *>(stream));
}
void stream_set_volume(void *stream, int32_t volume) {
    ::mp3_set_volume(static_cast<MP3_STREAM *>(stream), volume);
}
void stream_set_pan(void *stream, int32_t pan) {
    ::mp3_set_pan(static_cast<MP3_STREAM *>(stream), pan);
}

// The entries are matched by position, so their order must follow the members of
// HL_SND_MUSIC_ENGINE.
const HL_SND_MUSIC_ENGINE kDefault = {
    group_new,        group_delete, host_init,          configure,    doz_unconfigure,
    doz_done,         s3m_load,     slot_set,           slot_free,    doz_song_select,
    doz_song_unselect, doz_song_reset, doz_set_params,  render,       channel_enable,
    stream_open,      stream_read,  stream_close,       stream_set_volume, stream_set_pan,
};
} // namespace

const HL_SND_MUSIC_ENGINE *hl_snd_engine_default(void) {
    return &kDefault;
}

void hl_snd_engine_set(const HL_SND_MUSIC_ENGINE *engine) {
    // Only the pointer is kept, so the table must outlive its use. Null brings the built-in table
    // back.
    snd.engine = engine ? engine : &kDefault;
}
