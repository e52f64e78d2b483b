// FLI and FLC frame sub-chunks. Every count, run and position is checked against the frame
// buffer and the sub-chunk's bytes: a packet that would write past the end of its line is cut
// there, and decoding stops at the first field the chunk does not hold. Runs are written whole
// (AnimOut), so that a frame costs the pixels it changes and no more.
#include <cstring>

#include "anim_internal.h"

namespace {
// n pixels of src into the line that starts at row, from column x; the part past the line's
// end is dropped. x never falls below 0: skips and counts only move it on.
inline void line_copy(const AnimOut &o, int64_t row, int32_t x, const uint8_t *src, int32_t n) {
    if (n <= 0 || x >= o.width)
        return;
    o.copy(row + x, src, n < o.width - x ? n : o.width - x);
}
inline void line_fill(const AnimOut &o, int64_t row, int32_t x, uint8_t v, int32_t n) {
    if (n <= 0 || x >= o.width)
        return;
    o.fill(row + x, v, n < o.width - x ? n : o.width - x);
}
inline void line_put(const AnimOut &o, int64_t row, int32_t x, uint8_t v) {
    if (x < o.width)
        o.put(row + x, v);
}
// n words lo, hi from column x.
void line_words(const AnimOut &o, int64_t row, int32_t x, uint8_t lo, uint8_t hi, int32_t n) {
    if (lo == hi) {
        line_fill(o, row, x, lo, 2 * n);
        return;
    }
    if (n <= 0 || x >= o.width)
        return;
    o.words(row + x, lo, hi, 2 * n < o.width - x ? 2 * n : o.width - x);
}

// A literal run of n bytes: what the chunk holds of it is copied; when it holds less, the
// first missing byte reads as 0 and is written, and the chunk's decoding ends there.
// The longest DELTA_FLC packet: a column skip, a count and 128 words.
constexpr int32_t FLC_PACKET_MAX = 2 + 2 * 128;

int32_t literal(const AnimOut &o, AnimReader &r, int64_t row, int32_t x, int32_t n) {
    const int32_t avail = r.size - r.pos;
    const int32_t k = n < avail ? n : avail;
    line_copy(o, row, x, r.p + r.pos, k);
    r.pos += k;
    x += k;
    if (k < n) {
        line_put(o, row, x++, 0);
        r.bad = true;
    }
    return x;
}
} // namespace

void anim_decode_color(ANIM *anim, AnimReader &r, int shift) {
    if (!anim->palette || !anim->palette->rgb)
        return;
    HL_PALETTE_RGB *pal = anim->palette->rgb;
    const int32_t packets = int32_t(r.u16());
    int32_t index = 0;
    for (int32_t i = 0; i < packets && !r.bad && index < 256; i++) {
        index += int32_t(r.u8());
        int32_t count = int32_t(r.u8());
        if (count == 0)
            count = 256;
        for (int32_t c = 0; c < count && index < 256; c++, index++) {
            const uint32_t red = r.u8(), green = r.u8(), blue = r.u8();
            if (r.bad)
                break;
            pal[index].r = uint8_t(red << shift);
            pal[index].g = uint8_t(green << shift);
            pal[index].b = uint8_t(blue << shift);
        }
    }
    anim->palette_changed = 1;
}

void anim_decode_copy(ANIM *anim, AnimReader &r) {
    int32_t n = anim->frame_bytes;
    if (n > r.size - r.pos)
        n = r.size - r.pos;
    if (n > 0)
        AnimOut(anim).copy(0, r.p + r.pos, n);
    r.pos += n;
}

void anim_decode_byte_run(ANIM *anim, AnimReader &r) {
    const AnimOut o(anim);
    for (int32_t y = 0; y < anim->height && !r.bad; y++) {
        const int64_t row = int64_t(y) * anim->width;
        int32_t x = 0;
        const int32_t packets = int32_t(r.u8());
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            const int32_t count = r.s8();
            if (count < 0) {
                x = literal(o, r, row, x, -count);
            } else if (count > 0) {
                const uint8_t v = uint8_t(r.u8());
                if (r.bad)
                    break;
                line_fill(o, row, x, v, count);
                x += count;
            } else {
                r.u8(); // a zero count skips one byte
            }
        }
    }
}

void anim_decode_delta_fli(ANIM *anim, AnimReader &r) {
    const AnimOut o(anim);
    const int32_t first = int32_t(r.u16());
    const int32_t lines = int32_t(r.u16());
    for (int32_t l = 0; l < lines && !r.bad; l++) {
        const int32_t y = first + l;
        if (y >= anim->height)
            break;
        const int64_t row = int64_t(y) * anim->width;
        int32_t x = 0;
        const int32_t packets = int32_t(r.u8());
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            x += int32_t(r.u8());
            const int32_t count = r.s8();
            if (count > 0) {
                x = literal(o, r, row, x, count);
            } else if (count < 0) {
                const uint8_t v = uint8_t(r.u8());
                if (r.bad)
                    break;
                line_fill(o, row, x, v, -count);
                x += -count;
            }
        }
    }
}

void anim_decode_delta_flc(ANIM *anim, AnimReader &r) {
    const AnimOut o(anim);
    const int32_t lines = int32_t(r.u16());
    int32_t y = 0;
    for (int32_t l = 0; l < lines && !r.bad && y < anim->height; l++) {
        // Words before the packet count: line skips and the last pixel of an odd-width line.
        int32_t packets = -1;
        while (packets < 0 && !r.bad && y < anim->height) {
            const uint32_t w = r.u16();
            if (r.bad)
                break;
            switch (w & 0xC000) {
            case 0xC000:
                y += -int32_t(int16_t(uint16_t(w)));
                break;
            case 0x8000:
                if (y < anim->height && anim->width > 0)
                    o.put(int64_t(y) * anim->width + anim->width - 1, uint8_t(w));
                break;
            case 0x4000:
                break;
            default:
                packets = int32_t(w);
                break;
            }
        }
        if (r.bad || y >= anim->height)
            break;
        const int64_t row = int64_t(y) * anim->width;
        int32_t x = 0;
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            if (r.size - r.pos >= FLC_PACKET_MAX) {
                // The whole packet is inside the chunk, however long it is: no field to check.
                const uint8_t *q = r.p + r.pos;
                x += q[0];
                const int32_t count = int8_t(q[1]);
                if (count > 0) {
                    line_copy(o, row, x, q + 2, 2 * count);
                    r.pos += 2 + 2 * count;
                    x += 2 * count;
                } else if (count < 0) {
                    line_words(o, row, x, q[2], q[3], -count);
                    r.pos += 4;
                    x += -2 * count;
                } else {
                    r.pos += 2;
                }
                continue;
            }
            x += int32_t(r.u8());
            const int32_t count = r.s8();
            if (count > 0) {
                // A copy of words: as many whole words as the chunk holds.
                const int32_t avail = (r.size - r.pos) / 2;
                const int32_t k = count < avail ? count : avail;
                line_copy(o, row, x, r.p + r.pos, 2 * k);
                r.pos += 2 * k;
                x += 2 * k;
                if (k < count)
                    r.bad = true;
            } else if (count < 0) {
                const uint32_t w = r.u16();
                if (r.bad)
                    break;
                line_words(o, row, x, uint8_t(w), uint8_t(w >> 8), -count);
                x += -2 * count;
            }
        }
        y++;
    }
}
