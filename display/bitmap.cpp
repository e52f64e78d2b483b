// Bitmap allocation, release, fills, non-key boxes, the red/blue swap and the translucency level.
#include "hl_bitmap.h"

#include "bitmap_internal.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_mem.h"

#include <cstdio>
#include <cstring>

// Gives bitmaps their pixel storage and works on it in place: allocation, release, solid fills,
// channel swapping and the search for the bounds of non-key pixels. Fills and box searches first
// cut the caller's rectangle with clip, then walk rows whose stride comes from hl_bit_row_bytes,
// so rows carry no padding. Box queries share one scanner, which takes the key test for the depth
// as a parameter. Palette, colour tables, debug flag and translucency level live in the shared
// record from hl_dsp_data. A bitmap must have been allocated before it is filled, scanned or
// swapped.
void hl_dsp_report(const char *text) {
    hl_error_message_box(text, nullptr, HL_MB_OK);
}

namespace {

// A rectangle cut to the bitmap. ok is false when the rectangle lies wholly outside.
struct Region {
    bool ok;
    int32_t x, y, w, h;
};

// A null rectangle means the whole bitmap. One that starts exactly at the right or bottom edge
// still passes, with a zero width or height, so callers must cope with an empty region.
Region clip(const HL_BITMAP *b, const HL_RECT *rect) {
    const int32_t bw = int32_t(hl_bit_w(b)), bh = int32_t(hl_bit_h(b));
    if (!rect)
        return {true, 0, 0, bw, bh};
    int32_t x = rect->x, y = rect->y, w = rect->w, h = rect->h;
    if (x > bw || x + w <= 0 || y > bh || y + h <= 0)
        return {false, 0, 0, 0, 0};
    // The far edge is cut before the near one, while x may still be negative. With bw = 10, x = -5
    // and w = 20, w becomes 15 here, then 10 once x is moved to 0.
    if (x + w > bw)
        w = bw - x;
    if (y + h > bh)
        h = bh - y;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    return {true, x, y, w, h};
}

int alloc(HL_BITMAP *bitmap, const HL_RECT *rect, int type) {
    if (!bitmap || !rect)
        return 0;
    // Clearing first means a failure further on leaves null pixels. Nothing is freed here, so a
    // bitmap that still owns pixels must go through hl_bit_free beforehand.
    std::memset(static_cast<void *>(bitmap), 0, sizeof *bitmap);
    const uint64_t w = rect->w, h = rect->h;
    const uint64_t n = w * h;
    if (n == 0)
        return 0;
    // Only the low byte of type is the depth; higher bits are dropped. Depth 0 is stored as 8.
    int bpp = type & 0xFF;
    uint64_t size;
    switch (bpp) {
    case 0:
        bpp = 8;
        size = n;
        break;
    case 4:
        // Two pixels share a byte and each row is rounded up to whole bytes: 5 x 3 pixels take 3 *
        // 3 = 9 bytes.
        size = (w + 1) / 2 * h;
        break;
    case 8:
        size = n;
        break;
    case 15:
    case 16:
        size = 2 * n;
        break;
    case 24:
        size = 3 * n;
        break;
    case 32:
        size = 4 * n;
        break;
    default:
        hl_dsp_report("Invalid options in parameter of hl_bit_alloc ()");
        size = n;
        break;
    }
    // The allocator takes a signed 32-bit size. The products are worked in 64 bits so that an
    // oversized picture is caught here instead of wrapping.
    if (size > INT32_MAX)
        return 0;
    uint8_t *pixels = static_cast<uint8_t *>(hl_mem_malloc(int32_t(size)));
    if (!pixels)
        return 0;
    if (hl_dsp_data()->debug)
        hl_mem_name(pixels, "HL_DSP bit_alloc bitmap buffer");
    bitmap->x = rect->x;
    bitmap->y = rect->y;
    // Sizes above 32767 turn negative in these fields; hl_bit_w and hl_bit_h read them back as
    // unsigned.
    bitmap->width = int16_t(rect->w);
    bitmap->height = int16_t(rect->h);
    bitmap->bpp = int16_t(bpp);
    std::memset(pixels, 0, size_t(size));
    bitmap->pixels = pixels;
    return 1;
}

template <typename IsKey>
int scan_box(const HL_BITMAP *b, HL_RECT *out, const HL_RECT *rect, int bytes, IsKey is_key) {
    *out = HL_RECT{0, 0, 0, 0};
    const Region r = clip(b, rect);
    if (!r.ok)
        return 0;
    const size_t stride = size_t(hl_bit_row_bytes(b->bpp, hl_bit_w(b)));
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = -1, max_y = -1;
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        const uint8_t *p = b->pixels + size_t(y) * stride + size_t(r.x) * bytes;
        for (int32_t x = r.x; x < r.x + r.w; ++x, p += bytes) {
            if (is_key(p))
                continue;
            if (x < min_x)
                min_x = x;
            if (x > max_x)
                max_x = x;
            if (y < min_y)
                min_y = y;
            // Rows are visited in ascending order, so the latest hit is the maximum without a
            // test.
            max_y = y;
        }
    }
    // No non-key pixel was found, or the region was empty: the answer is the whole bitmap, not the
    // searched rectangle, and still counts as success.
    if (max_x < 0)
        *out = HL_RECT{0, 0, uint16_t(b->width), uint16_t(b->height)};
    else
        *out = HL_RECT{int16_t(min_x), int16_t(min_y), uint16_t(max_x - min_x + 1),
                       uint16_t(max_y - min_y + 1)};
    return 1;
}

bool box_args_ok(const HL_BITMAP *b, const HL_RECT *out) {
    return b && out && hl_bit_has_pixels(b);
}

} // namespace

int hl_bit_alloc(HL_BITMAP *bitmap, const HL_RECT *rect, int type) {
    return alloc(bitmap, rect, type);
}

// Allocates like hl_bit_alloc, then labels the pixel block with its size and the caller's
// position, for example "64x32x8". The label shows type as passed, so a type of 0 appears as 0.
int hl_bit_alloc_dbg(const char *file, int line, HL_BITMAP *bitmap, const HL_RECT *rect, int type) {
    if (!alloc(bitmap, rect, type))
        return 0;
    char name[64];
    std::snprintf(name, sizeof name, "%dx%dx%d", int(rect->w), int(rect->h), type);
    hl_mem_name_file_line(bitmap->pixels, name, file, line);
    return 1;
}

void hl_bit_free(HL_BITMAP *bitmap) {
    if (!bitmap)
        return;
    hl_dsp_3d_release(bitmap);
    // Gives up this bitmap's hold on the palette. hl_bit_resize raises the reference count before
    // it frees the old bitmap, so the new one can keep the same palette.
    hl_pal_free(bitmap->palette);
    bitmap->palette = nullptr;
    // A split bitmap's placeholder was never allocated.
    if (bitmap->pixels && bitmap->pixels != HL_BIT_SPLIT_PIXELS)
        hl_mem_free(bitmap->pixels);
    // Clearing the pointer keeps a second call from freeing the same block again. Size and depth
    // stay as they were.
    bitmap->pixels = nullptr;
}

// Fills the clipped rectangle with a palette index, translated once into a pixel of the bitmap's
// depth and then repeated. Other depths, 4 bits included, are left untouched.
void hl_bit_fill(HL_BITMAP *bitmap, const HL_RECT *rect, int index) {
    if (!hl_bit_has_pixels(bitmap))
        return;
    const int bpp = bitmap->bpp;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)
        return;
    const Region r = clip(bitmap, rect);
    if (!r.ok || r.w <= 0 || r.h <= 0)
        return;
    const HL_DSP_DATA *d = hl_dsp_data();
    // Only the low 8 bits count, which keeps the lookups in the 256-entry tables in range; 256
    // acts as 0.
    const uint8_t i = uint8_t(index);
    // One pixel of the colour in the bitmap's own layout.
    uint8_t px[4] = {i, 0, 0, 0};
    int bytes = 1;
    switch (bpp) {
    case 15: {
        // 15-bit pictures are x-R5-G5-B5 whatever the display's layout, so the native table
        // does not serve them.
        HL_PALETTE_RGB c[256];
        hl_pal_read_rgb(d->palette, c, 256);
        // Keeps the top five bits of each channel. Red 255, green 128, blue 8 give 0x7C00 | 0x0200
        // | 0x0001 = 0x7E01.
        hl_bit_store16(px,
                       uint16_t(((c[i].r & 0xF8) << 7) | ((c[i].g & 0xF8) << 2) | (c[i].b >> 3)));
        bytes = 2;
        break;
    }
    case 16:
        hl_bit_store16(px, d->lut16[i]);
        bytes = 2;
        break;
    case 24: {
        HL_PALETTE_RGB c[256];
        hl_pal_read_rgb(d->palette, c, 256);
        px[0] = c[i].r;
        px[1] = c[i].g;
        px[2] = c[i].b;
        bytes = 3;
        break;
    }
    case 32: {
        const uint32_t v = d->lut32[i]; // 0x00RRGGBB
        px[0] = uint8_t(v >> 16);
        px[1] = uint8_t(v >> 8);
        px[2] = uint8_t(v);
        // Filled pixels are fully opaque, whatever the index; the table value has no alpha to
        // copy.
        px[3] = 255;
        bytes = 4;
        break;
    }
    default:
        break;
    }
    const size_t stride = size_t(hl_bit_row_bytes(bpp, hl_bit_w(bitmap)));
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t *p = bitmap->pixels + size_t(y) * stride + size_t(r.x) * bytes;
        if (bytes == 1) {
            std::memset(p, i, size_t(r.w));
            continue;
        }
        for (int32_t x = 0; x < r.w; ++x, p += bytes)
            std::memcpy(p, px, size_t(bytes));
    }
}

// The box functions for a single depth return 0 on a wrong depth or missing pixels without
// touching out; hl_bit_opaque_box clears it first.
int hl_bit_opaque_box_8(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect) {
    if (!box_args_ok(bitmap, out) || bitmap->bpp != 8)
        return 0;
    return scan_box(bitmap, out, rect, 1, [](const uint8_t *p) { return *p == HL_KEY_8; });
}

int hl_bit_opaque_box_16(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect) {
    if (!box_args_ok(bitmap, out) || (bitmap->bpp != 15 && bitmap->bpp != 16))
        return 0;
    // The 15-bit key is a constant, while the 16-bit one is asked for at run time. It is fetched
    // once here rather than for each pixel.
    const uint16_t key = bitmap->bpp == 15 ? uint16_t(HL_KEY_15) : hl_bit_key_16();
    return scan_box(bitmap, out, rect, 2,
                    [key](const uint8_t *p) { return hl_bit_load16(p) == key; });
}

int hl_bit_opaque_box_24(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect) {
    if (!box_args_ok(bitmap, out) || bitmap->bpp != 24)
        return 0;
    return scan_box(bitmap, out, rect, 3, hl_bit_is_key_24);
}

int hl_bit_opaque_box_32(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect) {
    if (!box_args_ok(bitmap, out) || bitmap->bpp != 32)
        return 0;
    return scan_box(bitmap, out, rect, 4, hl_bit_is_key_32);
}

int hl_bit_opaque_box(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect) {
    // A refused picture leaves an empty box, never the caller's old one.
    if (out)
        *out = HL_RECT{0, 0, 0, 0};
    if (!box_args_ok(bitmap, out))
        return 0;
    switch (bitmap->bpp) {
    case 8:
        return hl_bit_opaque_box_8(bitmap, out, rect);
    case 15:
    case 16:
        return hl_bit_opaque_box_16(bitmap, out, rect);
    case 24:
        return hl_bit_opaque_box_24(bitmap, out, rect);
    case 32:
        return hl_bit_opaque_box_32(bitmap, out, rect);
    default:
        return 0;
    }
}

// Stores three boxes: the tight one, and two that stretch it over the full height or width of
// rect, or of the bitmap when rect is null. In a 64 x 32 bitmap with non-key pixels in columns
// 10-19 and rows 5-8, they are (10, 5, 10, 4), (10, 0, 10, 32) and (0, 5, 64, 4). On failure the
// stored boxes keep their old values.
int hl_bit_boxes_compute(HL_BITMAP *bitmap, const HL_RECT *rect) {
    if (!bitmap)
        return 0;
    HL_RECT box;
    if (!hl_bit_opaque_box(bitmap, &box, rect))
        return 0;
    const uint16_t bw = uint16_t(bitmap->width), bh = uint16_t(bitmap->height);
    bitmap->box = box;
    bitmap->box_full_height = box;
    bitmap->box_full_height.y = rect ? rect->y : 0;
    bitmap->box_full_height.h = rect ? (rect->h < bh ? rect->h : bh) : bh;
    bitmap->box_full_width = box;
    bitmap->box_full_width.x = rect ? rect->x : 0;
    bitmap->box_full_width.w = rect ? (rect->w < bw ? rect->w : bw) : bw;
    return 1;
}

// Exchanges the first and third byte of each pixel; green and, at 32 bits, alpha stay put. A
// second call restores the picture. Other depths are ignored.
void hl_bit_swap_rb(HL_BITMAP *bitmap) {
    if (!hl_bit_has_pixels(bitmap) || (bitmap->bpp != 24 && bitmap->bpp != 32))
        return;
    const size_t step = size_t(bitmap->bpp / 8);
    const size_t n = size_t(hl_bit_w(bitmap)) * hl_bit_h(bitmap);
    uint8_t *p = bitmap->pixels;
    // One flat loop covers the picture because rows follow each other without padding.
    for (size_t i = 0; i < n; ++i, p += step) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

// The level is held to 0..100 and shared by the whole display: -5 is stored as 0 and 150 as 100.
void hl_bit_translucency_set(int level) {
    hl_dsp_data()->translucency = level <= 0 ? 0 : (level >= 100 ? 100 : level);
}

int hl_bit_translucency_get(void) {
    return hl_dsp_data()->translucency;
}
