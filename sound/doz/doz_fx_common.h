// Helpers shared by the effect handlers (doz_fx*.cpp only).
#pragma once
#include <cstdint>

#include "doz_engine.h"
#include "doz_handlers.h"
#include "doz_voice.h"

namespace dozfx {

inline DOZ_ENGINE &E() {
    return doz_engine;
}
inline DOZ_CHANNEL &CH(uint32_t c) {
    return doz_engine.channels[c];
}
inline DOZ_VOICE &VO(uint32_t v) {
    return doz_engine.voice[v];
}
inline uint8_t type() {
    return doz_engine.type;
}
inline bool type3() {
    return doz_engine.type == DOZ_TYPE_ST320;
}

inline bool first_subtick() {
    return doz_engine.countdown == (int32_t)doz_engine.subticks_per_row;
}
// Subticks since the row started.
inline uint32_t row_subtick() {
    const int32_t d = (int32_t)doz_engine.subticks_per_row - doz_engine.countdown;
    return d < 0 ? 0 : (uint32_t)d;
}
inline bool tick_boundary() {
    return row_subtick() % 6 == 0;
}
inline uint32_t tick_number() {
    return row_subtick() / 6;
}

inline uint8_t clamp128(int32_t v) {
    return (uint8_t)(v < 0 ? 0 : v > 128 ? 128 : v);
}

inline DOZ_FX_SLOT &voice_slot(uint32_t voice, uint32_t column) {
    return doz_engine.vslots[(size_t)voice * doz_engine.column_m.current + column];
}
inline DOZ_FX_SLOT &channel_slot(uint32_t index) {
    return doz_engine.chslots[index];
}
inline uint32_t slot_channel(const DOZ_FX_SLOT &s) {
    return s.payload >> 16;
}
inline uint8_t slot_value(const DOZ_FX_SLOT &s) {
    return (uint8_t)s.payload;
}
inline uint8_t slot_prefix(const DOZ_FX_SLOT &s) {
    return (uint8_t)(s.payload >> 8);
}

// The current event's value byte after memory.
inline uint8_t value() {
    return (uint8_t)doz_engine.ev_payload;
}

// Memory words of a channel.
inline uint32_t *memory(uint32_t channel) {
    return doz_engine.memory + (size_t)channel * doz_engine.mem_m.current;
}

// Runs fn for the voices a channel-level slot addresses (its stored prefix mode; the channel's
// last note for the note mode).
uint32_t apply_from_slot(const DOZ_FX_SLOT &s, DOZ_VOICE_FN fn);
// Adds the current event (with the given opcode and payload) as a channel-level slot, or as a
// slot of every addressed voice.
void add_channel_slot(uint32_t channel, uint8_t opcode, uint32_t payload);
void add_voice_slots(uint32_t channel, uint8_t opcode, uint32_t payload);
// Runs the memory step for an opcode with a given payload and length; returns the payload.
uint32_t memory_as(uint32_t channel, uint8_t opcode, uint32_t payload, uint8_t length);
// The remembered byte of an opcode's read group (0 when it has none).
uint8_t remembered(uint32_t channel, uint8_t opcode);
// Stores a byte into every write group of an opcode.
void remember(uint32_t channel, uint8_t opcode, uint8_t byte);

// Moves a voice's period by delta (clamped by the period mode); releases the voice when it has
// no period or the period comes out 0.
void period_slide(uint32_t voice, int32_t delta);
// Sets a voice's frequency from a period.
void period_set(uint32_t voice, int64_t period);

// The waveform value of a set (0 sine, 1 ramp, 2 square, 3 random) at a position: the 64-step
// set for types 0-2, the 256-step set at position x 4 for type 3.
int32_t wave64or256(uint32_t waveform, uint32_t pos);
int32_t wave256(uint32_t waveform, uint32_t pos);
int32_t random_wave();

// Runs the tone-portamento row part for a channel with a speed, a target note + 1 (0 none) and
// an instrument + 1 (0 none).
void toneporta_row(uint32_t channel, uint8_t speed, uint8_t target, uint32_t instrument1);
// Runs the vibrato row part (fine: U) with the event's payload as it is.
void vibrato_row(uint32_t channel, bool fine);

} // namespace dozfx
