// Rescaling a bitmap in place through a scaled software copy.
#include "hl_bitmap.h"

#include "bitmap_internal.h"
#include "hl_blit.h"

int hl_bit_resize(HL_BITMAP *bitmap, const HL_RECT *dst, const HL_RECT *src) {
    if (!bitmap) {
        hl_dsp_report("Invalid bitmap pointer in hl_bit_resize\n");
        return 0;
    }
    if (!dst && !src) {
        hl_dsp_report("Invalid rectangle pointers in hl_bit_resize\n");
        return 0;
    }
    if (dst && (dst->w == 0 || dst->h == 0)) {
        hl_dsp_report("Invalid rectangle destination size in hl_bit_resize\n");
        return 0;
    }
    if (src && (src->w == 0 || src->h == 0 || src->x > int32_t(hl_bit_w(bitmap)) ||
                src->y > int32_t(hl_bit_h(bitmap)))) {
        hl_dsp_report("Invalid rectangle source size in hl_bit_resize\n");
        return 0;
    }
    // Only these depths have a software copy; anything else would leave a blank picture in place
    // of the old one.
    const int bpp = bitmap->bpp & 0xFF;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
        hl_dsp_report("Invalid bitmap depth in hl_bit_resize\n");
        return 0;
    }
    HL_BITMAP fresh;
    if (!hl_bit_alloc(&fresh, dst ? dst : src, bpp)) {
        hl_dsp_report("Can't allocate bitmap in hl_bit_resize\n");
        return 0;
    }
    fresh.palette = bitmap->palette;
    if (fresh.palette)
        ++fresh.palette->refs;
    hl_bit_copy(&fresh, bitmap, nullptr, src, HL_BIT_SCALE | HL_BIT_SOFTWARE);
    hl_bit_free(bitmap);
    *bitmap = fresh;
    return 1;
}
