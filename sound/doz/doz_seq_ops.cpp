// The sequencer's shared routines: event decoding, effect memory, voice addressing, effect
// slots, the sequencer's own opcodes and the channel, voice and slot tables.
#include <cstring>
#include "doz_engine.h"

// Indexed by payload length in bytes; each mask covers the bytes an event supplies itself.
const uint32_t doz_payload_masks[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFFu};

namespace {
DOZ_ENGINE &E = doz_engine;

const uint8_t payload_bytes[4] = {0, 1, 2, 4};

// The three array blocks.
const ARRAY_ENTRY channel_entries[] = {
    {ARRAY_1D, sizeof(DOZ_CHANNEL), nullptr, nullptr, (void **)&doz_engine.channels},
    {ARRAY_2D, sizeof(uint32_t), &doz_engine.mem_m, nullptr, (void **)&doz_engine.memory},
    {ARRAY_2D, sizeof(DOZ_SEND), &doz_engine.send_m, nullptr, (void **)&doz_engine.send},
    {ARRAY_END, 0, nullptr, nullptr, nullptr},
};
// The slots form a grid of voices by columns, found at voice x columns + column, so a changed
// column count moves every voice's slots but the first one's.
const ARRAY_ENTRY voice_entries[] = {
    {ARRAY_1D, sizeof(DOZ_VOICE), nullptr, nullptr, (void **)&doz_engine.voice},
    {ARRAY_2D, sizeof(DOZ_FX_SLOT), &doz_engine.column_m, nullptr, (void **)&doz_engine.vslots},
    {ARRAY_END, 0, nullptr, nullptr, nullptr},
};
const ARRAY_ENTRY chslot_entries[] = {
    {ARRAY_1D, sizeof(DOZ_FX_SLOT), nullptr, nullptr, (void **)&doz_engine.chslots},
    {ARRAY_END, 0, nullptr, nullptr, nullptr},
};
const ARRAY_BLOCK channel_block = {&doz_engine.channel_n, channel_entries};
const ARRAY_BLOCK voice_block = {&doz_engine.voice_n, voice_entries};
const ARRAY_BLOCK chslot_block = {&doz_engine.chslot_n, chslot_entries};

// Every count pair back to what the blocks are laid out for (after a failed grow).
void counts_restore(void) {
    // If a wanted count stayed behind, counts_changed would report it at the next grow and the
    // failed size would be tried again.
    E.channel_n.next = E.channel_n.current;
    E.mem_m.next = E.mem_m.current;
    E.send_m.next = E.send_m.current;
    E.voice_n.next = E.voice_n.current;
    E.column_m.next = E.column_m.current;
    E.chslot_n.next = E.chslot_n.current;
}

// Tells whether the current event means this voice. Without a prefix it's each voice in use on the
// channel that plays the event's note. The event must be decoded first, since the note comes from
// there.
bool addressed(uint32_t channel, uint32_t v) {
    const DOZ_VOICE &voice = E.voice[v];
    if (voice.channel != channel) {
        return false;
    }
    switch (E.ev_prefix) {
    case DOZ_ADDR_ALL:
        return !(voice.flags & DOZ_VF_FREE);
    case DOZ_ADDR_MAIN: {
        const DOZ_CHANNEL &ch = E.channels[channel];
        // The index alone isn't enough: the channel's flag must say that it is set, and the voice
        // must not have been freed since.
        return (ch.flags & DOZ_CF_MAIN_VOICE) && ch.main_voice == v && !(voice.flags & DOZ_VF_FREE);
    }
    default:
        return !(voice.flags & DOZ_VF_FREE) && voice.note == E.ev_note;
    }
}

} // namespace

// ---- Tables ----

namespace {
// Checks the inner dimensions as well as the main count, because a wider row also needs a new
// layout.
bool counts_changed(const ARRAY_BLOCK *b) {
    if (b->n->next != b->n->current) {
        return true;
    }
    for (const ARRAY_ENTRY *e = b->entries; e->kind != ARRAY_END; e++) {
        if ((e->m && e->m->next != e->m->current) || (e->k && e->k->next != e->k->current)) {
            return true;
        }
    }
    return false;
}
} // namespace

// Callers set the wanted counts in next and call this, which allocates the first time and resizes
// later. The arrays may move, so pointers and references into them must be taken again afterwards.
int32_t doz_tables_grow(void) {
    const ARRAY_BLOCK *blocks[3] = {&channel_block, &voice_block, &chslot_block};
    for (const ARRAY_BLOCK *b : blocks) {
        // Only blocks whose counts changed are laid out again.
        if (E.tables_allocated && !counts_changed(b)) {
            continue;
        }
        int32_t r = E.tables_allocated ? array_block_resize(b, E.group, 0)
                                       : array_block_alloc(b, E.group, 0);
        if (r != 0) {
            counts_restore();
            return 1;
        }
    }
    // A block that was grown before a later one failed keeps its new layout; the flag only
    // tells whether the blocks exist yet.
    E.tables_allocated = 1;
    return 0;
}

void doz_tables_free(void) {
    array_block_free(&channel_block, E.group);
    array_block_free(&voice_block, E.group);
    array_block_free(&chslot_block, E.group);
    // The next grow then allocates instead of resizing freed blocks.
    E.tables_allocated = 0;
}

void doz_tables_reset(void) {
    array_block_clear(&channel_block);
    array_block_clear(&voice_block);
    array_block_clear(&chslot_block);
}

// ---- Decoding ----

void doz_event_decode(uint32_t channel) {
    const uint8_t *p = E.stream[channel];
    const uint8_t *end = E.stream_end[channel];
    // Cleared first, so an idle channel or a cut-off event reads as opcode 0 without payload.
    E.ev_opcode = 0;
    E.ev_note = 0;
    E.ev_rows = 0;
    E.ev_length = 0;
    E.ev_payload = 0;
    E.ev_subticks = 0;
    if (p == nullptr) {
        return;
    }
    // A stream that ends inside an event gives what it holds and ends there.
    if (end - p < 3) {
        E.stream[channel] = end;
        return;
    }
    uint32_t code = (uint32_t)(p[0] >> 7) | ((uint32_t)(p[1] >> 7) << 1);
    E.ev_opcode = p[0] & 0x7F;
    E.ev_note = p[1] & 0x7F;
    E.ev_rows = p[2];
    p += 3;
    uint32_t n = payload_bytes[code];
    E.ev_length = (uint8_t)n;
    uint32_t payload = 0;
    for (uint32_t i = 0; i < n && p < end; i++, p++) {
        // The lowest byte comes first: 0x34, 0x12 gives 0x1234. If the stream ends early the
        // missing bytes stay 0, while ev_length keeps the coded length.
        payload |= (uint32_t)*p << (8 * i);
    }
    E.ev_payload = payload;
    // The pointer now stands on the next row delta, where read_delta expects it.
    E.stream[channel] = p;
}

// Fills the payload bytes the event left out from the channel's memory, then stores the given
// ones. With one byte 0x05 and 0x1234 in memory, both payload and memory become 0x1205. An event
// without payload takes the whole memory and changes nothing in it.
void doz_fx_memory(uint32_t channel, uint8_t opcode) {
    if (E.memory == nullptr || channel >= E.channel_n.current || opcode >= 64) {
        return;
    }
    uint32_t groups = E.mem_m.current;
    uint32_t *mem = E.memory + (size_t)channel * groups;
    uint32_t given = doz_payload_masks[E.ev_length > 4 ? 4 : E.ev_length];
    uint32_t g = E.mem_read[opcode];
    uint32_t payload = E.ev_payload & given;
    if (g != DOZ_NO_GROUP && g < groups) {
        E.ev_payload = payload | (mem[g] & ~given);
    }
    for (uint32_t i = 0; i < E.mem_write_count[opcode]; i++) {
        uint32_t w = E.mem_write[opcode][i];
        if (w < groups) {
            // Only the given bytes are written, not the merged payload, so each group keeps its
            // own upper bytes.
            mem[w] = (mem[w] & ~given) | payload;
        }
    }
}

// ---- Voices ----

uint32_t doz_voices_apply(uint32_t channel, DOZ_VOICE_FN fn) {
    uint32_t n = 0;
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        if (addressed(channel, v)) {
            n++;
            if (fn != nullptr) {
                fn(v);
            }
        }
    }
    return n;
}

uint32_t doz_voices_count(uint32_t channel) {
    return doz_voices_apply(channel, nullptr);
}

// ---- Effect slots ----

int32_t doz_slot_channel_add(uint32_t channel) {
    uint32_t i = 0;
    for (; i < E.chslot_n.current; i++) {
        if (E.chslots[i].opcode == 0) {
            break;
        }
    }
    if (i == E.chslot_n.current) {
        // With all slots taken the table grows, and i, the old count, is the first new slot.
        E.chslot_n.next = E.chslot_n.current + DOZ_SLOTS_GROW;
        if (doz_tables_grow() != 0) {
            return -1;
        }
    }
    // The reference is taken after the grow, which may have moved the array.
    DOZ_FX_SLOT &s = E.chslots[i];
    s.opcode = E.ev_opcode;
    // Only the low byte of the event's payload is kept; the prefix goes to bits 8 to 15 and the
    // channel from bit 16 up, since the handlers aren't passed a channel.
    s.payload = (E.ev_payload & 0xFF) | ((uint32_t)E.ev_prefix << 8) | (channel << 16);
    s.modulation = 0;
    s.aux = 0;
    s.rows = E.ev_rows;
    s.subticks = E.ev_subticks;
    return (int32_t)i;
}

int32_t doz_slot_voice_add(uint32_t voice) {
    if (voice >= E.voice_n.current) {
        return -1;
    }
    uint32_t cols = E.column_m.current;
    uint32_t k = 0;
    for (; k < cols; k++) {
        if (E.vslots[(size_t)voice * cols + k].opcode == 0) {
            break;
        }
    }
    if (k == cols) {
        E.column_m.next = cols + DOZ_SLOTS_GROW;
        if (doz_tables_grow() != 0) {
            return -1;
        }
        // The row width has changed, so the slot's place must be worked out with the new column
        // count.
        cols = E.column_m.current;
    }
    DOZ_FX_SLOT &s = E.vslots[(size_t)voice * cols + k];
    s.opcode = E.ev_opcode;
    s.payload = E.ev_payload;
    s.modulation = 0;
    s.aux = 0;
    s.rows = E.ev_rows;
    s.subticks = E.ev_subticks;
    return (int32_t)k;
}

int32_t doz_fx_to_voices(uint32_t channel) {
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        // Stops at the first voice that gets no slot; slots already given to earlier voices stay.
        if (addressed(channel, v) && doz_slot_voice_add(v) < 0) {
            return 1;
        }
    }
    return 0;
}

DOZ_INSTRUMENT *doz_instrument_find(uint32_t number) {
    for (uint32_t i = 0; i < E.instrument_count; i++) {
        DOZ_INSTRUMENT *ins = E.instruments[i];
        // Negative numbers are ruled out before the cast, which would turn them into large
        // positive ones.
        if (ins != nullptr && ins->number >= 0 && (uint32_t)ins->number == number) {
            return ins;
        }
    }
    return nullptr;
}

// ---- The sequencer's own opcodes ----

void doz_op_nothing(uint32_t channel) {
    doz_event_decode(channel);
}

void doz_op_memory(uint32_t channel) {
    // Decoding has to come first: the memory routine works on the payload and length it leaves
    // behind.
    doz_event_decode(channel);
    doz_fx_memory(channel, E.ev_opcode);
}

void doz_op_note_off(uint32_t channel) {
    doz_event_decode(channel);
    doz_voices_apply(channel, doz_voice_note_off);
}

void doz_op_volume(uint32_t channel) {
    doz_event_decode(channel);
    uint32_t v = E.ev_length ? (E.ev_payload & 0xFF) : 0;
    if (v > 128) {
        v = 128;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < E.voice_n.current; i++) {
        DOZ_VOICE &voice = E.voice[i];
        // With the prefix for all voices, free ones on the channel are set too, which addressed
        // would leave out.
        bool hit = E.ev_prefix == DOZ_ADDR_ALL ? voice.channel == channel : addressed(channel, i);
        if (hit) {
            voice.base_volume = (uint8_t)v;
            // The base keeps the event's own volume and the global one is applied on top: 64 under
            // a global volume of 64 sounds at 32.
            voice.volume = (uint8_t)(E.event_global_volume * v / 128);
            n++;
        }
    }
    // An event that reached no voice leaves the channel's volume alone, unless it was addressed to
    // all.
    if (channel < E.channel_n.current && (n != 0 || E.ev_prefix == DOZ_ADDR_ALL)) {
        E.channels[channel].note_volume = (uint8_t)v;
        E.channels[channel].tremor_volume = (uint8_t)v;
    }
}

void doz_op_select(uint32_t channel) {
    const uint8_t *p = E.stream[channel];
    if (p == nullptr || p >= E.stream_end[channel]) {
        return;
    }
    // The low four bits are the selector: 0x13 selects 3.
    E.ev_selector = (uint8_t)(*p & 0x0F);
    E.stream[channel] = p + 1;
}

namespace {
// Runs the prefixes at the stream pointer, then the event behind them through the table.
void run_prefixed(uint32_t channel, DOZ_ROW_FN const *table, bool scan) {
    const uint8_t *end = E.stream_end[channel];
    for (;;) {
        const uint8_t *p = E.stream[channel];
        if (p == nullptr || p >= end) {
            return;
        }
        uint8_t b = *p;
        if ((b & 0x7F) < DOZ_OP_PREFIX) {
            // The handler finds the prefixes already in ev_prefix; of several addressing prefixes
            // the last one counts.
            table[b & 0x7F](channel);
            return;
        }
        // A scan steps over prefix bytes without acting on them.
        if (scan) {
            E.stream[channel] = p + 1;
            continue;
        }
        switch (b) {
        case DOZ_OP_ALL:
            E.ev_prefix = DOZ_ADDR_ALL;
            break;
        case DOZ_OP_MAIN:
            E.ev_prefix = DOZ_ADDR_MAIN;
            break;
        case DOZ_OP_STAY:
            // The pointer stays on the byte: it is read next as the row delta.
            return;
        case DOZ_OP_DISABLE:
            // A run of these bytes counts as one. What follows is consumed without its handler, so
            // the stream stays in step but the event has no effect.
            while (p < end && *p == DOZ_OP_DISABLE) {
                p++;
            }
            E.stream[channel] = p;
            if (p < end && *p >= 0x10 && *p <= 0x1F) {
                E.stream[channel] = p + 1;
            } else {
                doz_event_decode(channel);
            }
            return;
        default:
            break;
        }
        E.stream[channel] = p + 1;
    }
}
} // namespace

void doz_op_prefix(uint32_t channel) {
    run_prefixed(channel, doz_row_handlers, false);
}
void doz_scan_prefix(uint32_t channel) {
    run_prefixed(channel, doz_scan_handlers, true);
}

void doz_tick_nothing(uint32_t, uint32_t) {}

void doz_expire_channel(uint32_t, uint32_t slot) {
    if (slot < E.chslot_n.current) {
        // Clearing sets the opcode to 0, which marks the slot as free for doz_slot_channel_add.
        memset(&E.chslots[slot], 0, sizeof(DOZ_FX_SLOT));
    }
}

void doz_expire_voice(uint32_t voice, uint32_t column) {
    // The column count is read at the time of the call, because the table may have grown since the
    // slot was made.
    uint32_t cols = E.column_m.current;
    if (voice < E.voice_n.current && column < cols) {
        memset(&E.vslots[(size_t)voice * cols + column], 0, sizeof(DOZ_FX_SLOT));
    }
}
