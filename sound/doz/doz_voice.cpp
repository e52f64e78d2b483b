// Voices: taking, starting, changing, releasing and stopping them, and the per-span update.
#include "doz_voice.h"

#include "doz_gain.h"
#include "doz_mix.h"
#include "doz_tables.h"

namespace {

// Turns note and instrument events into playing voices, and voices into mixer registers. An event
// is decoded, its instrument looked up, a voice claimed and filled; later doz_voice_update
// combines the voice's stored values with its channel's offsets and effect modulation. Channel and
// voice refer to each other, and stopping a voice cuts the channel's link to it. Work on a
// channel's voices goes through doz_voices_apply, whose callbacks receive just a voice index, so
// other arguments wait in file-level variables. Frequencies are in 1/256 Hz, steps in 16.16 fixed
// point.
DOZ_INSTRUMENT *pending_instrument;
// Read by the callbacks doz_voice_set_freq and doz_retrig_set_freq, so it must be set before they
// are applied.
uint32_t pending_freq;

inline DOZ_VOICE &V(uint32_t v) {
    return doz_engine.voice[v];
}
// Zero without a voice table, which makes doz_voice_alloc fail and the bounds checks in stop and
// release return early.
inline uint32_t voice_count() {
    return doz_engine.voice ? doz_engine.voice_n.current : 0;
}
inline bool channel_ok(uint32_t c) {
    return doz_engine.channels && c < doz_engine.channel_n.current;
}
inline uint8_t type() {
    return doz_engine.header ? doz_header_type(doz_engine.header) : 0;
}
inline uint8_t flags_b() {
    return doz_engine.header ? doz_engine.header->flags_b : 0;
}
inline uint8_t clamp128(int32_t v) {
    return (uint8_t)(v < 0 ? 0 : v > 128 ? 128 : v);
}

// The sample window of an instrument: the end (length, or loop end for a looped sample) and the
// loop length. A loop end past the data is cut to it, and a loop with no length is no loop, so
// the mixer never reads past a sample nor wraps by zero.
void sample_window(const DOZ_INSTRUMENT *in, uint32_t *end, uint32_t *loop_length,
                   uint16_t *flags) {
    // An instrument without data counts as length 0. For length 1000, loop start 200 and loop end
    // 1500 the end becomes 1000 and the loop length 800. The flags are overwritten as a whole, so
    // marks from the voice's previous use do not carry over.
    const uint32_t length = in->sample ? in->length : 0;
    *flags = (uint16_t)(in->flags & DOZ_IF_FORMAT_MASK);
    *end = length;
    *loop_length = 0;
    if (in->flags & DOZ_IF_LOOP) {
        const uint32_t loop_end = in->loop_end < length ? in->loop_end : length;
        if (in->loop_start < loop_end) {
            *end = loop_end;
            *loop_length = loop_end - in->loop_start;
            *flags |= DOZ_VF_LOOP;
        }
    }
}

DOZ_INSTRUMENT *find(uint32_t number) {
    return doz_instrument_find(number);
}

} // namespace

// By opcode: G (0x27) and J (0x2A) multiply the frequency, H (0x28) and U (0x35) add to the
// period, R (0x32) adds to the volume.
const uint8_t doz_mod_kinds[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Zero stands for no frequency and gives period 0, which also avoids a division by zero.
uint32_t doz_freq_to_period(uint32_t freq) {
    return freq ? DOZ_PERIOD_BASE / freq : 0;
}

// Mode 0, also used without a header, keeps the low 16 bits, so 0x10005 becomes 5 and 0x10000
// becomes 0. Mode 0x20 has a floor of 0 and no ceiling. The others hold the period within 1 to
// 0xFFFF. A result of 0 makes doz_voice_update release the voice.
int64_t doz_period_clamp(int64_t period) {
    const uint8_t mode = doz_engine.header ? (doz_engine.header->flags_a & DOZ_FA_PERIOD_MASK) : 0;
    switch (mode) {
    case 0:
        return period & 0xFFFF;
    case 0x20:
        return period < 0 ? 0 : period;
    default:
        return period < 1 ? 1 : period > 0xFFFF ? 0xFFFF : period;
    }
}

// The step is the number of source samples per output sample. At rate 44100 a frequency of
// 11289600, which is 44100 * 256, gives 0x10000, one sample per output. The shift is done in 64
// bits because it would overflow 32.
uint32_t doz_freq_step(uint32_t freq) {
    const uint32_t rate = doz_engine.rate ? doz_engine.rate : 44100;
    return (uint32_t)(((uint64_t)freq << 8) / rate);
}

// Prefers a free voice, then a released one, then the quietest. A voice taken from a note is
// stopped first, so its channel and effect slots let go of it. The result is still marked free
// until the caller fills in its flags; 0xFFFFFFFF means there are no voices.
uint32_t doz_voice_alloc(void) {
    const uint32_t n = voice_count();
    if (!n)
        return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++)
        if (V(i).flags & DOZ_VF_FREE)
            return i;
    for (uint32_t i = 0; i < n; i++)
        if (V(i).flags & DOZ_VF_RELEASED) {
            doz_voice_stop(i);
            return i;
        }
    uint32_t best = 0;
    uint64_t best_p = UINT64_MAX;
    for (uint32_t i = 0; i < n; i++) {
        const DOZ_VOICE &v = V(i);
        // A voice outside the song's channels (a direct voice on a song without them) counts
        // at full channel volume.
        const uint64_t cv = channel_ok(v.channel) ? doz_engine.channels[v.channel].volume : 128;
        // The 64-bit cv keeps the product from overflowing. At channel volume 128 and gain 128, a
        // voice at volume 32 scores 524288 and loses its place before one at 64 with 1048576. On a
        // tie the lower index is taken.
        const uint64_t p = cv * v.volume * v.gain;
        if (p < best_p) {
            best_p = p;
            best = i;
        }
    }
    doz_voice_stop(best);
    return best;
}

void doz_voice_stop(uint32_t voice) {
    if (voice >= voice_count())
        return;
    DOZ_VOICE &v = V(voice);
    v.hist_cur[0] = v.hist_cur[1] = 0;
    v.hist_prev[0] = v.hist_prev[1] = 0;
    v.ramp_cur[0] = v.ramp_cur[1] = 0;
    v.ramp_target[0] = v.ramp_target[1] = 0;
    v.flags |= DOZ_VF_FREE | DOZ_VF_RELEASED;
    // A direct voice leaves the channel link and the effect slots below untouched.
    if (v.flags & DOZ_VF_DIRECT)
        return;
    if (channel_ok(v.channel)) {
        DOZ_CHANNEL &ch = doz_engine.channels[v.channel];
        // The channel may have moved on to a newer voice, so its mark is cleared only if it still
        // names this one.
        if ((ch.flags & DOZ_CF_MAIN_VOICE) && ch.main_voice == voice)
            ch.flags &= ~DOZ_CF_MAIN_VOICE;
    }
    const uint32_t cols = doz_engine.column_m.current;
    // Each voice owns a row of cols slots: with 4 columns voice 3 has slots 12 to 15. Left filled,
    // they would modulate the next note that gets this voice.
    if (doz_engine.vslots)
        for (uint32_t c = 0; c < cols; c++)
            doz_engine.vslots[voice * cols + c] = DOZ_FX_SLOT{};
}

// Only marks the voice, which makes it the second choice in doz_voice_alloc; its position, sample
// and effect slots stay.
void doz_voice_release(uint32_t voice) {
    if (voice < voice_count())
        V(voice).flags |= DOZ_VF_RELEASED;
}

// Unlike doz_voice_release, it passes over direct voices, so a note-off cannot end one.
void doz_voice_release_soft(uint32_t voice) {
    if (voice >= voice_count())
        return;
    DOZ_VOICE &v = V(voice);
    if (!(v.flags & (DOZ_VF_RELEASED | DOZ_VF_DIRECT)))
        v.flags |= DOZ_VF_RELEASED;
}

void doz_voice_note_off(uint32_t voice) {
    doz_voice_release_soft(voice);
}

void doz_voice_pending_instrument(DOZ_INSTRUMENT *instrument) {
    pending_instrument = instrument;
}
void doz_voice_pending_freq(uint32_t freq) {
    pending_freq = freq;
}

// The channel's current frequency follows the voice, but its target_freq is left alone. The voice
// index is not checked here.
void doz_voice_freq_set(uint32_t voice, uint32_t freq) {
    DOZ_VOICE &v = V(voice);
    v.freq = freq;
    v.step = doz_freq_step(freq);
    if (channel_ok(v.channel))
        doz_engine.channels[v.channel].freq = freq;
}

// The caller must have checked the channel. A negative volume keeps the channel's note volume and
// a pan above 128 selects the channel's pan. Returns the voice index, or -1 if there is no
// instrument or no voice.
int32_t doz_note_start(uint32_t channel, uint32_t number, int32_t volume, uint32_t pan) {
    DOZ_ENGINE &e = doz_engine;
    DOZ_CHANNEL &ch = e.channels[channel];
    DOZ_INSTRUMENT *in = find(number);
    // The volume, pan and the channel's per-note state.
    if (volume >= 0) {
        ch.note_volume = clamp128(volume);
        ch.tremor_volume = ch.note_volume;
    }
    const uint8_t vol = ch.note_volume;
    if (pan > 128)
        pan = ch.pan;
    if (type() == DOZ_TYPE_ST320) {
        ch.retrig &= 0x0F;
    } else {
        ch.vibrato_pos = 0;
        ch.tremolo_pos = 0;
    }
    ch.volume_offset = 0;
    ch.pan_offset = 0;
    // Comes before the instrument test, so a note with an unknown instrument still silences the
    // old one, and before doz_voice_alloc, so the old voices count as released when no voice is
    // free.
    doz_voices_apply(channel, doz_voice_note_off);
    if (!in)
        return -1;

    ch.instrument = (uint16_t)number;
    ch.flags |= DOZ_CF_INSTRUMENT;
    const uint32_t vi = doz_voice_alloc();
    if (vi == 0xFFFFFFFFu)
        return -1;
    ch.main_voice = (uint8_t)vi;
    ch.flags |= DOZ_CF_MAIN_VOICE;
    DOZ_VOICE &v = V(vi);
    v.channel = (uint8_t)channel;
    v.ramp_cur[0] = -1;
    v.sample = in->sample;
    v.pos = 0;
    v.frac = 0;
    sample_window(in, &v.end, &v.loop_length, &v.flags);
    v.instrument_number = (uint16_t)number;
    v.instrument = in;
    v.note = (uint8_t)(ch.last_note & 0x7F);
    // Multiplied in 64 bits, then scaled down by 256, so a c2speed of 256 leaves the table
    // frequency as it is.
    const uint32_t freq = (uint32_t)(((uint64_t)doz_note_freq[v.note] * in->c2speed) >> 8);
    v.freq = freq;
    v.step = doz_freq_step(freq);
    ch.freq = freq;
    ch.target_freq = freq;
    v.base_volume = vol;
    // The global volume scales the note with 128 as unity: global 64 and note volume 100 give 50.
    // base_volume keeps the unscaled 100.
    v.volume = (uint8_t)((uint32_t)e.event_global_volume * vol / 128);
    v.gain = in->gain;
    v.pan = (uint8_t)pan;
    return (int32_t)vi;
}

void doz_note_on(uint32_t channel) {
    DOZ_ENGINE &e = doz_engine;
    doz_event_decode(channel);
    if (!channel_ok(channel))
        return;
    DOZ_CHANNEL &ch = e.channels[channel];
    const uint32_t len = e.ev_length;
    const uint32_t pay = e.ev_payload;
    // Stored before the instrument checks because doz_note_start takes the note from here; it
    // changes even if the event then starts nothing.
    ch.last_note = e.ev_note;
    const bool known = (ch.flags & DOZ_CF_INSTRUMENT) != 0;
    uint32_t number;
    // An event with no payload is a bare note: it reuses the channel's instrument and, as volume
    // stays -1, its note volume too.
    if (len == 0) {
        if (!known || !find(ch.instrument))
            return;
        number = ch.instrument;
    } else {
        // Payload bytes from the lowest: instrument, volume, pan, high byte of the instrument. At
        // length 4, 0x01408005 means instrument 0x105, volume 128 and pan 64.
        number = pay & 0xFF;
        if (len == 4)
            number |= ((pay >> 24) & 0xFF) << 8;
        if (!find(number)) {
            if (flags_b() & DOZ_FB_INSTRUMENT_FALLBACK) {
                if (!known)
                    return;
                number = ch.instrument;
            } else {
                // Without the fallback the unknown number is remembered, so later bare notes find
                // no instrument either. doz_note_start then just releases the old notes.
                ch.instrument = (uint16_t)number;
                ch.flags |= DOZ_CF_INSTRUMENT;
            }
        }
    }
    int32_t volume = -1;
    if (len >= 2) {
        volume = (pay >> 8) & 0xFF;
    } else if (len == 1) {
        const DOZ_INSTRUMENT *in = find(number);
        if (in)
            volume = in->default_volume;
    }
    // 255 lies outside the pan range and makes doz_note_start use the channel's pan; a pan byte
    // above 128 has the same effect.
    uint32_t pan = 255;
    if (len == 4 && ((pay >> 16) & 0xFF) <= 128)
        pan = (pay >> 16) & 0xFF;
    doz_note_start(channel, number, volume, pan);
}

void doz_instrument_swap(uint32_t voice) {
    DOZ_VOICE &v = V(voice);
    const DOZ_INSTRUMENT *in = pending_instrument;
    if ((v.flags & (DOZ_VF_FREE | DOZ_VF_RELEASED)) || !in)
        return;
    const uint32_t offset = v.pos;
    const uint32_t length = in->sample ? in->length : 0;
    // The new sample has to contain the current position. A voice at 1200 moving to a sample of
    // length 1000 is released and keeps its old instrument. Otherwise it plays on from the same
    // offset at an unchanged frequency.
    if (offset >= length || ((in->flags & DOZ_IF_LOOP) && offset >= in->loop_end)) {
        doz_voice_release(voice);
        return;
    }
    v.instrument = (DOZ_INSTRUMENT *)in;
    v.instrument_number = (uint16_t)in->number;
    v.sample = in->sample;
    sample_window(in, &v.end, &v.loop_length, &v.flags);
    v.pos = offset;
    // A loop cut short by the data can leave the offset past the new end.
    if (v.pos >= v.end)
        doz_voice_release(voice);
}

void doz_instrument_swap_unstarted(uint32_t voice) {
    if (V(voice).pos == 0)
        doz_instrument_swap(voice);
}

void doz_voice_default_volume(uint32_t voice) {
    DOZ_VOICE &v = V(voice);
    if (!channel_ok(v.channel))
        return;
    DOZ_CHANNEL &ch = doz_engine.channels[v.channel];
    // Looks the instrument up through the channel, so ch.instrument must be set before this
    // callback is applied.
    const DOZ_INSTRUMENT *in = find(ch.instrument);
    if (!in)
        return;
    const uint8_t vol = clamp128(in->default_volume);
    v.base_volume = vol;
    v.volume = (uint8_t)((uint32_t)doz_engine.event_global_volume * vol / 128);
    ch.note_volume = vol;
    ch.tremor_volume = vol;
}

void doz_voice_set_freq(uint32_t voice) {
    doz_voice_freq_set(voice, pending_freq);
}
void doz_retrig_set_freq(uint32_t voice) {
    doz_voice_freq_set(voice, pending_freq);
}

void doz_instrument_change(uint32_t channel, uint32_t number) {
    DOZ_ENGINE &e = doz_engine;
    if (!channel_ok(channel))
        return;
    DOZ_CHANNEL &ch = e.channels[channel];
    const uint8_t mode = e.header ? (e.header->flags_c & DOZ_FC_INSTR_MODE_MASK) : 0;
    if (mode == DOZ_FC_INSTR_MODE_2) {
        if ((ch.flags & DOZ_CF_INSTRUMENT) && ch.instrument == number) {
            doz_voices_apply(channel, doz_voice_default_volume);
            return;
        }
        const DOZ_INSTRUMENT *in = find(number);
        // Saved first, because doz_note_start overwrites both with the pitch of the last note.
        // Putting them back lets the new instrument carry on at the current pitch, with any slide
        // target kept.
        const uint32_t freq = ch.freq, target = ch.target_freq;
        const int32_t vi = doz_note_start(channel, number, in ? in->default_volume : -1, 255);
        if (vi >= 0) {
            doz_voice_freq_set((uint32_t)vi, freq);
            ch.target_freq = target;
        }
        return;
    }
    DOZ_INSTRUMENT *in = find(number);
    // Remembers whether the requested number itself was found. A fallback instrument does not
    // reset the volume at the end.
    const bool direct = in != nullptr;
    if (!in && (flags_b() & DOZ_FB_INSTRUMENT_FALLBACK) && (ch.flags & DOZ_CF_INSTRUMENT))
        in = find(ch.instrument);
    if (!in) {
        ch.instrument = (uint16_t)number;
        ch.flags |= DOZ_CF_INSTRUMENT;
        doz_voices_apply(channel, doz_voice_note_off);
        return;
    }
    ch.instrument = (uint16_t)in->number;
    ch.flags |= DOZ_CF_INSTRUMENT;
    doz_voice_pending_instrument(in);
    // Mode 1 switches voices in mid-sample; the remaining modes touch just those still at position
    // 0.
    doz_voices_apply(channel, mode == DOZ_FC_INSTR_MODE_1 ? doz_instrument_swap
                                                          : doz_instrument_swap_unstarted);
    if (direct)
        doz_voices_apply(channel, doz_voice_default_volume);
}

void doz_instrument_event(uint32_t channel) {
    // The ev_ fields read below are shared state filled by the decode, so it has to run first.
    doz_event_decode(channel);
    doz_instrument_change(channel, doz_engine.ev_payload & doz_payload_masks[doz_engine.ev_length]);
}

// Returns 1 if the voice is to be mixed and 0 if it was released here. The caller must have set
// m.gain and the left and right volumes, as they are recomputed only when an offset or a volume
// effect applies. Modulation works on local copies, so it does not pile up in the voice from call
// to call.
int32_t doz_voice_update(uint32_t voice) {
    DOZ_ENGINE &e = doz_engine;
    DOZ_MIXER &m = doz_mixer;
    DOZ_VOICE &v = V(voice);
    m.regs.step_frac = v.step & 0xFFFF;
    m.regs.step_whole = v.step >> 16;
    if (v.flags & DOZ_VF_DIRECT)
        return 1;
    const bool has_ch = channel_ok(v.channel);
    // Stands in for a voice without a channel; its zeroed offsets change nothing.
    DOZ_CHANNEL dummy{};
    const DOZ_CHANNEL &ch = has_ch ? e.channels[v.channel] : dummy;
    if (has_ch && !(ch.tremor & DOZ_TREMOR_AUDIBLE)) {
        m.regs.vol_l = m.regs.vol_r = 0;
        return 1;
    }
    int32_t vol = v.volume, pan = v.pan;
    const bool offset = ch.volume_offset != 0 || ch.pan_offset != 0;
    if (offset) {
        vol = clamp128(vol + ch.volume_offset);
        pan = clamp128(pan + ch.pan_offset);
    }
    uint32_t f = v.freq;
    if (!f) {
        doz_voice_release(voice);
        return 0;
    }
    // 16.16 fixed point, with 0x10000 as 1.0. Two effects of 0x8000 multiply to 0x4000, a quarter.
    uint32_t factor = 0x10000;
    bool volume_mod = false;
    const uint32_t cols = e.column_m.current;
    const DOZ_FX_SLOT *slots = e.vslots ? e.vslots + (size_t)voice * cols : nullptr;
    // Columns are applied in order, each working on the frequency left by the one before, so
    // swapping two can change the pitch.
    for (uint32_t c = 0; slots && c < cols; c++) {
        const DOZ_FX_SLOT &s = slots[c];
        if (!s.opcode)
            continue;
        const uint32_t mod = s.modulation;
        switch (doz_mod_kinds[s.opcode & 0x7F]) {
        case DOZ_MOD_FREQ_ADD:
            // One unit is 1 Hz. A negative amount arrives as a large unsigned value and subtracts
            // through 32-bit wraparound.
            f += mod * 256;
            break;
        case DOZ_MOD_PERIOD_ADD: {
            const int64_t period = doz_period_clamp((int64_t)doz_freq_to_period(f) + (int32_t)mod);
            if (period == 0) {
                doz_voice_release(voice);
                return 0;
            }
            f = (uint32_t)(DOZ_PERIOD_BASE / (uint64_t)period);
            break;
        }
        case DOZ_MOD_FREQ_MUL:
            f = (uint32_t)(((uint64_t)f * mod) >> 16);
            break;
        case DOZ_MOD_VOLUME_ADD:
            vol = clamp128(vol + (int32_t)mod);
            volume_mod = true;
            break;
        case DOZ_MOD_VOLUME_MUL:
            factor = (uint32_t)(((uint64_t)factor * mod) >> 16);
            break;
        default:
            break;
        }
        if (!f) {
            doz_voice_release(voice);
            return 0;
        }
    }
    if (offset || volume_mod) {
        const DOZ_PAN_LAW law{e.header && (e.header->flags_c & DOZ_FC_STEREO), e.separation,
                              e.song_separation, e.balance};
        doz_pan_split_offset(m.gain, (uint32_t)vol, (uint32_t)pan, law, &m.regs.vol_l,
                             &m.regs.vol_r);
    }
    // Must follow the pan split, which would otherwise overwrite the scaled volumes.
    if (factor != 0x10000) {
        m.regs.vol_l = (int32_t)(((int64_t)m.regs.vol_l * factor) >> 16);
        m.regs.vol_r = (int32_t)(((int64_t)m.regs.vol_r * factor) >> 16);
    }
    if (e.header) {
        if (f < e.header->freq_low)
            f = e.header->freq_low;
        if (f > e.header->freq_high)
            f = e.header->freq_high;
    }
    // Below 1 Hz the voice is released. As the header limits come first, a freq_low of 256 or more
    // keeps such a voice playing.
    if (f < 256) {
        doz_voice_release(voice);
        return 0;
    }
    if (f != v.freq) {
        const uint32_t step = doz_freq_step(f);
        m.regs.step_frac = step & 0xFFFF;
        m.regs.step_whole = step >> 16;
    }
    return 1;
}
