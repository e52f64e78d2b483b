// The software display callbacks (put pixel, clear, blit, palette, palette entry) by surface
// depth, and the after-present hooks.
//
// Surfaces are written as the platform lays them out: 16-bit pixels in the native layout,
// 24-bit pixels as bytes blue, green, red, 32-bit pixels as blue, green, red, unused.
#include <cstring>

#include "bitmap_internal.h"
#include "dsp_app_internal.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"

namespace {

HL_DSP_CALLBACKS g_callbacks;

// The part of a picture placed at its own x, y that lies on the surface.
struct Span {
    int src_x, src_y; // first pixel of the picture to copy
    int dst_x, dst_y; // where it lands on the surface
    int w, h;         // 0 when nothing is on the surface
};

Span clip(const PlatSurfaceDesc *s, const HL_BITMAP *b) {
    Span r{};
    const int bw = uint16_t(b->width), bh = uint16_t(b->height);
    int x0 = b->x, y0 = b->y;
    int x1 = x0 + bw, y1 = y0 + bh;
    r.src_x = x0 < 0 ? -x0 : 0;
    r.src_y = y0 < 0 ? -y0 : 0;
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > s->width)
        x1 = s->width;
    if (y1 > s->height)
        y1 = s->height;
    r.dst_x = x0;
    r.dst_y = y0;
    r.w = x1 > x0 ? x1 - x0 : 0;
    r.h = y1 > y0 ? y1 - y0 : 0;
    return r;
}

// A surface the callbacks may write: pixels, and rows of width pixels inside the pitch.
bool surface_ok(const PlatSurfaceDesc *s, int bytes) {
    return s && s->pixels && s->width > 0 && s->height > 0 && s->pitch >= s->width * bytes;
}

// Runs put(dst, src) for every pixel of the picture that lies on the surface; the picture must
// be at the depth the blit reads.
template <int SrcBytes, int DstBytes, class Put>
void blit(PlatSurfaceDesc *s, const HL_BITMAP *b, int src_bpp, Put put) {
    if (!surface_ok(s, DstBytes) || !hl_bit_has_pixels(b) || b->bpp != src_bpp)
        return;
    const Span c = clip(s, b);
    if (c.w == 0 || c.h == 0)
        return;
    const size_t src_pitch = size_t(uint16_t(b->width)) * SrcBytes;
    for (int row = 0; row < c.h; ++row) {
        const uint8_t *src =
            b->pixels + size_t(c.src_y + row) * src_pitch + size_t(c.src_x) * SrcBytes;
        uint8_t *dst =
            s->pixels + size_t(c.dst_y + row) * size_t(s->pitch) + size_t(c.dst_x) * DstBytes;
        for (int i = 0; i < c.w; ++i, src += SrcBytes, dst += DstBytes)
            put(dst, src);
    }
}

inline void put_bgr(uint8_t *dst, uint32_t rgb) {
    dst[0] = uint8_t(rgb);
    dst[1] = uint8_t(rgb >> 8);
    dst[2] = uint8_t(rgb >> 16);
}

inline uint32_t load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// One component of a native 16-bit pixel back at its 8-bit place, its low 3 bits dropped.
inline uint8_t component(uint32_t pixel, int shift) {
    return uint8_t((shift >= 0 ? pixel >> shift : pixel << -shift) & 0xF8);
}

// A component's top bits moved to its place in the native layout.
inline uint32_t pack(int value, int bits, int shift) {
    const uint32_t top = uint32_t(value) & (0xFFu << (8 - bits)) & 0xFFu;
    return shift >= 0 ? top << shift : top >> -shift;
}

uint16_t native(int r, int g, int b) {
    const HL_DSP_PIXEL_LAYOUT &l = hl_dsp_data()->layout;
    return uint16_t(pack(r, l.red_bits, l.red_shift) + pack(g, l.green_bits, l.green_shift) +
                    pack(b, l.blue_bits, l.blue_shift));
}

uint32_t rgb_word(int r, int g, int b) {
    return (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}

// Writes a pixel of DstBytes bytes when (x, y) lies on the surface.
uint8_t *pixel_at(PlatSurfaceDesc *s, int x, int y, int bytes) {
    if (!surface_ok(s, bytes) || x < 0 || y < 0 || x >= s->width || y >= s->height)
        return nullptr;
    return s->pixels + size_t(y) * size_t(s->pitch) + size_t(x) * size_t(bytes);
}

void surface_palette(int first, int count, const HL_PALETTE_RGB *colours) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->primary)
        return;
    uint8_t rgb[768];
    for (int i = 0; i < count; ++i) {
        rgb[i * 3] = colours[i].r;
        rgb[i * 3 + 1] = colours[i].g;
        rgb[i * 3 + 2] = colours[i].b;
    }
    if (plat_surface_set_palette(s->primary, first, count, rgb))
        s->ddraw_palette = 1;
}

// The present loop of the DirectDraw hooks: a lost surface restores the surfaces and ends.
int blit_to_primary(const PlatRect *dst, const PlatRect *src) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->primary || !s->back)
        return 0;
    int r;
    do
        r = plat_surface_blit(s->primary, dst, s->back, src);
    while (r == PLAT_SURF_STILL_DRAWING);
    if (r == PLAT_SURF_LOST)
        hl_dsp_surfaces_restore();
    return r == PLAT_SURF_OK ? 1 : 0;
}

} // namespace

HL_DSP_CALLBACKS *hl_dsp_callbacks(void) {
    return &g_callbacks;
}

// ---- Put pixel and clear ----

void hl_dsp_soft_put_pixel_8(PlatSurfaceDesc *s, int x, int y, int index) {
    if (uint8_t *p = pixel_at(s, x, y, 1))
        *p = uint8_t(index);
}

void hl_dsp_soft_put_pixel_16(PlatSurfaceDesc *s, int x, int y, int index) {
    if (uint8_t *p = pixel_at(s, x, y, 2))
        hl_bit_store16(p, hl_dsp_data()->lut16[index & 0xFF]);
}

void hl_dsp_soft_put_pixel_24(PlatSurfaceDesc *s, int x, int y, int index) {
    if (uint8_t *p = pixel_at(s, x, y, 3))
        put_bgr(p, hl_dsp_data()->lut24[index & 0xFF]);
}

void hl_dsp_soft_put_pixel_32(PlatSurfaceDesc *s, int x, int y, int index) {
    if (uint8_t *p = pixel_at(s, x, y, 4)) {
        const uint32_t v = hl_dsp_data()->lut32[index & 0xFF];
        std::memcpy(p, &v, 4);
    }
}

void hl_dsp_soft_clear(PlatSurfaceDesc *s, uint8_t value) {
    if (s && s->pixels && s->pitch > 0 && s->height > 0)
        std::memset(s->pixels, value, size_t(s->pitch) * size_t(s->height));
}

// ---- Palettes ----

void hl_dsp_soft_palette_set_8(const HL_PALETTE *palette) {
    HL_PALETTE_RGB c[256];
    hl_pal_read_rgb(palette, c, 256);
    surface_palette(0, 256, c);
}

void hl_dsp_soft_palette_set_8_system(const HL_PALETTE *palette) {
    // The system's own colours sit in entries 0-9 and 246-255; only the middle is the picture's.
    HL_PALETTE_RGB c[256];
    hl_pal_read_rgb(palette, c, 256);
    surface_palette(10, 236, c + 10);
}

void hl_dsp_soft_palette_set_16(const HL_PALETTE *palette) {
    HL_PALETTE_RGB c[256];
    hl_pal_read_rgb(palette, c, 256);
    HL_DSP_DATA *d = hl_dsp_data();
    for (int i = 0; i < 256; ++i)
        d->lut16[i] = native(c[i].r, c[i].g, c[i].b);
}

void hl_dsp_soft_palette_set_24(const HL_PALETTE *palette) {
    HL_PALETTE_RGB c[256];
    hl_pal_read_rgb(palette, c, 256);
    HL_DSP_DATA *d = hl_dsp_data();
    for (int i = 0; i < 256; ++i)
        d->lut24[i] = rgb_word(c[i].r, c[i].g, c[i].b);
}

void hl_dsp_soft_palette_set_32(const HL_PALETTE *palette) {
    HL_PALETTE_RGB c[256];
    hl_pal_read_rgb(palette, c, 256);
    HL_DSP_DATA *d = hl_dsp_data();
    for (int i = 0; i < 256; ++i)
        d->lut32[i] = rgb_word(c[i].r, c[i].g, c[i].b);
}

void hl_dsp_soft_palette_entry_8(int index, int r, int g, int b) {
    if (index < 0 || index > 255 || !hl_dsp_state()->ddraw_palette)
        return;
    const HL_PALETTE_RGB c{uint8_t(r), uint8_t(g), uint8_t(b)};
    surface_palette(index, 1, &c);
}

void hl_dsp_soft_palette_entry_16(int index, int r, int g, int b) {
    if (index >= 0 && index <= 255)
        hl_dsp_data()->lut16[index] = native(r, g, b);
}

void hl_dsp_soft_palette_entry_24(int index, int r, int g, int b) {
    if (index >= 0 && index <= 255)
        hl_dsp_data()->lut24[index] = rgb_word(r, g, b);
}

void hl_dsp_soft_palette_entry_32(int index, int r, int g, int b) {
    if (index >= 0 && index <= 255)
        hl_dsp_data()->lut32[index] = rgb_word(r, g, b);
}

// ---- Blits ----

void hl_dsp_soft_blit_8_8(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    blit<1, 1>(s, b, 8, [](uint8_t *dst, const uint8_t *src) { *dst = *src; });
}

void hl_dsp_soft_blit_8_16(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    const uint16_t *lut = hl_dsp_data()->lut16;
    blit<1, 2>(s, b, 8,
               [lut](uint8_t *dst, const uint8_t *src) { hl_bit_store16(dst, lut[*src]); });
}

void hl_dsp_soft_blit_8_24(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    const uint32_t *lut = hl_dsp_data()->lut24;
    blit<1, 3>(s, b, 8, [lut](uint8_t *dst, const uint8_t *src) { put_bgr(dst, lut[*src]); });
}

void hl_dsp_soft_blit_8_32(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    const uint32_t *lut = hl_dsp_data()->lut32;
    blit<1, 4>(s, b, 8, [lut](uint8_t *dst, const uint8_t *src) {
        put_bgr(dst, lut[*src]);
        dst[3] = 0;
    });
}

void hl_dsp_soft_blit_16_16(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    blit<2, 2>(s, b, 16, [](uint8_t *dst, const uint8_t *src) { std::memcpy(dst, src, 2); });
}

void hl_dsp_soft_blit_16_24(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    const HL_DSP_PIXEL_LAYOUT l = hl_dsp_data()->layout;
    blit<2, 3>(s, b, 16, [l](uint8_t *dst, const uint8_t *src) {
        const uint32_t p = load16(src);
        dst[0] = component(p, l.blue_shift);
        dst[1] = component(p, l.green_shift);
        dst[2] = component(p, l.red_shift);
    });
}

void hl_dsp_soft_blit_16_32(PlatSurfaceDesc *s, const HL_BITMAP *b) {
    const HL_DSP_PIXEL_LAYOUT l = hl_dsp_data()->layout;
    blit<2, 4>(s, b, 16, [l](uint8_t *dst, const uint8_t *src) {
        const uint32_t p = load16(src);
        dst[0] = component(p, l.blue_shift);
        dst[1] = component(p, l.green_shift);
        dst[2] = component(p, l.red_shift);
    });
}

// ---- Installing them ----

int hl_dsp_callbacks_set(int virtual_depth, int surface_depth) {
    HL_DSP_BLIT_FN blit_fn = nullptr;
    if (virtual_depth == 8) {
        switch (surface_depth) {
        case 8:
            blit_fn = hl_dsp_soft_blit_8_8;
            break;
        case 16:
            blit_fn = hl_dsp_soft_blit_8_16;
            break;
        case 24:
            blit_fn = hl_dsp_soft_blit_8_24;
            break;
        case 32:
            blit_fn = hl_dsp_soft_blit_8_32;
            break;
        default:
            break;
        }
    } else if (virtual_depth == 16) {
        switch (surface_depth) {
        case 16:
            blit_fn = hl_dsp_soft_blit_16_16;
            break;
        case 24:
            blit_fn = hl_dsp_soft_blit_16_24;
            break;
        case 32:
            blit_fn = hl_dsp_soft_blit_16_32;
            break;
        default:
            break;
        }
    }
    if (!blit_fn)
        return 0;
    HL_DSP_DATA *d = hl_dsp_data();
    g_callbacks.clear = hl_dsp_soft_clear;
    g_callbacks.blit = blit_fn;
    switch (surface_depth) {
    case 8:
        g_callbacks.put_pixel = hl_dsp_soft_put_pixel_8;
        d->palette_cb = hl_dsp_soft_palette_set_8;
        d->palette_entry_cb = hl_dsp_soft_palette_entry_8;
        break;
    case 16:
        g_callbacks.put_pixel = hl_dsp_soft_put_pixel_16;
        d->palette_cb = hl_dsp_soft_palette_set_16;
        d->palette_entry_cb = hl_dsp_soft_palette_entry_16;
        break;
    case 24:
        g_callbacks.put_pixel = hl_dsp_soft_put_pixel_24;
        d->palette_cb = hl_dsp_soft_palette_set_24;
        d->palette_entry_cb = hl_dsp_soft_palette_entry_24;
        break;
    default:
        g_callbacks.put_pixel = hl_dsp_soft_put_pixel_32;
        d->palette_cb = hl_dsp_soft_palette_set_32;
        d->palette_entry_cb = hl_dsp_soft_palette_entry_32;
        break;
    }
    return 1;
}

void hl_dsp_callbacks_3d_set(void) {
    // The 3D path draws nothing through the surfaces: every slot is left empty, and callers skip
    // empty slots.
    g_callbacks = HL_DSP_CALLBACKS{};
    HL_DSP_DATA *d = hl_dsp_data();
    d->palette_cb = nullptr;
    d->palette_entry_cb = nullptr;
}

// ---- After-present hooks ----

int hl_dsp_after_present_3d(int) {
    hl_dsp_3d()->hl_dsp_3d_display_update();
    return 1;
}

int hl_dsp_after_present_flip(int) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->primary)
        return 1;
    int r;
    do
        r = plat_surface_flip(s->primary);
    while (r == PLAT_SURF_STILL_DRAWING);
    if (r == PLAT_SURF_LOST)
        hl_dsp_surfaces_restore();
    return 1;
}

int hl_dsp_after_present_rect(int) {
    HL_DSP_STATE *s = hl_dsp_state();
    return blit_to_primary(&s->full_rect, &s->full_rect);
}

int hl_dsp_after_present_window(int) {
    HL_DSP_STATE *s = hl_dsp_state();
    return blit_to_primary(&s->client_screen_rect, &s->client_rect);
}
