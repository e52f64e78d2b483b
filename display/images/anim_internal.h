// What the animation player's files share.
#pragma once
#include <cstdint>

#include <cstring>

#include "hl_anim.h"
#include "hl_dsp_data.h"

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

// The frame in the display's 16-bit packing, width x height pixels.
// FLI/FLC: pixels holds table[index] for every index of the frame. table was made from the
// colours and the pixel layout kept beside it; the decoders write through it even after a
// colour chunk, and a draw that finds the palette or the display's layout changed makes the
// table again and converts the whole frame once.
// Theora: the frame conversion writes it beside the 32-bit frame, in the layout kept here, and
// sets current; a clear resets it.
struct ANIM_FRAME16 {
    uint16_t *pixels;
    uint16_t table[256];
    HL_PALETTE_RGB rgb[256]; // the colours table was made from (black past the palette's count)
    HL_DSP_PIXEL_LAYOUT layout;
    int current; // Theora: pixels holds the frame in the 32-bit buffer
};
// Made zeroed; null when there is no memory for it. Freed with the animation.
ANIM_FRAME16 *anim_frame16_alloc(ANIM *anim);
void anim_frame16_free(ANIM *anim);

// A decoded Theora picture to convert: the planes, the crop offset and the part of the
// picture that the planes hold (w x h), the chroma planes' halvings (0 or 1) and the width of
// the frame buffers written.
struct AnimYuvFrame {
    const uint8_t *y, *u, *v;
    int32_t y_stride, uv_stride;
    int32_t ox, oy, w, h;
    int xs, ys;
    int32_t out_w;
};
// R, G, B, 255 into rgba and, when out16 is not null, the display's 16-bit packing into it.
void anim_yuv_frame(const AnimYuvFrame &frame, uint8_t *rgba, uint16_t *out16);

// Where the decoders write a frame: the index buffer, and the 16-bit copy through its table
// when there is one. Runs are cut at the end of their line by the callers.
struct AnimOut {
    uint8_t *px;
    uint16_t *px16; // null: no 16-bit copy to follow
    const uint16_t *table;
    int32_t width;

    explicit AnimOut(ANIM *a)
        : px(a->pixels), px16(a->frame16 ? a->frame16->pixels : nullptr),
          table(a->frame16 ? a->frame16->table : nullptr), width(a->width) {}
    // n pixels from src at offset at. Runs are short (a few pixels to a line) and their
    // lengths vary from one to the next, so they are written in 8-byte pieces, the last piece
    // overlapping the one before it, rather than byte by byte or through the C library.
    void copy(int64_t at, const uint8_t *src, int32_t n) const {
        copy8(px + at, src, n);
        if (px16)
            convert(px16 + at, src, table, n);
    }
    void fill(int64_t at, uint8_t v, int32_t n) const {
        fill8(px + at, uint64_t(v) * 0x0101010101010101u, n);
        if (px16)
            fill8(reinterpret_cast<uint8_t *>(px16 + at), uint64_t(table[v]) * 0x0001000100010001u,
                  2 * n);
    }
    // n pixels alternating lo, hi from at (a run of words, cut at a line's end).
    void words(int64_t at, uint8_t lo, uint8_t hi, int32_t n) const {
        const int32_t even = n & ~1;
        fill8(px + at, uint64_t(uint16_t(lo | (hi << 8))) * 0x0001000100010001u, even);
        if (px16)
            fill8(reinterpret_cast<uint8_t *>(px16 + at),
                  (uint64_t(table[lo]) | (uint64_t(table[hi]) << 16)) * 0x100000001u, 2 * even);
        if (n & 1)
            put(at + even, lo);
    }

    // The pieces below repeat a pattern given in memory order (x86-64 is little-endian); the
    // overlapping last piece starts at an even offset when n is even, so a pattern of two
    // alternating pixels stays in step. The 16-bit copy is filled as bytes, twice as many, its
    // pattern two or four bytes long.
    static void copy8(uint8_t *__restrict d, const uint8_t *__restrict s, int32_t n) {
        if (n >= 8) {
            for (int32_t i = 0; i + 8 < n; i += 8)
                memcpy(d + i, s + i, 8);
            memcpy(d + n - 8, s + n - 8, 8);
        } else if (n >= 4) {
            memcpy(d, s, 4);
            memcpy(d + n - 4, s + n - 4, 4);
        } else {
            for (int32_t i = 0; i < n; i++)
                d[i] = s[i];
        }
    }
    static void convert(uint16_t *__restrict d, const uint8_t *__restrict s,
                        const uint16_t *__restrict t, int32_t n) {
        const auto four = [&](int32_t i) {
            const uint64_t p = uint64_t(t[s[i]]) | (uint64_t(t[s[i + 1]]) << 16) |
                               (uint64_t(t[s[i + 2]]) << 32) | (uint64_t(t[s[i + 3]]) << 48);
            memcpy(d + i, &p, 8);
        };
        if (n >= 4) {
            for (int32_t i = 0; i + 4 < n; i += 4)
                four(i);
            four(n - 4);
        } else {
            for (int32_t i = 0; i < n; i++)
                d[i] = t[s[i]];
        }
    }
    static void fill8(uint8_t *d, uint64_t pattern, int32_t n) {
        if (n >= 8) {
            for (int32_t i = 0; i + 8 < n; i += 8)
                memcpy(d + i, &pattern, 8);
            memcpy(d + n - 8, &pattern, 8);
        } else if (n >= 4) {
            const uint32_t p = uint32_t(pattern);
            memcpy(d, &p, 4);
            memcpy(d + n - 4, &p, 4);
        } else if (n >= 2) {
            const uint16_t p = uint16_t(pattern);
            memcpy(d, &p, 2);
            memcpy(d + n - 2, &p, 2);
        } else if (n == 1) {
            d[0] = uint8_t(pattern);
        }
    }
    void put(int64_t at, uint8_t v) const {
        px[at] = v;
        if (px16)
            px16[at] = table[v];
    }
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
