/*
 * Builds an engine song straight from event lists. Each (pattern, channel) list is encoded to
 * bytes, the streams of one pattern are joined in a single allocation, and the tracks point into
 * it. The work is one transaction in the caller's group, committed at the end or rolled back when
 * an allocation fails.
 */
#include "song_builder.h"
#include <cstring>
#include "doz_alloc.h"
#include "doz_song.h"

std::vector<uint8_t> song_stream(const std::vector<SongEvent> &events) {
    std::vector<uint8_t> out;
    uint32_t last = 0;
    for (const SongEvent &e : events) {
        // Rows are stored as distances, so events must come in ascending row order: rows 4 and 6
        // give 4 and 2.
        out.push_back((uint8_t)(e.row - last));
        last = e.row;
        if (e.prefix) {
            out.push_back(e.prefix);
        }
        size_t n = e.payload.size();
        // The size code is split over two top bits, its low bit in opcode and its high bit in
        // note, so both values must stay below 0x80. Row 4, opcode 5 and payload 9 with the other
        // defaults give 04 7D 85 00 01 09.
        uint32_t code = n == 0 ? 0 : n == 1 ? 1 : n == 2 ? 2 : 3;
        out.push_back((uint8_t)(e.opcode | ((code & 1) << 7)));
        out.push_back((uint8_t)(e.note | ((code >> 1) << 7)));
        out.push_back(e.rows);
        // Three bytes are padded to four with a zero, and bytes past the fourth are dropped.
        for (size_t i = 0; i < (code == 3 ? 4 : n); i++) {
            out.push_back(i < n ? e.payload[i] : 0);
        }
    }
    return out;
}

DOZ_SONG *SongBuilder::build(ALLOC_GROUP *group) const {
    uint32_t patterns = 0;
    for (const auto &t : tracks) {
        // The highest pattern number with a track sets the count; gaps get empty tracks, and
        // orders are not looked at.
        patterns = t.first.first + 1 > patterns ? t.first.first + 1 : patterns;
    }
    uint32_t track_count = patterns * channels;
    DOZ_SONG *s = doz_song_alloc(group, 0, track_count, 1);
    DOZ_SONG_HEADER *h =
        s ? doz_header_alloc(group, channels, (uint32_t)orders.size(), 0) : nullptr;
    DOZ_NODE_SET *set = h ? doz_node_set_alloc(group) : nullptr;
    DOZ_TRACK *block = nullptr;
    if (set && track_count) {
        block = (DOZ_TRACK *)alloc_group_alloc(group, track_count * sizeof(DOZ_TRACK), 16, 1);
    }
    // A failure of any of the first three allocations leaves set null, so testing it covers them
    // all.
    if (!set || (track_count && !block)) {
        alloc_group_rollback(group);
        return nullptr;
    }
    s->header = h;
    doz_song_node_sets(s)[0] = set;
    h->master_volume = 48;
    h->mixer_global_volume = 128;
    h->event_global_volume = 128;
    h->subticks_per_row = subticks_per_row;
    h->tempo_period = tempo_period;
    h->separation = 128;
    h->restart_order = restart;
    h->flags_a = flags_a;
    h->flags_b = flags_b;
    // The shift binds before the ors, so type 1 gives 0x2D.
    h->flags_c = (uint8_t)(1 | 0x0C | type << 5);
    h->flags_d = 1;
    h->freq_high = 0xFFFFFFFFu;
    for (uint32_t c = 0; c < channels; c++) {
        h->channel_volumes[c] = 128;
        h->channel_pans[c] = 64;
        h->channel_settings[c] = 0x10;
    }
    for (size_t i = 0; i < orders.size(); i++) {
        h->orders[i] = orders[i];
    }
    if (track_count) {
        memset(block, 0, track_count * sizeof(DOZ_TRACK));
    }
    DOZ_TRACK **tp = doz_song_tracks(s);
    for (uint32_t p = 0; p < patterns; p++) {
        std::vector<uint8_t> all;
        std::vector<uint32_t> at(channels), len(channels);
        for (uint32_t c = 0; c < channels; c++) {
            auto it = tracks.find({p, c});
            std::vector<uint8_t> st =
                it == tracks.end() ? std::vector<uint8_t>{} : song_stream(it->second);
            at[c] = (uint32_t)all.size();
            len[c] = (uint32_t)st.size();
            all.insert(all.end(), st.begin(), st.end());
        }
        uint8_t *stream = nullptr;
        if (!all.empty()) {
            stream = (uint8_t *)alloc_group_alloc(group, (uint32_t)all.size(), 4, 1);
            if (!stream) {
                alloc_group_rollback(group);
                return nullptr;
            }
            memcpy(stream, all.data(), all.size());
        }
        for (uint32_t c = 0; c < channels; c++) {
            DOZ_TRACK *t = &block[p * channels + c];
            tp[p * channels + c] = t;
            t->pattern = (int16_t)p;
            t->channel = (uint8_t)c;
            // Channel 0 keeps the start of the stream block even when it has no events of its own;
            // other empty channels get null.
            t->stream = stream && (len[c] || c == 0) ? stream + at[c] : nullptr;
            t->length = len[c];
        }
    }
    alloc_group_commit(group);
    return s;
}
