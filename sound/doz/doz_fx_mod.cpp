// Modulating effects: tone portamento, vibrato and fine vibrato, arpeggio, tremolo and
// panbrello. Their tick handlers leave a modulation value in the voice slot, which the per-span
// update applies by the opcode's kind.
#include "doz_fx_common.h"

#include "doz_tables.h"

using namespace dozfx;

namespace dozfx {

// Computes the periodic changes of pitch, volume and pan, and the glide toward a target note. Row
// handlers merge the event's value with the channel's memory and put the result in a slot on each
// addressed voice. Tick handlers then read speed and depth from the slot, advance a position kept
// in the channel, look up a waveform and store the scaled result in the slot or in a channel
// offset. Since positions live in the channel, they carry over from row to row unless something
// resets them.
int32_t random_wave() {
    uint32_t r = 0;
    // Without a callback r stays 0 and the result is a constant -255. With one, the nine bits used
    // give -255..256.
    if (E().random_cb)
        E().random_cb(&r);
    return (int32_t)(r & 0x1FF) - 255;
}

int32_t wave256(uint32_t waveform, uint32_t pos) {
    pos &= 255;
    switch (waveform & 3) {
    case 0:
        return doz_sine256[pos];
    case 1:
        return doz_ramp256[pos];
    case 2:
        return doz_square256[pos];
    default:
        return random_wave();
    }
}

int32_t wave64or256(uint32_t waveform, uint32_t pos) {
    // Positions count 64 steps per cycle in every type. Position 16 reads entry 64 of the longer
    // table, a quarter of the way through either one.
    if (type3())
        return wave256(waveform, pos * 4);
    pos &= 63;
    switch (waveform & 3) {
    case 0:
        return doz_sine64[pos];
    case 1:
        return doz_ramp64[pos];
    case 2:
        return doz_square64[pos];
    default:
        return random_wave();
    }
}

} // namespace dozfx

namespace {

// Right shifts for the vibrato depth, chosen by the song header; a larger shift gives a shallower
// vibrato. Without a header the first entry applies.
const uint32_t kVibratoShift[4] = {4, 5, 7, 8};

uint32_t vibrato_shift() {
    return kVibratoShift[E().header ? (E().header->flags_a & DOZ_FA_VIBRATO_MASK) : 0];
}

// Memory by nibbles: a speed of 0 takes the remembered one; in type 3 a depth of 0 too. An
// event without a value continues with the remembered byte as it is.
uint8_t nibble_memory(uint32_t channel, uint8_t opcode) {
    // With 0x48 remembered, a given 0x03 becomes 0x43. A given 0x50 becomes 0x58 in type 3 but
    // stays 0x50, a depth of 0, in the older types.
    const uint8_t rem = remembered(channel, opcode);
    if (!E().ev_length)
        return rem;
    const uint8_t given = value();
    uint8_t speed = given >> 4, depth = given & 15;
    if (!speed)
        speed = rem >> 4;
    if (!depth && type3())
        depth = rem & 15;
    return (uint8_t)((speed << 4) | depth);
}

} // namespace

namespace dozfx {

void vibrato_row(uint32_t channel, bool fine) {
    DOZ_ENGINE &e = E();
    DOZ_CHANNEL &ch = CH(channel);
    const uint8_t op = fine ? doz_fx_op('U') : doz_fx_op('H');
    // K reads this flag in type 3 to know which of the two vibratos to continue.
    if (fine)
        ch.fx_flags |= 0x40;
    else
        ch.fx_flags &= (uint8_t)~0x40;
    const uint8_t merged = nibble_memory(channel, op);
    // The older trackers keep the merged value where A's memory is.
    remember(channel, type3() ? op : doz_fx_op('A'), merged);
    // The event's length rides in the second byte of the payload, because the older types' tick
    // handler hands it back to the memory step.
    add_voice_slots(channel, op, merged | ((uint32_t)e.ev_length << 8));
}

void toneporta_row(uint32_t channel, uint8_t speed, uint8_t target, uint32_t instrument1) {
    DOZ_ENGINE &e = E();
    DOZ_CHANNEL &ch = CH(channel);
    const uint8_t op = doz_fx_op('G');
    // 1. The instrument: the one the event names, else the channel's.
    DOZ_INSTRUMENT *in = nullptr;
    bool named = false;
    uint32_t number = 0;
    if (instrument1) {
        named = true;
        number = instrument1 - 1;
        in = doz_instrument_find(number);
        // An unknown named instrument falls back to the channel's own only if the header allows it
        // and the channel has one.
        if (!in && e.header && (e.header->flags_b & DOZ_FB_INSTRUMENT_FALLBACK) &&
            (ch.flags & DOZ_CF_INSTRUMENT))
            in = doz_instrument_find(ch.instrument);
    } else if (ch.flags & DOZ_CF_INSTRUMENT) {
        in = doz_instrument_find(ch.instrument);
    }
    // Runs before the missing-instrument exit below, so the speed is remembered even when nothing
    // can play. A speed of 0 is passed with length 0, which asks for the remembered one.
    const uint8_t got_speed = (uint8_t)memory_as(channel, op, speed, speed ? 1 : 0);
    if (!in) {
        doz_voices_apply(channel, doz_voice_note_off);
        if (named || (ch.flags & DOZ_CF_INSTRUMENT)) {
            ch.instrument = 0;
            ch.flags |= DOZ_CF_INSTRUMENT;
        }
        return;
    }
    // 2. The target.
    if (target) {
        ch.last_note = (uint8_t)(target - 1);
        // The note table is 16.16, and the shift by 8 leaves a frequency with 8 fraction bits: an
        // entry of 0x10000 at a c2speed of 8000 gives 2048000, or 8000 x 256. The product needs 64
        // bits.
        ch.target_freq =
            (uint32_t)(((uint64_t)doz_note_freq[(target - 1) & 0x7F] * in->c2speed) >> 8);
    }
    // 4. Voices playing take a named instrument; with none, the target note starts one.
    if (doz_voices_count(channel)) {
        if (named)
            doz_instrument_change(channel, number);
    } else if (target) {
        if (!e.instrument_count) {
            doz_voices_apply(channel, doz_voice_note_off);
        } else {
            const uint32_t start = named ? number : ch.instrument;
            DOZ_INSTRUMENT *si = doz_instrument_find(start);
            if (si) {
                // The target is kept across the note start, so that the glide still aims at the
                // note computed above.
                const uint32_t tf = ch.target_freq;
                doz_note_start(channel, start, si->default_volume, 255);
                ch.target_freq = tf;
            }
        }
    }
    // 5. A slot on every addressed voice while there is a target.
    if (ch.target_freq)
        add_voice_slots(channel, op, got_speed);
}

} // namespace dozfx

// G tone portamento: speed, target note + 1, instrument + 1 (16 bits).
void doz_fx_toneporta(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    const uint32_t pay = e.ev_payload;
    const uint8_t len = e.ev_length;
    // The target is present from length 2 and the instrument only at length 4. 0x00033D08 means
    // speed 8, note 60 and instrument number 2, as the last two are stored plus one.
    toneporta_row(channel, (uint8_t)pay, len >= 2 ? (uint8_t)(pay >> 8) : 0,
                  len == 4 ? pay >> 16 : 0);
}

namespace {

// The ratio that moves a voice's note ratio onto the nearest semitone (16.16); 0 beyond the
// table, which silences the voice.
uint32_t gliss_ratio(const DOZ_VOICE &v) {
    const uint32_t c2 = v.instrument ? v.instrument->c2speed : 0;
    // A voice without a pitch or an instrument speed has no note ratio, so it is left unshifted.
    if (!c2 || !v.freq)
        return 0x10000;
    const uint64_t ratio = ((uint64_t)v.freq << 8) / c2;
    uint64_t nearest;
    if (ratio < doz_gliss_freq[0]) {
        // Below the table a ratio snaps up to the lowest entry if it is at least half of it;
        // anything lower is silenced.
        nearest = (ratio * 2 < doz_gliss_freq[0]) ? 0 : doz_gliss_freq[0];
    } else if (ratio > doz_gliss_freq[107]) {
        nearest = 0;
    } else {
        uint32_t i = 0;
        while (i < 107 && doz_gliss_freq[i + 1] <= ratio)
            i++;
        const uint64_t lo = doz_gliss_freq[i];
        const uint64_t hi = i < 107 ? doz_gliss_freq[i + 1] : lo;
        // A ratio exactly midway goes to the upper semitone.
        nearest = (ratio - lo < hi - ratio) ? lo : hi;
        if (ratio == lo)
            nearest = lo;
    }
    if (!nearest)
        return 0;
    // The correction is nearest over actual in 16.16. A ratio of 66560 whose nearest entry is
    // 65536 gives 64527, slightly below 1, which pulls the pitch down onto the semitone.
    return (uint32_t)((nearest << 16) / ratio);
}

} // namespace

void doz_fx_toneporta_tick(uint32_t voice, uint32_t column) {
    DOZ_ENGINE &e = E();
    DOZ_FX_SLOT &s = voice_slot(voice, column);
    DOZ_VOICE &v = VO(voice);
    if (v.channel >= e.channel_n.current)
        return;
    DOZ_CHANNEL &ch = CH(v.channel);
    if (first_subtick()) {
        // The target period is fixed once per row in the slot, so clearing the channel's target
        // below does not stop the channel's other voices partway through the row.
        s.aux = doz_freq_to_period(ch.target_freq);
    } else if (tick_boundary() && s.aux) {
        if (!v.freq) {
            doz_voice_release(voice);
            return;
        }
        const int64_t step = 4 * (int64_t)(uint8_t)s.payload;
        const int64_t p = doz_freq_to_period(v.freq), t = s.aux;
        // Moves toward the target from either side without passing it. From 1000 toward 1010 at
        // speed 4 the step is 16, so the period lands on 1010.
        int64_t np = p < t ? (p + step > t ? t : p + step) : (p - step < t ? t : p - step);
        period_set(voice, np);
        // With the target cleared, toneporta_row adds no more slots until an event names a new
        // note. The older types keep the target.
        if (np == t && type3())
            ch.target_freq = 0;
    }
    // Set on each subtick, after any move, so the snapping follows the new frequency. The slide
    // itself goes on in fine steps underneath.
    s.modulation = (ch.waveform & 0x40) ? gliss_ratio(v) : 0x10000;
}

// H vibrato and U fine vibrato.
void doz_fx_vibrato(uint32_t channel) {
    doz_event_decode(channel);
    // The general memory step is left out on purpose: vibrato_row merges nibble by nibble and
    // needs the raw event.
    vibrato_row(channel, false);
}

void doz_fx_fine_vibrato(uint32_t channel) {
    doz_event_decode(channel);
    vibrato_row(channel, true);
}

namespace {

void vibrato_tick(uint32_t voice, uint32_t column, bool fine) {
    DOZ_ENGINE &e = E();
    DOZ_FX_SLOT &s = voice_slot(voice, column);
    DOZ_VOICE &v = VO(voice);
    if (v.channel >= e.channel_n.current)
        return;
    DOZ_CHANNEL &ch = CH(v.channel);
    const uint8_t op = fine ? doz_fx_op('U') : doz_fx_op('H');
    const uint8_t b = (uint8_t)s.payload;
    const uint32_t speed = b >> 4, depth = b & 15;
    int32_t w;
    if (first_subtick()) {
        // In type 3 a voice at the start of its sample begins the wave anew. The first subtick
        // does not advance the position.
        if (type3() && v.pos == 0)
            ch.vibrato_pos = 0;
        w = wave64or256(ch.waveform & 3, ch.vibrato_pos);
    } else if (tick_boundary()) {
        if (!type3()) {
            // The memory step overwrites the shared event fields, so they are saved around it.
            const uint8_t pl = e.ev_length;
            const uint32_t pp = e.ev_payload;
            memory_as(v.channel, op, b, (uint8_t)(s.payload >> 8));
            e.ev_length = pl;
            e.ev_payload = pp;
        }
        ch.vibrato_pos = (uint8_t)((ch.vibrato_pos + speed) & 63);
        w = wave64or256(ch.waveform & 3, ch.vibrato_pos);
    } else {
        return;
    }
    // The fine form shifts two bits further, a quarter of the depth.
    const uint32_t shift = vibrato_shift() + (fine ? 2 : 0);
    // With w = 64, depth 8 and shift 4 the result is 32, or 8 for the fine form. Negative results
    // are stored in the unsigned field and must be read back as signed.
    s.modulation = (uint32_t)((w * (int32_t)depth) >> shift);
}

} // namespace

void doz_fx_vibrato_tick(uint32_t voice, uint32_t column) {
    vibrato_tick(voice, column, false);
}
void doz_fx_fine_vibrato_tick(uint32_t voice, uint32_t column) {
    vibrato_tick(voice, column, true);
}

// J arpeggio.
void doz_fx_arpeggio(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    add_voice_slots(channel, e.ev_opcode, e.ev_payload);
}

void doz_fx_arpeggio_tick(uint32_t voice, uint32_t column) {
    DOZ_FX_SLOT &s = voice_slot(voice, column);
    if (!tick_boundary())
        return;
    const uint8_t v = (uint8_t)s.payload;
    // The tick number counts from the row's start, so each row begins on the base note. 0x47 plays
    // the base, then table entry 64, then entry 67, and repeats.
    switch (tick_number() % 3) {
    case 0:
        s.modulation = 0x10000;
        break;
    case 1:
        s.modulation = doz_note_freq[60 + (v >> 4)];
        break;
    default:
        s.modulation = doz_note_freq[60 + (v & 15)];
        break;
    }
}

// R tremolo.
void doz_fx_tremolo(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    const uint8_t merged = nibble_memory(channel, e.ev_opcode);
    // Unlike vibrato, the merged value goes back under tremolo's own opcode in every type.
    remember(channel, e.ev_opcode, merged);
    add_voice_slots(channel, e.ev_opcode, merged);
}

void doz_fx_tremolo_tick(uint32_t voice, uint32_t column) {
    DOZ_ENGINE &e = E();
    DOZ_FX_SLOT &s = voice_slot(voice, column);
    DOZ_VOICE &v = VO(voice);
    if (v.channel >= e.channel_n.current)
        return;
    DOZ_CHANNEL &ch = CH(v.channel);
    const uint8_t b = (uint8_t)s.payload;
    if (!first_subtick()) {
        if (!tick_boundary())
            return;
        // The position advances on later ticks only; the first subtick reuses the one left by the
        // row before.
        ch.tremolo_pos = (uint8_t)((ch.tremolo_pos + (b >> 4)) & 63);
    }
    // A wave value of 64 yields exactly the depth. Even the random range at depth 15 stays within
    // -60..60, so it fits the signed byte below.
    const int32_t off = (wave64or256((ch.waveform >> 2) & 3, ch.tremolo_pos) * (b & 15)) >> 6;
    // Only one of the two places carries the offset, the slot in type 3 and the channel otherwise.
    // The other is zeroed so that the change is not counted twice.
    if (type3()) {
        s.modulation = (uint32_t)off;
        ch.volume_offset = 0;
    } else {
        ch.volume_offset = (int8_t)off;
        s.modulation = 0;
    }
}

// Y panbrello (newest trackers; the others keep only its memory).
void doz_fx_panbrello(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    if (!type3()) {
        doz_fx_memory(channel, e.ev_opcode);
        return;
    }
    const uint8_t rem = remembered(channel, e.ev_opcode);
    uint8_t speed = value() >> 4, depth = value() & 15;
    // Without a value both nibbles come from memory, whatever the payload holds.
    if (!e.ev_length)
        speed = depth = 0;
    if (!speed)
        speed = rem >> 4;
    if (!depth)
        depth = rem & 15;
    const uint8_t merged = (uint8_t)((speed << 4) | depth);
    remember(channel, e.ev_opcode, merged);
    add_voice_slots(channel, e.ev_opcode, merged);
}

void doz_fx_panbrello_tick(uint32_t voice, uint32_t column) {
    DOZ_ENGINE &e = E();
    DOZ_FX_SLOT &s = voice_slot(voice, column);
    DOZ_VOICE &v = VO(voice);
    if (v.channel >= e.channel_n.current || !tick_boundary())
        return;
    DOZ_CHANNEL &ch = CH(v.channel);
    const uint8_t b = (uint8_t)s.payload;
    const uint32_t speed = b >> 4, depth = b & 15;
    // Advances on the first subtick as well, unlike vibrato and tremolo, and wraps at 256 through
    // the byte cast.
    ch.panbrello_pos = (uint8_t)(ch.panbrello_pos + speed);
    const uint32_t wf = (ch.waveform >> 4) & 3;
    int32_t w;
    if (wf == 3) {
        // The random waveform holds each value for speed ticks, in a countdown of its own.
        if (ch.panbrello_hold) {
            ch.panbrello_hold--;
            return;
        }
        w = random_wave();
        // The tick that draws a value counts as the first, so speed 4 stores 3 and draws again on
        // the fourth tick after. Speeds 0 and 1 both draw on every tick.
        ch.panbrello_hold = (uint8_t)(speed ? speed - 1 : 0);
    } else {
        w = wave256(wf, ch.panbrello_pos);
    }
    // The result goes to the channel instead of the slot, so it applies to the channel as a whole.
    ch.pan_offset = (int8_t)((w * (int32_t)depth) >> 6);
}
