// The program's MP3 decoder: MPEG-1 and MPEG-2 LSF Layer III, delivered as 8-bit unsigned or
// 16-bit signed PCM, mono or stereo, at the caller's rate. One stream is decoded at a time
// (the music side calls it under the sound mutex).
#pragma once
#include <cstdint>

struct HL_SND_FORMAT;
struct MP3_STREAM;

enum : uint32_t {
    MP3_FLAG_MEMORY = 1, // read the whole file into memory at open
    MP3_FLAG_LOOP = 2,   // start again at the end of the data
};

// Reader and frame-search codes.
enum : int32_t {
    MP3_OK = 0,
    MP3_READ_ERROR = 1,
    MP3_MPEG25 = 2,
    MP3_LAYER1 = 4,
    MP3_FREE_FORMAT = 16,
    MP3_END_OF_DATA = 48,
};

MP3_STREAM *mp3_open(const char *name, uint32_t flags, const HL_SND_FORMAT *format);
// The from-memory core: a stream over a copy of `size` bytes (only bit 1 of flags counts).
MP3_STREAM *mp3_open_memory(const uint8_t *data, int32_t size, uint32_t flags,
                            const HL_SND_FORMAT *format);
int32_t mp3_read(MP3_STREAM *stream, void *destination, int32_t n);
void mp3_close(MP3_STREAM *stream);
void mp3_set_volume(MP3_STREAM *stream, int32_t volume);
void mp3_set_pan(MP3_STREAM *stream, int32_t pan);

// Fields of the ID3v1 tag: not terminated inside the tag, so each comes with its length
// (30, 30, 30 and 4 bytes; all zero when the file has no tag).
const char *mp3_tag_title(const MP3_STREAM *stream, int32_t *length);
const char *mp3_tag_artist(const MP3_STREAM *stream, int32_t *length);
const char *mp3_tag_album(const MP3_STREAM *stream, int32_t *length);
const char *mp3_tag_year(const MP3_STREAM *stream, int32_t *length);
