// FLI and FLC frame sub-chunks. Every count, run and position is checked against the frame
// buffer and the sub-chunk's bytes: a packet that would write past the end of its line is cut
// there, and decoding stops at the first field the chunk does not hold.
#include <cstring>

#include "anim_internal.h"

namespace {
// Writes one pixel of a line when it lies inside the frame.
inline void put(ANIM *a, uint8_t *row, int32_t x, uint8_t v) {
    if (x >= 0 && x < a->width)
        row[x] = v;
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
        memcpy(anim->pixels, r.p + r.pos, size_t(n));
    r.pos += n;
}

void anim_decode_byte_run(ANIM *anim, AnimReader &r) {
    for (int32_t y = 0; y < anim->height && !r.bad; y++) {
        uint8_t *row = anim->pixels + int64_t(y) * anim->width;
        int32_t x = 0;
        const int32_t packets = int32_t(r.u8());
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            const int32_t count = r.s8();
            if (count < 0) {
                for (int32_t c = 0; c < -count && !r.bad; c++)
                    put(anim, row, x++, uint8_t(r.u8()));
            } else if (count > 0) {
                const uint8_t v = uint8_t(r.u8());
                if (r.bad)
                    break;
                for (int32_t c = 0; c < count; c++)
                    put(anim, row, x++, v);
            } else {
                r.u8(); // a zero count skips one byte
            }
        }
    }
}

void anim_decode_delta_fli(ANIM *anim, AnimReader &r) {
    const int32_t first = int32_t(r.u16());
    const int32_t lines = int32_t(r.u16());
    for (int32_t l = 0; l < lines && !r.bad; l++) {
        const int32_t y = first + l;
        if (y >= anim->height)
            break;
        uint8_t *row = anim->pixels + int64_t(y) * anim->width;
        int32_t x = 0;
        const int32_t packets = int32_t(r.u8());
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            x += int32_t(r.u8());
            const int32_t count = r.s8();
            if (count > 0) {
                for (int32_t c = 0; c < count && !r.bad; c++)
                    put(anim, row, x++, uint8_t(r.u8()));
            } else if (count < 0) {
                const uint8_t v = uint8_t(r.u8());
                if (r.bad)
                    break;
                for (int32_t c = 0; c < -count; c++)
                    put(anim, row, x++, v);
            }
        }
    }
}

void anim_decode_delta_flc(ANIM *anim, AnimReader &r) {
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
                    anim->pixels[int64_t(y) * anim->width + anim->width - 1] = uint8_t(w);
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
        uint8_t *row = anim->pixels + int64_t(y) * anim->width;
        int32_t x = 0;
        for (int32_t i = 0; i < packets && !r.bad; i++) {
            x += int32_t(r.u8());
            const int32_t count = r.s8();
            if (count > 0) {
                for (int32_t c = 0; c < count && !r.bad; c++) {
                    const uint32_t w = r.u16();
                    if (r.bad)
                        break;
                    put(anim, row, x++, uint8_t(w));
                    put(anim, row, x++, uint8_t(w >> 8));
                }
            } else if (count < 0) {
                const uint32_t w = r.u16();
                if (r.bad)
                    break;
                for (int32_t c = 0; c < -count; c++) {
                    put(anim, row, x++, uint8_t(w));
                    put(anim, row, x++, uint8_t(w >> 8));
                }
            }
        }
        y++;
    }
}
