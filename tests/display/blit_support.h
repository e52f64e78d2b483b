// Small pictures for the copy tests: pixels whose values name their source position, a grid
// rendering of a destination, and a deliberately naive per-pixel reference of the software
// blitters. Header only, so that it adds nothing to the folder's other test programs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "hl_bitmap.h"
#include "hl_dsp_data.h"

namespace blit_test {

// The untouched destination pixel: value 238 in each byte.
inline constexpr uint8_t kBackground = 0xEE;

// A bitmap that frees itself.
struct Pic {
    HL_BITMAP b{};
    Pic() = default;
    Pic(int w, int h, int bpp) { make(w, h, bpp); }
    ~Pic() { hl_bit_free(&b); }
    Pic(const Pic &) = delete;
    Pic &operator=(const Pic &) = delete;
    void make(int w, int h, int bpp) {
        hl_bit_free(&b);
        HL_RECT r{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
        hl_bit_alloc(&b, &r, bpp);
    }
    int w() const { return static_cast<uint16_t>(b.width); }
    int h() const { return static_cast<uint16_t>(b.height); }
    int bytes() const { return b.bpp == 15 ? 2 : b.bpp / 8; }
    uint8_t *at(int x, int y) { return b.pixels + (static_cast<size_t>(y) * w() + x) * bytes(); }
    size_t size() const { return static_cast<size_t>(w()) * h() * (b.bpp == 15 ? 2 : b.bpp / 8); }
    void clear(uint8_t v = kBackground) { std::memset(b.pixels, v, size()); }
};

// A value 0..254 stored in a pixel of any depth, and read back. No value gives a key colour
// (8 bits index 0 is avoided by the callers, who store position + 1).
inline void put_value(Pic &p, int x, int y, int v) {
    uint8_t *q = p.at(x, y);
    switch (p.b.bpp) {
    case 8:
        q[0] = static_cast<uint8_t>(v);
        break;
    case 15:
    case 16: {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(q, &w, 2);
        break;
    }
    case 24:
        q[0] = static_cast<uint8_t>(v);
        q[1] = static_cast<uint8_t>(v);
        q[2] = 0;
        break;
    case 32:
        q[0] = static_cast<uint8_t>(v);
        q[1] = 0;
        q[2] = 0;
        q[3] = 255;
        break;
    }
}
inline int get_value(Pic &p, int x, int y) {
    uint8_t *q = p.at(x, y);
    switch (p.b.bpp) {
    case 8:
        return q[0] == kBackground ? -1 : q[0];
    case 15:
    case 16: {
        uint16_t w;
        std::memcpy(&w, q, 2);
        return w == 0xEEEE ? -1 : w;
    }
    case 24:
        return q[0] == kBackground && q[1] == kBackground ? -1 : q[0];
    default:
        return q[3] == kBackground ? -1 : q[0];
    }
}

// A w x h source whose pixel (x, y) holds 10 y + x + 1 (so that no pixel is the 8-bit key).
inline void fill_positions(Pic &p) {
    for (int y = 0; y < p.h(); ++y)
        for (int x = 0; x < p.w(); ++x)
            put_value(p, x, y, 10 * y + x + 1);
}

// The destination as rows of two-digit source positions, "--" for untouched pixels.
inline std::string grid(Pic &p) {
    std::string out;
    for (int y = 0; y < p.h(); ++y) {
        for (int x = 0; x < p.w(); ++x) {
            int v = get_value(p, x, y);
            char cell[16];
            if (v < 0)
                std::snprintf(cell, sizeof cell, "--");
            else
                std::snprintf(cell, sizeof cell, "%02d", v - 1);
            if (x)
                out += ' ';
            out += cell;
        }
        out += '\n';
    }
    return out;
}

// ---- The naive reference ----
//
// Works out, for every destination pixel, which source pixel (if any) lands there, straight
// from the rules: rectangles read as unsigned sizes, the source cut to its picture, centring
// before the clip (plain) or after it (doubled), proportional cuts and 16.16 steps (scaled),
// and every write checked against both pictures. Only the doubled copy's left cut, whose
// rounding is part of the rules, is taken over as a formula.

struct R {
    long x, y, w, h;
};
inline R rect_or(const HL_RECT *r, long w, long h) {
    return r ? R{r->x, r->y, r->w, r->h} : R{0, 0, w, h};
}

enum class KeyRule { none, index0, magenta, rgb_plain_only };

inline bool is_key(const uint8_t *p, int bytes, KeyRule rule, uint16_t magenta, bool plain) {
    switch (rule) {
    case KeyRule::none:
        return false;
    case KeyRule::index0:
        return p[0] == 0;
    case KeyRule::magenta: {
        uint16_t w;
        std::memcpy(&w, p, 2);
        return w == magenta;
    }
    case KeyRule::rgb_plain_only:
        return plain && bytes == 3 && p[0] == 255 && p[1] == 0 && p[2] == 255;
    }
    return false;
}

// Copies like the blitter of the bitmaps' (equal) depth would, pixel by pixel.
inline void reference_copy(HL_BITMAP *dst, const HL_BITMAP *src, const HL_RECT *dst_rect,
                           const HL_RECT *src_rect, int flags, KeyRule rule) {
    const long W = static_cast<uint16_t>(dst->width), H = static_cast<uint16_t>(dst->height);
    const long SW = static_cast<uint16_t>(src->width), SH = static_cast<uint16_t>(src->height);
    const int bytes = dst->bpp == 15 ? 2 : dst->bpp / 8;
    const uint16_t magenta = hl_dsp_data()->native_magenta;
    R d = rect_or(dst_rect, W, H);
    R s = rect_or(src_rect, SW, SH);
    if (d.w == 0 || d.h == 0 || d.x >= W || d.x + d.w <= 0 || d.y >= H || d.y + d.h <= 0)
        return;
    long x0 = std::max(s.x, 0L), y0 = std::max(s.y, 0L);
    long x1 = std::min(s.x + s.w, SW), y1 = std::min(s.y + s.h, SH);
    s = R{x0, y0, x1 - x0, y1 - y0};
    if (s.w <= 0 || s.h <= 0)
        return;

    auto write = [&](long dx, long dy, long sx, long sy, bool plain) {
        if (dx < 0 || dy < 0 || dx >= W || dy >= H)
            return;
        if (sx < s.x || sy < s.y || sx >= s.x + s.w || sy >= s.y + s.h || sx >= SW || sy >= SH)
            return;
        const uint8_t *sp = src->pixels + (sy * SW + sx) * bytes;
        if (is_key(sp, bytes, rule, magenta, plain))
            return;
        std::memcpy(dst->pixels + (dy * W + dx) * bytes, sp, bytes);
    };

    if (flags & HL_BIT_SCALE) {
        // Proportional cuts on each edge, then every destination pixel of the cut rectangle.
        if (d.x + d.w > W) {
            long n = W - d.x;
            s.w = s.w * n / d.w;
            d.w = n;
        }
        if (d.y + d.h > H) {
            long n = H - d.y;
            s.h = s.h * n / d.h;
            d.h = n;
        }
        if (d.x < 0) {
            long n = d.x + d.w, k = s.w * n / d.w;
            s.x += s.w - k;
            s.w = k;
            d.x = 0;
            d.w = n;
        }
        if (d.y < 0) {
            long n = d.y + d.h, k = s.h * n / d.h;
            s.y += s.h - k;
            s.h = k;
            d.y = 0;
            d.h = n;
        }
        if (s.w <= 0 || s.h <= 0)
            return;
        long ystep = (s.h << 16) / d.h;
        long xstep = (flags & HL_BIT_SCALE_UNIFORM) ? ystep : (s.w << 16) / d.w;
        for (long j = 0; j < d.h; ++j) {
            if ((flags & HL_BIT_SCANLINES) && (j % 2))
                continue;
            for (long i = 0; i < d.w; ++i)
                write(d.x + i, d.y + j, s.x + i * xstep / 65536, s.y + j * ystep / 65536, false);
        }
        return;
    }

    if (flags & HL_BIT_DOUBLE) {
        if (d.x + d.w > W)
            d.w = W - d.x;
        if (d.y + d.h > H)
            d.h = H - d.y;
        if (d.x < 0) {
            long v = d.w + d.x;
            s.x += d.w / 2 - v / 2;
            s.w -= d.w / 2 - v / 2;
            d.x = 0;
            d.w = v;
        }
        if (d.y < 0) {
            long v = d.h + d.y;
            s.y += d.h / 2 - v / 2;
            s.h -= d.h / 2 - v / 2;
            d.y = 0;
            d.h = v;
        }
        if (flags & HL_BIT_CENTER) {
            if (d.w < 2 * s.w)
                s.x += (s.w - d.w / 2) / 2;
            else
                d.x += (d.w - 2 * s.w) / 2;
            if (d.h < 2 * s.h)
                s.y += (s.h - d.h / 2) / 2;
            else
                d.y += (d.h - 2 * s.h) / 2;
        }
        long w = std::min(s.w, d.w / 2), h = std::min(s.h, d.h / 2);
        for (long j = 0; j < 2 * h; ++j) {
            if ((flags & HL_BIT_SCANLINES) && (j % 2))
                continue;
            for (long i = 0; i < 2 * w; ++i)
                write(d.x + i, d.y + j, s.x + i / 2, s.y + j / 2, false);
        }
        return;
    }

    if (flags & HL_BIT_CENTER) {
        if (d.w < s.w)
            s.x += (s.w - d.w) / 2;
        else
            d.x += (d.w - s.w) / 2;
        if (d.h < s.h)
            s.y += (s.h - d.h) / 2;
        else
            d.y += (d.h - s.h) / 2;
    }
    // Centring moves the source start without narrowing it; the extent is the smaller size.
    long w = std::min(s.w, d.w), h = std::min(s.h, d.h);
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i)
            write(d.x + i, d.y + j, s.x + i, s.y + j, true);
}

} // namespace blit_test
