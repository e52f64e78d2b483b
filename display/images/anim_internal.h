// What the animation player's files share.
#pragma once
#include <cstdint>

#include "hl_anim.h"

// Reads a chunk's bytes field by field with a sticky error: a read past the end gives 0 and
// marks the reader bad, so a decoder stops at the first byte the chunk does not hold.
struct AnimReader {
    const uint8_t *p;
    int32_t size;
    int32_t pos;
    bool bad;

    bool more(int32_t n) const { return !bad && n >= 0 && pos <= size - n; }
    uint32_t u8() {
        if (!more(1)) {
            bad = true;
            return 0;
        }
        return p[pos++];
    }
    uint32_t u16() {
        if (!more(2)) {
            bad = true;
            return 0;
        }
        const uint32_t v = uint32_t(p[pos]) | (uint32_t(p[pos + 1]) << 8);
        pos += 2;
        return v;
    }
    int32_t s8() { return int8_t(uint8_t(u8())); }
};

// The sub-chunk decoders of a frame chunk; each writes only inside the frame buffer and reads
// only inside the sub-chunk's data.
enum : uint16_t {
    ANIM_COLOR_256 = 4,
    ANIM_DELTA_FLC = 7,
    ANIM_COLOR_64 = 11,
    ANIM_DELTA_FLI = 12,
    ANIM_BLACK = 13,
    ANIM_BYTE_RUN = 15,
    ANIM_FLI_COPY = 16,
    ANIM_PREFIX = 0xF100,
    ANIM_FRAME = 0xF1FA,
};
void anim_decode_color(ANIM *anim, AnimReader &r, int shift);
void anim_decode_byte_run(ANIM *anim, AnimReader &r);
void anim_decode_delta_fli(ANIM *anim, AnimReader &r);
void anim_decode_delta_flc(ANIM *anim, AnimReader &r);
void anim_decode_copy(ANIM *anim, AnimReader &r);
