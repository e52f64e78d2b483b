// Tracker effects: speed, jumps and breaks, slides of volume, pan and global volume,
// portamento, tremor, retrigger, offsets, tempo and the special commands. Three dialects are
// chosen by the song's effect type; type 0 (the empty song) follows the older ones.
#include "doz_fx_common.h"

#include "doz_mix.h"
#include "doz_seq.h"

using namespace dozfx;

namespace dozfx {

// Carries out tracker effects in two stages. A row handler decodes the event, runs the memory step
// so that value() holds the byte to act on, and then either changes engine or channel state at
// once or queues a slot. Handlers ending in _tick later read the slot's payload and use the
// countdown to act on the first subtick, on ticks of six subticks, or both. The event fields are
// one shared set, so helpers that borrow them put them back, memory_as excepted. Per-voice
// callbacks take only a voice number, so their argument travels in a file-level variable set just
// before the call.
uint32_t apply_from_slot(const DOZ_FX_SLOT &s, DOZ_VOICE_FN fn) {
    DOZ_ENGINE &e = E();
    const uint32_t channel = slot_channel(s);
    if (channel >= e.channel_n.current)
        return 0;
    const uint8_t prefix = e.ev_prefix, note = e.ev_note;
    e.ev_prefix = slot_prefix(s);
    e.ev_note = CH(channel).last_note;
    const uint32_t n = doz_voices_apply(channel, fn);
    e.ev_prefix = prefix;
    e.ev_note = note;
    return n;
}

// The slot is built from the shared event fields, so opcode and payload are swapped in for the
// call and then restored. The prefix is not swapped: the current event's own applies.
void add_channel_slot(uint32_t channel, uint8_t opcode, uint32_t payload) {
    DOZ_ENGINE &e = E();
    const uint8_t op = e.ev_opcode;
    const uint32_t pay = e.ev_payload;
    e.ev_opcode = opcode;
    e.ev_payload = payload;
    doz_slot_channel_add(channel);
    e.ev_opcode = op;
    e.ev_payload = pay;
}

void add_voice_slots(uint32_t channel, uint8_t opcode, uint32_t payload) {
    DOZ_ENGINE &e = E();
    const uint8_t op = e.ev_opcode;
    const uint32_t pay = e.ev_payload;
    e.ev_opcode = opcode;
    e.ev_payload = payload;
    doz_fx_to_voices(channel);
    e.ev_opcode = op;
    e.ev_payload = pay;
}

// Leaves the event's payload and length overwritten. A caller that still needs the old ones must
// save them first, as K and L do.
uint32_t memory_as(uint32_t channel, uint8_t opcode, uint32_t payload, uint8_t length) {
    DOZ_ENGINE &e = E();
    e.ev_payload = payload;
    e.ev_length = length;
    doz_fx_memory(channel, opcode);
    return e.ev_payload;
}

uint8_t remembered(uint32_t channel, uint8_t opcode) {
    const DOZ_ENGINE &e = E();
    const uint8_t g = e.mem_read[opcode & 63];
    // Three cases read as 0: the opcode has no read group, the group lies beyond the words
    // allotted per channel, or no memory is allocated.
    if (g == DOZ_NO_GROUP || g >= e.mem_m.current || !e.memory)
        return 0;
    return (uint8_t)memory(channel)[g];
}

void remember(uint32_t channel, uint8_t opcode, uint8_t byte) {
    const DOZ_ENGINE &e = E();
    if (!e.memory)
        return;
    uint32_t *mem = memory(channel);
    for (uint32_t i = 0; i < e.mem_write_count[opcode & 63]; i++) {
        const uint8_t g = e.mem_write[opcode & 63][i];
        // Only the low byte of the word is replaced; the upper 24 bits stay as they were.
        if (g < e.mem_m.current)
            mem[g] = (mem[g] & ~0xFFu) | byte;
    }
}

void period_set(uint32_t voice, int64_t period) {
    period = doz_period_clamp(period);
    // This also guards the division below. Frequency is the base divided by the period, so a
    // larger period means a lower pitch.
    if (period <= 0) {
        doz_voice_release(voice);
        return;
    }
    doz_voice_freq_set(voice, (uint32_t)(DOZ_PERIOD_BASE / (uint64_t)period));
}

void period_slide(uint32_t voice, int32_t delta) {
    // A frequency of 0 has no period to slide from, so the voice ends here.
    const uint32_t f = VO(voice).freq;
    if (!f) {
        doz_voice_release(voice);
        return;
    }
    period_set(voice, (int64_t)doz_freq_to_period(f) + delta);
}

} // namespace dozfx

namespace {

// Slides shared by D, N, P and W. The result is the signed amount in the x direction (raise
// the volume; move the pan left), 0 for nothing.
enum SlideKind { SLIDE_D, SLIDE_N, SLIDE_P, SLIDE_W };

// Fine slides act once, on the first subtick: 0x4F gives +4 and 0xF3 gives -3, and both give 0 on
// later ticks. 0xFF counts as fine up and gives +15. 0x0F and 0xF0 have a zero nibble and so are
// plain slides of -15 and +15.
int32_t slide_amount(uint8_t v, SlideKind kind) {
    const int32_t x = v >> 4, y = v & 15;
    const bool fine_up = y == 15 && x != 0;               // xF, FF included
    const bool fine_down = x == 15 && y != 0 && !fine_up; // Fy
    // With both nibbles set, D in the older types lets y win, so 0x23 gives -3. The other kinds,
    // and D in type 3, do nothing then.
    const auto normal = [&]() -> int32_t {
        if (kind == SLIDE_D && !type3())
            return y ? -y : x;
        if (y && !x)
            return -y;
        if (x && !y)
            return x;
        return 0;
    };
    if (first_subtick()) {
        if (fine_up)
            return x;
        if (fine_down)
            return -y;
        // The header flag decides whether plain slides also act on the first subtick. In a row of
        // six ticks 0x02 then slides five times instead of six. D with 0x0F or 0xF0 acts there in
        // spite of the flag.
        const bool skip_first = E().header && (E().header->flags_b & DOZ_FB_SLIDES_SKIP_FIRST);
        if (!skip_first || (kind == SLIDE_D && (v == 0x0F || v == 0xF0)))
            return normal();
        return 0;
    }
    if (!tick_boundary() || fine_up || fine_down)
        return 0;
    return normal();
}

// Volumes and pans run 0..128 while D, N and P count in steps of a 64-step scale, so one step is
// worth 2. W works directly on the 0..128 scale.
int32_t slide_unit(SlideKind kind) {
    return kind == SLIDE_W ? 1 : 2;
}

int32_t d_delta; // the volume change of the D tick being run, for the per-voice routine

void voice_volslide(uint32_t voice) {
    DOZ_VOICE &v = VO(voice);
    // The slide works on the unscaled volume, and the audible one is derived afresh, so global
    // scaling never piles up. With a base of 64, a delta of -6 and a global volume of 64, the base
    // becomes 58 and the volume 29.
    v.base_volume = clamp128(v.base_volume + d_delta);
    v.volume = (uint8_t)((uint32_t)E().event_global_volume * v.base_volume / 128);
}

int32_t pan_value; // the pan of the P tick, X or S8y being run

void voice_panslide(uint32_t voice) {
    VO(voice).pan = clamp128(VO(voice).pan + pan_value);
}
void voice_pan_set(uint32_t voice) {
    VO(voice).pan = (uint8_t)pan_value;
}

uint8_t tremor_volume; // the volume the tremor tick gives the addressed voices
void voice_volume_set(uint32_t voice) {
    VO(voice).volume = (uint8_t)((uint32_t)E().event_global_volume * tremor_volume / 128);
}
void voice_volume_zero(uint32_t voice) {
    VO(voice).volume = 0;
}

uint32_t offset_target; // the sample offset of the O being run
void voice_offset(uint32_t voice) {
    DOZ_VOICE &v = VO(voice);
    // Only a voice still at the very start of its sample takes the offset; one already playing is
    // left where it is.
    if (v.pos != 0)
        return;
    uint64_t pos = offset_target;
    if (pos >= v.end) {
        // The low two bits of flags_d choose what an offset at or past the end does. Mode 0
        // ignores it, modes 1 and 3 wrap it into the loop, and mode 2 ends the voice, as do modes
        // 1 and 3 when the sample has no loop.
        const uint8_t mode = E().header ? (E().header->flags_d & 3) : 0;
        if (mode == 0)
            return;
        if ((mode == 1 || mode == 3) && (v.flags & DOZ_VF_LOOP) && v.loop_length) {
            // Wraps into the last loop_length samples before the end. With end 1000, loop length
            // 300 and offset 1150, (1150 + 300 - 1000) % 300 is 150, which gives 850.
            pos = v.end + ((pos + v.loop_length - v.end) % v.loop_length) - v.loop_length;
        } else {
            doz_voice_release(voice);
            return;
        }
    }
    v.pos = (uint32_t)pos;
    v.frac = 0;
    v.ramp_cur[0] = -1;
}

} // namespace

// A speed.
void doz_fx_speed(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    const uint32_t v = value();
    if (!v)
        return;
    // The countdown moves by the change in row length, so subticks already played still count. Ten
    // subticks into a row of 36 the countdown is 26; speed 3 makes it 26 + 18 - 36 = 8, the rest
    // of an 18-subtick row. It is held at 1 or more if the new row is already over.
    int32_t cd = e.countdown + (int32_t)(6 * v) - (int32_t)e.subticks_per_row;
    e.countdown = cd < 1 ? 1 : cd;
    e.subticks_per_row = 6 * v;
}

// B order jump.
void doz_fx_jump(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // Stored plus one, so that a jump to order 0 can be told from a stored 0.
    e.jump_order = (uint32_t)value() + 1;
    add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

// C pattern break: the value's two nibbles are decimal digits.
void doz_fx_break(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // 0x12 gives row 12. A nibble above 9 is not refused: 0x1F gives 10 + 15 = 25.
    uint32_t row = (value() >> 4) * 10u + (value() & 15u);
    if (type3() && row >= DOZ_ROWS)
        row = 0;
    // Plus one for the same reason as the jump order: a break to row 0 is stored as 1.
    e.break_row = row + 1;
    add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

// D volume slide.
void doz_fx_volslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // Queued under D's opcode whatever opcode the event carries. The volume first changes when the
    // slot's tick handler runs.
    add_channel_slot(channel, doz_fx_op('D'), e.ev_payload);
}

void doz_fx_volslide_tick(uint32_t, uint32_t index) {
    const DOZ_FX_SLOT &s = channel_slot(index);
    const uint32_t c = slot_channel(s);
    // The channel number comes out of the slot's payload, so it is checked before it is used as an
    // index.
    if (c >= E().channel_n.current)
        return;
    d_delta = slide_amount(slot_value(s), SLIDE_D) * slide_unit(SLIDE_D);
    if (!d_delta)
        return;
    // The channel's note volume slides along with the voices, because Q restarts its notes from
    // it.
    CH(c).note_volume = clamp128(CH(c).note_volume + d_delta);
    apply_from_slot(s, voice_volslide);
}

// E and F portamento.
void doz_fx_porta_down(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // E and F share this row part. The slot keeps the event's own opcode, and the direction is
    // settled only in the two tick handlers.
    add_voice_slots(channel, e.ev_opcode, e.ev_payload);
}
void doz_fx_porta_up(uint32_t channel) {
    doz_fx_porta_down(channel);
}

namespace {
// Values from 0xE0 up are fine slides that act once per row, on the first subtick: 0xF3 moves 12
// period units and 0xE3 moves 3. Lower values act on each tick after the first, so 0x10 moves 64
// units per tick.
int32_t porta_amount(uint8_t v) {
    if (first_subtick()) {
        if (v >= 0xF0)
            return 4 * (v & 15);
        if (v >= 0xE0)
            return v & 15;
        return 0;
    }
    if (!tick_boundary() || v >= 0xE0)
        return 0;
    return 4 * v;
}
} // namespace

void doz_fx_porta_down_tick(uint32_t voice, uint32_t column) {
    // A positive delta lengthens the period and so lowers the pitch. The F handler below passes
    // the same amount negated.
    const int32_t d = porta_amount((uint8_t)voice_slot(voice, column).payload);
    if (d)
        period_slide(voice, d);
}

void doz_fx_porta_up_tick(uint32_t voice, uint32_t column) {
    const int32_t d = porta_amount((uint8_t)voice_slot(voice, column).payload);
    if (d)
        period_slide(voice, -d);
}

// I tremor.
void doz_fx_tremor(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

void doz_fx_tremor_tick(uint32_t, uint32_t index) {
    const DOZ_FX_SLOT &s = channel_slot(index);
    const uint32_t c = slot_channel(s);
    if (c >= E().channel_n.current || !tick_boundary())
        return;
    DOZ_CHANNEL &ch = CH(c);
    const uint8_t v = slot_value(s);
    // The tremor byte holds the ticks left in its low nibble, the phase in bit 4 and the audible
    // flag of type 3. The state lives in the channel, so the pattern runs on across rows.
    uint8_t counter = ch.tremor & 15;
    if (counter)
        counter--;
    if (counter) {
        ch.tremor = (uint8_t)((ch.tremor & 0xF0) | counter);
        return;
    }
    // The phase turns: bit 4 set is the on phase.
    const bool on = !(ch.tremor & 0x10);
    // With 0x32 the on phase loads 3 and lasts three ticks, then the off phase loads 2 and lasts
    // two. A nibble of 0 lasts one tick, just as 1 does.
    counter = on ? (v >> 4) : (v & 15);
    uint8_t audible = ch.tremor & DOZ_TREMOR_AUDIBLE;
    // Type 3 only turns a flag and leaves the voices' volumes alone. The older types write the
    // volumes, so the on phase must bring back the level kept in tremor_volume.
    if (type3()) {
        audible = on ? DOZ_TREMOR_AUDIBLE : 0;
    } else if (on) {
        tremor_volume = ch.tremor_volume;
        apply_from_slot(s, voice_volume_set);
    } else {
        apply_from_slot(s, voice_volume_zero);
    }
    ch.tremor = (uint8_t)((on ? 0x10 : 0) | audible | counter);
}

// K vibrato with a volume slide: the vibrato goes on from memory, the value is D's.
void doz_fx_vibrato_volslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    const uint32_t pay = e.ev_payload;
    const uint8_t len = e.ev_length;
    // A length of 0 makes vibrato_row take its remembered byte whole. The real value was saved
    // above, since it belongs to the slide.
    e.ev_payload = 0;
    e.ev_length = 0;
    // In type 3 the 0x40 flag tells that the last vibrato was the fine one, so K carries on as U
    // instead of H.
    vibrato_row(channel, type3() && (CH(channel).fx_flags & 0x40));
    uint8_t v = (uint8_t)memory_as(channel, doz_fx_op('D'), pay, len);
    const uint8_t x = v >> 4, y = v & 15;
    // The older types drop fine slides here: 0x4F and 0xF3 become 0, while 0x0F and 0xF0 remain
    // plain slides.
    if (!type3() && x && y && (x == 15 || y == 15))
        v = 0;
    add_channel_slot(channel, doz_fx_op('D'), v);
}

// L tone portamento with a volume slide.
void doz_fx_porta_volslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    // Saved because toneporta_row runs the memory step for G, which overwrites the event's payload
    // and length.
    const uint32_t pay = e.ev_payload;
    const uint8_t len = e.ev_length;
    // A speed of 0 makes the portamento use its remembered speed. The event's low byte is the
    // slide, so the target sits in the second byte and the instrument in the upper 16 bits.
    toneporta_row(channel, 0, len >= 2 ? (uint8_t)(pay >> 8) : 0, len == 4 ? pay >> 16 : 0);
    uint8_t v = (uint8_t)memory_as(channel, doz_fx_op('D'), pay & 0xFF, len ? 1 : 0);
    // Stricter than K: a nibble of 15 on either side cancels the slide in every type, 0x0F and
    // 0xF0 included. Only 0xFF passes.
    if (v != 0xFF && ((v & 15) == 15 || (v >> 4) == 15))
        v = 0;
    add_channel_slot(channel, doz_fx_op('D'), v);
}

// M channel volume and N its slide (the newest trackers only).
void doz_fx_channel_volume(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // The 0..64 value is doubled to the 0..128 scale. Larger values are ignored, not clamped.
    if (type3() && value() <= 64)
        CH(channel).volume = (uint8_t)(2 * value());
}

void doz_fx_channel_volslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    if (type3())
        add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

void doz_fx_channel_volslide_tick(uint32_t, uint32_t index) {
    const DOZ_FX_SLOT &s = channel_slot(index);
    const uint32_t c = slot_channel(s);
    if (c >= E().channel_n.current)
        return;
    const int32_t d = slide_amount(slot_value(s), SLIDE_N) * slide_unit(SLIDE_N);
    // Only the channel's volume is changed; unlike D, no voice is touched here.
    CH(c).volume = clamp128(CH(c).volume + d);
}

// O sample offset.
void doz_fx_offset(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // The low nibble of retrig, set by SA, supplies bits 16 to 19. With SA1 in force, O20 gives
    // 0x10000 + 0x2000 = 73728.
    offset_target = ((uint32_t)(CH(channel).retrig & 15) << 16) + ((uint32_t)value() << 8);
    doz_voices_apply(channel, voice_offset);
}

// P pan slide: x moves left (toward 0), y right.
void doz_fx_panslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

void doz_fx_panslide_tick(uint32_t, uint32_t index) {
    const DOZ_FX_SLOT &s = channel_slot(index);
    const uint32_t c = slot_channel(s);
    if (c >= E().channel_n.current)
        return;
    // slide_amount counts x as positive, but left is toward 0, so the sign is turned: 0x30 gives
    // -6.
    pan_value = -slide_amount(slot_value(s), SLIDE_P) * slide_unit(SLIDE_P);
    if (!pan_value)
        return;
    CH(c).pan = clamp128(CH(c).pan + pan_value);
    apply_from_slot(s, voice_panslide);
}

// Q retrigger.
void doz_fx_retrigger(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    DOZ_CHANNEL &ch = CH(channel);
    // This y is a count of ticks, kept in the high nibble of retrig. The low nibble belongs to
    // SA's sample offset, so each write must preserve it.
    uint8_t y = value() & 15;
    if (!y && type3())
        y = 1;
    // A note that starts on this row is the first of the series: the next one comes y ticks
    // later. A Q that goes on from the row before keeps its count.
    if (y && !(ch.retrig >> 4) && (ch.flags & DOZ_CF_MAIN_VOICE) &&
        ch.main_voice < e.voice_n.current && VO(ch.main_voice).pos == 0 &&
        VO(ch.main_voice).frac == 0)
        ch.retrig = (uint8_t)((ch.retrig & 15) | (y << 4));
    add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

namespace {
// x must be a nibble, since it indexes the table. Starting from 64, x = 3 gives 56, 6 gives 42, 14
// gives 96 and 15 gives 128. Values 0 and 8 leave the volume as it is.
uint8_t retrig_volume(uint8_t vol, uint8_t x) {
    static const int8_t kAdd[16] = {0, -2, -4, -8, -16, -32, 0, 0, 0, 2, 4, 8, 16, 32, 0, 0};
    int32_t v = vol;
    switch (x) {
    case 6:
        v = v * 2 / 3;
        break;
    case 7:
        v = v / 2;
        break;
    case 14:
        v = v * 3 / 2;
        break;
    case 15:
        v = v * 2;
        break;
    default:
        v += kAdd[x];
        break;
    }
    return clamp128(v);
}
} // namespace

void doz_fx_retrigger_tick(uint32_t, uint32_t index) {
    DOZ_ENGINE &e = E();
    const DOZ_FX_SLOT &s = channel_slot(index);
    const uint32_t c = slot_channel(s);
    if (c >= e.channel_n.current || !tick_boundary())
        return;
    const uint8_t v = slot_value(s);
    uint8_t y = v & 15;
    if (!y) {
        if (!type3())
            return;
        y = 1;
    }
    DOZ_CHANNEL &ch = CH(c);
    // A strike reloads the count with y - 1, so for y = 3 two ticks count down from 2 and the
    // third strikes again.
    uint8_t cd = ch.retrig >> 4;
    if (cd) {
        ch.retrig = (uint8_t)((ch.retrig & 15) | ((cd - 1) << 4));
        return;
    }
    // In type 3 a retrigger needs a voice to repeat. The count uses the slot's prefix and the
    // channel's last note; with no match the countdown restarts and no note is started.
    if (type3()) {
        const uint8_t prefix = e.ev_prefix, note = e.ev_note;
        e.ev_prefix = slot_prefix(s);
        e.ev_note = ch.last_note;
        const uint32_t n = doz_voices_count(c);
        e.ev_prefix = prefix;
        e.ev_note = note;
        if (!n) {
            ch.retrig = (uint8_t)((ch.retrig & 15) | ((y - 1) << 4));
            return;
        }
    }
    // The result is stored back, so volume changes add up from strike to strike. The tremor level
    // follows, so that its on phase returns to the new volume.
    ch.note_volume = retrig_volume(ch.note_volume, v >> 4);
    ch.tremor_volume = ch.note_volume;
    // Read before the note starts and given to the new voice afterwards, so the repeat sounds at
    // the channel's present pitch.
    const uint32_t freq = ch.freq;
    const uint8_t prefix = e.ev_prefix;
    e.ev_prefix = slot_prefix(s);
    const int32_t vi = doz_note_start(c, ch.instrument, ch.note_volume, 255);
    e.ev_prefix = prefix;
    if (vi >= 0)
        doz_voice_freq_set((uint32_t)vi, freq);
    ch.retrig = (uint8_t)((ch.retrig & 15) | ((y - 1) << 4));
}

// S special commands.
namespace {
uint32_t s_pan;
void voice_s8_pan(uint32_t voice) {
    VO(voice).pan = (uint8_t)s_pan;
}

void pattern_loop(uint32_t channel, uint8_t y) {
    DOZ_ENGINE &e = E();
    const uint8_t t = type();
    // ST320 keeps loop state per channel, so channels can loop independently. The other types
    // share one set in the engine.
    if (t == DOZ_TYPE_ST320) {
        DOZ_CHANNEL &ch = CH(channel);
        if (!y) {
            ch.loop_row = e.row;
            return;
        }
        // The count starts at y + 1 and drops by one on each visit. For y = 2 it goes to 2 and
        // then 1, each asking for a repeat, and the third visit ends the loop. The start then
        // moves to the next row, so that a later loop does not reach back into this one.
        if (ch.loop_count == 1) {
            ch.loop_count = 0;
            ch.loop_row = e.row >= 63 ? 0 : e.row + 1;
        } else if (ch.loop_count == 0) {
            ch.loop_count = (uint8_t)(y + 1);
        }
        if (ch.loop_count) {
            ch.loop_count--;
            if (ch.loop_count) {
                ch.flags |= DOZ_CF_LOOP_PENDING;
                e.loop_pending = 1;
            }
        }
        return;
    }
    // All bits set marks a loop start that was never given; ST300 then takes the current row.
    if (t == DOZ_TYPE_ST300 && e.loop_row == 0xFFFFFFFFu)
        e.loop_row = e.row;
    if (!y) {
        e.loop_row = e.row;
        e.loop_started = 0;
        return;
    }
    if (t == DOZ_TYPE_ST300 && e.loop_started)
        doz_song_wrapped();
    e.loop_started = 1;
    // Here the count starts at y itself. For y = 2 the first visit stores 2 and repeats, the
    // second drops it to 1 and repeats, and the third clears it and plays on.
    if (e.loop_count == 1) {
        e.loop_count = 0;
        if (t == DOZ_TYPE_ST301 && e.row >= 63)
            e.loop_row = 0;
    } else if (e.loop_count == 0) {
        e.loop_count = y;
        e.loop_pending = 1;
    } else {
        e.loop_count--;
        e.loop_pending = 1;
    }
}
} // namespace

void doz_fx_special(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    // Queued for every S value, since the tick handler picks out S8 and SC itself. The switch
    // below does only the parts that belong to the row.
    add_voice_slots(channel, e.ev_opcode, e.ev_payload);
    DOZ_CHANNEL &ch = CH(channel);
    const uint8_t x = value() >> 4, y = value() & 15;
    switch (x) {
    case 0x1:
        // Bit 0x40 of waveform turns on the semitone steps that the tone-portamento tick applies.
        if (type() == DOZ_TYPE_ST301)
            ch.waveform = (uint8_t)(y ? ch.waveform | 0x40 : ch.waveform & ~0x40);
        break;
    case 0x3:
    case 0x4: {
        // The waveform byte packs two bits each for vibrato (0-1), tremolo (2-3) and panbrello
        // (4-5).
        const uint32_t shift = x == 3 ? 0 : 2;
        // Type 3 ignores values above 3. The older types use bit 2 as "keep the position", so y =
        // 5 selects waveform 1 without restarting it.
        if (type3()) {
            if (y > 3)
                break;
        } else if (!(y & 4)) {
            if (x == 3)
                ch.vibrato_pos = 0;
            else
                ch.tremolo_pos = 0;
        }
        ch.waveform = (uint8_t)((ch.waveform & ~(3u << shift)) | ((y & 3u) << shift));
        break;
    }
    case 0x5:
        if (y <= 3)
            ch.waveform = (uint8_t)((ch.waveform & ~0x30u) | (y << 4));
        break;
    case 0x6:
        if (type3())
            e.countdown += 6 * y;
        break;
    case 0x8:
        // Ranges from 0 to 120. The voices get the same pan from the tick handler on the first
        // subtick.
        ch.pan = (uint8_t)(8 * y);
        break;
    case 0xA:
        if (type3())
            ch.retrig = (uint8_t)((ch.retrig & 0xF0) | y);
        break;
    case 0xB:
        pattern_loop(channel, y);
        break;
    case 0xE:
        // In type 3 a running pattern delay is not replaced; in the older types a later SE
        // overrides it.
        if (type3() && e.delay_count)
            break;
        e.delay_count = y;
        e.delay_pending = (uint32_t)y + 1;
        break;
    default:
        break;
    }
}

void doz_fx_special_tick(uint32_t voice, uint32_t column) {
    const uint8_t v = (uint8_t)voice_slot(voice, column).payload;
    const uint8_t x = v >> 4, y = v & 15;
    if (x == 0x8 && first_subtick()) {
        s_pan = 8u * y;
        voice_s8_pan(voice);
    } else if (x == 0xC) {
        uint8_t at = y;
        if (!at) {
            if (!type3())
                return;
            at = 1;
        }
        // SC3 cuts on the subtick that begins tick 3, 18 subticks into the row. A y past the row's
        // last tick never matches.
        if (tick_boundary() && tick_number() == at)
            doz_voice_release_soft(voice);
    }
}

// T tempo, and the tempo slide of the newest trackers.
void doz_fx_tempo(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    const uint32_t v = value();
    if (type3()) {
        // In type 3 values below 32 are slides and are left to the tick handler. What reaches the
        // division below is therefore at least 32, or 33 in the older types.
        if (v < 32) {
            add_channel_slot(channel, e.ev_opcode, e.ev_payload);
            return;
        }
    } else if (v <= 32) {
        return;
    }
    doz_pacing_retempo(600000000u / v);
}

void doz_fx_tempo_tick(uint32_t, uint32_t index) {
    DOZ_ENGINE &e = E();
    // The period is the divisor below, so 0 must be turned away here.
    if (first_subtick() || !tick_boundary() || !e.tempo_period)
        return;
    const uint8_t v = slot_value(channel_slot(index));
    // The constant is four times the one used for a set tempo, so q counts quarter steps, and
    // 128..1020 means tempos 32..255. From tempo 125 q is 500; T12 adds 8, giving 508 or tempo
    // 127, while T02 takes 8 away.
    int64_t q = 2400000000u / e.tempo_period;
    q += (v >> 4) ? 4 * (v & 15) : -4 * (v & 15);
    if (q < 128)
        q = 128;
    if (q > 1020)
        q = 1020;
    doz_pacing_retempo((uint32_t)(2400000000u / q));
}

// V global volume, W its slide.
void doz_fx_global_volume(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    const uint32_t v = value();
    if (type3()) {
        if (v <= 128)
            e.mixer_global_volume = (uint8_t)v;
    } else if (v <= 64) {
        // The older types only note the new value as pending; event_global_volume, which volume
        // slides scale by, is not changed here.
        e.event_global_pending = (uint8_t)(2 * v);
    }
}

void doz_fx_global_volslide(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    if (type3())
        add_channel_slot(channel, e.ev_opcode, e.ev_payload);
}

void doz_fx_global_volslide_tick(uint32_t, uint32_t index) {
    DOZ_ENGINE &e = E();
    const int32_t d = slide_amount(slot_value(channel_slot(index)), SLIDE_W) * slide_unit(SLIDE_W);
    e.mixer_global_volume = clamp128(e.mixer_global_volume + d);
}

// X pan. Pans stay within 0..128: the mixer's pan law has no room above it.
void doz_fx_pan(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, e.ev_opcode);
    if (!type3())
        return;
    // An event without a value is masked as if it were one byte long, so it uses the remembered
    // byte.
    const uint32_t v = e.ev_payload & doz_payload_masks[e.ev_length ? e.ev_length : 1];
    // Halving brings a byte onto the pan scale: 0x80 gives 64 and 0xFF gives 127. Longer values
    // can exceed 128 and are clamped.
    pan_value = clamp128((int32_t)(v / 2));
    CH(channel).pan = (uint8_t)pan_value;
    doz_voices_apply(channel, voice_pan_set);
}

// Note delay SDx.
void doz_fx_note_delay(uint32_t channel) {
    DOZ_ENGINE &e = E();
    doz_event_decode(channel);
    doz_fx_memory(channel, doz_fx_op('S'));
    const uint8_t v = value();
    // Other S commands do nothing here, and doz_fx_special has no case for 0xD, so the two
    // handlers do not overlap.
    if ((v >> 4) != 0xD)
        return;
    uint32_t y = v & 15;
    if (!y && type3())
        y = 1;
    // SD0 of the older trackers holds the rest of the row's events until the row's end.
    e.delay[channel] = y ? (int32_t)(6 * y) : -1;
    // Both bounds are one past a channel number and are only ever raised here, so they go on
    // covering channels noted earlier.
    if (e.event_bound < channel + 1)
        e.event_bound = channel + 1;
    if (e.delay_bound < channel + 1)
        e.delay_bound = channel + 1;
}
