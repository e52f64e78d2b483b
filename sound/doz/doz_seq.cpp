// The sequencer: subticks, rows, the order list, positioning and the visited-row bitmaps that
// tell when a song has come back to a row it already played.
#include <cstring>
#include "doz_engine.h"

namespace {
DOZ_ENGINE &E = doz_engine;

// The top bit is masked off because in an event's first byte it belongs to the payload length
// code, not to the opcode.
bool is_prefix(uint8_t b) {
    return (b & 0x7F) >= DOZ_OP_PREFIX;
}
bool is_selector(uint8_t b) {
    return b >= 0x10 && b <= 0x1F;
}

// Indexed by the two-bit length code; code 3 means four bytes, so no event carries three.
const uint8_t payload_bytes[4] = {0, 1, 2, 4};

// A null stream is what the other routines test for an idle channel, and the -1 waits can match
// neither the "due now" test for 0 nor the countdowns, which act only on values above 0.
void channel_idle(uint32_t c) {
    E.stream[c] = nullptr;
    E.stream_end[c] = nullptr;
    E.track[c] = nullptr;
    E.rows_wait[c] = -1;
    E.delay[c] = -1;
}

// Reads the row delta at the stream pointer into the rows to wait; at the end of the stream
// the channel becomes idle.
void read_delta(uint32_t c) {
    const uint8_t *p = E.stream[c];
    if (p == nullptr || p >= E.stream_end[c]) {
        channel_idle(c);
        return;
    }
    // A delta of 0 puts the next event on the same row, which keeps the loop in channel_step
    // going.
    E.rows_wait[c] = *p;
    E.stream[c] = p + 1;
}

// Steps over one event (prefixes, selectors, the three bytes and the payload) without running
// it; returns the pointer behind it, never past the end.
const uint8_t *skip_event(const uint8_t *p, const uint8_t *end) {
    while (p < end && (is_prefix(*p) || is_selector(*p))) {
        p++;
    }
    if (end - p < 3) {
        return end;
    }
    // The top bit of the first byte is the low bit of the code and that of the second byte the
    // high bit: only the second set gives code 2 and 5 bytes in all, both set give code 3 and 7
    // bytes.
    uint32_t code = (uint32_t)(p[0] >> 7) | ((uint32_t)(p[1] >> 7) << 1);
    size_t n = 3 + payload_bytes[code];
    return (size_t)(end - p) < n ? end : p + n;
}

// Each order has one 64-bit word with one bit per row. Callers must test for null, which comes
// back when there are no bitmaps, when the order lies outside the list or when its entry is null.
uint64_t *order_bitmap(void) {
    if (E.visited == nullptr || E.header == nullptr || E.order >= E.header->order_count) {
        return nullptr;
    }
    return E.visited[E.order];
}

void visit_clear_all(void) {
    if (E.visited == nullptr || E.header == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < E.header->order_count; i++) {
        if (E.visited[i] != nullptr) {
            *E.visited[i] = 0;
        }
    }
}

void visit_set_current(void) {
    uint64_t *bits = order_bitmap();
    if (bits != nullptr && E.row < DOZ_ROWS) {
        *bits |= 1ull << E.row;
    }
}

// Runs twice per subtick: with expire set it counts slots down and ends them, otherwise it calls
// their tick handlers. A slot with opcode 0 is free.
void voice_slots_tick(bool expire, bool first) {
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        for (uint32_t k = 0; k < E.column_m.current; k++) {
            // Handlers may grow the arrays: the slot is looked up again every time.
            DOZ_FX_SLOT *s = &E.vslots[(size_t)v * E.column_m.current + k];
            if (s->opcode == 0) {
                continue;
            }
            uint8_t op = s->opcode & 0x7F;
            if (!expire) {
                doz_tick_handlers[op](v, k);
                continue;
            }
            // Rows fall only on a row's first subtick, and subticks count only once rows is 0. A
            // slot added with 0 rows and 3 subticks ticks in its own subtick and the next two,
            // then expires at the start of the third one after.
            if (first && s->rows != 0) {
                s->rows--;
            }
            if (s->rows == 0) {
                if (s->subticks != 0) {
                    s->subticks--;
                }
                if (s->subticks == 0) {
                    doz_expire_handlers[op](v, k);
                }
            }
        }
    }
}

// Counts as voice_slots_tick does, but the handlers get 0 as first argument and the slot index as
// second; the channel has to be taken from the slot's payload, where doz_slot_channel_add stored
// it.
void channel_slots_tick(bool expire, bool first) {
    for (uint32_t i = 0; i < E.chslot_n.current; i++) {
        DOZ_FX_SLOT *s = &E.chslots[i];
        if (s->opcode == 0) {
            continue;
        }
        uint8_t op = s->opcode & 0x7F;
        if (!expire) {
            doz_tick_handlers[op](0, i);
            continue;
        }
        if (first && s->rows != 0) {
            s->rows--;
        }
        if (s->rows == 0) {
            if (s->subticks != 0) {
                s->subticks--;
            }
            if (s->subticks == 0) {
                doz_expire_handlers[op](0, i);
            }
        }
    }
}

// Types 0-2 play a volume of exactly 64 as 63.
void volumes_64_to_63(void) {
    for (uint32_t c = 0; c < E.channel_n.current; c++) {
        if (E.channels[c].note_volume == 64) {
            E.channels[c].note_volume = 63;
        }
    }
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        DOZ_VOICE &voice = E.voice[v];
        if (voice.base_volume == 64) {
            voice.base_volume = 63;
            // The sounding volume is derived again from the new base: a global volume of 128 gives
            // 63, one of 64 gives 31.
            voice.volume = (uint8_t)(E.event_global_volume * 63u / 128u);
        }
    }
}

// Runs the channel's events that fall on this row.
void channel_step(uint32_t c, DOZ_ROW_FN const *table, bool rule63) {
    // Several events can share a row. All three conditions are tested again after each one,
    // because a handler or the next delta may change them.
    while (E.stream[c] != nullptr && E.rows_wait[c] == 0 && E.delay[c] == 0) {
        const uint8_t *p = E.stream[c];
        if (p >= E.stream_end[c]) {
            channel_idle(c);
            return;
        }
        // Prefix and selector hold for one event only; without this reset they would carry over
        // into the next event or channel.
        E.ev_prefix = DOZ_ADDR_NOTE;
        E.ev_selector = 255;
        table[*p & 0x7F](c);
        // A handler can leave the channel idle, and then there is no delta to read. Otherwise the
        // pointer has to stand on the next row delta when the handler returns.
        if (E.stream[c] == nullptr) {
            return;
        }
        read_delta(c);
        if (rule63) {
            volumes_64_to_63();
        }
    }
}

// One subtick in fixed order: expiry, events, ticks, countdown, then row end or delays. Expiry
// comes first so that a slot added by this subtick's events isn't counted down at once. A scan
// takes the scan handlers and leaves the channel slots alone.
void subtick_run(bool scan) {
    if (E.song == nullptr || E.header == nullptr || !E.tables_allocated) {
        return;
    }
    E.subtick_count++;
    // The countdown is full only on a row's first subtick. A pattern delay refills it too, so each
    // repeat counts as a row for the slots.
    bool first = E.countdown == (int32_t)E.subticks_per_row;
    // 1. Expiry.
    voice_slots_tick(true, first);
    if (!scan) {
        channel_slots_tick(true, first);
    }
    // 2. Events.
    uint32_t bound = 0;
    uint32_t limit = E.event_bound < DOZ_MAX_CHANNELS ? E.event_bound : DOZ_MAX_CHANNELS;
    bool rule63 = !scan && E.type <= DOZ_TYPE_ST301;
    for (uint32_t c = 0; c < limit; c++) {
        if (E.stream[c] != nullptr && E.rows_wait[c] == 0 && E.delay[c] == 0) {
            channel_step(c, scan ? doz_scan_handlers : doz_row_handlers, rule63);
        }
        // A channel still waiting out a subtick delay counts as well, so the bound covers every
        // channel that can have an event later on this row.
        if (E.stream[c] != nullptr && E.rows_wait[c] == 0) {
            bound = c + 1;
        }
    }
    E.event_bound = bound;
    if (E.delay_bound < E.event_bound) {
        E.delay_bound = E.event_bound;
    }
    // 3. Ticks.
    voice_slots_tick(false, first);
    if (!scan) {
        channel_slots_tick(false, first);
    }
    // 4.
    E.countdown--;
    // 5. Subtick end.
    E.event_global_volume = E.event_global_pending;
    if (E.delay_pending != 0) {
        // The row and its y repeats: every slot lives to the end of the last repeat.
        uint32_t rows = E.delay_pending;
        for (uint32_t v = 0; v < E.voice_n.current; v++) {
            for (uint32_t k = 0; k < E.column_m.current; k++) {
                DOZ_FX_SLOT &s = E.vslots[(size_t)v * E.column_m.current + k];
                if (s.opcode != 0) {
                    s.rows = rows;
                }
            }
        }
        for (uint32_t i = 0; i < E.chslot_n.current; i++) {
            if (E.chslots[i].opcode != 0) {
                E.chslots[i].rows = rows;
            }
        }
        E.delay_pending = 0;
    }
    // For these types the upper half of retrig lasts only while the channel has a Q slot; the
    // slot's channel is found in the payload from bit 16 up.
    if (!scan && E.type <= DOZ_TYPE_ST301) {
        for (uint32_t c = 0; c < E.channel_n.current; c++) {
            bool q = false;
            for (uint32_t i = 0; i < E.chslot_n.current && !q; i++) {
                q = E.chslots[i].opcode == doz_fx_op('Q') && (E.chslots[i].payload >> 16) == c;
            }
            if (!q) {
                E.channels[c].retrig &= 0x0F;
            }
        }
    }
    // 6. Row end, or a pattern delay's further row.
    if (E.countdown <= 0) {
        // A repeat of the row restarts the countdown without calling doz_row_next, so the row
        // waits don't fall and later rows' events aren't reached early.
        if (E.delay_count != 0) {
            E.countdown = (int32_t)E.subticks_per_row;
            E.delay_count--;
        } else {
            doz_row_next();
            return;
        }
    }
    // 7. Subtick delays.
    uint32_t dbound = 0;
    uint32_t dlimit = E.delay_bound < DOZ_MAX_CHANNELS ? E.delay_bound : DOZ_MAX_CHANNELS;
    for (uint32_t c = 0; c < dlimit; c++) {
        if (E.stream[c] != nullptr && E.rows_wait[c] == 0) {
            // Delays fall at the end of the subtick: a delay of 2 set by an event now is 1 on the
            // next subtick and 0 on the one after, when the event runs.
            if (E.delay[c] > 0) {
                E.delay[c]--;
            }
            dbound = c + 1;
        }
    }
    E.delay_bound = dbound;
    // The event loop must reach every delayed channel, or an event whose delay runs out would
    // never be looked at.
    if (E.event_bound < dbound) {
        E.event_bound = dbound;
    }
}

// Moves back to the loop's first row and gives the rows to..from their saved visit bits. For a
// loop over rows 4 to 7, bits 4 to 7 return to their state on entering the order; otherwise the
// visit check would take the loop for a song that has wrapped. A target outside the pattern
// becomes row 0.
void loop_jump(uint32_t to) {
    if (to >= DOZ_ROWS) {
        to = 0;
    }
    uint32_t from = E.row;
    E.row = to;
    // The rows of the loop do not count as visits.
    uint64_t *bits = order_bitmap();
    if (bits != nullptr) {
        for (uint32_t r = to; r <= from && r < DOZ_ROWS; r++) {
            uint64_t b = 1ull << r;
            *bits = (*bits & ~b) | (E.visit_saved & b);
        }
    }
    doz_seek_row();
}

// Looks for an order to play before an end marker. doz_order_next needs this answer before it
// restarts, since a list of skips alone would leave nothing to stop on.
bool playable_from(uint32_t start) {
    const DOZ_SONG_HEADER *h = E.header;
    for (uint32_t i = start; i < h->order_count; i++) {
        uint16_t o = h->orders[i];
        if (o == DOZ_ORDER_END) {
            return false;
        }
        if (o != DOZ_ORDER_SKIP && o != DOZ_ORDER_BRACKET) {
            return true;
        }
    }
    return false;
}

} // namespace

void doz_subtick(void) {
    subtick_run(false);
}
void doz_subtick_scan(void) {
    subtick_run(true);
}

void doz_visit_restore(void) {
    uint64_t *bits = order_bitmap();
    // The value 0xFFFFFFFF, which means that no loop row is set, is caught by the range test here.
    if (bits == nullptr || E.loop_row >= DOZ_ROWS) {
        return;
    }
    for (uint32_t r = E.loop_row; r <= E.row && r < DOZ_ROWS; r++) {
        uint64_t b = 1ull << r;
        *bits = (*bits & ~b) | (E.visit_saved & b);
    }
}

void doz_seek_row(void) {
    // All channels go idle first, so one without a track in this pattern keeps no pointer into the
    // previous one.
    for (uint32_t c = 0; c < DOZ_MAX_CHANNELS; c++) {
        channel_idle(c);
    }
    if (E.song == nullptr) {
        return;
    }
    uint32_t channels = E.channel_count < DOZ_MAX_CHANNELS ? E.channel_count : DOZ_MAX_CHANNELS;
    for (uint32_t i = 0; i < E.track_count; i++) {
        DOZ_TRACK *t = E.tracks[i];
        // Channel 0's track holds its pattern's block even when it has no events of its own,
        // so a track counts by its length.
        if (t != nullptr && t->pattern >= 0 && (uint16_t)t->pattern == E.pattern &&
            t->channel < channels && t->length != 0 && t->stream != nullptr) {
            // If several tracks match the same channel, the last in the list wins.
            E.track[t->channel] = t;
        }
    }
    for (uint32_t c = 0; c < channels; c++) {
        DOZ_TRACK *t = E.track[c];
        if (t == nullptr) {
            continue;
        }
        const uint8_t *p = t->stream;
        const uint8_t *end = p + t->length;
        uint32_t sum = 0;
        bool found = false;
        while (p < end) {
            // The running sum of deltas is the row of the next event, and the search ends at the
            // first one on or after the wanted row. With deltas 0, 4, 4 and row 5 the sums are 0,
            // 4, 8: the channel waits 3 rows.
            sum += *p++;
            if (sum >= E.row) {
                found = true;
                break;
            }
            p = skip_event(p, end);
        }
        // A delta with no event behind it leaves nothing to play.
        if (!found || p >= end) {
            channel_idle(c);
            continue;
        }
        E.track[c] = t;
        E.stream[c] = p;
        E.stream_end[c] = end;
        E.rows_wait[c] = (int32_t)(sum - E.row);
        E.delay[c] = 0;
    }
    // Any channel may have an event on the new row, so both bounds open fully; the next subtick
    // narrows them again.
    E.event_bound = channels;
    E.delay_bound = channels;
}

void doz_seek(void) {
    doz_seek_row();
}

void doz_visit_reset(void) {
    visit_clear_all();
    uint64_t *bits = order_bitmap();
    // Saved before the current row is marked, so that a loop back over this row doesn't restore it
    // as visited.
    E.visit_saved = bits != nullptr ? *bits : 0;
    visit_set_current();
}

void doz_song_wrapped(void) {
    E.wrapped = 1;
    E.state |= DOZ_STATE_WRAPPED;
    if (!(E.state & DOZ_STATE_REPEAT)) {
        E.state &= (uint8_t)~DOZ_STATE_PLAYING;
    }
    // The marks start afresh from the current row, so a repeating song can detect its next wrap.
    visit_clear_all();
    visit_set_current();
}

// Settles E.order on an entry to play, starting from the value the caller put there, then resets
// the loop state and positions the channels at E.row. The caller must therefore set the row first.
void doz_order_next(void) {
    const DOZ_SONG_HEADER *h = E.header;
    if (h == nullptr) {
        return;
    }
    uint32_t o = E.order;
    bool restarted = false;
    for (;;) {
        if (o < h->order_count && h->orders[o] == DOZ_ORDER_SKIP) {
            o++;
            continue;
        }
        // The end marker, or an order position at or past the order count, is the end of the
        // list: playback goes on from the restart order when something there can play.
        if (o >= h->order_count || h->orders[o] == DOZ_ORDER_END) {
            // One restart is allowed per call, so the search ends. With orders 5, END, restart
            // order 0 and position 1, the end marker leads back to 0 and pattern 5 plays; with
            // nothing playable there, playback stops and the position isn't touched.
            if (restarted || !playable_from(h->restart_order)) {
                E.state &= (uint8_t)~DOZ_STATE_PLAYING;
                return;
            }
            o = h->restart_order;
            restarted = true;
            continue;
        }
        break;
    }
    E.order = o;
    E.pattern = h->orders[o];
    uint64_t *bits = order_bitmap();
    E.visit_saved = bits != nullptr ? *bits : 0;
    if (E.type >= DOZ_TYPE_ST301) {
        E.loop_row = 0;
        E.loop_started = 0;
    } else {
        E.loop_row = 0xFFFFFFFFu;
    }
    E.loop_count = 0;
    E.loop_pending = 0;
    doz_seek_row();
}

void doz_row_next(void) {
    uint32_t channels = E.channel_count < DOZ_MAX_CHANNELS ? E.channel_count : DOZ_MAX_CHANNELS;
    // The header chooses whether events still held back at the row's end run late or are dropped.
    // They can't be left in place: the stream would fall behind the rows.
    bool run = E.header != nullptr && (E.header->flags_a & DOZ_FA_LATE_EVENTS_RUN);
    // 1. Events still due on this row run late or are skipped.
    for (uint32_t c = 0; c < channels; c++) {
        if (E.stream[c] == nullptr || E.rows_wait[c] != 0) {
            continue;
        }
        // channel_step runs only events with no delay left.
        E.delay[c] = 0;
        if (run) {
            channel_step(c, doz_row_handlers, false);
        } else {
            while (E.stream[c] != nullptr && E.rows_wait[c] == 0) {
                E.stream[c] = skip_event(E.stream[c], E.stream_end[c]);
                read_delta(c);
            }
        }
    }
    // 2.
    for (uint32_t c = 0; c < channels; c++) {
        // Idle channels hold -1 and stay out of the count.
        if (E.stream[c] != nullptr && E.rows_wait[c] > 0) {
            E.rows_wait[c]--;
        }
    }
    E.countdown = (int32_t)E.subticks_per_row;
    E.event_bound = channels;
    E.delay_bound = channels;
    // 3. Early pattern loops.
    if (E.loop_pending && (E.type == DOZ_TYPE_ST301 || E.type == DOZ_TYPE_ST320)) {
        uint32_t to = E.loop_row;
        if (E.type == DOZ_TYPE_ST320) {
            for (uint32_t c = 0; c < E.channel_n.current; c++) {
                // With several loops pending the highest channel decides the row, but each flag is
                // cleared so that none fires again later.
                if (E.channels[c].flags & DOZ_CF_LOOP_PENDING) {
                    to = E.channels[c].loop_row;
                    E.channels[c].flags &= (uint8_t)~DOZ_CF_LOOP_PENDING;
                }
            }
        }
        E.loop_pending = 0;
        loop_jump(to);
    } else {
        // 4.
        E.row++;
        for (uint32_t c = 0; c < E.channel_n.current; c++) {
            E.channels[c].tremor |= DOZ_TREMOR_AUDIBLE;
        }
        // Both values are stored plus one, so 0 can mean "none": a break_row of 17 goes to row 16.
        // A break alone takes the next order, a jump alone starts at row 0.
        if (E.break_row != 0 || E.jump_order != 0) {
            uint32_t row = E.break_row != 0 ? E.break_row - 1 : 0;
            E.row = row >= DOZ_ROWS ? 0 : row;
            E.order = E.jump_order != 0 ? E.jump_order - 1 : E.order + 1;
            E.break_row = 0;
            E.jump_order = 0;
            E.loop_pending = 0;
            doz_order_next();
        } else if (E.loop_pending && E.type <= DOZ_TYPE_ST300) {
            E.loop_pending = 0;
            // The row was already advanced above; loop_jump needs the row just played as the end
            // of the loop.
            E.row--;
            loop_jump(E.loop_row);
        } else if (E.row >= DOZ_ROWS) {
            E.order++;
            E.row = 0;
            doz_order_next();
        }
    }
    if (!(E.state & DOZ_STATE_PLAYING)) {
        return;
    }
    // 5. The visit check.
    uint64_t *bits = order_bitmap();
    // A set bit means this row has played before in this pass, which counts as a wrap. A new row
    // is marked instead.
    if (bits != nullptr && E.row < DOZ_ROWS) {
        uint64_t b = 1ull << E.row;
        if (*bits & b) {
            doz_song_wrapped();
        } else {
            *bits |= b;
        }
    }
}

// Puts the tables and playback state back to the header's values. Order and row stay as they are
// and no stream is positioned, which is the work of doz_seek_row.
void doz_player_reset(void) {
    if (E.song == nullptr || E.header == nullptr) {
        return;
    }
    const DOZ_SONG_HEADER *h = E.header;
    // 1.
    doz_tables_reset();
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        E.voice[v].last_mode = 255;
    }
    // 2.
    uint32_t covered = (uint32_t)h->channel_entries + 1;
    for (uint32_t c = 0; c < E.channel_n.current; c++) {
        DOZ_CHANNEL &ch = E.channels[c];
        bool in = c < covered;
        ch.volume = in && h->channel_volumes ? h->channel_volumes[c] : 128;
        ch.pan = in && h->channel_pans ? h->channel_pans[c] : 64;
        if (ch.volume > 128) {
            ch.volume = 128;
        }
        if (ch.pan > 128) {
            ch.pan = 128;
        }
        ch.tremor |= DOZ_TREMOR_AUDIBLE;
        if (in && h->channel_settings && (h->channel_settings[c] & DOZ_CS_MUTED)) {
            ch.flags |= DOZ_CF_MUTED;
        }
    }
    // 3.
    if (E.routing == nullptr && E.send != nullptr) {
        for (uint32_t c = 0; c < E.channel_n.current; c++) {
            for (uint32_t s = 0; s < E.send_m.current; s++) {
                DOZ_SEND &send = E.send[(size_t)c * E.send_m.current + s];
                send.node_set = 0;
                // Without routing only the first send is open; the others are silent.
                send.level = s == 0 ? 128 : 0;
            }
        }
    }
    // 4.
    for (uint32_t v = 0; v < E.voice_n.current; v++) {
        // This must follow doz_tables_reset: a voice without the free flag would pass for one in
        // use.
        E.voice[v].flags = DOZ_VF_FREE;
    }
    // 5.
    E.subticks_per_row = h->subticks_per_row != 0 ? h->subticks_per_row : 36;
    E.tempo_period = h->tempo_period;
    E.countdown = (int32_t)E.subticks_per_row;
    E.frame_acc = 0;
    E.subtick_phase = 0;
    E.break_row = 0;
    E.jump_order = 0;
    E.delay_count = 0;
    E.delay_pending = 0;
    // The type has to be known before the loop row below, whose starting value depends on it.
    E.type = doz_header_type(h);
    if (E.type >= DOZ_TYPE_ST301) {
        E.loop_row = 0;
        E.loop_started = 0;
    } else {
        E.loop_row = 0xFFFFFFFFu;
    }
    E.loop_count = 0;
    E.loop_pending = 0;
    E.wrapped = 0;
    doz_pacing_compute();
    // 6.
    E.master_volume = h->master_volume;
    E.mixer_global_volume = h->mixer_global_volume;
    E.event_global_volume = h->event_global_volume;
    // The pending value needs setting too, because the end of the first subtick copies it over the
    // current one.
    E.event_global_pending = h->event_global_volume;
    E.song_separation = h->separation;
    // 7.
    visit_clear_all();
    uint64_t *bits = order_bitmap();
    E.visit_saved = bits != nullptr ? *bits : 0;
    visit_set_current();
    E.event_bound = E.channel_count;
    E.delay_bound = E.channel_count;
}

void doz_song_reset(void) {
    doz_player_reset();
}
