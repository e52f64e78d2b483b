// Pacing: the sequencer runs at quantum boundaries, every subtick that falls within a quantum
// at the quantum's start, and the frames between boundaries go to the mixer (or are skipped).
// Values are 16.16: frames per quantum = rate x quantum ms / 1000; subticks per quantum =
// quantum ms x 1440000 / tempo period (1440000 / period subticks per millisecond).
#include "doz_engine.h"

namespace {
DOZ_ENGINE &E = doz_engine;

constexpr uint32_t DEFAULT_PERIOD = 4800000; // 125 BPM

uint32_t clamp32(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
}

uint32_t frames_per_quantum(uint32_t rate) {
    return clamp32((uint64_t)rate * E.quantum_ms * 65536u / 1000u);
}

// A period of 0 plays as 125 BPM.
uint32_t subticks_per_quantum(uint32_t period) {
    if (period == 0) {
        period = DEFAULT_PERIOD;
    }
    return clamp32((uint64_t)E.quantum_ms * 65536u * 1440000u / period);
}

// The phase keeps the fraction of a subtick it held, with its sign, under a new subticks per
// quantum.
int32_t phase_rescale(int32_t phase, uint32_t old_spq, uint32_t new_spq) {
    if (old_spq == 0) {
        return 0;
    }
    uint64_t mag = phase < 0 ? (uint64_t)(-(int64_t)phase) : (uint64_t)phase;
    uint64_t frac = (mag << 16) / old_spq;
    uint64_t v = ((uint64_t)new_spq * frac) >> 16;
    if (v > 0x7FFFFFFF) {
        v = 0x7FFFFFFF;
    }
    return phase < 0 ? -(int32_t)v : (int32_t)v;
}
} // namespace

void doz_pacing_compute(void) {
    E.frames_per_quantum = frames_per_quantum(E.rate);
    E.subticks_per_quantum = subticks_per_quantum(E.tempo_period);
}

void doz_pacing_retempo(uint32_t period) {
    uint32_t old = E.subticks_per_quantum;
    E.tempo_period = period;
    E.subticks_per_quantum = subticks_per_quantum(period);
    E.subtick_phase = phase_rescale(E.subtick_phase, old, E.subticks_per_quantum);
}

// Keeps the fraction of the current quantum and subtick across a rate change.
void doz_pacing_rate(uint32_t rate) {
    uint32_t old_fpq = E.frames_per_quantum;
    uint64_t frac = old_fpq != 0 ? ((uint64_t)E.frame_acc << 16) / old_fpq : 0;
    E.rate = (uint16_t)rate;
    E.frames_per_quantum = frames_per_quantum(rate);
    E.frame_acc = clamp32(((uint64_t)E.frames_per_quantum * frac) >> 16);
    uint32_t old_spq = E.subticks_per_quantum;
    E.subticks_per_quantum = subticks_per_quantum(E.tempo_period);
    E.subtick_phase = phase_rescale(E.subtick_phase, old_spq, E.subticks_per_quantum);
}

uint64_t doz_frames_per_subtick(void) {
    if (E.fps_for != E.subticks_per_quantum || E.frames_per_subtick == 0) {
        uint32_t spq = E.subticks_per_quantum != 0 ? E.subticks_per_quantum : 1;
        E.frames_per_subtick = ((1ull << 32) / spq) * E.frames_per_quantum;
        E.fps_for = E.subticks_per_quantum;
    }
    return E.frames_per_subtick;
}

void doz_pace(uint32_t frames, DOZ_SPAN_PACE_FN span, void *context) {
    if (!(E.state & DOZ_STATE_PLAYING)) {
        span(frames, context);
        return;
    }
    for (;;) {
        if (E.frame_acc >= 0x10000u) {
            uint32_t whole = E.frame_acc >> 16;
            if (frames < whole) {
                break;
            }
            span(whole, context);
            E.frame_acc &= 0xFFFFu;
            frames -= whole;
        } else {
            // A quantum boundary: its subticks run before its frames.
            E.frame_acc += E.frames_per_quantum;
            E.subtick_phase -=
                (int32_t)(E.subticks_per_quantum > 0x7FFFFFFF ? 0x7FFFFFFF
                                                              : E.subticks_per_quantum);
            while (E.subtick_phase < 0) {
                doz_subtick();
                E.subtick_phase += 0x10000;
            }
        }
    }
    span(frames, context);
    E.frame_acc -= frames << 16;
}
