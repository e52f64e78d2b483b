// 2D surfaces in memory, and their conversion to what a window shows.
#include "plat_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Stores pixel surfaces at four depths and turns primary surfaces into 24-bit RGB for a window. A
// primary owns an optional back surface, and the two point at each other through back and front.
// Unlock, blit, fill, flip and palette changes end in show, which for a primary runs
// plat_surface_present and through it plat_surface_to_rgb. Once plat_surfaces_lose_all marks
// primaries and their backs lost, locking, drawing and flipping are refused until
// plat_surface_restore clears them.
struct PlatSurface {
    int32_t width = 0, height = 0, bpp = 0, pitch = 0;
    uint32_t rmask = 0, gmask = 0, bmask = 0;
    std::vector<uint8_t> pixels;
    uint8_t palette[768] = {};
    bool locked = false, lost = false;
    plat_window_t window = 0;     // primary surfaces: the window they show in
    PlatSurface *back = nullptr;  // a primary's back surface
    PlatSurface *front = nullptr; // a back surface's primary
};

namespace {
// Layout of 16-bit pixels, 5-6-5 until plat_surfaces_native16 replaces it. Each surface copies its
// masks when created, so a later change does not reach existing surfaces.
uint32_t g_r16 = 0xF800, g_g16 = 0x07E0, g_b16 = 0x001F;
// Finds primaries when a window goes or surfaces are lost. It does not own them, so release must
// take a surface out before deleting it.
std::vector<PlatSurface *> g_primaries;

bool valid_depth(int32_t bpp) {
    return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Returns null for a bad depth or size. A row of 5 pixels at 24 bits needs 15 bytes and gets a
// pitch of 16, so rows must be stepped by pitch, not by width. Pixels start at zero.
PlatSurface *make(int32_t w, int32_t h, int32_t bpp) {
    if (!valid_depth(bpp) || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    auto *s = new PlatSurface();
    s->width = w;
    s->height = h;
    s->bpp = bpp;
    // Rows start on 4-byte boundaries, as display memory rows do.
    s->pitch = int32_t(((int64_t(w) * (bpp / 8)) + 3) & ~int64_t(3));
    plat_display_masks(bpp, &s->rmask, &s->gmask, &s->bmask);
    s->pixels.assign(size_t(s->pitch) * size_t(h), 0);
    return s;
}

// Scales a channel of any width to 0 to 255 with rounding, so its maximum gives exactly 255. A
// 5-bit value of 16 becomes (16 * 255 + 15) / 31 = 132.
uint8_t expand(uint32_t pixel, uint32_t mask) {
    if (!mask)
        return 0;
    int sh = plat_mask_shift(mask);
    uint32_t max = mask >> sh;
    uint32_t v = (pixel & mask) >> sh;
    return uint8_t((v * 255 + max / 2) / max);
}

// A rectangle of a sane size: its width and height, computed without overflow, are 1 to 32768.
bool sane(const PlatRect &r) {
    int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    return w > 0 && h > 0 && w <= 32768 && h <= 32768;
}

// Trims the rectangle in place and returns false when nothing is left, which also covers reversed
// rectangles.
bool clip(PlatRect &r, int32_t w, int32_t h) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, w);
    r.bottom = std::min(r.bottom, h);
    return r.left < r.right && r.top < r.bottom;
}

// Back surfaces carry a window too, so front is what keeps drawing on them off the screen until a
// flip.
void show(PlatSurface *s) {
    if (s && s->window && !s->front)
        plat_surface_present(s);
}
} // namespace

void plat_surfaces_native16(uint32_t r, uint32_t g, uint32_t b) {
    g_r16 = r;
    g_g16 = g;
    g_b16 = b;
}

// Depth 8 yields zero masks because its pixels are palette indexes. Any of the three outputs may
// be null.
void plat_display_masks(int bpp, uint32_t *red, uint32_t *green, uint32_t *blue) {
    uint32_t r = 0, g = 0, b = 0;
    if (bpp == 16) {
        r = g_r16;
        g = g_g16;
        b = g_b16;
    } else if (bpp == 24 || bpp == 32) {
        r = 0xFF0000;
        g = 0x00FF00;
        b = 0x0000FF;
    }
    if (red)
        *red = r;
    if (green)
        *green = g;
    if (blue)
        *blue = b;
}

PlatSurface *plat_surface_create(int32_t width, int32_t height, int32_t bpp) {
    return make(width, height, bpp);
}

// The size comes from the current display mode, not from the window. Any positive back_buffers
// gives exactly one back surface.
PlatSurface *plat_surface_create_primary(plat_window_t w, int32_t bpp, int back_buffers) {
    if (!plat_win_get(w))
        return nullptr;
    PlatDisplayMode mode{};
    if (!plat_display_current_mode(&mode))
        return nullptr;
    PlatSurface *s = make(mode.width, mode.height, bpp);
    if (!s)
        return nullptr;
    s->window = w;
    if (back_buffers > 0) {
        s->back = make(mode.width, mode.height, bpp);
        if (!s->back) {
            delete s;
            return nullptr;
        }
        s->back->front = s;
        s->back->window = w;
    }
    g_primaries.push_back(s);
    if (PlatWin *win = plat_win_get(w))
        win->primary = s;
    return s;
}

void plat_surface_release(PlatSurface *s) {
    if (!s)
        return;
    // Releasing a back surface by itself unlinks it from its primary, which would otherwise delete
    // it a second time.
    if (s->front) {
        s->front->back = nullptr; // a back surface goes with its primary only
    }
    g_primaries.erase(std::remove(g_primaries.begin(), g_primaries.end(), s), g_primaries.end());
    // The window's pointer is cleared only if it still names this surface, since a newer primary
    // may have taken its place.
    if (s->window)
        if (PlatWin *w = plat_win_get(s->window))
            if (w->primary == s)
                w->primary = nullptr;
    delete s->back;
    delete s;
}

// With window at 0, show and present do nothing. The surfaces themselves stay allocated until
// their holder releases them.
void plat_surfaces_window_gone(plat_window_t w) {
    for (PlatSurface *s : g_primaries)
        if (s->window == w) {
            s->window = 0;
            if (s->back)
                s->back->window = 0;
        }
}

PlatSurface *plat_surface_back(PlatSurface *primary) {
    return primary ? primary->back : nullptr;
}

// The pixel pointer is left null here; only a lock hands it out.
int plat_surface_describe(PlatSurface *s, PlatSurfaceDesc *out) {
    if (!s || !out)
        return PLAT_SURF_FAILED;
    *out = {s->width, s->height, s->pitch, s->bpp, s->rmask, s->gmask, s->bmask, nullptr};
    return PLAT_SURF_OK;
}

// Blit, fill and flip refuse a locked surface, so the pixels behind the pointer are not redrawn or
// swapped before unlock.
int plat_surface_lock(PlatSurface *s, PlatSurfaceDesc *out) {
    if (!s || !out || s->locked)
        return PLAT_SURF_FAILED;
    if (s->lost)
        return PLAT_SURF_LOST;
    plat_surface_describe(s, out);
    out->pixels = s->pixels.data();
    s->locked = true;
    return PLAT_SURF_OK;
}

int plat_surface_unlock(PlatSurface *s) {
    if (!s || !s->locked)
        return PLAT_SURF_FAILED;
    s->locked = false;
    show(s);
    return PLAT_SURF_OK;
}

int plat_surface_is_lost(PlatSurface *s) {
    return s && s->lost;
}

// A lost surface comes back with its pixels cleared, as display memory does.
int plat_surface_restore(PlatSurface *s) {
    if (!s)
        return PLAT_SURF_FAILED;
    // Restoring a primary also restores its back surface, while restoring a back surface leaves
    // its primary lost.
    for (PlatSurface *p : {s, s->back}) {
        if (p && p->lost) {
            p->lost = false;
            std::fill(p->pixels.begin(), p->pixels.end(), 0);
        }
    }
    return PLAT_SURF_OK;
}

void plat_surfaces_lose_all(void) {
    for (PlatSurface *s : g_primaries) {
        s->lost = true;
        if (s->back)
            s->back->lost = true;
    }
}

int plat_surface_blit(PlatSurface *dst, const PlatRect *dst_rect, PlatSurface *src,
                      const PlatRect *src_rect) {
    // Pixels are copied byte for byte, so both depths must match; no conversion is made.
    if (!dst || !src || dst->bpp != src->bpp || dst->locked || src->locked)
        return PLAT_SURF_FAILED;
    if (dst->lost || src->lost)
        return PLAT_SURF_LOST;
    PlatRect sr = src_rect ? *src_rect : PlatRect{0, 0, src->width, src->height};
    PlatRect dr = dst_rect ? *dst_rect : PlatRect{0, 0, dst->width, dst->height};
    if (!sane(sr) || !sane(dr))
        return PLAT_SURF_FAILED;
    int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    int bp = dst->bpp / 8;
    // Only this copy is clipped. The unclipped dr stays the base for scaling, so cutting an edge
    // does not shift the picture: 10 source columns stretched over 20 starting at x = -4 put
    // source column 2 at x = 0.
    PlatRect dc = dr;
    if (!clip(dc, dst->width, dst->height))
        return PLAT_SURF_OK;
    std::vector<uint8_t> copy;
    const uint8_t *sp = src->pixels.data();
    if (src == dst) { // overlapping copies read from a snapshot
        copy = src->pixels;
        sp = copy.data();
    }
    for (int32_t y = dc.top; y < dc.bottom; y++) {
        // Picks the nearest source row at or before the scaled place. Rows, and columns below,
        // that fall outside the source are skipped, leaving the destination pixels as they were.
        int32_t sy = sr.top + int32_t(int64_t(y - dr.top) * sh / dh);
        if (sy < 0 || sy >= src->height)
            continue;
        uint8_t *drow = dst->pixels.data() + size_t(y) * size_t(dst->pitch);
        const uint8_t *srow = sp + size_t(sy) * size_t(src->pitch);
        for (int32_t x = dc.left; x < dc.right; x++) {
            int32_t sx = sr.left + int32_t(int64_t(x - dr.left) * sw / dw);
            if (sx < 0 || sx >= src->width)
                continue;
            memcpy(drow + size_t(x) * size_t(bp), srow + size_t(sx) * size_t(bp), size_t(bp));
        }
    }
    show(dst);
    return PLAT_SURF_OK;
}

int plat_surface_fill(PlatSurface *dst, const PlatRect *rect, uint32_t value) {
    if (!dst || dst->locked)
        return PLAT_SURF_FAILED;
    if (dst->lost)
        return PLAT_SURF_LOST;
    PlatRect r = rect ? *rect : PlatRect{0, 0, dst->width, dst->height};
    // A rectangle wholly outside the surface draws nothing but still counts as success.
    if (clip(r, dst->width, dst->height)) {
        int bp = dst->bpp / 8;
        // The value is laid out low byte first and only the first bp bytes are used, so at 16 bits
        // the upper half is ignored.
        uint8_t px[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                         uint8_t(value >> 24)};
        for (int32_t y = r.top; y < r.bottom; y++) {
            uint8_t *row = dst->pixels.data() + size_t(y) * size_t(dst->pitch);
            for (int32_t x = r.left; x < r.right; x++)
                memcpy(row + size_t(x) * size_t(bp), px, size_t(bp));
        }
    }
    show(dst);
    return PLAT_SURF_OK;
}

int plat_surface_flip(PlatSurface *primary) {
    if (!primary || !primary->back || primary->locked || primary->back->locked)
        return PLAT_SURF_FAILED;
    if (primary->lost || primary->back->lost)
        return PLAT_SURF_LOST;
    // Exchanges the pixel storage without copying, so the back surface then holds the picture
    // shown before.
    primary->pixels.swap(primary->back->pixels);
    show(primary);
    return PLAT_SURF_OK;
}

int plat_surface_set_palette(PlatSurface *s, int first, int count, const uint8_t *rgb) {
    if (!s || !rgb || s->bpp != 8 || first < 0 || count < 0 || first + count > 256)
        return 0;
    // Three bytes per entry: first 10 with count 2 writes bytes 30 to 35.
    memcpy(s->palette + first * 3, rgb, size_t(count) * 3);
    if (s->back)
        memcpy(s->back->palette + first * 3, rgb, size_t(count) * 3);
    show(s);
    return 1;
}

int plat_surface_get_palette(PlatSurface *s, uint8_t rgb[768]) {
    if (!s || !rgb || s->bpp != 8)
        return 0;
    memcpy(rgb, s->palette, 768);
    return 1;
}

// The caller's out must hold width * height * 3 bytes for the rectangle, packed without row
// padding. Parts beyond the surface are allowed, which serves a window partly off the screen.
int plat_surface_to_rgb(PlatSurface *s, const PlatRect *rect, uint8_t *out) {
    if (!s || !out)
        return 0;
    PlatRect r = rect ? *rect : PlatRect{0, 0, s->width, s->height};
    if (!sane(r))
        return 0;
    int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A back surface is read with its primary's palette, the one its pixels will be shown with
    // after a flip.
    const uint8_t *pal = s->front ? s->front->palette : s->palette;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            uint8_t *o = out + (size_t(y) * size_t(w) + size_t(x)) * 3;
            int32_t sx = r.left + x, sy = r.top + y;
            if (sx < 0 || sy < 0 || sx >= s->width || sy >= s->height) {
                o[0] = o[1] = o[2] = 0; // outside the surface: black
                continue;
            }
            const uint8_t *p =
                s->pixels.data() + size_t(sy) * size_t(s->pitch) + size_t(sx) * size_t(s->bpp / 8);
            switch (s->bpp) {
            case 8:
                memcpy(o, pal + p[0] * 3, 3);
                break;
            case 16: {
                uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
                o[0] = expand(v, s->rmask);
                o[1] = expand(v, s->gmask);
                o[2] = expand(v, s->bmask);
                break;
            }
            default: // 24 and 32: blue, green, red in memory
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                break;
            }
        }
    }
    return 1;
}

int plat_surface_present(PlatSurface *primary) {
    if (!primary || !primary->window || primary->lost)
        return 0;
    PlatWin *w = plat_win_get(primary->window);
    if (!w)
        return 0;
    // The primary surface is the whole screen: a window shows the part under its client area.
    PlatRect r = w->fullscreen ? PlatRect{0, 0, primary->width, primary->height}
                               : PlatRect{w->cx, w->cy, w->cx + w->cw, w->cy + w->ch};
    // A client area at (100, 50) of 640 by 480 takes the primary's pixels from there up to (740,
    // 530). An empty area has nothing to present and returns 0.
    int32_t cw = r.right - r.left, ch = r.bottom - r.top;
    if (cw <= 0 || ch <= 0)
        return 0;
    std::vector<uint8_t> rgb(size_t(cw) * size_t(ch) * 3);
    plat_surface_to_rgb(primary, &r, rgb.data());
    plat_native_present(*w, rgb.data(), cw, ch);
    return 1;
}
