// Helpers shared by the bitmap, palette and conversion files of the display module.
#pragma once
#include <cstdint>
#include <cstring>

#include "hl_bitmap.h"

// Width and height are stored in int16 fields but read as unsigned.
inline uint32_t hl_bit_w(const HL_BITMAP *b) {
    return uint16_t(b->width);
}
inline uint32_t hl_bit_h(const HL_BITMAP *b) {
    return uint16_t(b->height);
}

// Bytes of one row at a depth (0 for depths without a layout).
inline uint64_t hl_bit_row_bytes(int bpp, uint32_t width) {
    switch (bpp) {
    case 4:
        return (uint64_t(width) + 1) / 2;
    case 8:
        return width;
    case 15:
    case 16:
        return uint64_t(width) * 2;
    case 24:
        return uint64_t(width) * 3;
    case 32:
        return uint64_t(width) * 4;
    default:
        return 0;
    }
}

inline uint16_t hl_bit_load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void hl_bit_store16(uint8_t *p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// A central message box with no caption, as the display reports misuse.
void hl_dsp_report(const char *text);

// Up to `n` colours of a palette as r, g, b triples: entries at or past the palette's count,
// and all of them for a null or unknown palette, are black. RGBA palettes give their first three
// bytes.
void hl_pal_read_rgb(const HL_PALETTE *palette, HL_PALETTE_RGB *out, int n);
