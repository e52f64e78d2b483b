// The resampler family of the music engine's mixer. Each routine works on the mixing registers
// of the voice being mixed and writes frames of (left, right) int32 into a mix buffer, storing
// (the first writer of a buffer) or adding. Indexes are interpolation x 4 + sample format;
// only format 0 (signed 8-bit mono) has real routines.
#pragma once
#include <cstdint>

// Interpolation modes; mode 3 serves steps of 1.0 or more whatever the output asks for.
enum : uint8_t {
    DOZ_INTERP_NONE = 0,
    DOZ_INTERP_LINEAR = 1,
    DOZ_INTERP_QUADRATIC = 2,
    DOZ_INTERP_STEP = 3,
    DOZ_RESAMPLE_NONE = 255, // no routine has run on the voice yet
};

struct DOZ_MIX_REGS {
    const int8_t *sample; // the sample's first byte; positions count from it
    uint32_t pos;         // whole part of the position
    uint32_t frac;        // 1/65536 of a sample
    uint32_t step_frac;   // span step, 16-bit fraction and whole part
    uint32_t step_whole;
    int32_t vol_l, vol_r;
    // Resampling history, left and right: the sample at the position, the one before it and
    // the one before that.
    int32_t cur_l, cur_r, prev_l, prev_r, before_l, before_r;
    int32_t last_l, last_r; // the last frame's two contributions
    uint8_t mode;           // index of the routine that last ran on the voice
};

using DOZ_SPAN_FN = void (*)(DOZ_MIX_REGS *r, int32_t *buffer, uint32_t frames);
using DOZ_FRAME_FN = void (*)(DOZ_MIX_REGS *r, int32_t *frame);
using DOZ_HIST_FN = void (*)(DOZ_MIX_REGS *r);

extern const DOZ_SPAN_FN doz_mix_add_table[16];
extern const DOZ_SPAN_FN doz_mix_store_table[16];
extern const DOZ_FRAME_FN doz_frame_add_table[16];
extern const DOZ_FRAME_FN doz_frame_store_table[16];
extern const DOZ_HIST_FN doz_frame_hist_table[16];
