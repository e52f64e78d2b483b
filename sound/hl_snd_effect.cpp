// Sound effects: WAV files in static buffers of their own format, the effect table with a
// volume per effect, and the effect functions the game does not call (a streamed effect, the
// play-once timer).
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"
#include "plat_time.h"
#include "snd_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// table_add calls this with effects_lock held. The zeroed tail of the new arrays matters, since a
// null pointer is what marks an entry as free. On failure the old arrays stay in use, so loaded
// effects keep working.
bool grow_tables() {
    const int32_t cap = snd.effect_capacity + SND_TABLE_STEP;
    // Both arrays grow together or not at all: the new ones are made first.
    auto *effects = static_cast<HL_SND **>(hl_mem_calloc(cap, (int32_t)sizeof(HL_SND *)));
    if (!effects) {
        snd_box("Sound effect buffer reallocation error", "Sound Effects Disabled");
        return false;
    }
    auto *volumes = static_cast<int32_t *>(hl_mem_calloc(cap, (int32_t)sizeof(int32_t)));
    if (!volumes) {
        hl_mem_free(effects);
        snd_box("Sound effect volume buffer reallocation error", "Sound Effects Disabled");
        return false;
    }
    std::memcpy(effects, snd.effects, sizeof(HL_SND *) * snd.effect_capacity);
    std::memcpy(volumes, snd.effect_volumes, sizeof(int32_t) * snd.effect_capacity);
    hl_mem_free(snd.effects);
    hl_mem_free(snd.effect_volumes);
    snd.effects = effects;
    snd.effect_volumes = volumes;
    hl_mem_name(snd.effects, "Sound Effect Array");
    hl_mem_name(snd.effect_volumes, "Sound Effect Volume Array");
    snd.effect_capacity = cap;
    return true;
}

// Callers hold effects_lock and have checked that snd.effects is set. A null argument would match
// the first free entry, so it must not be passed.
int32_t entry_of(const HL_SND *effect) {
    for (int32_t i = 0; i < snd.effect_capacity; i++)
        if (snd.effects[i] == effect)
            return i;
    return -1;
}

// Puts the effect into the first free entry with volume 100; false when there is none.
bool table_add(HL_SND *effect) {
    Lock lk(snd.effects_lock);
    if (!snd.effects)
        return false;
    for (int32_t i = 0; i < snd.effect_capacity; i++) {
        if (snd.effects[i])
            continue;
        snd.effects[i] = effect;
        snd.effect_volumes[i] = 100;
        snd.effect_count++;
        // Growing after the insert keeps a free entry ready for the next call. If growth fails,
        // this effect is still in the table and the result is still true; a later add fails while
        // the table is full.
        if (snd.effect_count >= snd.effect_capacity)
            grow_tables();
        return true;
    }
    return false;
}

// For records that are not in the table, since no entry is cleared here; registered effects go
// through hl_snd_free. The null tests let it take a half-built record.
void release_effect(HL_SND *effect) {
    if (effect->buffer)
        plat_sound_buffer_release(effect->buffer);
    if (effect->data)
        hl_mem_free(effect->data);
    if (effect->file)
        hl_io_fclose(effect->file);
    if (effect->name)
        hl_mem_free(effect->name);
    hl_mem_free(effect);
}

HL_SND *new_effect(const char *name) {
    auto *effect = static_cast<HL_SND *>(hl_mem_calloc(1, (int32_t)sizeof(HL_SND)));
    if (!effect) {
        snd_raise(HL_SND_ERR_ALLOC);
        return nullptr;
    }
    // format points into the record itself, so a byte copy of the record would still refer to the
    // original's wave.
    effect->format = &effect->wave;
    if (name) {
        effect->name = snd_strdup(name);
        if (!effect->name) {
            hl_mem_free(effect);
            snd_raise(HL_SND_ERR_ALLOC);
            return nullptr;
        }
    }
    return effect;
}

bool check(HL_SND *effect) {
    if (!effect) {
        snd_raise(HL_SND_ERR_NULL_SOUND);
        return false;
    }
    if (!effect->buffer) {
        snd_raise(HL_SND_ERR_NO_BUFFER);
        return false;
    }
    return true;
}

// Copies bytes into the buffer at offset, in two parts across its end; restores a lost buffer
// once. The offset after the bytes copied, or 0 when the lock failed.
uint32_t write_buffer(PlatSoundBuffer *b, const uint8_t *src, uint32_t offset, uint32_t bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // A range that runs past the buffer's end comes back in two pieces: 200 bytes at offset 900 of
    // a 1000-byte buffer give n1 = 100 and n2 = 100, the second at the buffer's start. The result
    // is then 1100, so callers must not take it as an offset already wrapped.
    int r = plat_sound_buffer_lock(b, offset, bytes, &p1, &n1, &p2, &n2);
    if (r == PLAT_SOUND_ERR_LOST) {
        plat_sound_buffer_restore(b);
        r = plat_sound_buffer_lock(b, offset, bytes, &p1, &n1, &p2, &n2);
    }
    if (r != PLAT_SOUND_OK)
        return 0;
    std::memcpy(p1, src, n1);
    if (p2 && n2)
        std::memcpy(p2, src + n1, n2);
    plat_sound_buffer_unlock(b, p1, n1, p2, n2);
    return offset + n1 + n2;
}

// 8-bit WAV samples are unsigned with their middle at 0x80, while 16-bit samples are signed around
// 0. Zeros in an 8-bit buffer would be the lowest level, not silence.
uint8_t silence_of(uint16_t bits) {
    return bits == 8 ? 0x80 : 0x00;
}
} // namespace

// DirectSound counts attenuation in hundredths of a decibel: 50 gives 2000 * log10(0.5) = -602.06,
// cut to -602. Zero is handled apart because its logarithm is not finite. Since 1 gives about
// -4000, the step from 1 to 0 is a jump.
int32_t hl_snd_volume_to_db(int32_t v) {
    if (v >= 100)
        return 0;
    if (v <= 0)
        return PLAT_SOUND_VOLUME_MIN;
    double db = std::trunc(2000.0 * std::log10(v / 100.0));
    return (int32_t)std::clamp(db, -10000.0, 0.0);
}

// Uses the volume scale for the side the sound moves away from: -50 gives -602, which lowers the
// right channel, and 50 gives 602, which lowers the left. The ends are handled apart because they
// would need the logarithm of zero.
int32_t hl_snd_pan_to_db(int32_t p) {
    if (p == 0)
        return 0;
    if (p <= -100)
        return PLAT_SOUND_PAN_LEFT;
    if (p >= 100)
        return PLAT_SOUND_PAN_RIGHT;
    if (p < 0)
        return (int32_t)std::max(-10000.0, std::trunc(2000.0 * std::log10((p + 100) / 100.0)));
    return (int32_t)std::min(10000.0, std::trunc(-2000.0 * std::log10((100 - p) / 100.0)));
}

// Scales the effect's own volume by the overall one in whole numbers: 50 with an overall 50 gives
// 25, or -1204. Small products are cut to silence, as 5 with an overall 15 gives 75 / 100 = 0.
int32_t hl_snd_effect_gain(int32_t e) {
    if (!snd.effects_on)
        return PLAT_SOUND_VOLUME_MIN;
    e = std::clamp(e, 0, 100);
    return hl_snd_volume_to_db(e * snd.effects_volume / 100);
}

int snd_effects_alloc(void) {
    Lock lk(snd.effects_lock);
    snd.effects = static_cast<HL_SND **>(hl_mem_calloc(SND_TABLE_STEP, (int32_t)sizeof(HL_SND *)));
    if (!snd.effects) {
        snd_box("Sound effect buffer allocation error", "Sound Effects Disabled");
        return 0;
    }
    hl_mem_name(snd.effects, "Sound Effect Array");
    snd.effect_volumes = static_cast<int32_t *>(hl_mem_calloc(SND_TABLE_STEP, (int32_t)sizeof(int32_t)));
    // A null snd.effects is how the other functions recognise that there is no table, so a
    // half-made pair is undone rather than kept.
    if (!snd.effect_volumes) {
        hl_mem_free(snd.effects);
        snd.effects = nullptr;
        snd_box("Sound effect volume buffer allocation error", "Sound Effects Disabled");
        return 0;
    }
    hl_mem_name(snd.effect_volumes, "Sound Effect Volume Array");
    snd.effect_capacity = SND_TABLE_STEP;
    snd.effect_count = 0;
    return 1;
}

// Frees the two arrays but not the effects they point to. A caller that still holds one can pass
// it to hl_snd_free afterwards, which skips the table when snd.effects is null.
void snd_effects_free(void) {
    Lock lk(snd.effects_lock);
    if (snd.effects)
        hl_mem_free(snd.effects);
    if (snd.effect_volumes)
        hl_mem_free(snd.effect_volumes);
    snd.effects = nullptr;
    snd.effect_volumes = nullptr;
    snd.effect_capacity = snd.effect_count = 0;
}

// Sends the stored volumes to the buffers again after the overall volume or the on/off state has
// changed. hl_snd_set_volume takes effects_lock once more on the same thread, so the lock has to
// be recursive.
void snd_effects_apply_volumes(void) {
    Lock lk(snd.effects_lock);
    if (!snd.effects)
        return;
    // Entries may have gaps after a free, so the scan skips nulls and ends early once effect_count
    // entries have been seen.
    for (int32_t i = 0, seen = 0; i < snd.effect_capacity && seen < snd.effect_count; i++) {
        if (!snd.effects[i])
            continue;
        seen++;
        hl_snd_set_volume(snd.effects[i], snd.effect_volumes[i]);
    }
}

namespace {
// Reads the WAV into a static buffer of its own format at full effect volume.
bool create_static(HL_SND *effect) {
    // On a failure from here on, the partly filled record is left for hl_snd_load to release.
    if (!snd_read_wav(effect)) {
        snd_raise(HL_SND_ERR_LOAD_WAVE);
        return false;
    }
    effect->desc_flags = HL_SND_BUFFER_STATIC | HL_SND_BUFFER_CTRL_PAN | HL_SND_BUFFER_CTRL_VOLUME;
    effect->desc_bytes = (uint32_t)effect->data_bytes;
    if (!snd.device) {
        snd_raise(HL_SND_ERR_NO_DEVICE);
        return false;
    }
    PlatSoundFormat f{effect->wave.bits_per_sample, effect->wave.channels,
                      effect->wave.samples_per_sec};
    effect->buffer = plat_sound_buffer_create(&f, effect->desc_bytes);
    if (!effect->buffer) {
        snd_raise(HL_SND_ERR_SECONDARY);
        return false;
    }
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (plat_sound_buffer_lock(effect->buffer, 0, effect->desc_bytes, &p1, &n1, &p2, &n2) !=
        PLAT_SOUND_OK) {
        snd_raise(HL_SND_ERR_LOCK);
        return false;
    }
    // The lock starts at 0 and spans exactly the buffer's length, so nothing wraps and the first
    // piece takes the samples.
    std::memcpy(p1, effect->data, n1);
    if (!plat_sound_buffer_unlock(effect->buffer, p1, n1, p2, n2)) {
        snd_raise(HL_SND_ERR_UNLOCK);
        return false;
    }
    hl_mem_free(effect->data);
    effect->data = nullptr;
    plat_sound_buffer_set_volume(effect->buffer, hl_snd_effect_gain(100));
    return true;
}
} // namespace

// The caller owns the result and gives it back through hl_snd_free. Null means that sound is not
// enabled or that loading or registering failed.
HL_SND *hl_snd_load(const char *name) {
    if (!snd.enabled)
        return nullptr;
    HL_SND *effect = new_effect(name);
    if (!effect)
        return nullptr;
    if (!create_static(effect) || !table_add(effect)) {
        release_effect(effect);
        return nullptr;
    }
    return effect;
}

// An effect has a single buffer, so playing it again restarts it instead of overlapping. The
// unnamed argument is ignored.
int hl_snd_play(HL_SND *effect, int32_t, int32_t loop) {
    if (!snd.enabled || !check(effect))
        return 0;
    if (!plat_sound_buffer_set_position(effect->buffer, 0)) {
        snd_raise(HL_SND_ERR_POSITION);
        return 0;
    }
    if (!plat_sound_buffer_play(effect->buffer, loop)) {
        snd_raise(HL_SND_ERR_PLAY);
        return 0;
    }
    return 1;
}

int hl_snd_play_at_volume(HL_SND *effect, int32_t, int32_t loop, int32_t volume) {
    if (!snd.enabled || !check(effect))
        return 0;
    if (!plat_sound_buffer_set_position(effect->buffer, 0)) {
        snd_raise(HL_SND_ERR_POSITION);
        return 0;
    }
    {
        // The volume is stored so that a later snd_effects_apply_volumes repeats this one instead
        // of going back to the old.
        Lock lk(snd.effects_lock);
        volume = std::clamp(volume, 0, 100);
        if (snd.effects) {
            int32_t i = entry_of(effect);
            if (i >= 0)
                snd.effect_volumes[i] = volume;
        }
    }
    // Set before playing starts, so that the first samples are not heard at the previous volume.
    plat_sound_buffer_set_volume(effect->buffer, hl_snd_effect_gain(volume));
    if (!plat_sound_buffer_play(effect->buffer, loop)) {
        snd_raise(HL_SND_ERR_PLAY);
        return 0;
    }
    return 1;
}

// Needs a buffer but not snd.enabled, unlike hl_snd_play. It does not rewind; the next hl_snd_play
// does.
int hl_snd_stop(HL_SND *effect) {
    if (!check(effect))
        return 0;
    if (!plat_sound_buffer_stop(effect->buffer)) {
        snd_raise(HL_SND_ERR_STOP);
        return 0;
    }
    return 1;
}

// The table keeps the 0 to 100 value rather than the computed gain, so the proportion between
// effects survives changes of the overall volume.
int hl_snd_set_volume(HL_SND *effect, int32_t volume) {
    if (!snd.enabled || !check(effect))
        return 0;
    volume = std::clamp(volume, 0, 100);
    {
        Lock lk(snd.effects_lock);
        if (snd.effects) {
            int32_t i = entry_of(effect);
            if (i >= 0)
                snd.effect_volumes[i] = volume;
        }
    }
    if (!plat_sound_buffer_set_volume(effect->buffer, hl_snd_effect_gain(volume))) {
        snd_raise(HL_SND_ERR_VOLUME);
        return 0;
    }
    return 1;
}

int hl_snd_set_pan(HL_SND *effect, int32_t pan) {
    if (!check(effect))
        return 0;
    if (!plat_sound_buffer_set_pan(effect->buffer, hl_snd_pan_to_db(pan))) {
        snd_raise(HL_SND_ERR_PAN);
        return 0;
    }
    return 1;
}

// A 0 can also mean that sound is not enabled or that the status query failed.
int hl_snd_is_playing(HL_SND *effect) {
    if (!snd.enabled || !check(effect))
        return 0;
    uint32_t status = 0;
    if (!plat_sound_buffer_status(effect->buffer, &status)) {
        snd_raise(HL_SND_ERR_STATUS);
        return 0;
    }
    return (status & (PLAT_SOUND_PLAYING | PLAT_SOUND_LOOPING)) ? 1 : 0;
}

// The position is in bytes. A null effect or one without a buffer gives 0 without an error, which
// looks the same as the start of the sound.
uint32_t hl_snd_get_position(HL_SND *effect) {
    uint32_t play = 0;
    if (effect && effect->buffer)
        plat_sound_buffer_position(effect->buffer, &play, nullptr);
    return play;
}

uint32_t hl_snd_write(HL_SND *effect, const void *source, uint32_t offset, uint32_t bytes) {
    if (!effect || !effect->buffer || !source)
        return 0;
    return write_buffer(effect->buffer, static_cast<const uint8_t *>(source), offset, bytes);
}

int hl_snd_free(HL_SND *effect) {
    if (!effect) {
        snd_raise(HL_SND_ERR_NULL_SOUND);
        return 0;
    }
    // Held until the record is gone, so that neither snd_effects_apply_volumes nor the play-once
    // timer can reach a buffer that is being released.
    Lock lk(snd.effects_lock);
    if (effect->buffer) {
        uint32_t status = 0;
        if (plat_sound_buffer_status(effect->buffer, &status) && (status & PLAT_SOUND_PLAYING))
            plat_sound_buffer_stop(effect->buffer);
    }
    // What is freed is cleared, so that a record kept below can be freed again safely.
    if (effect->data)
        hl_mem_free(effect->data);
    effect->data = nullptr;
    if (effect->name)
        hl_mem_free(effect->name);
    effect->name = nullptr;
    if (effect->file)
        hl_io_fclose(effect->file);
    effect->file = nullptr;
    if (!effect->buffer) {
        snd_raise(HL_SND_ERR_NO_BUFFER);
        return 0;
    }
    int left = plat_sound_buffer_release(effect->buffer);
    effect->buffer = nullptr;
    if (snd.effects) {
        int32_t i = entry_of(effect);
        if (i >= 0) {
            snd.effects[i] = nullptr;
            snd.effect_volumes[i] = 0;
            snd.effect_count--;
        }
    }
    // A play-once slot must not keep the freed pointer. Its timer then finds no slot with its id
    // and stops itself.
    for (HL_SND *&once : snd.once)
        if (once == effect)
            once = nullptr;
    hl_mem_free(effect);
    // The record is already freed at this point, so the caller must drop its pointer even when
    // this reports a failure.
    if (left != 0) {
        snd_raise(HL_SND_ERR_RELEASE);
        return 0;
    }
    return 1;
}

HL_SND *hl_snd_create(int32_t bits, int32_t channels, int32_t rate, int32_t ms) {
    if (!snd.device) {
        snd_box("m_pDirectSoundObj is NULL in hl_snd_create()", "Terminating");
        return nullptr;
    }
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate <= 0 || ms <= 0) {
        snd_raise(HL_SND_ERR_SECONDARY);
        return nullptr;
    }
    // The buffer holds ms of sound in the caller's own format, in whole frames.
    const int64_t frame = bits / 8 * channels;
    // 11025 Hz for 50 ms is 551.25, cut to 551 frames; at 16-bit mono that makes 1102 bytes. The
    // 64-bit product cannot overflow before the check below refuses more than 64 MiB.
    const int64_t frames = (int64_t)rate * ms / 1000;
    if (frames <= 0 || frames * frame > (64 << 20)) {
        snd_raise(HL_SND_ERR_SECONDARY);
        return nullptr;
    }
    const uint32_t size = (uint32_t)(frames * frame);
    HL_SND *effect = new_effect(nullptr);
    if (!effect)
        return nullptr;
    effect->wave = {1, (uint16_t)channels, (uint32_t)rate, (uint32_t)(rate * frame),
                    (uint16_t)frame, (uint16_t)bits, 0};
    effect->desc_flags = HL_SND_BUFFER_CTRL_PAN | HL_SND_BUFFER_CTRL_VOLUME;
    effect->desc_bytes = size;
    PlatSoundFormat f{(uint16_t)bits, (uint16_t)channels, (uint32_t)rate};
    effect->buffer = plat_sound_buffer_create(&f, size);
    if (!effect->buffer) {
        snd_raise(HL_SND_ERR_SECONDARY);
        release_effect(effect);
        return nullptr;
    }
    // This block stays with the effect as a working copy of the buffer: hl_snd_stream_wav reads
    // the file into it and copies from there, at the same offsets.
    effect->data = static_cast<uint8_t *>(hl_mem_malloc((int32_t)size));
    if (!effect->data) {
        snd_raise(HL_SND_ERR_ALLOC);
        release_effect(effect);
        return nullptr;
    }
    hl_mem_name(effect->data, "hl_snd_create output buffer");
    std::memset(effect->data, silence_of((uint16_t)bits), size);
    write_buffer(effect->buffer, effect->data, 0, size);
    // Rounded down to whole frames so that a segment never begins in the middle of a sample.
    effect->segment_bytes = (int32_t)(size / SND_SEGMENTS / frame * frame);
    // A very short buffer would give 0 here, and hl_snd_stream_wav divides by this value.
    if (effect->segment_bytes <= 0)
        effect->segment_bytes = (int32_t)frame;
    if (!plat_sound_buffer_set_volume(effect->buffer, hl_snd_effect_gain(100))) {
        snd_raise(HL_SND_ERR_LOAD_WAVE);
        release_effect(effect);
        return nullptr;
    }
    if (!table_add(effect)) {
        release_effect(effect);
        return nullptr;
    }
    return effect;
}

namespace {
// Reads up to bytes of the stream's samples into dest, zeros after the file's end.
void stream_read(HL_SND *effect, uint8_t *dest, int32_t bytes) {
    // data_bytes counts the sample bytes still unread. A short read sets it to 0, so a truncated
    // file ends the stream instead of being tried again, and the rest of dest is filled with
    // silence.
    int32_t got = 0;
    if (effect->file && effect->data_bytes > 0) {
        int32_t want = std::min(bytes, effect->data_bytes);
        got = std::max(0, hl_io_fread(dest, 1, want, effect->file));
        effect->data_bytes -= got;
        if (got < want)
            effect->data_bytes = 0;
    }
    std::memset(dest + got, silence_of(effect->wave.bits_per_sample), (size_t)(bytes - got));
    // Closing the file here leaves file null, which hl_snd_stream_wav takes as the sign that no
    // samples are left to read.
    if (effect->file && effect->data_bytes <= 0) {
        hl_io_fclose(effect->file);
        effect->file = nullptr;
    }
}
} // namespace

// Called first with a null effect to open and start the stream, then repeatedly with the returned
// pointer to refill it. Null from a later call means that the stream has ended and its effect is
// freed. The buffer loops and holds one second, so calls must come well within that time, or old
// sound repeats.
HL_SND *hl_snd_stream_wav(HL_SND *effect, const char *name) {
    if (!effect) {
        if (!name)
            return nullptr;
        HL_FILE *f = hl_io_fopen(name, "rb");
        if (!f) {
            snd_raise(HL_SND_ERR_WAV_OPEN, name);
            return nullptr;
        }
        // The head up to the samples: at most 28 + L bytes, L being checked by the parser.
        uint8_t head[1024];
        int32_t got = std::max(0, hl_io_fread(head, 1, (int32_t)sizeof head, f));
        hl_io_fseek(f, 0, SEEK_END);
        int32_t total = hl_io_ftell(f);
        HL_SND_WAVE wave{};
        int32_t offset = 0, n = 0;
        int32_t code = hl_snd_wav_parse(head, got, &wave, &offset, &n);
        if (code == 0 && total > got) {
            // The parser clamped the samples to the head it saw: count them from the file.
            int64_t present = (int64_t)total - offset;
            n = (int32_t)(present / wave.block_align * wave.block_align);
        }
        if (code != 0) {
            hl_io_fclose(f);
            snd_raise(code, name);
            return nullptr;
        }
        hl_io_fseek(f, offset, SEEK_SET);
        HL_SND *s = hl_snd_create(wave.bits_per_sample, wave.channels, (int32_t)wave.samples_per_sec, 1000);
        if (!s) {
            hl_io_fclose(f);
            return nullptr;
        }
        s->name = snd_strdup(name);
        // From here the effect owns the file and closes it; the failure paths above had to close
        // it themselves.
        s->file = f;
        s->data_bytes = n;
        stream_read(s, s->data, (int32_t)s->desc_bytes);
        write_buffer(s->buffer, s->data, 0, s->desc_bytes);
        s->write_segment = 0;
        plat_sound_buffer_set_position(s->buffer, 0);
        plat_sound_buffer_play(s->buffer, 1);
        const uint64_t per_second = (uint64_t)wave.samples_per_sec * wave.block_align;
        // At 22050 Hz, 16-bit mono, a second takes 44100 bytes, so 132300 bytes give 3000 ms and
        // end_tick lies 2850 ms ahead. The product is 64-bit because n * 1000 can pass 32 bits.
        const uint64_t ms = per_second ? (uint64_t)n * 1000 / per_second : 0;
        s->end_tick = plat_tick_count() + (uint32_t)ms - 150;
        return s;
    }
    // The signed difference keeps the comparison right when the tick count wraps, and also for a
    // sound under 150 ms, whose end_tick already lies in the past. The file must be used up as
    // well.
    if (!effect->file && (int32_t)(plat_tick_count() - effect->end_tick) >= 0) {
        hl_snd_free(effect);
        return nullptr;
    }
    uint32_t play = 0;
    plat_sound_buffer_position(effect->buffer, &play, nullptr);
    int32_t seg = effect->segment_bytes;
    int32_t play_segment = (int32_t)play / seg;
    if (play_segment >= SND_SEGMENTS)
        play_segment = 0;
    // The play position is still inside the segment due to be refilled, so nothing is written
    // until it moves on.
    if (play_segment == effect->write_segment)
        return effect;
    // The segments already played are refilled: with play in segment 2 and write_segment 0, n is
    // 2. After a wrap only the part up to the buffer's end is done, write_segment returns to 0,
    // and the next call continues from there.
    int32_t n = play_segment - effect->write_segment;
    if (n < 0)
        n = SND_SEGMENTS - effect->write_segment;
    int32_t offset = effect->write_segment * seg;
    // The last segment also takes the bytes left over when the buffer does not divide evenly, so
    // that this tail is refilled too.
    int32_t bytes = effect->write_segment + n == SND_SEGMENTS ? (int32_t)effect->desc_bytes - offset
                                                              : n * seg;
    stream_read(effect, effect->data + offset, bytes);
    write_buffer(effect->buffer, effect->data + offset, (uint32_t)offset, (uint32_t)bytes);
    effect->write_segment = (effect->write_segment + n) % SND_SEGMENTS;
    return effect;
}

namespace {
// Every 200 ms: an effect of the play-once table that has finished is freed (on the timer
// thread, under the lock that guards the effect tables).
void play_once_timer(uint32_t timer_id, void *) {
    Lock lk(snd.effects_lock);
    for (HL_SND *&effect : snd.once) {
        if (!effect || effect->timer_id != timer_id)
            continue;
        // A failed status query leaves 0 here, so the effect counts as finished and is freed.
        uint32_t status = 0;
        plat_sound_buffer_status(effect->buffer, &status);
        if (status & PLAT_SOUND_PLAYING)
            return;
        plat_timer_stop(timer_id);
        HL_SND *done = effect;
        // The slot is emptied first, as hl_snd_free destroys the record that the reference points
        // to.
        effect = nullptr;
        plat_sound_buffer_stop(done->buffer);
        hl_snd_free(done);
        return;
    }
    // Its effect was freed by someone else: the timer has nothing left to watch.
    plat_timer_stop(timer_id);
}
} // namespace

// Returns 0 on success and 1 on failure, the reverse of the other functions here. The effect
// belongs to the timer afterwards, so the caller gets no pointer.
int hl_snd_play_once(const char *name) {
    HL_SND *effect = hl_snd_load(name);
    if (!effect)
        return 1;
    hl_snd_set_volume(effect, 1);
    hl_snd_play(effect, 0, 0);
    // Held until timer_id and slot are stored. A callback that fires sooner waits for the lock;
    // otherwise it would find no slot with its id and stop its own timer.
    Lock lk(snd.effects_lock);
    for (HL_SND *&slot : snd.once) {
        if (slot)
            continue;
        uint32_t id = plat_timer_start(200, play_once_timer, nullptr);
        if (!id) {
            hl_snd_free(effect);
            return 1;
        }
        effect->timer_id = id;
        slot = effect;
        return 0;
    }
    // No room to watch it: the effect is freed rather than left in the table for good.
    hl_snd_free(effect);
    return 1;
}

void snd_play_once_stop_all(void) {
    // The size has to match snd.once, as the loop below uses the same count for both. Ids are
    // copied first because a callback may free an effect as soon as the lock is dropped.
    uint32_t ids[10] = {};
    {
        Lock lk(snd.effects_lock);
        for (int i = 0; i < 10; i++)
            if (snd.once[i])
                ids[i] = snd.once[i]->timer_id;
    }
    // Stopped without the lock: a callback that is running takes it.
    for (uint32_t id : ids)
        if (id)
            plat_timer_stop(id);
    Lock lk(snd.effects_lock);
    // Slots that a callback emptied in the meantime are skipped. With the timers stopped, what
    // remains is freed here, even if it is still playing.
    for (HL_SND *&effect : snd.once) {
        if (!effect)
            continue;
        HL_SND *e = effect;
        effect = nullptr;
        hl_snd_free(e);
    }
}

void hl_snd_empty(void) {}
