// Sound buffers and the mixer: every playing buffer is resampled to the device rate, scaled by
// its volume and pan, summed and clipped into the device format. The device's callback (or a
// test's pull) calls plat_sound_mix; everything here holds one short lock of its own, and the
// mixer never allocates: its sum buffer is a fixed chunk, and buffers are written only at
// unlock, under the lock, so the mixer never sees a half-written range.
#include "plat_internal.h"
#include "plat_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// Holds sound buffers in a shared list and mixes the playing ones into the device's format. Sample
// bytes travel from the shadow copy a caller locks, through unlock into data, then through mix_run
// into the 32-bit sum and out by write_out. Callers first open, then create the primary, set its
// format and start it; until a format is set the mixer refuses to run. Buffers need only the open
// step, and the mixer itself advances their positions and stops them at their end.
struct PlatSoundBuffer {
    PlatSoundFormat fmt{};
    uint32_t bytes = 0, frame_bytes = 0, frames = 0;
    uint8_t *data = nullptr;   // what the mixer reads
    uint8_t *shadow = nullptr; // what a lock hands out; copied into data at unlock
    uint64_t pos = 0;          // play position in frames, 32.32
    bool playing = false, looping = false, lost = false, locked = false;
    int32_t volume = 0, pan = 0;
    int32_t gain_l = 65536, gain_r = 65536; // 16.16
};

namespace {
// The three flags are stages: open, then primary, then format_set, each needing the one before,
// and plat_sound_close clears them together. The mutex is not recursive, so code holding it must
// not call another function here that takes it.
struct SoundState {
    std::mutex lock;
    bool open = false;
    bool primary = false;
    bool format_set = false;
    PlatSoundFormat device{};
    std::vector<PlatSoundBuffer *> buffers;
    // Room for one chunk of stereo frames, left and right interleaved. A mono device uses one
    // value per frame and so only half of it.
    int32_t sum[PLAT_SOUND_CHUNK_FRAMES * 2];
};
SoundState g;

// The lower rate limit also keeps the division by the device rate in mix_buffer away from zero.
bool format_ok(const PlatSoundFormat &f) {
    return (f.bits == 8 || f.bits == 16) && (f.channels == 1 || f.channels == 2) &&
           f.rate >= 100 && f.rate <= 192000;
}

// 8-bit samples are unsigned around 128, so a zero byte there would be the negative extreme, not
// silence.
uint8_t silence_byte(const PlatSoundFormat &f) {
    return f.bits == 8 ? 0x80 : 0x00;
}

int32_t gain16(int32_t hundredths) {
    return (int32_t)std::lround(plat_sound_gain(hundredths) * 65536.0);
}

// Volume scales both sides, while pan only lowers the side it moves away from. With volume -600
// and pan 600, provided -600 is above the silent floor, the base is 32846, the left gain 16462 and
// the right stays 32846. The products need 64 bits, since full gain squared is 2^32.
void update_gains(PlatSoundBuffer &b) {
    int32_t base = gain16(b.volume);
    int32_t l = b.pan > 0 ? gain16(-b.pan) : 65536;
    int32_t r = b.pan < 0 ? gain16(b.pan) : 65536;
    b.gain_l = (int32_t)(((int64_t)base * l) >> 16);
    b.gain_r = (int32_t)(((int64_t)base * r) >> 16);
}

// One sample of the buffer's frame i on channel c, as a signed 16-bit value.
template <int BITS>
inline int32_t sample(const uint8_t *data, uint32_t i, int channels, int c) {
    // Recentres and widens to the 16-bit range: 128 becomes 0, 0 becomes -32768 and 255 becomes
    // 32512.
    if (BITS == 8)
        return ((int32_t)data[i * channels + c] - 128) << 8;
    // Samples are stored low byte first. The cast to int16_t restores the sign, so bytes FF FF
    // read as -1.
    const uint8_t *p = data + (i * channels + c) * 2;
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

// Mixes n output frames of one buffer into the sum from its position; the caller has made sure
// the position stays inside the buffer for the n frames (the last one may read frame + 1,
// which wraps to frame 0 when looping, or repeats the last frame).
template <int BITS, int CH>
void mix_run(PlatSoundBuffer &b, int32_t *sum, uint32_t n, uint64_t step, int dev_channels) {
    const uint8_t *d = b.data;
    const uint32_t last = b.frames - 1;
    const int32_t gl = b.gain_l, gr = b.gain_r;
    uint64_t pos = b.pos;
    // At equal rates each output frame takes one whole source frame, so interpolation is skipped.
    // A fraction already in the position is carried along but not used.
    if (step == (1ull << 32)) {
        uint32_t i = (uint32_t)(pos >> 32);
        for (uint32_t k = 0; k < n; k++, i++) {
            int32_t l = sample<BITS>(d, i, CH, 0);
            int32_t r = CH == 2 ? sample<BITS>(d, i, CH, 1) : l;
            if (dev_channels == 2) {
                // Gains never exceed 65536, so even a sample of -32768 gives -2^31, which still
                // fits 32 bits.
                sum[2 * k] += (l * gl) >> 16;
                sum[2 * k + 1] += (r * gr) >> 16;
            } else {
                // A mono device gets the average of both sides after their gains, so pan still
                // affects loudness: 10000 with one side muted and the other full becomes 5000.
                sum[k] += ((l * gl >> 16) + (r * gr >> 16)) >> 1;
            }
        }
        b.pos = pos + ((uint64_t)n << 32);
        return;
    }
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = (uint32_t)(pos >> 32);
        uint32_t j = i < last ? i + 1 : (b.looping ? 0 : last);
        // The top 15 bits of the fraction, so half a frame is 16384. With 15 bits the widest step
        // between two samples, 65535 times 32767, stays below 2^31; a sixteenth bit would overflow
        // the product below.
        int32_t t = (int32_t)((pos >> 17) & 0x7FFF);
        int32_t l0 = sample<BITS>(d, i, CH, 0), l1 = sample<BITS>(d, j, CH, 0);
        int32_t l = l0 + (((l1 - l0) * t) >> 15);
        int32_t r = l;
        if (CH == 2) {
            int32_t r0 = sample<BITS>(d, i, CH, 1), r1 = sample<BITS>(d, j, CH, 1);
            r = r0 + (((r1 - r0) * t) >> 15);
        }
        if (dev_channels == 2) {
            sum[2 * k] += (l * gl) >> 16;
            sum[2 * k + 1] += (r * gr) >> 16;
        } else {
            sum[k] += ((l * gl >> 16) + (r * gr >> 16)) >> 1;
        }
        pos += step;
    }
    b.pos = pos;
}

void mix_buffer(PlatSoundBuffer &b, int32_t *sum, uint32_t frames) {
    // Source frames per output frame in 32.32: a 22050 Hz buffer on a 44100 Hz device steps by
    // half a frame.
    const uint64_t step = ((uint64_t)b.fmt.rate << 32) / g.device.rate;
    const uint64_t end = (uint64_t)b.frames << 32;
    const int dc = g.device.channels;
    uint32_t done = 0;
    while (done < frames && b.playing) {
        if (b.pos >= end) {
            if (b.looping) {
                // The remainder keeps the overshoot, so a 100-frame loop that reaches 100.5 goes
                // on at 0.5 and stays in time.
                b.pos %= end;
            } else {
                b.playing = false;
                b.pos = 0;
                break;
            }
        }
        // Output frames until the position passes the end.
        uint64_t left = (end - b.pos + step - 1) / step;
        // The count left was rounded up: 3 source frames at a step of 2 give two output frames,
        // read at offsets 0 and 2. Rounding down would lose the last one. The run also stops where
        // the requested output ends.
        uint32_t n = (uint32_t)std::min<uint64_t>(left, frames - done);
        int32_t *s = sum + done * dc;
        if (b.fmt.bits == 8) {
            if (b.fmt.channels == 1)
                mix_run<8, 1>(b, s, n, step, dc);
            else
                mix_run<8, 2>(b, s, n, step, dc);
        } else {
            if (b.fmt.channels == 1)
                mix_run<16, 1>(b, s, n, step, dc);
            else
                mix_run<16, 2>(b, s, n, step, dc);
        }
        done += n;
    }
    // A buffer may reach its end just as the request is filled. Settling it now lets status and
    // position queries see it stopped or wrapped without waiting for the next mix.
    if (b.playing && b.pos >= end) {
        if (b.looping) {
            b.pos %= end;
        } else {
            b.playing = false;
            b.pos = 0;
        }
    }
}

// Clipping happens only here, after all buffers are added, so loud buffers of opposite sign can
// still cancel out. For 8-bit output the high byte is recentred: 0 becomes 128 and -32768 becomes
// 0.
void write_out(uint8_t *out, const int32_t *sum, uint32_t values) {
    if (g.device.bits == 16) {
        for (uint32_t i = 0; i < values; i++) {
            int32_t v = std::clamp(sum[i], -32768, 32767);
            out[2 * i] = (uint8_t)(v & 0xFF);
            out[2 * i + 1] = (uint8_t)((v >> 8) & 0xFF);
        }
    } else {
        for (uint32_t i = 0; i < values; i++) {
            int32_t v = std::clamp(sum[i], -32768, 32767);
            out[i] = (uint8_t)((v >> 8) + 128);
        }
    }
}

// Accepts a half-built buffer, since deleting a null array does nothing. A finished one must be
// out of g.buffers first, or the mixer would read freed memory.
void free_buffer(PlatSoundBuffer *b) {
    delete[] b->data;
    delete[] b->shadow;
    delete b;
}
} // namespace

// Turns hundredths of a decibel into an amplitude factor, where 2000 hundredths are a factor of
// ten; -600 gives about 0.501. The floor counts as complete silence, and positive values never
// amplify.
double plat_sound_gain(int32_t hundredths_db) {
    if (hundredths_db <= PLAT_SOUND_VOLUME_MIN)
        return 0.0;
    if (hundredths_db >= 0)
        return 1.0;
    return std::pow(10.0, hundredths_db / 2000.0);
}

int plat_sound_open(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (g.open)
        return 1;
    if (!plat_native_audio_init())
        return 0;
    g.open = true;
    g.primary = false;
    g.format_set = false;
    return 1;
}

int plat_sound_set_cooperative(uint32_t) {
    std::lock_guard<std::mutex> lk(g.lock);
    return g.open && plat_native_audio_step(PLAT_AUDIO_STEP_COOPERATIVE);
}

int plat_sound_caps(uint32_t *flags) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.open || !plat_native_audio_step(PLAT_AUDIO_STEP_CAPS))
        return 0;
    if (flags)
        *flags = plat_native_audio_caps();
    return 1;
}

int plat_sound_primary_create(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.open || !plat_native_audio_step(PLAT_AUDIO_STEP_PRIMARY))
        return 0;
    g.primary = true;
    return 1;
}

int plat_sound_primary_set_format(const PlatSoundFormat *format) {
    if (!format || !format_ok(*format))
        return 0;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.open || !g.primary)
            return 0;
    }
    // The device is reopened outside the mixer's lock: closing it waits for its callback.
    plat_native_audio_close();
    {
        std::lock_guard<std::mutex> lk(g.lock);
        g.format_set = false;
    }
    // When the open fails, format_set stays false, so format queries, play and mixing all refuse
    // until a later call succeeds. A callback arriving before the new format is stored is refused
    // the same way.
    if (!plat_native_audio_open(format))
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    g.device = *format;
    g.format_set = true;
    return 1;
}

int plat_sound_primary_format(PlatSoundFormat *out) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.format_set)
        return 0;
    if (out)
        *out = g.device;
    return 1;
}

int plat_sound_primary_play(void) {
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.format_set)
            return 0;
    }
    return plat_native_audio_start();
}

// The device goes first so that its callback is finished before the buffers are freed. Every
// buffer still listed is freed, so handles from before the close must not be used again.
void plat_sound_close(void) {
    plat_native_audio_close();
    std::vector<PlatSoundBuffer *> all;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        all.swap(g.buffers);
        g.open = g.primary = g.format_set = false;
    }
    for (PlatSoundBuffer *b : all)
        free_buffer(b);
    plat_native_audio_quit();
}

// Closes only the device; the buffers, the stage flags and the stored format remain as they are.
void plat_sound_device_close(void) {
    plat_native_audio_close();
}

PlatSoundBuffer *plat_sound_buffer_create(const PlatSoundFormat *format, uint32_t bytes) {
    if (!format || !format_ok(*format))
        return nullptr;
    const uint32_t fb = format->bits / 8 * format->channels;
    // Requires whole frames, at least one, and at most 64 MiB. A 16-bit stereo frame is 4 bytes,
    // so 6 bytes are refused. The mixer relies on at least one frame when it computes the last
    // index and wraps a loop.
    if (bytes < fb || bytes % fb != 0 || bytes > (64u << 20))
        return nullptr;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.open || !plat_native_audio_step(PLAT_AUDIO_STEP_BUFFER))
            return nullptr;
    }
    auto *b = new (std::nothrow) PlatSoundBuffer;
    if (!b)
        return nullptr;
    b->fmt = *format;
    b->bytes = bytes;
    b->frame_bytes = fb;
    b->frames = bytes / fb;
    b->data = new (std::nothrow) uint8_t[bytes];
    b->shadow = new (std::nothrow) uint8_t[bytes];
    if (!b->data || !b->shadow) {
        free_buffer(b);
        return nullptr;
    }
    std::memset(b->data, silence_byte(*format), bytes);
    std::memset(b->shadow, silence_byte(*format), bytes);
    // The buffer joins the list only once it is fully built and filled with silence, so the mixer
    // cannot meet an unfinished one.
    std::lock_guard<std::mutex> lk(g.lock);
    try {
        g.buffers.push_back(b);
    } catch (...) {
        free_buffer(b);
        return nullptr;
    }
    return b;
}

// The pointer is looked up in the list before it is used, so one that is not listed is left alone.
// The result is 0 in either case.
int plat_sound_buffer_release(PlatSoundBuffer *b) {
    if (!b)
        return 0;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        auto it = std::find(g.buffers.begin(), g.buffers.end(), b);
        if (it == g.buffers.end())
            return 0;
        g.buffers.erase(it);
    }
    free_buffer(b);
    return 0;
}

uint32_t plat_sound_buffer_bytes(const PlatSoundBuffer *b) {
    return b ? b->bytes : 0;
}

int plat_sound_buffer_format(const PlatSoundBuffer *b, PlatSoundFormat *out) {
    if (!b)
        return 0;
    if (out)
        *out = b->fmt;
    return 1;
}

// Hands out a range of the shadow copy that may wrap past the end, with 0 bytes meaning the whole
// length. In a 1000-byte buffer, 400 bytes at offset 800 become 200 at 800 and 200 at the start.
// If the range wraps and the caller gave no place for the second part, the call fails and the
// buffer stays unlocked.
int plat_sound_buffer_lock(PlatSoundBuffer *b, uint32_t offset, uint32_t bytes, void **p1,
                           uint32_t *n1, void **p2, uint32_t *n2) {
    if (!b || !p1 || !n1)
        return PLAT_SOUND_FAIL;
    std::lock_guard<std::mutex> lk(g.lock);
    if (b->lost)
        return PLAT_SOUND_ERR_LOST;
    if (bytes == 0)
        bytes = b->bytes;
    if (b->locked || offset >= b->bytes || bytes > b->bytes)
        return PLAT_SOUND_FAIL;
    uint32_t first = std::min(bytes, b->bytes - offset);
    *p1 = b->shadow + offset;
    *n1 = first;
    void *second = bytes > first ? b->shadow : nullptr;
    uint32_t second_n = bytes - first;
    if (!p2 || !n2) {
        if (second_n)
            return PLAT_SOUND_FAIL;
    } else {
        *p2 = second;
        *n2 = second_n;
    }
    b->locked = true;
    return PLAT_SOUND_OK;
}

int plat_sound_buffer_unlock(PlatSoundBuffer *b, void *p1, uint32_t n1, void *p2, uint32_t n2) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    if (!b->locked)
        return 0;
    b->locked = false;
    auto copy = [&](void *p, uint32_t n) {
        if (!p || !n)
            return true;
        uint8_t *s = static_cast<uint8_t *>(p);
        // The place within the shadow decides the place within data, so a caller may hand back
        // less than it locked. Ranges reaching outside the shadow are refused.
        if (s < b->shadow || s + n > b->shadow + b->bytes)
            return false;
        std::memcpy(b->data + (s - b->shadow), s, n);
        return true;
    };
    bool ok = copy(p1, n1);
    // The copy comes before the && so that the second part is still written when the first was
    // refused.
    ok = copy(p2, n2) && ok;
    return ok ? 1 : 0;
}

int plat_sound_buffer_restore(PlatSoundBuffer *b) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    // Only a lost buffer is touched: it comes back silent, and a lock held across the loss is
    // dropped. It stays stopped until played again.
    if (b->lost) {
        std::memset(b->data, silence_byte(b->fmt), b->bytes);
        std::memset(b->shadow, silence_byte(b->fmt), b->bytes);
        b->lost = false;
        b->locked = false;
    }
    return 1;
}

// The position is left alone, so play resumes where stop left off. On a buffer already playing,
// only the looping flag can change.
int plat_sound_buffer_play(PlatSoundBuffer *b, int loop) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    if (b->lost)
        return 0;
    b->playing = true;
    b->looping = loop != 0;
    return 1;
}

int plat_sound_buffer_stop(PlatSoundBuffer *b) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    b->playing = false;
    return 1;
}

int plat_sound_buffer_set_position(PlatSoundBuffer *b, uint32_t offset) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    if (offset >= b->bytes)
        return 0;
    // Rounds down to a whole frame and clears the fraction: with 4-byte frames, offset 10 becomes
    // frame 2.
    b->pos = (uint64_t)(offset / b->frame_bytes) << 32;
    return 1;
}

// Both cursors report the same byte offset, the start of the frame the mixer reads next.
int plat_sound_buffer_position(const PlatSoundBuffer *b, uint32_t *play, uint32_t *write) {
    if (!b)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    uint32_t cursor = (uint32_t)(b->pos >> 32) * b->frame_bytes;
    if (cursor >= b->bytes)
        cursor = 0;
    if (play)
        *play = cursor;
    if (write)
        *write = cursor;
    return 1;
}

int plat_sound_buffer_status(const PlatSoundBuffer *b, uint32_t *status) {
    if (!b || !status)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    uint32_t s = 0;
    if (b->playing)
        s |= PLAT_SOUND_PLAYING | (b->looping ? (uint32_t)PLAT_SOUND_LOOPING : 0u);
    if (b->lost)
        s |= PLAT_SOUND_LOST;
    *status = s;
    return 1;
}

// The gains are worked out here and in the pan setter, so the mixer needs no power function. An
// out-of-range value is refused and the old gains stay.
int plat_sound_buffer_set_volume(PlatSoundBuffer *b, int32_t volume) {
    if (!b || volume < PLAT_SOUND_VOLUME_MIN || volume > PLAT_SOUND_VOLUME_MAX)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    b->volume = volume;
    update_gains(*b);
    return 1;
}

int plat_sound_buffer_set_pan(PlatSoundBuffer *b, int32_t pan) {
    if (!b || pan < PLAT_SOUND_PAN_LEFT || pan > PLAT_SOUND_PAN_RIGHT)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    b->pan = pan;
    update_gains(*b);
    return 1;
}

int plat_sound_buffer_volume(const PlatSoundBuffer *b, int32_t *volume) {
    if (!b || !volume)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    *volume = b->volume;
    return 1;
}

int plat_sound_buffer_pan(const PlatSoundBuffer *b, int32_t *pan) {
    if (!b || !pan)
        return 0;
    std::lock_guard<std::mutex> lk(g.lock);
    *pan = b->pan;
    return 1;
}

int plat_sound_mix(void *out, uint32_t frames) {
    uint8_t *o = static_cast<uint8_t *>(out);
    std::lock_guard<std::mutex> lk(g.lock);
    // Nothing is written to out in this case, so the caller has to supply its own silence.
    if (!g.format_set)
        return 0;
    const uint32_t dc = g.device.channels;
    const uint32_t out_frame = dc * g.device.bits / 8;
    while (frames > 0) {
        uint32_t n = std::min(frames, PLAT_SOUND_CHUNK_FRAMES);
        // mix_buffer adds to what is there, so each chunk must start from zero. With nothing
        // playing, the zeros come out as silence.
        std::memset(g.sum, 0, n * dc * sizeof(int32_t));
        for (PlatSoundBuffer *b : g.buffers)
            if (b->playing && !b->lost)
                mix_buffer(*b, g.sum, n);
        write_out(o, g.sum, n * dc);
        o += n * out_frame;
        frames -= n;
    }
    return 1;
}

// A lost buffer refuses lock and play until it is restored.
void plat_sound_lose_all(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    for (PlatSoundBuffer *b : g.buffers) {
        b->lost = true;
        b->playing = false;
    }
}
