// The engine's interface: start and end, configuration, slots, parameters, measuring, channel
// enables, the entry list, silence and the host glue.
#include <cstring>
#include "doz_engine.h"
#include "hl_mem.h"

namespace {

DOZ_ENGINE initial(void) {
    DOZ_ENGINE e{};
    e.rate = 44100;
    e.quantum_ms = 1;
    e.volume = 0x10000;
    e.separation = 256;
    e.balance = 128;
    e.tempo_period = 4800000;
    e.loop_row = 0xFFFFFFFFu;
    e.host_rand = 1;
    // 44100 Hz and a 1 ms quantum until the first reset.
    e.frames_per_quantum = (uint32_t)(44100ull * 65536u / 1000u);
    // 65536 * 1440000 no longer fits 32 bits, hence the ull. The result is 0.3 in 16.16, stored as
    // 19660.
    e.subticks_per_quantum = (uint32_t)(65536ull * 1440000u / 4800000u);
    for (uint32_t c = 0; c < DOZ_MAX_CHANNELS; c++) {
        e.rows_wait[c] = -1;
        e.delay[c] = -1;
    }
    memset(e.mem_read, DOZ_NO_GROUP, sizeof(e.mem_read));
    return e;
}

DOZ_ENGINE &E = doz_engine;

// Writes the bytes low first whatever the host's byte order, and works at unaligned addresses,
// which the packed 20-byte entries need.
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

} // namespace

// A further block of the entry list.
struct DOZ_ENTRY_BLOCK {
    uint8_t entries[16][20];
    DOZ_ENTRY_BLOCK *next;
};

DOZ_ENGINE doz_engine = initial();

const DOZ_ENGINE *doz_test_engine(void) {
    return &doz_engine;
}
ALLOC_GROUP *doz_group(void) {
    return doz_engine.group;
}

// Must succeed before doz_configure, which refuses to run without a group. The callbacks and
// values are stored even when creating the group fails.
int32_t doz_init(DOZ_ALLOC_CB alloc, uint32_t value_a, DOZ_FREE_CB free_cb, uint32_t value_b,
                 uint32_t value_c, uint32_t value_d, DOZ_RANDOM_CB random) {
    E.alloc_cb = alloc;
    E.free_cb = free_cb;
    E.random_cb = random;
    E.host_values[0] = value_a;
    E.host_values[1] = value_b;
    E.host_values[2] = value_c;
    E.host_values[3] = value_d;
    E.group = alloc_group_new();
    return E.group == nullptr ? DOZ_FAIL : DOZ_OK;
}

int32_t doz_done(void) {
    E.alloc_cb = nullptr;
    E.free_cb = nullptr;
    E.random_cb = nullptr;
    memset(E.host_values, 0, sizeof(E.host_values));
    int32_t r = alloc_group_delete(E.group);
    // A nonzero result means the group is gone. On 0 the pointer is kept, so doz_done can be
    // called again.
    if (r) {
        E.group = nullptr;
    }
    return r;
}

int32_t doz_configure(uint32_t voices, uint32_t sends, uint32_t, uint32_t reserved_a,
                      uint32_t reserved_b, uint32_t quantum_ms, uint32_t block_frames) {
    // A quantum of 0 would never reach a boundary, and one above a second would overflow the
    // 16.16 frame count; a block of 0 frames mixes nothing.
    if (E.group == nullptr || quantum_ms == 0 || quantum_ms > 1000 || block_frames == 0 ||
        voices > 255 || voices == 0) {
        return DOZ_FAIL;
    }
    E.voices = voices;
    E.sends = sends;
    E.reserved[0] = reserved_a;
    E.reserved[1] = reserved_b;
    E.quantum_ms = quantum_ms;
    E.block_frames = block_frames;
    // The wanted sizes go into the next fields before doz_tables_grow reads them. Channels and
    // memory groups follow the counts the engine already holds. The settings stay written if
    // growing fails, but configured is only set after success.
    E.voice_n.next = voices;
    E.send_m.next = sends;
    E.column_m.next = 1;
    E.chslot_n.next = DOZ_CHANNEL_SLOTS_START;
    E.channel_n.next = E.channel_count;
    E.mem_m.next = E.mem_groups;
    if (doz_tables_grow() != 0) {
        return DOZ_FAIL;
    }
    E.configured = 1;
    return DOZ_OK;
}

void doz_unconfigure(void) {
    doz_tables_free();
    E.configured = 0;
}

int32_t doz_slot_new(uint32_t slot) {
    return doz_slot_build_empty(slot);
}
void doz_slot_release(uint32_t slot) {
    doz_slot_free_blocks(slot);
}
void doz_slot_set(uint32_t slot, DOZ_SONG *song) {
    doz_slot_store(slot, song);
}
DOZ_SONG *doz_slot_get(uint32_t slot) {
    return slot < DOZ_SLOTS ? E.slots[slot] : nullptr;
}

// Frees the song in a slot with the caller's group; an empty or out-of-range slot is ignored. The
// selected song is unmapped first, since the engine would otherwise go on using freed memory.
void doz_slot_free(uint32_t slot, ALLOC_GROUP *group) {
    if (slot >= DOZ_SLOTS || E.slots[slot] == nullptr) {
        return;
    }
    if (E.song == E.slots[slot]) {
        doz_song_unmap();
    }
    doz_song_free_in(E.slots[slot], group, 1);
    E.slots[slot] = nullptr;
}

int32_t doz_song_select(uint32_t slot) {
    return doz_song_map(slot);
}
void doz_song_unselect(void) {
    doz_song_unmap();
}

// A field of all one bits (-1, 0xFFFF or 0xFF) leaves that setting as it is. Order is applied
// before row because a new order sets the row to 0; given together, order 3 and row 16 end at row
// 16 of order 3.
void doz_set_params(int32_t volume, uint16_t rate, uint8_t format, uint8_t state, uint16_t order,
                    uint16_t row, uint16_t separation, uint16_t balance) {
    if (volume != -1) {
        E.volume = volume;
    }
    // A rate of 0 has no frames per quantum: the render could never reach a boundary.
    if (rate != 0xFFFF && rate != 0) {
        doz_pacing_rate(rate);
    }
    if (state != 0xFF) {
        E.state = state;
    }
    if (format != 0xFF) {
        if (format != E.format) {
            // The interpolation history was built under the old format, so it is dropped for each
            // voice. Setting the same format again keeps it.
            for (uint32_t v = 0; v < E.voice_n.current; v++) {
                E.voice[v].hist_prev[0] = E.voice[v].hist_prev[1] = 0;
                E.voice[v].hist_before[0] = E.voice[v].hist_before[1] = 0;
            }
        }
        E.format = format;
    }
    if (order != 0xFFFF) {
        E.order = order;
        E.row = 0;
        // An order past the end of the list, or no song header at all, gives the end mark instead
        // of reading outside orders.
        if (E.header != nullptr && order < E.header->order_count) {
            E.pattern = E.header->orders[order];
        } else {
            E.pattern = DOZ_ORDER_END;
        }
        doz_seek();
    }
    if (row != 0xFFFF) {
        E.row = row;
        doz_seek();
    }
    // The reset marked whatever row the engine stood on before; a new position starts the
    // count of visited rows afresh, so a song never wraps at a row it has not played.
    if (order != 0xFFFF || row != 0xFFFF) {
        doz_visit_reset();
    }
    if (separation != 0xFFFF) {
        E.separation = separation;
    }
    if (balance != 0xFFFF) {
        E.balance = balance;
    }
}

DOZ_PARAMS *doz_get_params(DOZ_PARAMS *out) {
    out->volume = E.volume;
    out->rate = E.rate;
    out->format = E.format;
    out->state = E.state;
    out->order = (uint16_t)E.order;
    out->row = (uint16_t)E.row;
    out->separation = E.separation;
    out->balance = E.balance;
    return out;
}

namespace {
// Frames past this are not counted: the results are int32.
constexpr uint64_t MEASURE_CAP = 0x7FFFFFFFull << 32;

// Takes the difference of the whole parts, not the whole part of the difference, so fractions
// carry over. From 1.75 to 3.25 it advances 3 - 1 = 2 frames, and many short subticks still add up
// to the right total.
void voices_advance_whole(uint64_t before, uint64_t after) {
    uint32_t frames = (uint32_t)((after >> 32) - (before >> 32));
    if (frames != 0) {
        doz_advance_voices(frames);
    }
}
} // namespace

// Runs the song without sound from the present position until the playing flag drops, then
// measures from the song's start to the position where that run stopped. Only the state is put
// back, not the position. Times are summed in 32.32 frames. Without a song, to_end is 0 and
// start_to_wrap is -1.
int32_t doz_measure(int32_t *to_end, int32_t *start_to_wrap) {
    uint8_t saved = E.state;
    E.state = DOZ_STATE_PLAYING;
    uint64_t sum = 0;
    if (E.song != nullptr) {
        while ((E.state & DOZ_STATE_PLAYING) && sum < MEASURE_CAP) {
            doz_subtick_scan();
            // The subtick that ends the song adds no time.
            if (E.state & DOZ_STATE_PLAYING) {
                sum += doz_frames_per_subtick();
            }
        }
    }
    if (sum > MEASURE_CAP) {
        sum = MEASURE_CAP;
    }
    if (to_end != nullptr) {
        *to_end = (int32_t)(sum >> 32);
    }
    // doz_measure_to_start writes through its pointer unconditionally, so a null from the caller
    // is replaced by a local.
    int32_t unused = 0;
    doz_measure_to_start(0, start_to_wrap != nullptr ? start_to_wrap : &unused);
    E.state = saved;
    return 0;
}

// Replays the song from its start until it stands on the row and order that were current at the
// call, and gives the frames before that point. Mode 1 runs full subticks and moves the voices
// along; other modes only scan. Returns 0 when the position was reached, otherwise 2 with -1 in
// out.
int32_t doz_measure_to_start(uint32_t mode, int32_t *out) {
    uint32_t saved_row = E.row;
    uint32_t saved_order = E.order;
    uint8_t saved_state = E.state;
    bool reached = false;
    uint64_t sum = 0;
    if (E.song != nullptr && E.header != nullptr && E.header->order_count != 0) {
        E.order = 0;
        E.row = 0;
        E.pattern = E.header->orders[0];
        doz_seek();
        doz_song_reset();
        E.state = DOZ_STATE_PLAYING;
        while (sum < MEASURE_CAP) {
            uint64_t before = sum;
            if (mode == 1) {
                doz_subtick();
            } else {
                doz_subtick_scan();
            }
            // Tested before the time is added, so the subtick that arrives at the row is not
            // counted.
            if (E.row == saved_row && E.order == saved_order) {
                reached = true;
                break;
            }
            if (!(E.state & DOZ_STATE_PLAYING)) {
                break;
            }
            sum += doz_frames_per_subtick();
            if (mode == 1) {
                voices_advance_whole(before, sum);
            }
        }
    }
    int32_t result = 0;
    if (reached) {
        *out = (int32_t)(sum >> 32);
    } else {
        // The run ended somewhere else, so the old position is restored and the playback state
        // built afresh from it. When the position was reached, the engine already stands there.
        E.row = saved_row;
        E.order = saved_order;
        if (E.header != nullptr && saved_order < E.header->order_count) {
            E.pattern = E.header->orders[saved_order];
        }
        doz_seek();
        doz_song_reset();
        *out = -1;
        result = 2;
    }
    E.state = saved_state;
    return result;
}

// Sets or clears the mute flag of one channel or of all. Voices on a muted channel still move on
// in doz_mix_block, so enabling it again picks them up at the right place. The test for all comes
// before the range check because that value is not a channel number.
void doz_channel_enable(uint32_t channel, uint32_t on) {
    uint32_t n = E.channel_n.current;
    if (E.channels == nullptr) {
        return;
    }
    uint32_t first = channel, last = channel + 1;
    if (channel == DOZ_CHANNEL_ALL) {
        first = 0;
        last = n;
    } else if (channel >= n) {
        return;
    }
    for (uint32_t c = first; c < last; c++) {
        if (on) {
            E.channels[c].flags &= (uint8_t)~DOZ_CF_MUTED;
        } else {
            E.channels[c].flags |= DOZ_CF_MUTED;
        }
    }
}

int32_t doz_entry_add(uint8_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e, uint8_t f,
                      uint32_t g, uint32_t h) {
    uint8_t(*entries)[20] = E.entries;
    DOZ_ENTRY_BLOCK **next = &E.entries_next;
    for (;;) {
        for (uint32_t i = 0; i < 16; i++) {
            uint8_t *p = entries[i];
            // A slot counts as free when its first four bytes, a and the low three bytes of b, are
            // 0. New blocks are zeroed for this reason.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
                p[0] = a;
                put32(p + 1, b);
                put32(p + 5, c);
                p[9] = d;
                p[10] = e;
                p[11] = f;
                put32(p + 12, g);
                put32(p + 16, h);
                return 0;
            }
        }
        // next points at the link itself, in the engine or in the last block, so a new block is
        // hung on the chain without a special case for the first.
        if (*next == nullptr) {
            void *m = alloc_group_alloc(E.group, sizeof(DOZ_ENTRY_BLOCK), 8, 0);
            if (m == nullptr) {
                return 1;
            }
            memset(m, 0, sizeof(DOZ_ENTRY_BLOCK));
            *next = (DOZ_ENTRY_BLOCK *)m;
        }
        entries = (*next)->entries;
        next = &(*next)->next;
    }
}

void doz_entries_clear(void) {
    DOZ_ENTRY_BLOCK *b = E.entries_next;
    while (b != nullptr) {
        // The link is read before its block is freed. The first 16 entries live in the engine
        // itself and are only zeroed.
        DOZ_ENTRY_BLOCK *next = b->next;
        alloc_group_free(E.group, b);
        b = next;
    }
    E.entries_next = nullptr;
    memset(E.entries, 0, sizeof(E.entries));
}

void doz_silence(void *buffer, uint32_t bytes) {
    uint8_t *p = (uint8_t *)buffer;
    uint8_t f = E.format;
    if (!(f & DOZ_FMT_16BIT)) {
        memset(p, (f & DOZ_FMT_SIGNED) ? 0 : 0x80, bytes);
        return;
    }
    uint8_t lo = 0, hi = 0;
    if (!(f & DOZ_FMT_SIGNED)) {
        // 0x8000 little-endian, or high byte first when swapped.
        lo = (f & DOZ_FMT_SWAP_BYTES) ? 0x80 : 0x00;
        hi = (f & DOZ_FMT_SWAP_BYTES) ? 0x00 : 0x80;
    }
    // Works in whole samples; with an odd byte count the last byte stays untouched.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        p[i] = lo;
        p[i + 1] = hi;
    }
}

// ---- Host glue ----

void *doz_host_alloc(uint32_t size, void **out_a, void **out_b) {
    // hl_mem_malloc takes a signed size, so a request above 0x7FFFFFFF gives null instead of
    // turning negative.
    void *p = size <= 0x7FFFFFFFu ? hl_mem_malloc((int32_t)size) : nullptr;
    if (out_a != nullptr) {
        *out_a = p;
    }
    if (out_b != nullptr) {
        *out_b = p;
    }
    return p;
}

void doz_host_free(void *p) {
    hl_mem_free(p);
}

namespace {
// The engine's own 15-bit generator (a linear congruential one), so that the music never draws
// from the game's generator and a song plays the same whatever the game did.
uint32_t host_rand15(void) {
    // Unsigned arithmetic wraps at 2^32 by design. From the starting value 1 the state becomes
    // 2745024, and its bits 16 to 30 give 41.
    E.host_rand = E.host_rand * 214013u + 2531011u;
    return (E.host_rand >> 16) & 0x7FFFu;
}
} // namespace

uint32_t doz_host_random(uint32_t *out) {
    uint32_t r1 = host_rand15();
    uint32_t r2 = host_rand15();
    uint32_t r3 = host_rand15();
    // Three 15-bit draws fill 32 bits: r1 reaches bits 17 to 31, r2 bits 15 to 29 and r3 bits 0 to
    // 14. Where r1 and r2 overlap they are added, and a carry out of the top is dropped. Changing
    // the number or order of draws changes how songs play.
    uint32_t v = (r1 << 17) + (r2 << 15) + r3;
    if (out != nullptr) {
        *out = v;
    }
    return v;
}

int32_t doz_host_init(void) {
    return doz_init(doz_host_alloc, 0, doz_host_free, 0, 0, 0, doz_host_random);
}
