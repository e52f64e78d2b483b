// WAV files: the reader of effects (RIFF, WAVE, "fmt " and "data" right after it, PCM only)
// with its from-memory core, and the chunk-walking WAV streaming player.
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_time.h"
#include "snd_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Reads WAV files in two ways. Effects are loaded whole by snd_read_wav, whose parse step accepts
// one fixed layout, while the hl_snd_wave functions search for their chunks and read piece by
// piece: open comes first, then seek_data, which sets the counters that read depends on, and close
// at the end. The streaming player builds on the second way and keeps its single stream in g_wave.
// Starting fills its looping buffer, a timer refills the segment that playback has left, and
// stopping takes everything down. The effects lock keeps the timer and the callers apart.
uint16_t u16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
// Put together byte by byte, so it works at any address and on any byte order. The casts come
// before the shifts because a top byte of 0x80 or more would not fit a signed int.
uint32_t u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The longest effect a buffer is made for.
constexpr int64_t kMaxWavBytes = 64ll << 20;

// Checks the head in bytes[0, size) of a file of total bytes.
int32_t parse(const uint8_t *b, int64_t size, int64_t total, HL_SND_WAVE *wave,
              int32_t *data_offset, int32_t *data_bytes) {
    // Each test makes sure of the bytes it reads first, and each stage has its own error code.
    if (!b || size < 4 || std::memcmp(b, "RIFF", 4) != 0)
        return HL_SND_ERR_WAV_RIFF;
    if (size < 16 || std::memcmp(b + 8, "WAVE", 4) != 0 || std::memcmp(b + 12, "fmt ", 4) != 0)
        return HL_SND_ERR_WAV_WAVE;
    // 36 bytes reach just past the 16 bytes of format fields that begin at 20. Tag 1 is PCM.
    if (size < 36 || u16(b + 20) != 1)
        return HL_SND_ERR_WAV_PCM;
    const uint32_t L = u32(b + 16);
    // Added in 64 bits, so that a huge length cannot wrap round to a small offset. A format chunk
    // of 16 bytes puts "data" at 36 and the samples at 44; one of 18 bytes puts them at 38 and 46.
    const int64_t at = 20 + (int64_t)L;
    if (L < 16 || at + 8 > size || std::memcmp(b + at, "data", 4) != 0)
        return HL_SND_ERR_WAV_DATA;
    HL_SND_WAVE w{};
    w.format_tag = 1;
    w.channels = u16(b + 22);
    w.samples_per_sec = u32(b + 24);
    w.avg_bytes_per_sec = u32(b + 28);
    w.block_align = u16(b + 32);
    w.bits_per_sample = u16(b + 34);
    w.cb_size = 0;
    // Only what a buffer can hold and the mixer can play.
    if ((w.channels != 1 && w.channels != 2) || (w.bits_per_sample != 8 && w.bits_per_sample != 16) ||
        w.block_align != w.channels * w.bits_per_sample / 8 || w.samples_per_sec < 100 ||
        w.samples_per_sec > 192000)
        return HL_SND_ERR_SECONDARY;
    // The samples stop where the file does, in whole blocks: a truncated file plays what it
    // holds and nothing behind it.
    int64_t n = u32(b + at + 4);
    // With samples at 44 in a file of 1001 bytes, a stated length of 5000 becomes 957, and blocks
    // of 4 bytes cut that to 956. The division below cannot be by zero, since the check above lets
    // only block sizes of 1, 2 and 4 through.
    n = std::min(n, total - (at + 8));
    n = std::min(n, kMaxWavBytes);
    n -= n % w.block_align;
    if (n <= 0)
        return HL_SND_ERR_SECONDARY;
    // The results are written only on success, and callers may pass null for those they don't
    // need.
    if (wave)
        *wave = w;
    if (data_offset)
        *data_offset = (int32_t)(at + 8);
    if (data_bytes)
        *data_bytes = (int32_t)n;
    return 0;
}
} // namespace

int32_t hl_snd_wav_parse(const uint8_t *bytes, int32_t size, HL_SND_WAVE *wave,
                         int32_t *data_offset, int32_t *data_bytes) {
    return parse(bytes, size, size, wave, data_offset, data_bytes);
}

int snd_read_wav(HL_SND *effect) {
    HL_FILE *f = effect->name ? hl_io_fopen(effect->name, "rb") : nullptr;
    if (!f) {
        snd_raise(HL_SND_ERR_WAV_OPEN, effect->name);
        return 0;
    }
    hl_io_fseek(f, 0, SEEK_END);
    const int32_t total = hl_io_ftell(f);
    hl_io_fseek(f, 0, SEEK_SET);
    // The head first (format chunks longer than this are not an effect's), then the samples.
    uint8_t head[4096];
    // A failed read counts as no bytes, which parse then reports as a missing RIFF head.
    int32_t got = std::max(0, hl_io_fread(head, 1, (int32_t)sizeof head, f));
    HL_SND_WAVE wave{};
    int32_t offset = 0, n = 0;
    // The length of the file is passed beside that of the head, so samples may run far beyond the
    // 4096 bytes read here. Only the chunk heads have to lie within them.
    int32_t code = parse(head, got, std::max(total, got), &wave, &offset, &n);
    if (code != 0) {
        hl_io_fclose(f);
        snd_raise(code, effect->name);
        return 0;
    }
    uint8_t *data = static_cast<uint8_t *>(hl_mem_malloc(n));
    if (!data) {
        hl_io_fclose(f);
        snd_raise(HL_SND_ERR_ALLOC);
        return 0;
    }
    // Goes back to the first sample, because reading the head has usually moved past it.
    hl_io_fseek(f, offset, SEEK_SET);
    int32_t read = std::max(0, hl_io_fread(data, 1, n, f));
    hl_io_fclose(f);
    // Fewer bytes than the size said: keep the whole blocks that came.
    read -= read % wave.block_align;
    if (read <= 0) {
        hl_mem_free(data);
        snd_raise(HL_SND_ERR_WAV_DATA, effect->name);
        return 0;
    }
    effect->wave = wave;
    // Points into the effect itself, so a plain copy of the structure would still refer to the
    // original's format.
    effect->format = &effect->wave;
    // The effect owns the samples from here on.
    effect->data = data;
    effect->data_bytes = read;
    return 1;
}

// ---- the WAV streaming player ----

struct HL_SND_WAVE_FILE {
    // Owned by this record: hl_snd_wave_close closes it.
    HL_FILE *file;
    int32_t data_start;  // offset of the "data" chunk's samples
    uint32_t data_bytes; // its length
    uint32_t data_read;  // bytes of it read so far
};

namespace {
// Walks the chunks of the RIFF body from offset 12 for one with the id; its offset and size.
bool find_chunk(HL_FILE *f, const char *id, int32_t *offset, uint32_t *size) {
    int64_t at = 12;
    // Bounds the walk to 4096 chunks, however small they are.
    for (int guard = 0; guard < 4096; guard++) {
        uint8_t h[8];
        // A head that cannot be read in full means the end of the file: the chunk is not there.
        if (hl_io_fseek(f, (int32_t)at, SEEK_SET) != 0 || hl_io_fread(h, 1, 8, f) != 8)
            return false;
        uint32_t n = u32(h + 4);
        if (std::memcmp(h, id, 4) == 0) {
            *offset = (int32_t)(at + 8);
            *size = n;
            return true;
        }
        // Chunks of odd length are followed by a padding byte. One of 5 bytes at offset 12 puts
        // the next at 12 + 8 + 5 + 1 = 26.
        at += 8 + (int64_t)n + (n & 1);
        // The seek takes a signed 32-bit offset, so the walk ends before the cast could turn it
        // negative.
        if (at > 0x7FFFFFFF)
            return false;
    }
    return false;
}
} // namespace

// On success the caller owns both results and gives them back through hl_snd_wave_close. On
// failure both are null and the file is closed again.
int32_t hl_snd_wave_open(const char *name, HL_SND_WAVE_FILE **file, HL_SND_WAVE **format) {
    if (!file || !format)
        return HL_SND_ERR_NULL_SOUND;
    *file = nullptr;
    *format = nullptr;
    HL_FILE *f = name ? hl_io_fopen(name, "rb") : nullptr;
    if (!f)
        return HL_SND_ERR_WAV_OPEN;
    uint8_t head[12];
    int32_t fmt_at = 0;
    uint32_t fmt_size = 0;
    int32_t code = 0;
    uint8_t fmt[18] = {};
    if (hl_io_fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0)
        code = HL_SND_ERR_WAV_RIFF;
    else if (std::memcmp(head + 8, "WAVE", 4) != 0 || !find_chunk(f, "fmt ", &fmt_at, &fmt_size) ||
             fmt_size < 16)
        code = HL_SND_ERR_WAV_WAVE;
    else if (hl_io_fseek(f, fmt_at, SEEK_SET) != 0 || hl_io_fread(fmt, 1, 16, f) != 16)
        code = HL_SND_ERR_WAV_WAVE;
    uint16_t extra = 0;
    // Formats other than PCM state how many extra bytes follow. That number is cut to what the
    // chunk holds: a chunk of 50 bytes stating 40 gets 50 - 18 = 32.
    if (code == 0 && u16(fmt) != 1 && fmt_size >= 18) {
        if (hl_io_fread(fmt + 16, 1, 2, f) == 2)
            extra = std::min<uint16_t>(u16(fmt + 16), (uint16_t)(fmt_size - 18));
    }
    HL_SND_WAVE *w = nullptr;
    HL_SND_WAVE_FILE *wf = nullptr;
    if (code == 0) {
        // The format record and, for a format with extra bytes, those bytes behind it.
        w = static_cast<HL_SND_WAVE *>(hl_mem_calloc(1, (int32_t)sizeof(HL_SND_WAVE) + extra));
        wf = static_cast<HL_SND_WAVE_FILE *>(hl_mem_calloc(1, (int32_t)sizeof(HL_SND_WAVE_FILE)));
        if (!w || !wf)
            code = HL_SND_ERR_ALLOC;
    }
    if (code == 0) {
        w->format_tag = u16(fmt);
        w->channels = u16(fmt + 2);
        w->samples_per_sec = u32(fmt + 4);
        w->avg_bytes_per_sec = u32(fmt + 8);
        w->block_align = u16(fmt + 12);
        w->bits_per_sample = u16(fmt + 14);
        w->cb_size = extra;
        // The extra bytes go right behind the record, where the allocation left room for them. If
        // they don't all come, the format says it has none.
        if (extra && hl_io_fread(reinterpret_cast<uint8_t *>(w + 1), 1, extra, f) != extra)
            w->cb_size = 0;
        wf->file = f;
        *file = wf;
        *format = w;
        return 0;
    }
    // Either allocation may have succeeded without the other, so each is looked at on its own.
    if (w)
        hl_mem_free(w);
    if (wf)
        hl_mem_free(wf);
    hl_io_fclose(f);
    return code;
}

int32_t hl_snd_wave_seek_data(HL_SND_WAVE_FILE *file, uint32_t *data_bytes) {
    if (!file || !file->file)
        return HL_SND_ERR_NULL_SOUND;
    int32_t at = 0;
    uint32_t n = 0;
    // The search starts from the beginning of the file each time, so calling this again rewinds
    // the samples.
    if (!find_chunk(file->file, "data", &at, &n))
        return HL_SND_ERR_WAV_DATA;
    hl_io_fseek(file->file, 0, SEEK_END);
    int32_t total = hl_io_ftell(file->file);
    // The stated length is cut to what the file holds: with samples at 44 in a file of 1000 bytes,
    // 2000 becomes 956.
    n = (uint32_t)std::min<int64_t>(n, std::max<int64_t>(0, (int64_t)total - at));
    hl_io_fseek(file->file, at, SEEK_SET);
    file->data_start = at;
    file->data_bytes = n;
    file->data_read = 0;
    if (data_bytes)
        *data_bytes = n;
    return 0;
}

int32_t hl_snd_wave_read(HL_SND_WAVE_FILE *file, uint32_t n, uint8_t *dest, uint32_t *read) {
    if (read)
        *read = 0;
    if (!file || !file->file || !dest)
        return HL_SND_ERR_NULL_SOUND;
    // Never reads past the chunk into what follows it. The end of the data is not an error: the
    // result is 0 and *read is smaller than asked for, in the end 0.
    uint32_t want = std::min(n, file->data_bytes - file->data_read);
    int32_t got = want ? hl_io_fread(dest, 1, (int32_t)want, file->file) : 0;
    if (got < 0)
        got = 0;
    file->data_read += (uint32_t)got;
    if (read)
        *read = (uint32_t)got;
    return 0;
}

// Takes null at either level and clears what it frees, so closing twice, or closing what was never
// opened, does nothing.
int32_t hl_snd_wave_close(HL_SND_WAVE_FILE **file, HL_SND_WAVE **format) {
    if (format && *format) {
        hl_mem_free(*format);
        *format = nullptr;
    }
    if (file && *file) {
        if ((*file)->file)
            hl_io_fclose((*file)->file);
        hl_mem_free(*file);
        *file = nullptr;
    }
    return 0;
}

int32_t hl_snd_wave_load(const char *name, HL_SND_WAVE **format, uint32_t *data_bytes,
                         uint8_t **data) {
    if (!format || !data_bytes || !data)
        return HL_SND_ERR_NULL_SOUND;
    *data = nullptr;
    *data_bytes = 0;
    HL_SND_WAVE_FILE *f = nullptr;
    int32_t code = hl_snd_wave_open(name, &f, format);
    if (code != 0)
        return code;
    uint32_t n = 0;
    code = hl_snd_wave_seek_data(f, &n);
    uint8_t *buffer = nullptr;
    // An empty data chunk is a success with null samples and a length of 0.
    if (code == 0 && n > 0) {
        buffer = static_cast<uint8_t *>(hl_mem_malloc((int32_t)std::min<uint32_t>(n, 0x7FFFFFF0u)));
        if (!buffer)
            code = HL_SND_ERR_ALLOC;
    }
    uint32_t got = 0;
    if (code == 0 && buffer)
        hl_snd_wave_read(f, n, buffer, &got);
    // The format is taken aside because closing would free it together with the file, and on
    // success the caller is to have it.
    HL_SND_WAVE *keep = *format;
    *format = nullptr;
    hl_snd_wave_close(&f, format);
    if (code != 0) {
        hl_mem_free(keep);
        if (buffer)
            hl_mem_free(buffer);
        return code;
    }
    *format = keep;
    *data = buffer;
    *data_bytes = got;
    return 0;
}

namespace {
// The one WAV stream of the player: six segments of 0.2 s refilled from a 50 ms timer.
struct WaveStream {
    HL_SND_WAVE_FILE *file = nullptr;
    HL_SND_WAVE *format = nullptr;
    PlatSoundBuffer *buffer = nullptr;
    uint32_t segment = 0; // bytes
    int32_t write = 0;    // the segment to write next
    bool loop = false;
    int32_t segments_left = -1; // after the data's end: segments still to play; -1 before it
    // The running timer's id, or 0 when there is none.
    uint32_t timer = 0;
    // Set while the timer callback runs, so that a tick coming in meanwhile can see it.
    std::atomic<bool> in_timer{false};
};
WaveStream g_wave;
constexpr int32_t kWaveSegments = 6;

// Fills one segment from the file: looping from the data start, or silence after the end.
void wave_fill(int32_t segment) {
    WaveStream &w = g_wave;
    uint8_t *tmp = static_cast<uint8_t *>(hl_mem_malloc((int32_t)w.segment));
    if (!tmp)
        return;
    uint32_t done = 0;
    // Once the data has ended, segments_left is no longer negative, and later calls fill the whole
    // segment with this value.
    const uint8_t silence = w.format->bits_per_sample == 8 ? 0x80 : 0x00;
    while (done < w.segment) {
        uint32_t got = 0;
        if (w.segments_left < 0)
            hl_snd_wave_read(w.file, w.segment - done, tmp + done, &got);
        done += got;
        if (done >= w.segment)
            break;
        if (w.segments_left < 0 && w.loop && got > 0) {
            // The file position and the counter go back together, because hl_snd_wave_read limits
            // itself by the counter. With 300 bytes left for a segment of 1000, the remaining 700
            // then come from the start of the data.
            hl_io_fseek(w.file->file, w.file->data_start, SEEK_SET);
            w.file->data_read = 0;
            continue;
        }
        std::memset(tmp + done, silence, w.segment - done);
        // The countdown begins at a full turn of the buffer, so that the sound already in it, this
        // segment included, is played before the timer stops playback.
        if (w.segments_left < 0)
            w.segments_left = kWaveSegments;
        done = w.segment;
    }
    void *p1, *p2;
    uint32_t n1, n2;
    if (plat_sound_buffer_lock(w.buffer, (uint32_t)segment * w.segment, w.segment, &p1, &n1, &p2, &n2) ==
        PLAT_SOUND_OK) {
        // A segment never crosses the buffer's end, so the first piece holds all of it.
        std::memcpy(p1, tmp, n1);
        plat_sound_buffer_unlock(w.buffer, p1, n1, p2, n2);
    }
    hl_mem_free(tmp);
}

void wave_timer(uint32_t, void *) {
    WaveStream &w = g_wave;
    // A tick that arrives while another is still at work is dropped instead of waiting for the
    // lock.
    if (w.in_timer.exchange(true))
        return;
    std::lock_guard<std::recursive_mutex> lk(snd.effects_lock);
    if (w.buffer && w.segment) {
        uint32_t play = 0;
        plat_sound_buffer_position(w.buffer, &play, nullptr);
        int32_t now = std::min<int32_t>((int32_t)(play / w.segment), kWaveSegments - 1);
        // While playback is in the segment to be written next, nothing is due. Each tick fills one
        // segment at most: with playback in 3 and 1 due, this tick fills 1 and the next one fills
        // 2.
        if (now != w.write) {
            if (w.segments_left > 0 && --w.segments_left == 0) {
                plat_sound_buffer_stop(w.buffer);
            } else {
                wave_fill(w.write);
                w.write = (w.write + 1) % kWaveSegments;
            }
        }
    }
    w.in_timer = false;
}

int wave_stream_open(const char *name, bool loop) {
    WaveStream &w = g_wave;
    if (!snd.device)
        return 0;
    if (hl_snd_wave_open(name, &w.file, &w.format) != 0)
        return 0;
    uint32_t n = 0;
    const HL_SND_WAVE &f = *w.format;
    // A block size of 0 in the file would otherwise be divided by.
    const uint32_t frame = f.block_align ? f.block_align : 1;
    // A fifth of a second in whole frames: 176400 bytes per second with frames of 4 give 35280,
    // and six segments make a buffer of 211680 bytes.
    w.segment = (uint32_t)((uint64_t)f.avg_bytes_per_sec * 120 / 600 / frame * frame);
    PlatSoundFormat pf{f.bits_per_sample, f.channels, f.samples_per_sec};
    // The order matters: seek_data places the file at its samples for the filling below, and the
    // buffer is made last, so on failure there is only the file to close.
    if (f.format_tag != 1 || hl_snd_wave_seek_data(w.file, &n) != 0 || w.segment == 0 ||
        !(w.buffer = plat_sound_buffer_create(&pf, w.segment * kWaveSegments))) {
        hl_snd_wave_close(&w.file, &w.format);
        return 0;
    }
    w.loop = loop;
    w.segments_left = -1;
    // All six are filled before playback begins. Segment 0 is then the first to be used up, so
    // writing goes on there.
    for (int32_t i = 0; i < kWaveSegments; i++)
        wave_fill(i);
    w.write = 0;
    return 1;
}
} // namespace

int hl_snd_wave_stream_start(const char *name, int32_t loop) {
    // Called before the lock is taken: the stop lets go of the lock while it ends the timer, and a
    // lock held here would defeat that.
    hl_snd_wave_stream_stop();
    std::lock_guard<std::recursive_mutex> lk(snd.effects_lock);
    if (!wave_stream_open(name, loop != 0))
        return 0;
    plat_sound_buffer_set_position(g_wave.buffer, 0);
    plat_sound_buffer_play(g_wave.buffer, 1);
    // Ticks come four times per segment of 0.2 s, so a segment is refilled soon after playback has
    // left it.
    g_wave.timer = plat_timer_start(50, wave_timer, nullptr);
    return g_wave.timer ? 1 : 0;
}

int hl_snd_wave_stream_rewind(void) {
    std::lock_guard<std::recursive_mutex> lk(snd.effects_lock);
    WaveStream &w = g_wave;
    if (!w.file || !w.buffer)
        return 0;
    // Puts the stream back to the state after opening: data from its start, no countdown, and all
    // six segments filled anew before the play position returns to 0.
    hl_io_fseek(w.file->file, w.file->data_start, SEEK_SET);
    w.file->data_read = 0;
    w.segments_left = -1;
    for (int32_t i = 0; i < kWaveSegments; i++)
        wave_fill(i);
    w.write = 0;
    plat_sound_buffer_set_position(w.buffer, 0);
    return 1;
}

void hl_snd_wave_stream_stop(void) {
    uint32_t timer = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(snd.effects_lock);
        // The id is taken and cleared under the lock, but the timer is stopped outside it. The
        // callback needs the same lock, so a stop that waits for a running callback would never
        // return if the lock were held.
        timer = g_wave.timer;
        g_wave.timer = 0;
    }
    if (timer)
        plat_timer_stop(timer);
    std::lock_guard<std::recursive_mutex> lk(snd.effects_lock);
    if (g_wave.buffer)
        plat_sound_buffer_release(g_wave.buffer);
    // A late tick finds no buffer here and does nothing.
    g_wave.buffer = nullptr;
    hl_snd_wave_close(&g_wave.file, &g_wave.format);
}
