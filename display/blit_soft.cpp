// The eight software blitters: an opaque and a keyed copy for 8, 16, 24 and 32 bits a pixel.
//
// One walker per mode (plain, doubled, scaled) is instantiated per pixel size and key rule.
// Opaque rows move as blocks; a magnified row that repeats the one above is a block copy of it
// (opaque) or is written again from the scale line buffer (keyed), so every source row is
// scaled once.
#include "hl_blit.h"

#include <cstring>

#include "blit_geometry.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_mem.h"

using hl_blit::Box;
using hl_blit::Mode;
using hl_blit::SoftCopy;

namespace {

// Pixel words read straight out of the byte buffers.
typedef uint16_t __attribute__((may_alias)) word16;
typedef uint32_t __attribute__((may_alias)) word32;

// ---- Key rules ----

// Every pixel is written.
struct KeyNone {
    static constexpr bool keyed = false;
};
// 8 bits: index 0.
struct Key8 {
    static constexpr bool keyed = true;
};
// 16 bits: the native magenta.
struct Key16 {
    static constexpr bool keyed = true;
    uint16_t key;
};
// 24 bits: (255, 0, 255).
struct Key24 {
    static constexpr bool keyed = true;
};
// A keyed member whose rule writes every pixel (24 bits doubled and scaled, 32 bits): it still
// produces its rows through the line buffer.
struct KeyAll {
    static constexpr bool keyed = true;
};

// Sixteen bytes of pixels, for the keyed rows that dominate sprite and glyph drawing: a lane
// compare gives the key mask, and the row is blended with the destination under it.
typedef uint8_t bytes16 __attribute__((vector_size(16)));
typedef uint16_t words8 __attribute__((vector_size(16)));

// Writes n pixels of `bpp` bytes from s to d, leaving out those the rule calls key.
void put_row(uint8_t *d, const uint8_t *s, int n, int bpp, KeyNone) {
    std::memmove(d, s, static_cast<size_t>(n) * bpp);
}
void put_row(uint8_t *d, const uint8_t *s, int n, int bpp, KeyAll) {
    std::memmove(d, s, static_cast<size_t>(n) * bpp);
}
void put_row(uint8_t *d, const uint8_t *s, int n, int, Key8) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        bytes16 sv, dv;
        std::memcpy(&sv, s + i, 16);
        std::memcpy(&dv, d + i, 16);
        bytes16 key = reinterpret_cast<bytes16>(sv == 0);
        dv = (dv & key) | (sv & ~key);
        std::memcpy(d + i, &dv, 16);
    }
    for (; i < n; ++i)
        d[i] = s[i] == 0 ? d[i] : s[i];
}
void put_row(uint8_t *d, const uint8_t *s, int n, int, Key16 k) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        words8 sv, dv;
        std::memcpy(&sv, s + 2 * i, 16);
        std::memcpy(&dv, d + 2 * i, 16);
        words8 key = reinterpret_cast<words8>(sv == k.key);
        dv = (dv & key) | (sv & ~key);
        std::memcpy(d + 2 * i, &dv, 16);
    }
    word16 *dw = reinterpret_cast<word16 *>(d);
    const word16 *sw = reinterpret_cast<const word16 *>(s);
    for (; i < n; ++i)
        dw[i] = sw[i] == k.key ? dw[i] : sw[i];
}
void put_row(uint8_t *d, const uint8_t *s, int n, int, Key24) {
    for (int i = 0; i < n; ++i, d += 3, s += 3) {
        if (!hl_bit_is_key_24(s)) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

inline void pixel_copy(uint8_t *d, const uint8_t *s, int bpp) {
    switch (bpp) {
    case 1:
        *d = *s;
        break;
    case 2:
        *reinterpret_cast<word16 *>(d) = *reinterpret_cast<const word16 *>(s);
        break;
    case 4:
        *reinterpret_cast<word32 *>(d) = *reinterpret_cast<const word32 *>(s);
        break;
    default:
        std::memcpy(d, s, static_cast<size_t>(bpp));
        break;
    }
}

// One source row of w pixels doubled into 2w pixels.
template <int BPP> void double_row(uint8_t *out, const uint8_t *s, int w) {
    for (int i = 0; i < w; ++i, s += BPP, out += 2 * BPP) {
        pixel_copy(out, s, BPP);
        pixel_copy(out + BPP, s, BPP);
    }
}

// One scaled row: n destination pixels, pixel i from source column floor(i x step / 65536).
template <int BPP> void scale_row(uint8_t *out, const uint8_t *s, int n, int64_t step) {
    int64_t pos = 0;
    for (int i = 0; i < n; ++i, out += BPP, pos += step)
        pixel_copy(out, s + (pos >> 16) * BPP, BPP);
}

// The keyed blitters' scale line buffer: grown through the memory module when a row needs more
// than it holds, never shrunk. Null when it cannot grow; the old buffer then stays.
uint8_t *scale_line(int64_t bytes) {
    HL_DSP_DATA *data = hl_dsp_data();
    if (data->scale_line && bytes <= data->scale_line_size)
        return data->scale_line;
    if (bytes > INT32_MAX)
        return nullptr;
    void *grown = data->scale_line ? hl_mem_realloc(data->scale_line, static_cast<int32_t>(bytes))
                                   : hl_mem_malloc(static_cast<int32_t>(bytes));
    if (!grown)
        return nullptr;
    data->scale_line = static_cast<uint8_t *>(grown);
    data->scale_line_size = static_cast<int32_t>(bytes);
    if (data->debug)
        hl_mem_name(grown, "HL_DSP bit_copy_transp_soft realloc scale line buffer");
    return data->scale_line;
}

// The picture geometry the walkers need.
struct Pictures {
    uint8_t *dst;
    const uint8_t *src;
    size_t dst_pitch;
    size_t src_pitch;
};

template <int BPP> uint8_t *at(uint8_t *base, size_t pitch, int x, int y) {
    return base + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * BPP;
}
template <int BPP> const uint8_t *at(const uint8_t *base, size_t pitch, int x, int y) {
    return base + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * BPP;
}

template <int BPP, class Key> void walk_plain(const Pictures &p, const SoftCopy &c, Key key) {
    for (int r = 0; r < c.s.h; ++r)
        put_row(at<BPP>(p.dst, p.dst_pitch, c.d.x, c.d.y + r),
                at<BPP>(p.src, p.src_pitch, c.s.x, c.s.y + r), c.s.w, BPP, key);
}

// Doubled copy: every source pixel 2 x 2 destination pixels; with scanlines the second row of
// each pair keeps its content. Keyed rules produce the doubled row into the line buffer and
// write both rows from it with the key test; `line` null means no buffer could be had, and each
// row is then doubled straight into place.
template <int BPP, class Key>
void walk_doubled(const Pictures &p, const SoftCopy &c, int flags, Key key) {
    const bool scanlines = flags & HL_BIT_SCANLINES;
    const int w = c.s.w;
    uint8_t *line = Key::keyed ? scale_line(int64_t{2} * w * BPP) : nullptr;
    for (int r = 0; r < c.s.h; ++r) {
        const uint8_t *s = at<BPP>(p.src, p.src_pitch, c.s.x, c.s.y + r);
        uint8_t *d0 = at<BPP>(p.dst, p.dst_pitch, c.d.x, c.d.y + 2 * r);
        uint8_t *d1 = d0 + p.dst_pitch;
        if constexpr (!Key::keyed) {
            double_row<BPP>(d0, s, w);
            if (!scanlines)
                std::memcpy(d1, d0, static_cast<size_t>(2) * w * BPP);
        } else if (line) {
            double_row<BPP>(line, s, w);
            put_row(d0, line, 2 * w, BPP, key);
            if (!scanlines)
                put_row(d1, line, 2 * w, BPP, key);
        } else {
            for (int i = 0; i < w; ++i) {
                put_row(d0 + 2 * i * BPP, s + i * BPP, 1, BPP, key);
                put_row(d0 + (2 * i + 1) * BPP, s + i * BPP, 1, BPP, key);
                if (!scanlines) {
                    put_row(d1 + 2 * i * BPP, s + i * BPP, 1, BPP, key);
                    put_row(d1 + (2 * i + 1) * BPP, s + i * BPP, 1, BPP, key);
                }
            }
        }
    }
}

// Scaled copy in 16.16 steps. Destination row j shows source row floor(j x ystep / 65536); with
// scanlines only the even rows are written. A row showing the same source row as the last row
// written is a copy of it (opaque) or is written again from the line buffer (keyed).
template <int BPP, class Key>
void walk_scaled(const Pictures &p, const SoftCopy &c, int flags, Key key) {
    const bool scanlines = flags & HL_BIT_SCANLINES;
    const int n = c.cols;
    uint8_t *line = Key::keyed ? scale_line(int64_t{n} * BPP) : nullptr;
    int last_row = -1;
    uint8_t *last = nullptr;
    int64_t pos = 0;
    for (int j = 0; j < c.d.h; ++j, pos += c.ystep) {
        if (scanlines && (j & 1))
            continue;
        int row = static_cast<int>(pos >> 16);
        uint8_t *d = at<BPP>(p.dst, p.dst_pitch, c.d.x, c.d.y + j);
        if constexpr (!Key::keyed) {
            if (row == last_row)
                std::memcpy(d, last, static_cast<size_t>(n) * BPP);
            else
                scale_row<BPP>(d, at<BPP>(p.src, p.src_pitch, c.s.x, c.s.y + row), n, c.xstep);
        } else if (line) {
            if (row != last_row)
                scale_row<BPP>(line, at<BPP>(p.src, p.src_pitch, c.s.x, c.s.y + row), n, c.xstep);
            put_row(d, line, n, BPP, key);
        } else {
            const uint8_t *s = at<BPP>(p.src, p.src_pitch, c.s.x, c.s.y + row);
            int64_t x = 0;
            for (int i = 0; i < n; ++i, x += c.xstep)
                put_row(d + i * BPP, s + (x >> 16) * BPP, 1, BPP, key);
        }
        last_row = row;
        last = d;
    }
}

template <int BPP, class Key> void walk(const Pictures &p, const SoftCopy &c, int flags, Key key) {
    switch (c.mode) {
    case Mode::plain:
        walk_plain<BPP>(p, c, key);
        break;
    case Mode::doubled:
        walk_doubled<BPP>(p, c, flags, key);
        break;
    case Mode::scaled:
        walk_scaled<BPP>(p, c, flags, key);
        break;
    }
}

int width_of(const HL_BITMAP *b) {
    return static_cast<uint16_t>(b->width);
}
int height_of(const HL_BITMAP *b) {
    return static_cast<uint16_t>(b->height);
}

// The destination test that comes before any conversion of the operands.
bool destination_refused(const HL_BITMAP *dst, const HL_RECT *dst_rect) {
    int W = width_of(dst);
    int H = height_of(dst);
    return hl_blit::refused(hl_blit::box_of(dst_rect, W, H), W, H);
}

// Clip, then walk. Both bitmaps hold pixels of `BPP` bytes by now.
template <int BPP, class Key>
int blit(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, const HL_RECT *src_rect,
         int flags, Key key) {
    SoftCopy c{};
    if (!hl_blit::soft_geometry(width_of(dst), height_of(dst), width_of(src), height_of(src),
                                dst_rect, src_rect, flags, c))
        return 0;
    Pictures p{dst->pixels, src->pixels, static_cast<size_t>(width_of(dst)) * BPP,
               static_cast<size_t>(width_of(src)) * BPP};
    walk<BPP>(p, c, flags, key);
    return 1;
}

bool both_at(const HL_BITMAP *dst, const HL_BITMAP *src, int bpp) {
    return hl_bit_has_pixels(dst) && hl_bit_has_pixels(src) && dst->bpp == bpp && src->bpp == bpp;
}

bool layout_known() {
    const HL_DSP_PIXEL_LAYOUT &l = hl_dsp_data()->layout;
    return l.red_bits || l.green_bits || l.blue_bits;
}

// The 16- and 32-bit members' preparation, once the destination rectangle has passed: each
// operand of another depth is converted in place to `target` (when `may_convert`). False when
// the copy cannot go on at `bpp` bits.
bool prepare(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, int bpp, int target,
             bool may_convert) {
    if (destination_refused(dst, dst_rect))
        return false;
    if (may_convert) {
        if (dst->bpp != bpp)
            hl_bit_convert(dst, target);
        if (src->bpp != bpp)
            hl_bit_convert(src, target);
    }
    // An operand whose conversion failed (or was not tried) keeps its old depth and must not be
    // read or written at this one.
    return both_at(dst, src, bpp);
}

} // namespace

int hl_bit_copy_soft_8(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                       int flags) {
    if (!both_at(dst, src, 8))
        return 0;
    return blit<1>(dst, src, dst_rect, src_rect, flags, KeyNone{});
}

int hl_bit_copy_transp_soft_8(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                              int flags) {
    if (!both_at(dst, src, 8))
        return 0;
    return blit<1>(dst, src, dst_rect, src_rect, flags, Key8{});
}

int hl_bit_copy_soft_16(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags) {
    if (!hl_bit_has_pixels(dst) || !hl_bit_has_pixels(src))
        return 0;
    if (dst->bpp == 8 && src->bpp == 8)
        return hl_bit_copy_soft_8(dst, src, dst_rect, src_rect, flags);
    if (!prepare(dst, src, dst_rect, 16, 16, layout_known()))
        return 0;
    return blit<2>(dst, src, dst_rect, src_rect, flags, KeyNone{});
}

int hl_bit_copy_transp_soft_16(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags) {
    if (!hl_bit_has_pixels(dst) || !hl_bit_has_pixels(src))
        return 0;
    if (dst->bpp == 8 && src->bpp == 8)
        return hl_bit_copy_transp_soft_8(dst, src, dst_rect, src_rect, flags);
    if (!prepare(dst, src, dst_rect, 16, 16 | HL_BIT_CONVERT_KEY, layout_known()))
        return 0;
    return blit<2>(dst, src, dst_rect, src_rect, flags, Key16{hl_bit_key_16()});
}

int hl_bit_copy_soft_24(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags) {
    if (!both_at(dst, src, 24))
        return 0;
    return blit<3>(dst, src, dst_rect, src_rect, flags, KeyNone{});
}

int hl_bit_copy_transp_soft_24(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags) {
    if (!both_at(dst, src, 24))
        return 0;
    // The key is left out of plain copies only; doubled and scaled copies go through the line
    // buffer like the other keyed members but write the key colour too.
    if (hl_blit::mode_of(flags) == Mode::plain)
        return blit<3>(dst, src, dst_rect, src_rect, flags, Key24{});
    return blit<3>(dst, src, dst_rect, src_rect, flags, KeyAll{});
}

int hl_bit_copy_soft_32(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags) {
    if (!hl_bit_has_pixels(dst) || !hl_bit_has_pixels(src))
        return 0;
    if (dst->bpp == 8 && src->bpp == 8)
        return hl_bit_copy_soft_8(dst, src, dst_rect, src_rect, flags);
    if (!prepare(dst, src, dst_rect, 32, 32, true))
        return 0;
    return blit<4>(dst, src, dst_rect, src_rect, flags, KeyNone{});
}

int hl_bit_copy_transp_soft_32(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags) {
    if (!hl_bit_has_pixels(dst) || !hl_bit_has_pixels(src))
        return 0;
    if (dst->bpp == 8 && src->bpp == 8)
        return hl_bit_copy_transp_soft_8(dst, src, dst_rect, src_rect, flags);
    if (!prepare(dst, src, dst_rect, 32, 32 | HL_BIT_CONVERT_KEY, true))
        return 0;
    // Every pixel is written: the keyed conversion gave the key pixels alpha 0, and the 3D side
    // leaves those out when it draws.
    return blit<4>(dst, src, dst_rect, src_rect, flags, KeyAll{});
}

void hl_bit_scale_line_free(void) {
    HL_DSP_DATA *data = hl_dsp_data();
    if (data->scale_line)
        hl_mem_free(data->scale_line);
    data->scale_line = nullptr;
    data->scale_line_size = 0;
}
