// Plain text onto surfaces (the splash screen's line of text).
#include "plat_internal.h"

#include <cstring>

namespace {
// Indexed by character code minus 32: 95 glyphs for codes 32 to 126, each 16 rows of 8 pixels with
// the top bit leftmost.
const uint8_t g_font[95][16] = {
#include "plat_text_font.inc"
};

uint32_t pack(uint32_t mask, uint8_t v) {
    if (!mask)
        return 0;
    int sh = plat_mask_shift(mask);
    uint32_t max = mask >> sh;
    // Scales 0..255 to the field's range, rounding to nearest: for a 5-bit field, 128 gives (128 *
    // 31 + 127) / 255 = 16, and 255 gives the full 31.
    return ((uint32_t(v) * max + 127) / 255) << sh;
}
} // namespace

int plat_surface_draw_text(PlatSurface *s, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b,
                           const char *text) {
    PlatSurfaceDesc d{};
    if (!s || !text || plat_surface_describe(s, &d) != PLAT_SURF_OK)
        return 0;
    // The pixel value of the colour at this depth.
    uint32_t value = 0;
    if (d.bpp == 8) {
        uint8_t pal[768];
        plat_surface_get_palette(s, pal);
        long best = -1;
        for (int i = 0; i < 256; i++) {
            long dr = pal[i * 3] - r, dg = pal[i * 3 + 1] - g, db = pal[i * 3 + 2] - b;
            long dist = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index among equally near palette entries.
            if (best < 0 || dist < best) {
                best = dist;
                value = uint32_t(i);
            }
        }
    } else {
        value = pack(d.red_mask, r) | pack(d.green_mask, g) | pack(d.blue_mask, b);
    }
    if (plat_surface_lock(s, &d) != PLAT_SURF_OK)
        return 0;
    const int bp = d.bpp / 8;
    // Lowest byte first, so copying the first bp bytes writes the pixel at any depth up to 32
    // bits.
    const uint8_t px[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                           uint8_t(value >> 24)};
    int32_t cx = x;
    // The pen moves on for clipped characters too, so the result is 8 times the text's length even
    // when nothing was visible.
    for (const char *p = text; *p; p++, cx += 8) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Codes without a glyph are drawn as a question mark.
        const uint8_t *glyph = g_font[(c >= 32 && c < 127 ? c : '?') - 32];
        for (int row = 0; row < 16; row++) {
            int32_t py = y + row;
            if (py < 0 || py >= d.height || !glyph[row])
                continue;
            uint8_t *line = d.pixels + size_t(py) * size_t(d.pitch);
            for (int col = 0; col < 8; col++) {
                int32_t pxx = cx + col;
                if ((glyph[row] & (0x80 >> col)) && pxx >= 0 && pxx < d.width)
                    memcpy(line + size_t(pxx) * size_t(bp), px, size_t(bp));
            }
        }
    }
    plat_surface_unlock(s);
    return int(cx - x);
}
