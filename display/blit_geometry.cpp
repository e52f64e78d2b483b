// Clip, centre and scale arithmetic of the bitmap copies.
//
// Sizes are read as unsigned 16-bit values and positions as signed ones, then worked in int so
// that a rectangle clipped away to a negative size is seen as empty instead of wrapping round
// to a huge width. Halving is an arithmetic shift, as everywhere in the blitters.
#include "blit_geometry.h"

#include <algorithm>

namespace hl_blit {

Box box_of(const HL_RECT *rect, int width, int height) {
    if (!rect)
        return Box{0, 0, width, height};
    return Box{rect->x, rect->y, static_cast<int>(rect->w), static_cast<int>(rect->h)};
}

bool refused(const Box &d, int W, int H) {
    return d.w == 0 || d.h == 0 || d.x >= W || d.x + d.w <= 0 || d.y >= H || d.y + d.h <= 0;
}

bool clamp_to_picture(Box &s, int width, int height) {
    int x0 = std::max(s.x, 0);
    int y0 = std::max(s.y, 0);
    int x1 = std::min(s.x + s.w, width);
    int y1 = std::min(s.y + s.h, height);
    s = Box{x0, y0, x1 - x0, y1 - y0};
    return s.w > 0 && s.h > 0;
}

namespace {

// The final guard of the unscaled modes: the w x h source pixels from (s.x, s.y) read at
// `factor` destination pixels each must lie inside both pictures. The clip arithmetic keeps
// them there; this only makes sure of it.
bool fit(Box &s, Box &d, int factor, int W, int H, int srcW, int srcH) {
    if (s.x < 0 || s.y < 0 || d.x < 0 || d.y < 0)
        return false;
    int w = std::min({s.w, d.w, srcW - s.x, (W - d.x) / factor});
    int h = std::min({s.h, d.h, srcH - s.y, (H - d.y) / factor});
    if (w <= 0 || h <= 0)
        return false;
    s.w = w;
    s.h = h;
    d.w = w * factor;
    d.h = h * factor;
    return true;
}

// Pulls a source rectangle that runs past the picture's right or bottom edge back in, then cuts
// it to the picture. False when nothing is left.
bool inside(Box &s, int srcW, int srcH) {
    if (s.w <= 0 || s.h <= 0)
        return false;
    if (s.x + s.w > srcW)
        s.x = std::max(0, srcW - s.w);
    if (s.y + s.h > srcH)
        s.y = std::max(0, srcH - s.h);
    return clamp_to_picture(s, srcW, srcH);
}

// The centring of an unscaled copy: the larger of source and destination is entered by half
// the difference.
void center_plain(int flags, Box &s, Box &d) {
    if (flags & HL_BIT_CENTER) {
        if (d.w < s.w)
            s.x += (s.w - d.w) >> 1;
        else
            d.x += (d.w - s.w) >> 1;
        if (d.h < s.h)
            s.y += (s.h - d.h) >> 1;
        else
            d.y += (d.h - s.h) >> 1;
    }
}

// Cuts an unscaled destination to the screen; the source loses the same pixels.
void clip_plain(int W, int H, Box &s, Box &d) {
    if (d.x + d.w > W)
        d.w = W - d.x;
    if (d.y + d.h > H)
        d.h = H - d.y;
    if (d.x < 0) {
        s.x -= d.x;
        s.w += d.x;
        d.w += d.x;
        d.x = 0;
    }
    if (d.y < 0) {
        s.y -= d.y;
        s.h += d.y;
        d.h += d.y;
        d.y = 0;
    }
}

// Cuts a doubled destination to the screen, then centres it.
void clip_doubled(int W, int H, int flags, Box &s, Box &d) {
    if (d.x + d.w > W)
        d.w = W - d.x;
    if (d.y + d.h > H)
        d.h = H - d.y;
    // A left cut of D.w - v destination pixels drops half as many source pixels, the halves
    // rounded down separately: an odd cut keeps one destination pixel more than it should.
    if (d.x < 0) {
        int v = d.w + d.x;
        int k = (d.w >> 1) - (v >> 1);
        s.x += k;
        s.w -= k;
        d.x = 0;
        d.w = v;
    }
    if (d.y < 0) {
        int v = d.h + d.y;
        int k = (d.h >> 1) - (v >> 1);
        s.y += k;
        s.h -= k;
        d.y = 0;
        d.h = v;
    }
    if (flags & HL_BIT_CENTER) {
        if (d.w < 2 * s.w)
            s.x += (s.w - (d.w >> 1)) >> 1;
        else
            d.x += (d.w - 2 * s.w) >> 1;
        if (d.h < 2 * s.h)
            s.y += (s.h - (d.h >> 1)) >> 1;
        else
            d.y += (d.h - 2 * s.h) >> 1;
    }
}

// Cuts a scaled destination to the screen; each cut takes the source along in proportion
// (64-bit products: both sides may be 65535). Returns the source columns trimmed by the last
// horizontal cut.
int clip_scaled(int W, int H, Box &s, Box &d) {
    int t = 0;
    if (d.x + d.w > W) {
        int n = W - d.x;
        int k = static_cast<int>(int64_t{s.w} * n / d.w);
        t = s.w - k;
        s.w = k;
        d.w = n;
    }
    if (d.y + d.h > H) {
        int n = H - d.y;
        s.h = static_cast<int>(int64_t{s.h} * n / d.h);
        d.h = n;
    }
    if (d.x < 0) {
        int n = d.x + d.w;
        int k = static_cast<int>(int64_t{s.w} * n / d.w);
        s.x += s.w - k;
        t = s.w - k;
        s.w = k;
        d.x = 0;
        d.w = n;
    }
    if (d.y < 0) {
        int n = d.y + d.h;
        int k = static_cast<int>(int64_t{s.h} * n / d.h);
        s.y += s.h - k;
        s.h = k;
        d.y = 0;
        d.h = n;
    }
    return t;
}

bool plain(int W, int H, int srcW, int srcH, int flags, Box s, Box d, SoftCopy &out) {
    center_plain(flags, s, d);
    clip_plain(W, H, s, d);
    s.w = std::min(s.w, d.w);
    s.h = std::min(s.h, d.h);
    out.mode = Mode::plain;
    if (!fit(s, d, 1, W, H, srcW, srcH))
        return false;
    out.s = s;
    out.d = d;
    return true;
}

bool doubled(int W, int H, int srcW, int srcH, int flags, Box s, Box d, SoftCopy &out) {
    clip_doubled(W, H, flags, s, d);
    s.w = std::min(s.w, d.w >> 1);
    s.h = std::min(s.h, d.h >> 1);
    out.mode = Mode::doubled;
    if (!fit(s, d, 2, W, H, srcW, srcH))
        return false;
    out.s = s;
    out.d = d;
    return true;
}

bool scaled(int W, int H, int srcW, int srcH, int flags, Box s, Box d, SoftCopy &out) {
    clip_scaled(W, H, s, d);
    // A cut can leave no source pixel at all (a magnified picture cut to a sliver).
    if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0)
        return false;
    if (s.x < 0 || s.y < 0 || s.x + s.w > srcW || s.y + s.h > srcH || d.x + d.w > W ||
        d.y + d.h > H)
        return false;
    out.mode = Mode::scaled;
    out.ystep = (int64_t{s.h} << 16) / d.h;
    out.xstep = (flags & HL_BIT_SCALE_UNIFORM) ? out.ystep : (int64_t{s.w} << 16) / d.w;
    // With the uniform step the row can run out of source pixels before the destination
    // rectangle ends; the walk stops there instead of reading on into the next row.
    int64_t cols = ((int64_t{s.w} << 16) + out.xstep - 1) / out.xstep;
    out.cols = static_cast<int>(std::min<int64_t>(cols, d.w));
    out.s = s;
    out.d = d;
    return out.cols > 0;
}

} // namespace

bool soft_geometry(int W, int H, int srcW, int srcH, const HL_RECT *dst_rect,
                   const HL_RECT *src_rect, int flags, SoftCopy &out) {
    Box d = box_of(dst_rect, W, H);
    if (refused(d, W, H))
        return false;
    Box s = box_of(src_rect, srcW, srcH);
    if (!clamp_to_picture(s, srcW, srcH))
        return false;
    switch (mode_of(flags)) {
    case Mode::scaled:
        return scaled(W, H, srcW, srcH, flags, s, d, out);
    case Mode::doubled:
        return doubled(W, H, srcW, srcH, flags, s, d, out);
    case Mode::plain:
        break;
    }
    return plain(W, H, srcW, srcH, flags, s, d, out);
}

bool front_3d_geometry(int W, int H, int srcW, int srcH, const HL_RECT *dst_rect,
                       const HL_RECT *src_rect, int flags, Box &d, Box &s) {
    d = box_of(dst_rect, W, H);
    if (refused(d, W, H))
        return false;
    s = box_of(src_rect, srcW, srcH);
    if (!clamp_to_picture(s, srcW, srcH))
        return false;

    switch (mode_of(flags)) {
    case Mode::scaled: {
        // The source columns trimmed by the last horizontal cut.
        int t = clip_scaled(W, H, s, d);
        if (flags & HL_BIT_SCALE_UNIFORM)
            s.w = std::min(s.w, s.h - t);
        break;
    }
    case Mode::doubled:
        clip_doubled(W, H, flags, s, d);
        break;
    case Mode::plain:
        center_plain(flags, s, d);
        if (flags & HL_BIT_MIRROR_Y) {
            // Rows only: the bottom rows of the destination show the top of the source.
            int e = d.y + d.h - H;
            if (e > 0) {
                s.y += e;
                d.h = H - d.y;
                s.h = d.h;
            }
            if (d.y < 0) {
                d.h += d.y;
                s.h += d.y;
                d.y = 0;
            }
        } else if (flags & HL_BIT_MIRROR_X) {
            // The right columns of the destination show the left of the source.
            int e = d.x + d.w - W;
            if (e > 0) {
                s.x += e;
                d.w = W - d.x;
            }
            if (d.y + d.h > H)
                d.h = H - d.y;
            if (d.x < 0) {
                d.w += d.x;
                s.w += d.x;
                d.x = 0;
            }
            if (d.y < 0) {
                s.y -= d.y;
                s.h += d.y;
                d.h += d.y;
                d.y = 0;
            }
        } else {
            clip_plain(W, H, s, d);
        }
        d.w = std::min(d.w, s.w);
        d.h = std::min(d.h, s.h);
        // The source takes the destination's size: a sprite at the screen's edge is cut, not
        // squeezed into what is left of the screen.
        s.w = d.w;
        s.h = d.h;
        // A mirrored cut of a destination wider than its source can move the source start
        // past the picture; the put then shows the picture's far end instead.
        if (!inside(s, srcW, srcH))
            return false;
        d.w = std::min(d.w, s.w);
        d.h = std::min(d.h, s.h);
        s.w = d.w;
        s.h = d.h;
        break;
    }
    // The doubled centring moves the source start without narrowing it; the put reads no
    // further than the picture.
    if (!clamp_to_picture(s, srcW, srcH))
        return false;
    // Centring can push a rectangle off the screen, and the mirrored-rows branch leaves the
    // columns unclipped: what is not on the screen at all is not drawn.
    if (refused(d, W, H))
        return false;
    return d.w > 0 && d.h > 0 && s.w > 0 && s.h > 0;
}

} // namespace hl_blit
