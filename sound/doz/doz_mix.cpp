// The mixer: voices into node buffers with ramps and fades, and the nodes that hand the block
// to the host. The first voice written into a buffer stores its frames, later ones add, so
// buffers need no clearing; a first writer covers every frame of the block (zeroes where it
// falls silent).
#include "doz_mix.h"

#include <cstring>

#include "doz_engine.h"
#include "doz_gain.h"
#include "doz_out.h"
#include "doz_voice.h"

// The one mixer state. regs holds the working copy of a single voice at a time, so a voice must be
// loaded, mixed and saved before the next one starts.
DOZ_MIXER doz_mixer;

namespace {

inline DOZ_VOICE &V(uint32_t v) {
    return doz_engine.voice[v];
}

// Leaves the volumes in regs alone, because doz_mix_block has already put them there when
// doz_mix_voice calls this.
void regs_load(const DOZ_VOICE &v) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    r.sample = v.sample;
    r.pos = v.pos;
    r.frac = v.frac;
    r.cur_l = v.hist_cur[0];
    r.cur_r = v.hist_cur[1];
    r.prev_l = v.hist_prev[0];
    r.prev_r = v.hist_prev[1];
    r.before_l = v.hist_before[0];
    r.before_r = v.hist_before[1];
    r.last_l = v.last_out[0];
    r.last_r = v.last_out[1];
    r.mode = v.last_mode;
}

void regs_save(DOZ_VOICE &v) {
    const DOZ_MIX_REGS &r = doz_mixer.regs;
    v.pos = r.pos;
    v.frac = (uint16_t)r.frac;
    v.hist_cur[0] = r.cur_l;
    v.hist_cur[1] = r.cur_r;
    v.hist_prev[0] = r.prev_l;
    v.hist_prev[1] = r.prev_r;
    v.hist_before[0] = r.before_l;
    v.hist_before[1] = r.before_r;
    v.last_out[0] = r.last_l;
    v.last_out[1] = r.last_r;
    v.last_mode = r.mode;
}

// Position and step as one fixed-point number with 16 fraction bits, so a carry from the fraction
// reaches the whole part by plain addition. Position 5 with fraction 0x8000 is 0x58000.
inline uint64_t pos48(const DOZ_MIX_REGS &r) {
    return ((uint64_t)r.pos << 16) | r.frac;
}
inline void set_pos48(DOZ_MIX_REGS &r, uint64_t p) {
    r.pos = (uint32_t)(p >> 16);
    r.frac = (uint32_t)(p & 0xFFFF);
}
inline uint64_t step48(const DOZ_MIX_REGS &r) {
    return ((uint64_t)r.step_whole << 16) | r.step_frac;
}

// A position at or past the end of a looped voice goes back into the loop; the fraction is kept.
// Returns the number of wraps.
uint64_t loop_wrap(DOZ_MIX_REGS &r, const DOZ_VOICE &v) {
    const uint64_t end = (uint64_t)v.end << 16, len = (uint64_t)v.loop_length << 16;
    const uint64_t p = pos48(r);
    // Needs a position at or past the end and a nonzero length. With end 100 and length 40,
    // position 190 gives 130 / 40 = 3 wraps and lands on 100 + 10 - 40 = 70; exactly 100 lands on
    // the loop start, 60.
    const uint64_t wraps = (p + len - end) / len;
    set_pos48(r, end + ((p + len - end) % len) - len);
    return wraps;
}

// The sample ran out: an unlooped voice is released with nothing left to fade, so the rest of
// the block is silent for it.
void end_of_sample(uint32_t voice) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    // fade_out takes a current sample of 0 on both sides as nothing to fade and stops the voice at
    // once.
    r.cur_l = r.cur_r = 0;
    r.last_l = r.last_r = 0;
    doz_voice_release(voice);
}

// True when the position is at or past the end: a looped voice is wrapped (and false is
// returned), an unlooped one ends.
bool past_end(uint32_t voice) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    const DOZ_VOICE &v = V(voice);
    if (r.pos < v.end)
        return false;
    // A loop flag with length 0 is treated as no loop, since loop_wrap divides by the length.
    if ((v.flags & DOZ_VF_LOOP) && v.loop_length) {
        loop_wrap(r, v);
        return false;
    }
    end_of_sample(voice);
    return true;
}

inline uint8_t resample_index(const DOZ_VOICE &v) {
    const DOZ_MIX_REGS &r = doz_mixer.regs;
    // A step of one source frame or more always uses group 3; slower steps use the interpolation
    // from bits 2 and 3 of the output format. Each group has four entries, chosen by the voice's
    // sample format: interpolation 1 with format 2 gives index 6.
    const uint8_t interp = r.step_whole ? 3 : (uint8_t)((doz_engine.format >> 2) & 3);
    return (uint8_t)(interp * 4 + (v.flags & DOZ_VF_FORMAT_MASK));
}

// Keeps the promise that a first writer covers the whole block: if it falls silent, the rest of
// the buffer would otherwise hold old frames.
void zero_if_first(int32_t *buffer, uint32_t frames) {
    if (doz_mixer.store && frames)
        doz_mix_clear(buffer, frames);
}

// A released voice fades its last output toward 0, then stops.
void fade_out(uint32_t voice, int32_t *buffer, uint32_t frames) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    if (r.cur_l == 0 && r.cur_r == 0) {
        // The registers are saved before the voice is stopped, here and below, so that saving
        // cannot overwrite what doz_voice_stop changes in the voice.
        regs_save(V(voice));
        doz_voice_stop(voice);
        zero_if_first(buffer, frames);
        return;
    }
    // The interpolation history goes; the current sample stays as the mark of a fade under way,
    // so a fade that crosses a block boundary goes on in the next block.
    r.prev_l = r.prev_r = r.before_l = r.before_r = 0;
    int32_t l = r.last_l, rr = r.last_r;
    const auto toward0 = [](int32_t x) -> int32_t {
        // Within one step of 0 the value snaps to 0, so the fade never swings past it: one and a
        // half steps become half a step, then 0.
        if (x > (int32_t)DOZ_FADE_STEP)
            return x - (int32_t)DOZ_FADE_STEP;
        if (x < -(int32_t)DOZ_FADE_STEP)
            return x + (int32_t)DOZ_FADE_STEP;
        return 0;
    };
    for (uint32_t i = 0; i < frames; i++, buffer += 2) {
        if (doz_mixer.store) {
            buffer[0] = l;
            buffer[1] = rr;
        } else {
            // Added as unsigned because signed overflow is undefined; an overflowing sum wraps.
            buffer[0] = (int32_t)((uint32_t)buffer[0] + (uint32_t)l);
            buffer[1] = (int32_t)((uint32_t)buffer[1] + (uint32_t)rr);
        }
        l = toward0(l);
        rr = toward0(rr);
        // Both sides must have reached 0. This frame is already written, so clearing starts at the
        // next one.
        if (l == 0 && rr == 0) {
            r.last_l = r.last_r = 0;
            regs_save(V(voice));
            doz_voice_stop(voice);
            zero_if_first(buffer + 2, frames - i - 1);
            return;
        }
    }
    // The block ended during the fade. The reached level is kept in last_out, from which the next
    // block continues.
    r.last_l = l;
    r.last_r = rr;
    regs_save(V(voice));
}

// Moves the position on by frames x span step without mixing; false when an unlooped voice
// ran out.
bool move_on(uint32_t voice, uint32_t frames) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    const DOZ_VOICE &v = V(voice);
    // The product is taken in 64 bits, so a long span at a high step does not overflow before the
    // loop wrap.
    set_pos48(r, pos48(r) + (uint64_t)frames * step48(r));
    if (r.pos < v.end)
        return true;
    if ((v.flags & DOZ_VF_LOOP) && v.loop_length) {
        loop_wrap(r, v);
        return true;
    }
    return false;
}

} // namespace

void doz_mix_clear(int32_t *buffer, uint32_t frames) {
    memset(buffer, 0, (size_t)frames * 2 * sizeof(int32_t));
}

// Change per frame for a volume ramp lasting about rate / DOZ_RAMP_DIVISOR frames. It never
// returns 0, so a ramp always moves: with a length of 30, a difference of 100 gives 3 and -5 gives
// -1. A difference of 0 also gives -1, which doz_mix_voice_ramped snaps back to the target before
// the next frame is mixed.
int32_t doz_ramp_step(int32_t difference) {
    int32_t len = (int32_t)(doz_engine.rate / DOZ_RAMP_DIVISOR);
    if (len < 1)
        len = 1;
    const int32_t step = difference / len;
    if (step)
        return step;
    return (difference % len) > 0 ? 1 : -1;
}

// Mixes at constant volume up to the end of the block or of the sample, and returns the frames
// still to be mixed. After a loop wrap the caller calls again with the rest, so the span functions
// never have to deal with the loop themselves.
uint32_t doz_mix_voice_span(uint32_t voice, int32_t *buffer, uint32_t frames) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    DOZ_VOICE &v = V(voice);
    // At volume 0 only the position moves. The samples are cleared as well, so that a later
    // release has nothing to fade.
    if (r.vol_l == 0 && r.vol_r == 0) {
        r.cur_l = r.cur_r = r.prev_l = r.prev_r = r.before_l = r.before_r = 0;
        if (!move_on(voice, frames))
            doz_voice_release(voice);
        zero_if_first(buffer, frames);
        return 0;
    }
    // Nothing has been mixed yet, so the full count goes back: a looped voice now stands inside
    // its loop, and an ended one is finished by doz_mix_voice.
    if (r.pos >= v.end) {
        past_end(voice);
        return frames;
    }
    // Frames until the position reaches the end, rounded up. With end 10, position 8 and step 0.75
    // that is 3 frames, at 8, 8.75 and 9.5. A step of 0 never gets there and must not be divided
    // by.
    const uint64_t step = step48(r);
    const uint64_t to_end =
        step ? (((uint64_t)v.end << 16) + step - 1 - pos48(r)) / step : UINT64_MAX;
    const uint8_t idx = resample_index(v);
    const DOZ_SPAN_FN fn = doz_mixer.store ? doz_mix_store_table[idx] : doz_mix_add_table[idx];
    if (to_end <= frames) {
        fn(&r, buffer, (uint32_t)to_end);
        const uint32_t left = frames - (uint32_t)to_end;
        if (past_end(voice))
            zero_if_first(buffer + 2 * to_end, left);
        return left;
    }
    fn(&r, buffer, frames);
    return 0;
}

// Mixes frame by frame because the volume changes with each one. Returns the frames left once both
// sides have reached their targets, so that the caller can mix the rest with the faster span;
// returns 0 when the block or the voice ended.
uint32_t doz_mix_voice_ramped(uint32_t voice, int32_t *buffer, uint32_t frames) {
    DOZ_MIX_REGS &r = doz_mixer.regs;
    DOZ_VOICE &v = V(voice);
    const uint64_t step = step48(r);
    for (uint32_t i = 0; i < frames; i++, buffer += 2) {
        if (r.pos >= v.end && past_end(voice)) {
            zero_if_first(buffer, frames - i);
            return 0;
        }
        const uint8_t idx = resample_index(v);
        r.vol_l = v.ramp_cur[0];
        r.vol_r = v.ramp_cur[1];
        (doz_mixer.store ? doz_frame_store_table : doz_frame_add_table)[idx](&r, buffer);
        // The history moves only when the whole position does. At steps below 1 several output
        // frames lie between the same source frames and need the same history.
        const uint32_t old = r.pos;
        set_pos48(r, pos48(r) + step);
        if (r.pos != old)
            doz_frame_hist_table[idx](&r);
        for (int s = 0; s < 2; s++) {
            v.ramp_cur[s] += v.ramp_step[s];
            // The direction of the step decides which side of the target counts as reached, and
            // the last step is cut to fit. From 100 to 110 in steps of 3 the volume goes 103, 106,
            // 109, 110.
            if ((v.ramp_step[s] > 0 && v.ramp_cur[s] >= v.ramp_target[s]) ||
                (v.ramp_step[s] < 0 && v.ramp_cur[s] <= v.ramp_target[s])) {
                v.ramp_cur[s] = v.ramp_target[s];
                v.ramp_step[s] = 0;
            }
        }
        // Checked again after moving, so a finished ramp never hands back a position past the end.
        if (r.pos >= v.end && past_end(voice)) {
            zero_if_first(buffer + 2, frames - i - 1);
            return 0;
        }
        if (v.ramp_cur[0] == v.ramp_target[0] && v.ramp_cur[1] == v.ramp_target[1]) {
            r.vol_l = v.ramp_target[0];
            r.vol_r = v.ramp_target[1];
            return frames - i - 1;
        }
    }
    r.vol_l = v.ramp_target[0];
    r.vol_r = v.ramp_target[1];
    return 0;
}

// Mixes one voice for a block. The caller must have set store and gain, and the volumes too,
// before the call. doz_voice_update comes first, then the loop alternates ramps and spans until
// the frames are used up or the voice is released; a released voice spends the remaining frames
// fading.
void doz_mix_voice(uint32_t voice, int32_t *buffer, uint32_t frames) {
    DOZ_VOICE &v = V(voice);
    DOZ_MIX_REGS &r = doz_mixer.regs;
    regs_load(v);
    if (!(v.flags & DOZ_VF_RELEASED))
        doz_voice_update(voice);
    while (!(v.flags & DOZ_VF_RELEASED) && frames) {
        // The wanted volumes are kept aside because both mixing functions overwrite those in regs.
        // They are put back after each pass, or the next pass would take an intermediate level for
        // a new target.
        const int32_t want_l = r.vol_l, want_r = r.vol_r;
        if (want_l != v.ramp_target[0] || want_r != v.ramp_target[1]) {
            v.ramp_target[0] = want_l;
            v.ramp_target[1] = want_r;
            // A new target drops the old steps, and new ones are worked out from the level reached
            // so far, so a change in the middle of a ramp makes no jump.
            v.ramp_step[0] = v.ramp_step[1] = 0;
        }
        // -1 marks a voice without a level yet; it starts directly at its target instead of
        // ramping up.
        if (v.ramp_cur[0] == -1) {
            v.ramp_cur[0] = v.ramp_target[0];
            v.ramp_cur[1] = v.ramp_target[1];
        }
        bool ramp = false;
        if (v.ramp_cur[0] != v.ramp_target[0] || v.ramp_cur[1] != v.ramp_target[1]) {
            if (v.ramp_step[0]) {
                ramp = true;
            } else {
                // Steps are computed only when both are 0. If one side has already arrived, the
                // other finishes its ramp at its old pace.
                if (!v.ramp_step[1]) {
                    v.ramp_step[0] = doz_ramp_step(v.ramp_target[0] - v.ramp_cur[0]);
                    v.ramp_step[1] = doz_ramp_step(v.ramp_target[1] - v.ramp_cur[1]);
                }
                ramp = v.ramp_step[0] || v.ramp_step[1];
            }
        }
        uint32_t left;
        if (ramp) {
            left = doz_mix_voice_ramped(voice, buffer, frames);
        } else {
            r.vol_l = v.ramp_cur[0];
            r.vol_r = v.ramp_cur[1];
            left = doz_mix_voice_span(voice, buffer, frames);
        }
        r.vol_l = want_l;
        r.vol_r = want_r;
        buffer += 2 * (size_t)(frames - left);
        frames = left;
    }
    if (v.flags & DOZ_VF_RELEASED) {
        fade_out(voice, buffer, frames);
        return;
    }
    regs_save(v);
}

// Moves a voice on without mixing it, so that it stays in time while it cannot be heard. A voice
// that is released, or runs out here, is stopped without a fade.
void doz_voice_advance(uint32_t voice, uint32_t frames) {
    DOZ_VOICE &v = V(voice);
    if (v.flags & DOZ_VF_RELEASED) {
        doz_voice_stop(voice);
        return;
    }
    regs_load(v);
    doz_mixer.gain = 0;
    if (!doz_voice_update(voice) || (v.flags & DOZ_VF_RELEASED)) {
        doz_voice_stop(voice);
        return;
    }
    const bool alive = move_on(voice, frames);
    regs_save(v);
    if (!alive)
        doz_voice_stop(voice);
}

// Also serves doz_measure_to_start, where time passes without any output. Before the voice table
// exists there is nothing to do.
void doz_advance_voices(uint32_t frames) {
    if (!doz_engine.voice)
        return;
    const uint32_t n = doz_engine.voice_n.current;
    for (uint32_t i = 0; i < n; i++)
        if (!(V(i).flags & (DOZ_VF_FREE | DOZ_VF_RELEASED)))
            doz_voice_advance(i, frames);
}

// Copies or adds the temporary buffer, scaled by level / 128: at level 64 a sample of 1000 becomes
// 500. With add 0 the old contents of destination are overwritten, so they may be stale.
void doz_mix_buffer_add(int32_t *destination, uint32_t frames, uint32_t level, int32_t add) {
    const int32_t *src = doz_mixer.temp;
    const uint32_t n = frames * 2;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t v = level == 128 ? src[i] : (int32_t)(((int64_t)src[i] * level) >> 7);
        destination[i] = add ? (int32_t)((uint32_t)destination[i] + (uint32_t)v) : v;
    }
}

namespace {

// The buffer of the first node of a node set, or null.
int32_t *set_buffer(uint32_t set, uint32_t *index) {
    const DOZ_MIXER &m = doz_mixer;
    // A set number outside the map, or one whose set has no nodes, has no buffer.
    if (set >= m.set_map_count || m.set_first[set] == DOZ_NODE_NONE)
        return nullptr;
    *index = m.nodes[m.set_first[set]].buffer;
    return m.buffers[*index];
}

void mix_into(uint32_t voice, uint32_t index, int32_t *buffer, uint32_t frames) {
    // Bit 0 of mixed tells whether the buffer already holds frames of this block. It picks storing
    // or adding, and is set only after the voice has covered the block.
    doz_mixer.store = !(doz_mixer.mixed[index] & 1);
    doz_mix_voice(voice, buffer, frames);
    doz_mixer.mixed[index] |= 1;
}

} // namespace

void doz_mix_block(uint32_t frames) {
    DOZ_ENGINE &e = doz_engine;
    DOZ_MIXER &m = doz_mixer;
    // This replaces clearing the buffers: with the bit off, the first writer stores over whatever
    // the last block left.
    for (uint32_t b = 0; b < m.buffer_count; b++)
        m.mixed[b] = 0;
    m.frames = frames;
    const uint32_t n = e.voice ? e.voice_n.current : 0;
    // Counted as 0 when there is no send table, so the null send pointer below is never read.
    const uint32_t sends = e.send ? e.send_m.current : 0;
    const DOZ_PAN_LAW law{e.header && (e.header->flags_c & DOZ_FC_STEREO), e.separation,
                          e.song_separation, e.balance};
    for (uint32_t i = 0; i < n; i++) {
        DOZ_VOICE &v = V(i);
        if (v.flags & DOZ_VF_FREE)
            continue;
        // Direct voices go to the first node's buffer before the playing state is looked at, so
        // they sound even while the song is stopped. They use neither channel, sends nor pan law.
        if (v.flags & DOZ_VF_DIRECT) {
            if (!m.node_count)
                continue;
            m.gain = 0;
            doz_pan_direct(v.volume, v.pan, e.balance, &m.regs.vol_l, &m.regs.vol_r);
            const uint32_t index = m.nodes[0].buffer;
            mix_into(i, index, m.buffers[index], frames);
            continue;
        }
        if (!(e.state & DOZ_STATE_PLAYING))
            continue;
        if (v.channel >= e.channel_n.current) {
            doz_voice_advance(i, frames);
            continue;
        }
        const DOZ_CHANNEL &ch = e.channels[v.channel];
        const DOZ_SEND *s = e.send ? e.send + (size_t)v.channel * sends : nullptr;
        uint32_t live = 0, first = 0;
        for (uint32_t k = 0; k < sends; k++)
            if (s[k].level) {
                if (!live)
                    first = k;
                live++;
            }
        uint32_t index = 0;
        int32_t *target = live ? set_buffer(s[first].node_set, &index) : nullptr;
        // A voice that cannot be heard still has to move on, or it would be late when its channel
        // or send comes back.
        if ((ch.flags & DOZ_CF_MUTED) || !live || !target) {
            doz_voice_advance(i, frames);
            continue;
        }
        DOZ_GAIN_CHAIN chain{v.gain,    e.mixer_global_volume, e.master_volume,
                             ch.volume, s[first].level,        e.volume};
        if (live == 1) {
            // With one live send its level is part of the gain, and the voice goes straight into
            // that send's buffer.
            m.gain = doz_gain_single(chain);
            doz_pan_split(m.gain, v.volume, v.pan, law, &m.regs.vol_l, &m.regs.vol_r);
            mix_into(i, index, target, frames);
            continue;
        }
        m.gain = doz_gain_multi(chain);
        doz_pan_split(m.gain, v.volume, v.pan, law, &m.regs.vol_l, &m.regs.vol_r);
        // With several live sends the voice is mixed just once, into temp, because mixing moves
        // its position. Its gain leaves the send level out, and doz_mix_buffer_add applies each
        // send's own. temp is always stored, since it still holds the previous voice.
        m.store = 1;
        doz_mix_voice(i, m.temp, frames);
        for (uint32_t k = 0; k < sends; k++) {
            uint32_t bi;
            int32_t *dest = s[k].level ? set_buffer(s[k].node_set, &bi) : nullptr;
            if (!dest)
                continue;
            doz_mix_buffer_add(dest, frames, s[k].level, m.mixed[bi] & 1);
            m.mixed[bi] |= 1;
        }
    }
    doz_nodes_run(frames);
}

// Nodes.

const DOZ_NODE_FN doz_node_handlers[DOZ_NODE_TYPES] = {doz_node_type0, doz_node_output,
                                                       doz_node_type2};

// Does nothing, but gives its type a function to call, as doz_nodes_run does not test the table
// for null.
void doz_node_type0(uint32_t, uint32_t, DOZ_NODE *) {}
void doz_node_type2(uint32_t, uint32_t, DOZ_NODE *) {}

void doz_node_output(uint32_t frames, uint32_t, DOZ_NODE *node) {
    DOZ_MIXER &m = doz_mixer;
    const uint8_t fmt = doz_engine.format;
    m.output_ran = 1;
    // Without the bit no voice wrote to this buffer in this block and its contents are old, so
    // silence goes out instead.
    if (m.mixed[node->buffer] & 1) {
        const int32_t *mix = m.buffers[node->buffer];
        const uint32_t idx = doz_convert_index(fmt);
        if (m.out_b)
            doz_convert_split[idx](frames, mix, m.out, m.out_b);
        else
            doz_convert_interleaved[idx](frames, mix, m.out);
        return;
    }
    if (m.out_b) {
        doz_fill_silence(fmt, m.out, frames * doz_split_frame_bytes(fmt));
        doz_fill_silence(fmt, m.out_b, frames * doz_split_frame_bytes(fmt));
    } else {
        doz_fill_silence(fmt, m.out, frames * doz_frame_bytes(fmt));
    }
}

void doz_nodes_run(uint32_t frames) {
    DOZ_MIXER &m = doz_mixer;
    m.output_ran = 0;
    // Nodes run in table order, and a type outside the handler table is skipped.
    for (uint32_t i = 0; i < m.node_count; i++)
        if (m.nodes[i].type < DOZ_NODE_TYPES)
            doz_node_handlers[m.nodes[i].type](frames, i, &m.nodes[i]);
    // A song without an output node still gives defined bytes: silence.
    if (!m.output_ran) {
        const uint8_t fmt = doz_engine.format;
        const uint32_t per = m.out_b ? doz_split_frame_bytes(fmt) : doz_frame_bytes(fmt);
        doz_fill_silence(fmt, m.out, frames * per);
        if (m.out_b)
            doz_fill_silence(fmt, m.out_b, frames * per);
    }
}

namespace {

// Records each block in alloc_list, so that doz_nodes_free can release them all without knowing
// their use. A size of 0 asks for 1 byte, so null always means failure, even for nodes without
// values.
void *node_alloc(uint32_t bytes) {
    DOZ_MIXER &m = doz_mixer;
    if (m.allocs >= sizeof m.alloc_list / sizeof m.alloc_list[0])
        return nullptr;
    void *p = alloc_group_alloc(doz_engine.group, bytes ? bytes : 1, 16, 0);
    if (p)
        m.alloc_list[m.allocs++] = p;
    return p;
}

} // namespace

// Frees what doz_nodes_build allocated and empties the mixer. Calling it twice does no harm
// because the list is then empty. With node_count at 0, doz_mix_frames writes silence.
void doz_nodes_free(void) {
    DOZ_MIXER &m = doz_mixer;
    for (uint32_t i = 0; i < m.allocs; i++)
        alloc_group_free(doz_engine.group, m.alloc_list[i]);
    m.allocs = 0;
    m.nodes = nullptr;
    m.node_count = 0;
    m.set_first = nullptr;
    m.set_map_count = 0;
    m.buffers = nullptr;
    m.mixed = nullptr;
    m.buffer_count = 0;
    m.temp = nullptr;
    m.block_frames = 0;
}

// Lays the song's node sets out as one flat node table, replacing the old one. The first pass adds
// up sizes and the second fills the arrays, so both must walk the packed nodes and count buffer
// lengths in the same way. Returns 0, or 1 with the mixer left empty.
int32_t doz_nodes_build(void) {
    DOZ_ENGINE &e = doz_engine;
    DOZ_MIXER &m = doz_mixer;
    doz_nodes_free();
    const uint32_t block = e.block_frames ? e.block_frames : 1;
    uint64_t total = 0, values = 0, map = 0, own_frames = 0;
    for (uint32_t s = 0; s < e.node_set_count; s++) {
        const DOZ_NODE_SET *set = e.node_sets[s];
        if (!set)
            continue;
        // The map is indexed by set number, not by position in the list, so it needs the highest
        // number plus 1.
        if ((uint64_t)set->number + 1 > map)
            map = (uint64_t)set->number + 1;
        const uint8_t *p = set->nodes;
        for (uint32_t k = 0; k < set->node_count; k++) {
            DOZ_PACKED_NODE pn;
            p += doz_packed_node_read(p, &pn);
            values += pn.value_count;
            if (k == 0 || (pn.flags & DOZ_NODE_OWN_BUFFER))
                own_frames += pn.buffer_length;
            total++;
        }
    }
    // Every node has a buffer: block frames, plus its own length for an own-buffer node.
    const uint64_t frames_all = total * block + own_frames;
    const uint64_t limit = 0x7FFFFFF0u;
    // Checked in 64 bits before the sizes are cut to 32 for the allocator. A buffer frame takes 8
    // bytes, two int32 values.
    if (total * sizeof(DOZ_NODE) > limit || frames_all * 8 > limit || map * 4 > limit)
        return 1;
    m.nodes = (DOZ_NODE *)node_alloc((uint32_t)(total * sizeof(DOZ_NODE)));
    uint16_t *vals = (uint16_t *)node_alloc((uint32_t)(values * 2));
    m.set_first = (uint32_t *)node_alloc((uint32_t)(map * 4));
    m.buffers = (int32_t **)node_alloc((uint32_t)(total * sizeof(int32_t *)));
    m.mixed = (uint8_t *)node_alloc((uint32_t)total);
    int32_t *store = (int32_t *)node_alloc((uint32_t)(frames_all * 8));
    m.temp = (int32_t *)node_alloc(block * 8);
    if (!m.nodes || !vals || !m.set_first || !m.buffers || !m.mixed || !store || !m.temp) {
        doz_nodes_free();
        return 1;
    }
    m.set_map_count = (uint32_t)map;
    for (uint32_t i = 0; i < map; i++)
        m.set_first[i] = DOZ_NODE_NONE;
    uint32_t flat = 0;
    uint64_t at = 0;
    for (uint32_t s = 0; s < e.node_set_count; s++) {
        const DOZ_NODE_SET *set = e.node_sets[s];
        if (!set)
            continue;
        // If two sets share a number, the first one with nodes keeps it.
        if (set->node_count && m.set_first[set->number] == DOZ_NODE_NONE)
            m.set_first[set->number] = flat;
        const uint32_t first = flat;
        const uint8_t *p = set->nodes;
        for (uint32_t k = 0; k < set->node_count; k++, flat++) {
            DOZ_PACKED_NODE pn;
            p += doz_packed_node_read(p, &pn);
            DOZ_NODE &nd = m.nodes[flat];
            nd.type = pn.type;
            nd.value_count = pn.value_count;
            nd.flags = pn.flags;
            // Links count within their own set. In a set whose first node is flat index 5, link 2
            // becomes 7; a link past the set's end becomes none.
            nd.link = pn.link < set->node_count ? first + pn.link : DOZ_NODE_NONE;
            nd.values = vals;
            // Values are packed as two bytes, low byte first. All nodes share one array, and vals
            // moves on through it from node to node.
            for (uint32_t j = 0; j < pn.value_count; j++, vals++)
                *vals = (uint16_t)(pn.values[2 * j] | (pn.values[2 * j + 1] << 8));
            const bool own = k == 0 || (pn.flags & DOZ_NODE_OWN_BUFFER);
            nd.buffer = flat;
            // at counts frames, hence the factor 2. With blocks of 100 and an extra length of 20
            // on the first node, the second buffer starts at frame 120, value 240.
            m.buffers[flat] = store + at * 2;
            at += block + (own ? pn.buffer_length : 0);
            m.mixed[flat] = 0;
        }
    }
    m.node_count = flat;
    m.buffer_count = flat;
    m.block_frames = block;
    return 0;
}

// Render.

void doz_mix_frames(uint32_t frames) {
    DOZ_MIXER &m = doz_mixer;
    const uint8_t fmt = doz_engine.format;
    const uint32_t per = m.out_b ? doz_split_frame_bytes(fmt) : doz_frame_bytes(fmt);
    uint32_t block = doz_engine.block_frames;
    // The buffers hold m.block_frames frames. A larger block size set later in the engine would
    // write past them, so it is limited to that.
    if (m.block_frames && (block == 0 || block > m.block_frames))
        block = m.block_frames;
    if (!block)
        block = 1;
    while (frames) {
        // A call for 1000 frames with blocks of 256 runs three full blocks and one of 232.
        const uint32_t n = frames < block ? frames : block;
        if (m.node_count) {
            doz_mix_block(n);
        } else {
            // No song selected: nothing can sound.
            doz_fill_silence(fmt, m.out, n * per);
            if (m.out_b)
                doz_fill_silence(fmt, m.out_b, n * per);
        }
        // Output nodes write at m.out, so it has to move on after each block. It ends just past
        // the last byte written, and the caller must set it again for the next buffer.
        m.out += (size_t)n * per;
        if (m.out_b)
            m.out_b += (size_t)n * per;
        frames -= n;
    }
}
