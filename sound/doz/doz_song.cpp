// Song records: the empty song, freeing, slots, and selecting the song that plays.
#include <cstring>
#include "doz_engine.h"

namespace {
// Builds, frees and selects the songs held in the engine's slots. A song is a record with its
// pointer table behind it, while header, instruments, tracks and node sets sit in blocks of their
// own; new blocks belong to an open transaction that has to end in a commit or a rollback.
// Selecting a song copies its pointers and counts into the shared engine state, then derives the
// effect-memory maps, the row bitmaps and the table sizes. A selected song has to be unmapped
// before its blocks are freed, or the engine's copies would dangle.
DOZ_ENGINE &E = doz_engine;

// Little-endian, put together byte by byte, so p may be unaligned.
uint16_t rd16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

// The effect-memory maps of the selected song from its header's table (bounded by the table's
// size: a list that runs past it ends there).
void memory_maps_build(const DOZ_SONG_HEADER *h) {
    // Opcodes the table does not list keep these values: no group to read and zero groups to
    // write. That is also the result for a song without a table.
    memset(E.mem_read, DOZ_NO_GROUP, sizeof(E.mem_read));
    memset(E.mem_write_count, 0, sizeof(E.mem_write_count));
    E.mem_groups = 0;
    const uint8_t *t = h->effect_memory;
    if (t == nullptr || h->effect_memory_bytes == 0) {
        return;
    }
    uint32_t size = h->effect_memory_bytes;
    uint32_t n = t[0];
    if (n > DOZ_MEM_GROUPS_MAX) {
        n = DOZ_MEM_GROUPS_MAX;
    }
    uint32_t pos = 1;
    // The table holds two runs of n lists: pass 0 takes the opcodes that read each group, pass 1
    // those that write it. A list is a 16-bit count and then that many 16-bit opcodes. The bytes
    // 01, 01 00 27 00, 01 00 28 00 describe one group: opcode 0x27 reads group 0 and opcode 0x28
    // writes it.
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t g = 0; g < n; g++) {
            if (pos + 2 > size) {
                goto done;
            }
            uint32_t count = rd16(t + pos);
            pos += 2;
            for (uint32_t i = 0; i < count; i++) {
                if (pos + 2 > size) {
                    goto done;
                }
                uint32_t op = rd16(t + pos);
                pos += 2;
                // The maps take opcodes below 64. A larger one is skipped after its two bytes are
                // consumed, so the following entries stay in step.
                if (op >= 64) {
                    continue;
                }
                // An opcode reads from one group, the last that lists it, but can write to
                // several; those beyond DOZ_WRITE_GROUPS_MAX are dropped.
                if (pass == 0) {
                    E.mem_read[op] = (uint8_t)g;
                } else if (E.mem_write_count[op] < DOZ_WRITE_GROUPS_MAX) {
                    E.mem_write[op][E.mem_write_count[op]++] = (uint8_t)g;
                }
            }
        }
    }
done:
    E.mem_groups = n;
}

void selection_clear(void) {
    E.song = nullptr;
    E.header = nullptr;
    E.instruments = nullptr;
    E.tracks = nullptr;
    E.node_sets = nullptr;
    E.routing = nullptr;
    E.instrument_count = 0;
    E.track_count = 0;
    E.node_set_count = 0;
    memset(E.mem_read, DOZ_NO_GROUP, sizeof(E.mem_read));
    memset(E.mem_write_count, 0, sizeof(E.mem_write_count));
    for (uint32_t c = 0; c < DOZ_MAX_CHANNELS; c++) {
        E.stream[c] = nullptr;
        E.stream_end[c] = nullptr;
        E.track[c] = nullptr;
        E.rows_wait[c] = -1;
        E.delay[c] = -1;
    }
}

} // namespace

// No length is passed, so the caller must know that the whole packed node is there. The values are
// not copied: out->values points into the memory of p. The return value is the packed size, so p
// plus it is the next node; 3 values give the header size plus 6.
uint32_t doz_packed_node_read(const uint8_t *p, DOZ_PACKED_NODE *out) {
    out->type = rd16(p);
    out->value_count = p[2];
    out->flags = p[3];
    out->link = rd16(p + 4);
    out->buffer_length =
        (uint32_t)p[6] | ((uint32_t)p[7] << 8) | ((uint32_t)p[8] << 16) | ((uint32_t)p[9] << 24);
    out->values = p + DOZ_PACKED_NODE_BYTES;
    return DOZ_PACKED_NODE_BYTES + 2u * out->value_count;
}

DOZ_SONG *doz_song_alloc(ALLOC_GROUP *group, uint32_t instruments, uint32_t tracks,
                         uint32_t node_sets) {
    // Summed in 64 bits so that huge counts cannot wrap round and slip under the size limit.
    uint64_t pointers = (uint64_t)instruments + tracks + node_sets;
    uint64_t bytes = sizeof(DOZ_SONG) + pointers * sizeof(void *);
    if (bytes > 0x7FFFFFFFu) {
        return nullptr;
    }
    DOZ_SONG *s = (DOZ_SONG *)alloc_group_alloc(group, (uint32_t)bytes, 16, ALLOC_FLAG_TRANSACTION);
    if (s == nullptr) {
        return nullptr;
    }
    memset(s, 0, (size_t)bytes);
    s->instrument_count = instruments;
    s->track_count = tracks;
    s->node_set_count = node_sets;
    // The pointer table starts right behind the record in the same block, so it lives and dies
    // with the record. The memset has left its entries null.
    s->pointers = (void **)(s + 1);
    return s;
}

DOZ_SONG_HEADER *doz_header_alloc(ALLOC_GROUP *group, uint32_t channels, uint32_t orders,
                                  uint32_t memory_bytes) {
    // The 2 extra bytes leave room for the padding before the order list. With 5 channels the
    // three byte arrays take 15 bytes, so one pad byte follows them.
    uint64_t bytes = sizeof(DOZ_SONG_HEADER) + 3ull * channels + 2ull * orders + memory_bytes + 2;
    // The header stores the channel count minus one in a byte, hence the range 1 to 256.
    if (bytes > 0x7FFFFFFFu || channels == 0 || channels > 256) {
        return nullptr;
    }
    uint8_t *m = (uint8_t *)alloc_group_alloc(group, (uint32_t)bytes, 16, ALLOC_FLAG_TRANSACTION);
    if (m == nullptr) {
        return nullptr;
    }
    memset(m, 0, (size_t)bytes);
    DOZ_SONG_HEADER *h = (DOZ_SONG_HEADER *)m;
    uint8_t *p = m + sizeof(DOZ_SONG_HEADER);
    h->channel_volumes = p;
    h->channel_pans = p + channels;
    h->channel_settings = p + 2 * channels;
    p += 3 * channels;
    p += (uintptr_t)p & 1; // the order list is 16-bit
    h->orders = (uint16_t *)p;
    p += 2ull * orders;
    h->effect_memory = memory_bytes ? p : nullptr;
    h->effect_memory_bytes = memory_bytes;
    h->order_count = (uint16_t)orders;
    h->channel_entries = (uint8_t)(channels - 1);
    return h;
}

DOZ_NODE_SET *doz_node_set_alloc(ALLOC_GROUP *group) {
    // The set and its single packed node share one block, so freeing the set releases the node
    // bytes too.
    uint32_t bytes = sizeof(DOZ_NODE_SET) + DOZ_PACKED_NODE_BYTES;
    uint8_t *m = (uint8_t *)alloc_group_alloc(group, bytes, 16, ALLOC_FLAG_TRANSACTION);
    if (m == nullptr) {
        return nullptr;
    }
    memset(m, 0, bytes);
    DOZ_NODE_SET *set = (DOZ_NODE_SET *)m;
    set->number = 0;
    set->node_count = 1;
    set->nodes = m + sizeof(DOZ_NODE_SET);
    set->nodes[0] = (uint8_t)DOZ_NODE_OUTPUT; // type 1, no values, flags 0, link 0, length 0
    return set;
}

int32_t doz_slot_build_empty(uint32_t slot) {
    if (slot >= DOZ_SLOTS || E.group == nullptr) {
        return DOZ_FAIL;
    }
    ALLOC_GROUP *g = E.group;
    DOZ_SONG *s = doz_song_alloc(g, 0, 0, 1);
    // Each allocation runs only if the one before it succeeded, so a null set stands for a failure
    // of any of the three, and the rollback returns whatever was taken.
    DOZ_SONG_HEADER *h = s ? doz_header_alloc(g, 16, 2, 0) : nullptr;
    DOZ_NODE_SET *set = h ? doz_node_set_alloc(g) : nullptr;
    if (set == nullptr) {
        alloc_group_rollback(g);
        E.slots[slot] = nullptr;
        return DOZ_FAIL;
    }
    h->master_volume = 48;
    h->mixer_global_volume = 128;
    h->event_global_volume = 128;
    h->subticks_per_row = 36;
    h->tempo_period = 4800000;
    h->separation = 128;
    h->restart_order = 0;
    h->flags_a = 0x67;
    h->flags_b = 0xD2;
    h->flags_c = 0x01;
    h->flags_d = 0;
    for (int i = 0; i < 12; i++) {
        h->limits[i] = -1;
    }
    // The widest range, so the frequency limits applied in doz_voice_update change nothing.
    h->freq_low = 0;
    h->freq_high = 0xFFFFFFFFu;
    for (int c = 0; c < 16; c++) {
        h->channel_volumes[c] = 128;
        h->channel_pans[c] = 64;
        h->channel_settings[c] = DOZ_CS_LOADED;
    }
    // One playable entry and the end mark. The song has no tracks, so mapping it gives zero
    // channels.
    h->orders[0] = 0;
    h->orders[1] = DOZ_ORDER_END;
    s->header = h;
    doz_song_node_sets(s)[0] = set;
    alloc_group_commit(g);
    E.slots[slot] = s;
    return DOZ_OK;
}

// With free_record zero the record and its pointer table survive with null pointers and zero
// counts, so a slot can go on pointing at it.
void doz_song_free_in(DOZ_SONG *song, ALLOC_GROUP *group, int32_t free_record) {
    if (song == nullptr) {
        return;
    }
    // Sample data and streams go first: their pointers live in the instrument and track
    // blocks. A stream block belongs to its pattern's channel-0 track.
    DOZ_INSTRUMENT **ins = doz_song_instruments(song);
    DOZ_TRACK **tracks = doz_song_tracks(song);
    DOZ_NODE_SET **sets = doz_song_node_sets(song);
    for (uint32_t i = 0; i < song->instrument_count; i++) {
        if (ins[i] != nullptr && ins[i]->sample != nullptr) {
            alloc_group_free(group, ins[i]->sample);
            ins[i]->sample = nullptr;
        }
    }
    for (uint32_t i = 0; i < song->track_count; i++) {
        DOZ_TRACK *t = tracks[i];
        if (t != nullptr && t->channel == 0 && t->stream != nullptr) {
            alloc_group_free(group, t->stream);
        }
    }
    // Tracks of other channels point into the same stream blocks, so the pointers are cleared in a
    // second pass over the whole list.
    for (uint32_t i = 0; i < song->track_count; i++) {
        if (tracks[i] != nullptr) {
            tracks[i]->stream = nullptr;
            tracks[i]->length = 0;
        }
    }
    alloc_group_free(group, song->info);
    alloc_group_free(group, song->header);
    if (song->first_count != 0) {
        alloc_group_free(group, song->pointers[0]);
    }
    // Node sets, instruments and tracks are each allocated as one block that starts at entry 0, so
    // freeing that entry releases the whole array.
    if (song->node_set_count != 0) {
        alloc_group_free(group, sets[0]);
    }
    if (song->instrument_count != 0) {
        alloc_group_free(group, ins[0]);
    }
    if (song->track_count != 0) {
        alloc_group_free(group, tracks[0]);
    }
    if (free_record) {
        alloc_group_free(group, song);
        return;
    }
    // The record stays but points at nothing any more.
    song->info = nullptr;
    song->header = nullptr;
    song->first_count = 0;
    song->instrument_count = 0;
    song->track_count = 0;
    song->node_set_count = 0;
    song->routing = nullptr;
}

void doz_slot_free_blocks(uint32_t slot) {
    if (slot >= DOZ_SLOTS || E.slots[slot] == nullptr) {
        return;
    }
    // The engine's copies point into these blocks, so the selection goes first. The slot keeps the
    // emptied record, whose null header makes doz_song_map return DOZ_FAIL.
    if (E.song == E.slots[slot]) {
        doz_song_unmap();
    }
    doz_song_free_in(E.slots[slot], E.group, 0);
}

// Swaps the pointer and nothing else: the song that was there is not freed, and the selection is
// not updated.
void doz_slot_store(uint32_t slot, DOZ_SONG *song) {
    if (slot < DOZ_SLOTS) {
        E.slots[slot] = song;
    }
}

void doz_song_unmap(void) {
    if (E.visited != nullptr) {
        alloc_group_free(E.group, E.visited);
        E.visited = nullptr;
    }
    if (E.song != nullptr) {
        doz_nodes_free();
    }
    // Has to come last, because it nulls the E.song tested above.
    selection_clear();
}

int32_t doz_song_map(uint32_t slot) {
    // The old selection is dropped before the slot is checked, so a failed call leaves no song
    // selected.
    doz_song_unmap();
    if (slot >= DOZ_SLOTS || E.slots[slot] == nullptr || E.slots[slot]->header == nullptr ||
        E.group == nullptr) {
        return DOZ_FAIL;
    }
    DOZ_SONG *s = E.slots[slot];
    const DOZ_SONG_HEADER *h = s->header;
    E.song = s;
    E.header = s->header;
    E.instruments = doz_song_instruments(s);
    E.tracks = doz_song_tracks(s);
    E.node_sets = doz_song_node_sets(s);
    E.routing = s->routing;
    E.instrument_count = s->instrument_count;
    E.track_count = s->track_count;
    E.node_set_count = s->node_set_count;
    memory_maps_build(h);
    uint32_t channels = 0;
    // The count is the highest channel in use plus one, gaps included: tracks on channels 0 and 5
    // give 6.
    for (uint32_t i = 0; i < s->track_count; i++) {
        if (E.tracks[i] != nullptr && E.tracks[i]->channel + 1u > channels) {
            channels = E.tracks[i]->channel + 1u;
        }
    }
    E.channel_count = channels;
    // Row bitmaps: a pointer per order entry, then the bitmaps. Entries between two brackets
    // share one; skip and end entries have none.
    uint32_t orders = h->order_count;
    uint64_t bytes = (uint64_t)orders * (sizeof(uint64_t *) + sizeof(uint64_t));
    bool ok = doz_nodes_build() == 0;
    if (ok && bytes != 0) {
        E.visited =
            (uint64_t **)alloc_group_alloc(E.group, (uint32_t)bytes, 16, ALLOC_FLAG_TRANSACTION);
        ok = E.visited != nullptr;
    }
    if (ok && E.visited != nullptr) {
        memset(E.visited, 0, (size_t)bytes);
        // Bitmap i belongs to order entry i, though bracketed entries use that of the opening
        // bracket. For bracket, 3, 4, bracket, 5 the entries 0 to 3 point at bits[0] and entry 4
        // at bits[4]. A bracket left open shares its bitmap up to the end of the list.
        uint64_t *bits = (uint64_t *)(E.visited + orders);
        uint64_t *shared = nullptr;
        for (uint32_t i = 0; i < orders; i++) {
            uint16_t o = h->orders[i];
            if (o == DOZ_ORDER_SKIP || o == DOZ_ORDER_END) {
                continue;
            }
            if (o == DOZ_ORDER_BRACKET) {
                E.visited[i] = shared != nullptr ? shared : &bits[i];
                shared = shared != nullptr ? nullptr : &bits[i];
                continue;
            }
            E.visited[i] = shared != nullptr ? shared : &bits[i];
        }
    }
    if (ok) {
        // The wanted sizes must be set before doz_tables_grow, and mem_groups is known only once
        // memory_maps_build has run.
        E.channel_n.next = channels;
        E.mem_m.next = E.mem_groups;
        ok = doz_tables_grow() == 0;
    }
    if (!ok) {
        // The rollback already takes back the uncommitted bitmap block, so E.visited is just
        // nulled; left set, the next doz_song_unmap would free it again.
        alloc_group_rollback(E.group);
        E.visited = nullptr;
        doz_nodes_free();
        selection_clear();
        return DOZ_NO_MEMORY;
    }
    alloc_group_commit(E.group);
    return DOZ_OK;
}
