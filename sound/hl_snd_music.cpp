// Music: numbered slots holding an S3M song or an MP3 stream, the one-second stream buffer in
// ten segments, the refill that the game's timer callback runs, and the MP3 play list.
//
// One recursive mutex guards what the refill (timer thread) shares with the window thread:
// the slot table, the playing slot, the stream buffer and its write segment, the render buffer,
// the engine's song and parameters and the MP3 streams. Window-thread operations wait for it
// without limit; the refill waits at most 5000 ms and skips otherwise.
#include "hl_io.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"
#include "snd_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
// Keeps one second of music in snd.render and copies it segment by segment into a looping device
// buffer. Loading stores a song or stream handle in a slot and returns the slot's number, counted
// from 1. Starting renders the whole second and sets the buffer playing; from then on the refill
// replaces the segments that the play position has left. With a play list, next_track says whether
// the current track is still in play (0) or the next one may be loaded (1). Calls reach the engine
// through snd.engine, which must be set before start-up.
const HL_SND_MUSIC_ENGINE &eng() {
    return *snd.engine;
}

// Eight-bit samples are unsigned and rest at 0x80; 16-bit samples are signed and rest at 0.
uint8_t silence_byte() {
    return snd.format.bits == 8 ? 0x80 : 0x00;
}

// Adds up the format byte that set_params takes: 16-bit stereo gives 0x11 + 2 = 0x13 and 8-bit
// mono gives 0, each plus the interpolation setting.
uint8_t engine_format() {
    return (uint8_t)((snd.format.channels == 2 ? 2 : 0) + (snd.format.bits == 16 ? 0x11 : 0) +
                     snd.interpolation);
}

// Scales a percentage so that 100 gives 131072 and 50 gives 65536. The product is formed in 64
// bits because v * 131072 no longer fits 32 bits from v = 16384 on.
int32_t engine_gain(int32_t v) {
    return (int32_t)((int64_t)v * 131072 / 100);
}

// Passed to set_params in the places of parameters a call means to leave alone; for the gain, -1
// is passed instead.
constexpr uint16_t kKeep16 = 0xFFFF;
constexpr uint8_t kKeep8 = 0xFF;

// A box whose text holds a name of any length.
void name_box(const char *format, const char *name, const char *caption) {
    // The "%s" is counted although the name replaces it, so there are two bytes to spare: "Could
    // not load %s" with "a.s3m" reserves 17 + 5 + 1 = 23 and needs 21.
    size_t n = std::strlen(format) + std::strlen(name) + 1;
    char *text = static_cast<char *>(hl_mem_malloc((int32_t)std::min<size_t>(n, 0x7FFFFFF0u)));
    if (!text)
        return;
    std::snprintf(text, n, format, name);
    snd_box(text, caption);
    hl_mem_free(text);
}

HL_SND_MUSIC_SLOT *slot_at(int32_t index) {
    // Slot 0 stands for no slot, so it gives null just as a number beyond the table does. The
    // result points into the table and goes stale when slot_add makes the table grow.
    if (!snd.slots || index < 1 || index > snd.slot_capacity)
        return nullptr;
    return &snd.slots[index - 1];
}

// Copies bytes of the source into the stream buffer at offset; a lost buffer is restored and
// locked once more. The offset after what was written (offset itself when nothing was).
int32_t music_write(int32_t offset, int32_t bytes, const uint8_t *source) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    int r = plat_sound_buffer_lock(snd.stream, (uint32_t)offset, (uint32_t)bytes, &p1, &n1, &p2, &n2);
    if (r == PLAT_SOUND_ERR_LOST) {
        plat_sound_buffer_restore(snd.stream);
        r = plat_sound_buffer_lock(snd.stream, (uint32_t)offset, (uint32_t)bytes, &p1, &n1, &p2, &n2);
    }
    if (r != PLAT_SOUND_OK)
        return offset;
    std::memcpy(p1, source, n1);
    // There is a second piece only when the locked range runs past the buffer's end; it takes the
    // source from where the first piece stopped.
    if (p2 && n2)
        std::memcpy(p2, source + n1, n2);
    plat_sound_buffer_unlock(snd.stream, p1, n1, p2, n2);
    return offset + (int32_t)(n1 + n2);
}

// The whole render buffer from the start, played looping from the start.
void restart_stream() {
    // Stopped first, so that playback does not run through a half-replaced buffer. With the write
    // segment and the play position both at 0, the refill finds nothing to do until playback
    // enters segment 1.
    plat_sound_buffer_stop(snd.stream);
    music_write(0, snd.bytes, snd.render);
    snd.write_segment = 0;
    plat_sound_buffer_set_position(snd.stream, 0);
    plat_sound_buffer_play(snd.stream, 1);
}

// Changes only the render buffer. The device keeps its old sound until restart_stream or
// music_write copies the silence over.
void render_silence() {
    std::memset(snd.render, silence_byte(), (size_t)snd.bytes);
}

// Frees a song: engine slot 0 is emptied only while it holds this song (unselecting it first
// when it is the engine's playing song); another song is freed through a spare slot.
void free_song(void *song) {
    if (!song)
        return;
    if (snd.engine_slot0 == song) {
        // The engine has to let go of its playing song before the slot is freed.
        if (snd.song_selected) {
            eng().song_unselect();
            snd.song_selected = false;
        }
        eng().slot_free(0, snd.group);
        snd.engine_slot0 = nullptr;
    } else {
        // slot_free takes a slot number and not a song, so the song needs a slot for a moment.
        eng().slot_set(SND_SCRATCH_ENGINE_SLOT, song);
        eng().slot_free(SND_SCRATCH_ENGINE_SLOT, snd.group);
    }
}

// Stores the handle in the first free slot and returns its number from 1 on, or 0 when the table
// is full. On 0 the caller still owns the handle and has to free it.
int32_t slot_add(int32_t type, void *handle) {
    for (int32_t i = 0; i < snd.slot_capacity; i++) {
        if (snd.slots[i].type != HL_SND_MUSIC_FREE)
            continue;
        snd.slots[i].type = type;
        snd.slots[i].handle = handle;
        // The table grows as soon as its last entry is taken, so the next call finds room. If
        // growing fails, the handle just stored stays valid in the old table and only later calls
        // run out of slots.
        if (i == snd.slot_capacity - 1) {
            const int32_t cap = snd.slot_capacity + SND_TABLE_STEP;
            auto *grown = static_cast<HL_SND_MUSIC_SLOT *>(
                hl_mem_realloc(snd.slots, cap * (int32_t)sizeof(HL_SND_MUSIC_SLOT)));
            if (!grown) {
                snd_box("Modules buffer reallocation error", "Music Disabled");
            } else {
                // The reallocation does not clear the added entries, and the scan above must find
                // them free.
                std::memset(grown + snd.slot_capacity, 0, sizeof(HL_SND_MUSIC_SLOT) * SND_TABLE_STEP);
                snd.slots = grown;
                snd.slot_capacity = cap;
            }
        }
        return i + 1;
    }
    return 0;
}

int32_t load_module(const char *name) {
    void *song = eng().s3m_load_file(name, 2, snd.group);
    if (!song) {
        name_box("Could not load %s", name, nullptr);
        return 0;
    }
    int32_t index = slot_add(HL_SND_MUSIC_MODULE, song);
    // No slot took the song, so nobody else would free it.
    if (!index)
        free_song(song);
    return index;
}

int32_t load_mp3(const char *name) {
    // The flags are 1 while a play list is loaded and 3 otherwise; the stream is opened for the
    // device format in both cases.
    uint32_t flags = snd.list_count > 0 ? 1u : 3u;
    void *stream = eng().mp3_open(name, flags, &snd.format);
    if (!stream) {
        name_box("Could not load %s", name, nullptr);
        return 0;
    }
    int32_t index = slot_add(HL_SND_MUSIC_MP3, stream);
    if (!index)
        eng().mp3_close(stream);
    return index;
}

// The comparison minds case, so the text must already be upper case. The match may lie anywhere:
// "A.MP3.BAK" contains ".MP3" too.
bool contains(const char *upper, const char *what) {
    return std::strstr(upper, what) != nullptr;
}

// Park and Miller's minimal standard generator, the play list's own.
uint32_t park_miller(uint32_t &seed) {
    // Computes seed * 16807 modulo 2^31 - 1 in 32-bit steps. The product is formed from two 16-bit
    // halves, and whatever passes bit 31 is folded back by adding it at the bottom, because 2^31
    // leaves the remainder 1. Seed 1 gives 16807, which then gives 282475249. Seed 0 would stay 0,
    // so callers must not pass it.
    uint32_t lo = 16807u * (seed & 0xFFFF);
    uint32_t hi = 16807u * (seed >> 16);
    uint32_t r = lo + ((hi & 0x7FFF) << 16);
    if (r > 0x7FFFFFFF)
        r = (r & 0x7FFFFFFF) + 1;
    r += hi >> 15;
    if (r > 0x7FFFFFFF)
        r = (r & 0x7FFFFFFF) + 1;
    seed = r;
    return r;
}
} // namespace

bool snd_lock(void) {
    // Without a mutex there is nothing to lock and the call still answers true. The mutex is
    // recursive, so a function holding it may call another one that takes it, as hl_snd_music_load
    // does with hl_snd_mp3_list_next.
    if (snd.mutex)
        snd.mutex->lock();
    return true;
}

void snd_unlock(void) {
    if (snd.mutex)
        snd.mutex->unlock();
}

namespace {
// The refill's wait: at most ms for the mutex, trying again every millisecond.
bool lock_within(uint32_t ms) {
    // A steady clock keeps the limit right when the system time is changed. The mutex is tried at
    // least once, even with ms = 0, and it must exist: the caller checks that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!snd.mutex->try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        plat_sleep(1);
    }
    return true;
}

// Holds the mutex for a scope, so that the many early returns below all release it.
struct Guard {
    Guard() { snd_lock(); }
    ~Guard() { snd_unlock(); }
};
} // namespace

int32_t snd_music_slot_playing(void) {
    return snd.playing_slot;
}

// Goes on after a failed step and returns 1 only when everything is there. What did succeed is
// recorded in snd, from which snd_music_shut_down knows what to undo.
int snd_music_start_up(void) {
    // The stream buffer: one second in the device format.
    const int32_t frame = snd.format.bits / 8 * snd.format.channels;
    // For 11025 Hz, 16-bit mono, a frame is 2 bytes and the second is 22050 bytes. A tenth is
    // 2205, cut to 2204 for whole frames, so ten segments cover 22040 bytes and 10 are left at the
    // end.
    snd.bytes = (int32_t)snd.format.rate * frame;
    // Segments are whole frames, so that every segment starts on a frame.
    snd.segment_bytes = snd.bytes / SND_SEGMENTS / frame * frame;
    if (!snd.device) {
        snd_box("m_pDirectSoundObj is NULL in create_buffer()", "Terminating");
    } else {
        PlatSoundFormat f{snd.format.bits, snd.format.channels, snd.format.rate};
        snd.stream = plat_sound_buffer_create(&f, (uint32_t)snd.bytes);
        if (!snd.stream)
            snd_box("CreateSoundBuffer failed", "Terminating");
    }
    snd.group = eng().group_new();
    // Both engine calls report success as 0. The two flags are kept apart because unconfigure and
    // done are each owed only for their own step.
    if (snd.group && eng().host_init() == 0) {
        snd.engine_started = true;
        snd.engine_configured = eng().configure(128, 1, 1, 0, 0, 8, 360) == 0;
    }
    snd.render = static_cast<uint8_t *>(hl_mem_malloc(snd.bytes));
    if (snd.render) {
        hl_mem_name(snd.render, "DOZ output buffer");
        render_silence();
    }
    snd.write_segment = 0;
    // The segment size is part of the test because the refill divides by it.
    snd.music_ready = snd.group && snd.engine_started && snd.engine_configured && snd.stream &&
                      snd.render && snd.segment_bytes > 0;
    return snd.music_ready ? 1 : 0;
}

void snd_music_shut_down(void) {
    Guard g;
    // Cleared first: a refill that is waiting for the mutex looks at it again once it gets in, and
    // then leaves without rendering.
    snd.playing_slot = 0;
    if (snd.song_selected && snd.engine_configured) {
        eng().song_unselect();
        snd.song_selected = false;
    }
    // Every slot goes before the engine does; a play list gives its slot up too.
    snd.next_track = 1;
    // Unloading answers 1 without doing anything while a play list has next_track at 0, which is
    // why it was set to 1 just before. Freeing the songs needs the engine and the group, so both
    // are still alive here.
    for (int32_t i = 1; i <= snd.slot_capacity; i++)
        hl_snd_music_unload(i);
    if (snd.slots)
        hl_mem_free(snd.slots);
    snd.slots = nullptr;
    snd.slot_capacity = 0;
    if (snd.engine_configured)
        eng().unconfigure();
    if (snd.engine_started)
        eng().done();
    snd.engine_configured = snd.engine_started = false;
    // The group goes last, after the songs and the engine; a zero result means that something in
    // it was still allocated.
    if (snd.group && !eng().group_delete(snd.group))
        snd_box("Not all memory was freed.", "ERROR");
    snd.group = nullptr;
    if (snd.render)
        hl_mem_free(snd.render);
    snd.render = nullptr;
    snd.music_ready = false;
    snd.engine_slot0 = nullptr;
    snd.last_requested = 0;
}

// Acts only on the slot that is playing. At other times nothing is lost, since hl_snd_music_start
// reads snd.music_volume itself.
void snd_music_apply_volume(void) {
    if (!snd.music_ready)
        return;
    Guard g;
    HL_SND_MUSIC_SLOT *s = slot_at(snd.playing_slot);
    if (!snd.music_on || !s)
        return;
    if (s->type == HL_SND_MUSIC_MODULE)
        eng().set_params(engine_gain(snd.music_volume), kKeep16, kKeep8, kKeep8, kKeep16, kKeep16,
                         kKeep16, kKeep16);
    else if (s->type == HL_SND_MUSIC_MP3)
        eng().mp3_set_volume(s->handle, snd.music_volume);
}

// Only modules take a new format while playing; an MP3 stream was given its format when it was
// opened.
void snd_music_apply_format(void) {
    if (!snd.music_ready)
        return;
    Guard g;
    HL_SND_MUSIC_SLOT *s = slot_at(snd.playing_slot);
    if (snd.music_on && s && s->type == HL_SND_MUSIC_MODULE)
        eng().set_params(-1, kKeep16, engine_format(), kKeep8, kKeep16, kKeep16, kKeep16, kKeep16);
}

// Returns the slot number, or 0 on failure. With a play list loaded, the name only has to be
// non-null: the track comes from the list.
int32_t hl_snd_music_load(const char *name) {
    if (!snd.enabled || !snd.music_ready || !snd.slots || !name)
        return 0;
    Guard g;
    if (snd.list_count > 0) {
        // The list's track is still in play, so a repeated request to load counts as done.
        if (snd.next_track == 0)
            return 1;
        // Entries whose file is missing are passed over silently, but the last try is loaded
        // regardless, so that its failure is shown. With three missing files, the first two are
        // skipped and the third brings up the box.
        for (int32_t tries = 1; tries <= snd.list_count; tries++) {
            const char *entry = hl_snd_mp3_list_next();
            bool last = tries == snd.list_count;
            if (entry && (hl_io_file_exists(entry, 2) || last)) {
                int32_t index = load_mp3(entry);
                if (index || last)
                    return index;
            }
        }
        return 0;
    }
    if (!hl_io_file_exists(name, 1 | 2)) {
        name_box("File not found %s", name, nullptr);
        return 0;
    }
    // The upper-case copy serves only the test of the extension; the file is opened under the name
    // as given. A name with neither extension ends in 0 without a box.
    char *upper = snd_strdup(name);
    if (!upper)
        return 0;
    hl_string_upper(upper);
    int32_t index = 0;
    if (contains(upper, ".S3M"))
        index = load_module(name);
    else if (contains(upper, ".MP3"))
        index = load_mp3(name);
    hl_mem_free(upper);
    return index;
}

int hl_snd_music_start(int32_t index) {
    if (!snd.enabled || !snd.music_ready)
        return 0;
    Guard g;
    // Noted before the checks below, so that a request refused because music is off is still
    // remembered.
    snd.last_requested = index;
    // A slot that is playing is not replaced: it has to be stopped first.
    if (!snd.music_on || index == 0 || snd.playing_slot)
        return 0;
    if (snd.list_count > 0 && snd.next_track == 0)
        return 1;
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (!s || s->type == HL_SND_MUSIC_FREE)
        return 0;
    if (s->type == HL_SND_MUSIC_MODULE) {
        // Engine slot 0 gets this slot's song now (another slot's may have been there).
        if (snd.engine_slot0 != s->handle) {
            // The old song is unselected before slot 0 is given another one.
            if (snd.song_selected) {
                eng().song_unselect();
                snd.song_selected = false;
            }
            eng().slot_set(0, s->handle);
            snd.engine_slot0 = s->handle;
        }
        // Zero means success. On failure the function leaves before anything is marked as playing.
        if (eng().song_select(0) != 0)
            return 0;
        snd.song_selected = true;
        eng().song_reset();
        // Sets all parameters anew after the reset, where the later calls change single ones. At
        // volume 100 the gain is 131072.
        eng().set_params(engine_gain(snd.music_volume), (uint16_t)snd.format.rate, engine_format(),
                         3, 0, 0, 256, 128);
        eng().render(snd.render, snd.bytes);
    } else {
        eng().mp3_set_volume(s->handle, snd.music_volume);
        eng().mp3_read(s->handle, snd.render, snd.bytes);
    }
    restart_stream();
    if (snd.config && snd.config->active)
        *snd.config->active = snd.window_active.load();
    // Set only when the buffer is filled and running, because the refill acts on this slot.
    snd.playing_slot = index;
    // From here on, load and unload, and stop while music is on, answer 1 without acting, until
    // the refill meets the end of the track and sets this to 1.
    if (snd.list_count > 0)
        snd.next_track = 0;
    return 1;
}

int hl_snd_music_stop(int32_t index) {
    if (!snd.enabled || !snd.music_ready)
        return 0;
    Guard g;
    if (index == 0 || snd.playing_slot == 0)
        return 0;
    // A play list runs on across stop requests; only with music switched off does the stop go
    // through.
    if (snd.list_count > 0 && snd.next_track == 0 && snd.music_on)
        return 1;
    snd.playing_slot = 0;
    if (snd.config && snd.config->active && *snd.config->active)
        *snd.config->active = 0;
    // The device buffer is not left stopped but loops silence, with the write segment back at 0.
    render_silence();
    restart_stream();
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (!s)
        return 0;
    // The song is unselected but stays in engine slot 0, so starting the same slot again needs no
    // slot_set.
    if (s->type == HL_SND_MUSIC_MODULE && snd.song_selected) {
        eng().song_unselect();
        snd.song_selected = false;
    }
    return 1;
}

// A nonzero flag pauses and zero resumes. The slot stays the playing one in both cases.
int hl_snd_music_pause(int32_t index, int32_t flag) {
    if (!snd.enabled || !snd.music_ready)
        return 0;
    Guard g;
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (index == 0 || snd.playing_slot == 0 || !s)
        return 0;
    plat_sound_buffer_stop(snd.stream);
    if (s->type == HL_SND_MUSIC_MODULE) {
        // Only the fourth parameter changes: 2 for pausing and 3 for resuming, the value that
        // start passes as well.
        eng().set_params(-1, kKeep16, kKeep8, flag ? 2 : 3, kKeep16, kKeep16, kKeep16, kKeep16);
        if (flag)
            render_silence();
        else
            eng().render(snd.render, snd.bytes);
    } else if (s->type == HL_SND_MUSIC_MP3) {
        if (flag)
            render_silence();
        else
            eng().mp3_read(s->handle, snd.render, snd.bytes);
    } else {
        render_silence();
    }
    // The whole second is replaced in both directions; otherwise up to a second of old sound would
    // still be heard.
    restart_stream();
    return 1;
}

int hl_snd_music_unload(int32_t index) {
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (!s)
        return 0;
    // The list's current track keeps its slot, and the caller is told 1 all the same.
    if (snd.list_count > 0 && snd.next_track == 0)
        return 1;
    Guard g;
    // Playback ends before the handle is freed. The slot is cleared once more here because
    // hl_snd_music_stop returns early, leaving it set, when sound is disabled or music is not
    // ready.
    if (index == snd.playing_slot) {
        hl_snd_music_stop(index);
        snd.playing_slot = 0;
    }
    if (s->type == HL_SND_MUSIC_MODULE)
        free_song(s->handle);
    else if (s->type == HL_SND_MUSIC_MP3)
        eng().mp3_close(s->handle);
    s->type = HL_SND_MUSIC_FREE;
    s->handle = nullptr;
    if (snd.last_requested == index)
        snd.last_requested = 0;
    return 1;
}

// Renders what playback has used up since the last call. It returns 1 whenever it got as far as
// looking, even if no segment was due, and 0 when it was refused or the mutex did not come free in
// time.
int hl_snd_music_refill(int32_t index) {
    // The mutex is tested here because lock_within uses it without checking.
    if (!snd.enabled || index == 0 || snd.playing_slot == 0 || !snd.mutex)
        return 0;
    if (!lock_within(5000))
        return 0;
    // Looked at again under the mutex: the window thread may have stopped or unloaded the
    // music while this thread waited. Only the playing slot is ever rendered.
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (!snd.enabled || !snd.music_ready || !snd.music_on || snd.playing_slot == 0 ||
        index != snd.playing_slot || !s || s->type == HL_SND_MUSIC_FREE) {
        snd.mutex->unlock();
        return 0;
    }
    snd.busy = 1;
    int result = 1;
    uint32_t play = 0;
    plat_sound_buffer_position(snd.stream, &play, nullptr);
    // With segments of 8820 bytes, a play position of 20000 lies in segment 2. If segment 0 is to
    // be written next, segments 0 and 1 are due, which is 17640 bytes from offset 0.
    int32_t play_segment = (int32_t)play / snd.segment_bytes;
    // The few bytes behind the last whole segment belong to the start of the next turn.
    if (play_segment >= SND_SEGMENTS)
        play_segment = 0;
    // When both are equal, playback is still inside the segment to be written next, and that one
    // must not be touched yet.
    if (play_segment != snd.write_segment) {
        int32_t n = play_segment - snd.write_segment;
        // Playback has wrapped, so this call fills only up to the buffer's end and the next one
        // goes on from the start. With play segment 1 and write segment 8, n is -7 and becomes 2:
        // segments 8 and 9 are written now and segment 0 on the next call.
        if (n < 0)
            n = SND_SEGMENTS - snd.write_segment;
        const int32_t offset = snd.write_segment * snd.segment_bytes;
        // The last segment runs to the buffer's end.
        const int32_t bytes =
            snd.write_segment + n == SND_SEGMENTS ? snd.bytes - offset : n * snd.segment_bytes;
        if (s->type == HL_SND_MUSIC_MODULE) {
            eng().render(snd.render + offset, bytes);
        } else if (!eng().mp3_read(s->handle, snd.render + offset, bytes) && snd.list_count > 0) {
            // The track has ended: load, stop and unload act again instead of just answering 1.
            snd.next_track = 1;
            // The next track is opened on the window thread (the window hook).
            snd.track_change = 1;
        }
        // The render buffer mirrors the device buffer, so one offset serves both.
        music_write(offset, bytes, snd.render + offset);
        snd.write_segment = (snd.write_segment + n) % SND_SEGMENTS;
    }
    snd.busy = 0;
    snd.mutex->unlock();
    return result;
}

int hl_snd_music_set_pan(int32_t index, int32_t pan) {
    if (!snd.enabled || !snd.music_ready)
        return 0;
    Guard g;
    HL_SND_MUSIC_SLOT *s = slot_at(index);
    if (index == 0 || snd.playing_slot == 0 || !s)
        return 0;
    pan = std::clamp(pan, -100, 100);
    // Maps -100..100 to 0..256: -100 gives 0, 0 gives 128, the value that start passes, and 50
    // gives 150 * 256 / 200 = 192. Without the clamp above, a pan below -100 would turn into a
    // large unsigned number.
    if (s->type == HL_SND_MUSIC_MODULE)
        eng().set_params(-1, kKeep16, kKeep8, kKeep8, kKeep16, kKeep16, kKeep16,
                         (uint16_t)(((pan + 100) * 256) / 200));
    else if (s->type == HL_SND_MUSIC_MP3)
        eng().mp3_set_pan(s->handle, pan);
    return 1;
}

int hl_snd_music_mute_channel(int32_t channel, int32_t mute) {
    // Asks only for a configured engine, so channels can be muted even when the music's buffers
    // could not be made. The engine wants "enabled", hence the reversed flag in the call.
    if (!snd.engine || !snd.engine_configured)
        return 0;
    Guard g;
    return eng().channel_enable((uint32_t)channel, mute == 0 ? 1 : 0);
}

int hl_snd_music_stop_mp3(void *) {
    return 1;
}

// ---- the MP3 play list ----

int32_t hl_snd_mp3_list_load(const char *name) {
    // Names are added behind those already in the list, and the result is the length of the whole
    // list. A missing file gives 0 quietly, while one that exists but cannot be opened raises an
    // error.
    if (!name || !hl_io_file_exists(name, 2))
        return 0;
    HL_FILE *f = hl_io_fopen(name, "r");
    if (!f) {
        snd_raise(HL_SND_ERR_MP3_LIST);
        return 0;
    }
    Guard g;
    if (!snd.list) {
        snd.list = static_cast<HL_SND_MP3_LIST_ENTRY *>(
            hl_mem_calloc(SND_TABLE_STEP, (int32_t)sizeof(HL_SND_MP3_LIST_ENTRY)));
        if (!snd.list) {
            hl_io_fclose(f);
            return 0;
        }
        hl_mem_name(snd.list, "MP3 Filename Array");
        snd.list_capacity = SND_TABLE_STEP;
    }
    char line[256];
    char upper[256];
    while (hl_io_fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        // Takes off both characters of a "\r\n" ending, which would otherwise become part of the
        // file name.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        // The n + 1 brings the terminator along. Tests use the upper-case copy, while the list
        // keeps the name in its own case.
        std::memcpy(upper, line, n + 1);
        hl_string_upper(upper);
        // Passes over empty lines, lines beginning with '#' and lines that do not name an MP3.
        if (!upper[0] || upper[0] == '#' || !contains(upper, ".MP3"))
            continue;
        // Grows only when an entry is about to be stored. If that fails, the names read so far
        // stay in the list and the file is still closed below.
        if (snd.list_count >= snd.list_capacity) {
            const int32_t cap = snd.list_capacity + SND_TABLE_STEP;
            auto *grown = static_cast<HL_SND_MP3_LIST_ENTRY *>(
                hl_mem_realloc(snd.list, cap * (int32_t)sizeof(HL_SND_MP3_LIST_ENTRY)));
            if (!grown) {
                snd_box("MP3 List buffer reallocation error", "MP3 List truncated");
                break;
            }
            std::memset(grown + snd.list_capacity, 0, sizeof(HL_SND_MP3_LIST_ENTRY) * SND_TABLE_STEP);
            snd.list = grown;
            snd.list_capacity = cap;
            hl_mem_name(snd.list, "MP3 Filename Array Reallocated");
        }
        char *copy = snd_strdup(line);
        if (!copy)
            break;
        snd_name(copy, copy);
        snd.list[snd.list_count].name = copy;
        snd.list[snd.list_count].times_played = 0;
        snd.list_count++;
    }
    hl_io_fclose(f);
    return snd.list_count;
}

// Returns the name of the next track and counts it as played. The string belongs to the list and
// lives until snd_music_list_free.
const char *hl_snd_mp3_list_next(void) {
    Guard g;
    if (snd.list_count <= 0)
        return nullptr;
    if (snd.list_seed == 0) {
        // Seed 0 means playing in order. The position is advanced before use, so -1 leads to entry
        // 0; with three entries, 2 leads back to 0.
        snd.list_position = (snd.list_position + 1) % snd.list_count;
    } else {
        int32_t chosen = (int32_t)(park_miller(snd.list_seed) % (uint32_t)snd.list_count);
        snd.list_position = chosen;
        // A random choice already played more often than the threshold gives way to the next entry
        // that was not. With a threshold of 0 and play counts 1, 0, 1, choosing entry 0 ends at
        // entry 1. If the search comes round to the chosen entry, all of them are above the
        // threshold; it then rises by one and the choice stands.
        if (snd.list[chosen].times_played > snd.list_threshold) {
            int32_t i = (chosen + 1) % snd.list_count;
            for (; i != chosen; i = (i + 1) % snd.list_count)
                if (snd.list[i].times_played <= snd.list_threshold)
                    break;
            if (i == chosen)
                snd.list_threshold++;
            else
                snd.list_position = i;
        }
    }
    HL_SND_MP3_LIST_ENTRY &e = snd.list[snd.list_position];
    e.times_played++;
    return e.name;
}

int hl_snd_mp3_list_set_mode(int32_t n, int32_t order) {
    Guard g;
    // Stores the entry before the one wanted, since playing in order advances first: n = 2 stores
    // 1 and entry 2, counted from 0, comes next. An n outside 1 to list_count - 1 starts from the
    // first entry.
    snd.list_position = (n > 0 && n < snd.list_count) ? n - 1 : -1;
    if (order == 1) {
        uint32_t seed = plat_tick_count() & 0x7FFFFFFF;
        // A seed of 0 would mean playing in order, and the generator could not leave it, so 1
        // takes its place.
        snd.list_seed = seed ? seed : 1;
    } else {
        snd.list_seed = 0;
    }
    return 1;
}

void snd_music_list_free(void) {
    Guard g;
    // The list owns its names, so they go before the array that holds them.
    for (int32_t i = 0; i < snd.list_count; i++)
        if (snd.list[i].name)
            hl_mem_free(snd.list[i].name);
    if (snd.list)
        hl_mem_free(snd.list);
    snd.list = nullptr;
    snd.list_capacity = snd.list_count = 0;
    // Back to the state in which a new list plays in order from its first entry.
    snd.list_position = -1;
    snd.list_seed = 0;
    snd.list_threshold = 0;
}
