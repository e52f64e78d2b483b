// The stream interface: open, read, close, volume and pan, the ID3v1 tag, and the two byte
// sources behind a stream (a memory image of the whole file, or the open file).
#include "hl_io.h"
#include "hl_mem.h"
#include "hl_snd.h"
#include "mp3_internal.h"
#include "mp3_tables.h"

#include <cstdio>
#include <cstring>

namespace {

// A short source still hands over what it has: with 10 bytes left and n = 16, 10 bytes are copied,
// current reaches end, and the result is MP3_END_OF_DATA. The other 6 bytes of dst keep their old
// contents.
int32_t mp3_mem_read(MP3_STREAM *s, uint8_t *dst, int32_t n) {
    auto *img = static_cast<MP3_MEM_IMAGE *>(s->reader.handle);
    int32_t left = int32_t(img->end - img->current);
    int32_t take = n < left ? n : left;
    if (take > 0) {
        std::memcpy(dst, img->current, size_t(take));
        img->current += take;
    }
    return take == n ? MP3_OK : MP3_END_OF_DATA;
}

void mp3_mem_close(MP3_STREAM *s) {
    auto *img = static_cast<MP3_MEM_IMAGE *>(s->reader.handle);
    if (!img) return;
    // The image owns the file bytes, so both allocations go, the bytes first because their pointer
    // lives in the record.
    hl_mem_free(img->start);
    hl_mem_free(img);
    s->reader.handle = nullptr;
}

void mp3_mem_rewind(MP3_STREAM *s) {
    auto *img = static_cast<MP3_MEM_IMAGE *>(s->reader.handle);
    img->current = img->start;
}

int32_t mp3_file_read(MP3_STREAM *s, uint8_t *dst, int32_t n) {
    auto *f = static_cast<HL_FILE *>(s->reader.handle);
    int32_t got = hl_io_fread(dst, 1, n, f);
    if (got == n) return MP3_OK;
    // A short count alone does not tell the end of the file from a failure, so the end-of-file
    // state decides.
    return hl_io_feof(f) ? MP3_END_OF_DATA : MP3_READ_ERROR;
}

void mp3_file_close(MP3_STREAM *s) {
    if (s->reader.handle) hl_io_fclose(static_cast<HL_FILE *>(s->reader.handle));
    s->reader.handle = nullptr;
}

void mp3_file_rewind(MP3_STREAM *s) {
    hl_io_fseek(static_cast<HL_FILE *>(s->reader.handle), 0, SEEK_SET);
}

void silence(const MP3_STREAM *s, uint8_t *dst, int32_t n) {
    // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed and rests at 0.
    if (n > 0) std::memset(dst, s->output_bits == 8 ? 0x80 : 0, size_t(n));
}

// The stream record and its PCM buffer, before a reader is attached.
MP3_STREAM *stream_new(uint32_t flags, const HL_SND_FORMAT *format) {
    if (!format || (format->bits != 8 && format->bits != 16) ||
        (format->channels != 1 && format->channels != 2) || format->rate == 0)
        return nullptr;
    mp3_tables_init();
    // Zeroed memory matters: reader.close stays null until a reader is attached, so stream_free
    // works on a half-built stream, and pan, ready and offset start at 0.
    auto *s = static_cast<MP3_STREAM *>(hl_mem_calloc(1, int32_t(sizeof(MP3_STREAM))));
    if (!s) return nullptr;
    s->volume = 1.0f;
    s->loop = (flags & MP3_FLAG_LOOP) ? 1 : 0;
    s->start_flag = 1;
    s->output_bits = format->bits;
    s->output_channels = format->channels;
    s->output_rate = format->rate;
    // One frame of the slowest stream rate resampled to the output rate, as the music side
    // expects; never less than what one frame of any stream rate can produce.
    int32_t frame = (format->bits / 8) * format->channels;
    // For 44100 Hz, 16-bit stereo, frame is 4 and this gives 4 * 1152 * 2.75625 = 12700.8, so
    // bytes becomes 12701.
    double size = double(frame) * 1152.0 * (double(format->rate) / 16000.0);
    int64_t bytes = int64_t(size) + 1;
    // Most frames one frame can produce: an LSF frame at 16 kHz (one granule) or an MPEG-1
    // frame at 32 kHz (two), stepped at the truncated 16.16 rate ratio.
    auto most = [&](uint64_t rate, uint64_t granules) {
        // At 44100 Hz the 16 kHz step is 23777, giving 1588 frames; the 32 kHz step is 47554,
        // giving 794 for each of two granules, also 1588. That needs 6352 bytes, so the 12701
        // above stands.
        uint64_t step = (rate << 16) / format->rate;
        // A very high output rate truncates the step to 0, which would divide by zero below; with
        // 1 the count exceeds the limit and the open is refused.
        if (step == 0) step = 1;
        return granules * (((576ull << 16) + step - 1) / step);
    };
    uint64_t frames = most(16000, 1) > most(32000, 2) ? most(16000, 1) : most(32000, 2);
    if (frames > 0x1000000) {
        hl_mem_free(s);
        return nullptr;
    }
    int64_t worst = int64_t(frames) * frame;
    if (bytes < worst) bytes = worst;
    if (bytes > 0x7FFFFFF) {
        hl_mem_free(s);
        return nullptr;
    }
    s->pcm_size = int32_t(bytes);
    s->pcm = static_cast<uint8_t *>(hl_mem_malloc(s->pcm_size));
    if (!s->pcm) {
        hl_mem_free(s);
        return nullptr;
    }
    mp3_update_gains(s);
    return s;
}

// Also used on failed opens, where no reader may be attached yet. The reader closes first, as its
// close function takes the stream itself.
void stream_free(MP3_STREAM *s) {
    if (s->reader.close) s->reader.close(s);
    hl_mem_free(s->pcm);
    hl_mem_free(s);
}

// The first frame must be found and be Layer III; the reader is then rewound.
MP3_STREAM *stream_start(MP3_STREAM *s) {
    if (mp3_find_frame(s) != MP3_OK || s->header.layer != 1) {
        stream_free(s);
        return nullptr;
    }
    s->reader.rewind(s);
    return s;
}

// Ownership of data passes to the stream only on success; after false the caller must still free
// it.
bool attach_image(MP3_STREAM *s, uint8_t *data, int32_t size) {
    auto *img = static_cast<MP3_MEM_IMAGE *>(hl_mem_calloc(1, int32_t(sizeof(MP3_MEM_IMAGE))));
    if (!img) return false;
    img->start = data;
    img->end = data + size;
    img->current = data;
    s->reader = MP3_READER{mp3_mem_read, mp3_mem_close, mp3_mem_rewind, img};
    return true;
}

} // namespace

// Pan only lowers the opposite side: at volume 1, pan -50 leaves left at 1 and halves right, and
// pan 100 mutes left. Must run after each change of volume or pan.
void mp3_update_gains(MP3_STREAM *s) {
    s->left_gain = s->volume;
    s->right_gain = s->volume;
    if (s->pan < 0) s->right_gain *= float(s->pan + 100) / 100.0f;
    else s->left_gain *= float(100 - s->pan) / 100.0f;
}

// Clears what decoding carries from frame to frame, but neither moves the reader nor touches ready
// and offset; mp3_read has drained those before it calls this.
void mp3_reset(MP3_STREAM *s) {
    s->frames_decoded = 0;
    s->ring_bit = 0;
    s->fill = 0;
    s->start_count = 0;
    s->start_flag = 1;
    s->phase = 0;
    std::memset(s->overlap, 0, sizeof(s->overlap));
    std::memset(s->samples, 0, sizeof(s->samples));
    std::memset(s->synth, 0, sizeof(s->synth));
    s->synth_pos[0] = s->synth_pos[1] = 0;
}

MP3_STREAM *mp3_open_memory(const uint8_t *data, int32_t size, uint32_t flags,
                            const HL_SND_FORMAT *format) {
    if (!data || size <= 0) return nullptr;
    MP3_STREAM *s = stream_new(flags, format);
    if (!s) return nullptr;
    // The size test keeps the pointer inside the data. Without a tag the field stays zeroed, so
    // the getters return empty text.
    if (size >= 128 && std::memcmp(data + size - 128, "TAG", 3) == 0)
        std::memcpy(s->tag, data + size - 128, sizeof(s->tag));
    // The stream plays from its own copy, so the caller may release data after the call.
    auto *copy = static_cast<uint8_t *>(hl_mem_malloc(size));
    if (!copy) {
        stream_free(s);
        return nullptr;
    }
    std::memcpy(copy, data, size_t(size));
    if (!attach_image(s, copy, size)) {
        hl_mem_free(copy);
        stream_free(s);
        return nullptr;
    }
    return stream_start(s);
}

MP3_STREAM *mp3_open(const char *name, uint32_t flags, const HL_SND_FORMAT *format) {
    if (!format || (format->bits != 8 && format->bits != 16) ||
        (format->channels != 1 && format->channels != 2) || format->rate == 0 || !name)
        return nullptr;
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f) return nullptr;
    MP3_STREAM *s = stream_new(flags, format);
    if (!s) {
        hl_io_fclose(f);
        return nullptr;
    }
    if (hl_io_fseek(f, -128, SEEK_END) == 0) {
        // Without the "TAG" mark these bytes are not a tag, so they are wiped and cannot show up
        // as a title.
        if (hl_io_fread(s->tag, 1, int32_t(sizeof(s->tag)), f) != int32_t(sizeof(s->tag)) ||
            std::memcmp(s->tag, "TAG", 3) != 0)
            std::memset(s->tag, 0, sizeof(s->tag));
    }
    hl_io_fseek(f, 0, SEEK_SET);
    if (flags & MP3_FLAG_MEMORY) {
        bool ok = hl_io_fseek(f, 0, SEEK_END) == 0;
        int32_t size = ok ? hl_io_ftell(f) : -1;
        ok = ok && size > 0 && hl_io_fseek(f, 0, SEEK_SET) == 0;
        uint8_t *data = ok ? static_cast<uint8_t *>(hl_mem_malloc(size)) : nullptr;
        ok = data && hl_io_fread(data, 1, size, f) == size;
        // The file is finished with on success and failure alike, since the stream then reads from
        // memory.
        hl_io_fclose(f);
        if (!ok || !attach_image(s, data, size)) {
            if (data) hl_mem_free(data);
            stream_free(s);
            return nullptr;
        }
    } else {
        // Here the stream takes over the open file, and closing the stream closes it.
        s->reader = MP3_READER{mp3_file_read, mp3_file_close, mp3_file_rewind, f};
    }
    return stream_start(s);
}

// Returns 1 when the request was filled from decoded sound, 0 for bad arguments or when the sound
// ran out and silence filled the rest. With 1000 bytes ready and n = 4096, 1000 are copied and
// frames are decoded until more than the remaining 3096 are ready; the surplus waits for the next
// call.
int32_t mp3_read(MP3_STREAM *s, void *destination, int32_t n) {
    if (!s || !destination || n < 0) return 0;
    auto *dst = static_cast<uint8_t *>(destination);
    while (n >= s->ready) {
        if (s->ready) std::memcpy(dst, s->pcm + s->offset, size_t(s->ready));
        dst += s->ready;
        n -= s->ready;
        s->ready = 0;
        s->offset = 0;
        int32_t rc = mp3_find_frame(s);
        if (rc != MP3_OK) {
            // A looping stream starts again, unless its last pass gave no sound at all: then
            // it would rewind forever.
            if (!s->loop || !s->output_since_rewind) {
                silence(s, dst, n);
                return 0;
            }
            // Both are needed: the rewind moves the source, the reset drops overlap and synthesis
            // history that would otherwise sound in the new pass.
            s->reader.rewind(s);
            mp3_reset(s);
            s->output_since_rewind = 0;
            if (mp3_find_frame(s) != MP3_OK) {
                silence(s, dst, n);
                return 0;
            }
        }
        // A protection bit of 0 means a checksum follows the header; it must be consumed before
        // the frame's own data is read.
        if (s->header.protection == 0) mp3_skip_crc(s);
        mp3_decode_frame(s);
    }
    // The loop ends only with n below ready, so this copy stays within the decoded bytes.
    std::memcpy(dst, s->pcm + s->offset, size_t(n));
    s->ready -= n;
    s->offset += n;
    return 1;
}

void mp3_close(MP3_STREAM *s) {
    if (s) stream_free(s);
}

void mp3_set_volume(MP3_STREAM *s, int32_t volume) {
    if (!s) return;
    // Volume is a percentage, 50 giving 0.5, and is not clamped here.
    s->volume = float(volume) / 100.0f;
    mp3_update_gains(s);
}

void mp3_set_pan(MP3_STREAM *s, int32_t pan) {
    if (!s) return;
    // Clamping comes before the narrowing, as 300 would otherwise wrap to 44. It also keeps the
    // pan factors between 0 and 1.
    s->pan = int8_t(pan < -100 ? -100 : pan > 100 ? 100 : pan);
    mp3_update_gains(s);
}

// The result points into the stream, so it lasts until mp3_close. The fields are packed with no
// guaranteed terminator: a full 30-character title runs straight into the artist, so callers must
// honour length.
const char *mp3_tag_title(const MP3_STREAM *s, int32_t *length) {
    if (length) *length = 30;
    return reinterpret_cast<const char *>(s->tag + 3);
}
const char *mp3_tag_artist(const MP3_STREAM *s, int32_t *length) {
    if (length) *length = 30;
    return reinterpret_cast<const char *>(s->tag + 33);
}
const char *mp3_tag_album(const MP3_STREAM *s, int32_t *length) {
    if (length) *length = 30;
    return reinterpret_cast<const char *>(s->tag + 63);
}
// The year follows three 30-byte fields after the 3-byte mark, 3 + 90 = 93, and is only 4 bytes
// wide.
const char *mp3_tag_year(const MP3_STREAM *s, int32_t *length) {
    if (length) *length = 4;
    return reinterpret_cast<const char *>(s->tag + 93);
}
