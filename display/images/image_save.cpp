// Saving a bitmap, or a rectangle of it: PCX for 4 and 8 bits, uncompressed TGA for 16, 24 and
// 32 bits. A save that fails part-way removes its file, so no half-written picture is left.
#include <cstdio>
#include <cstring>
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"

namespace {

// Writes through one file and remembers the first failure.
struct SaveFile {
    HL_FILE *file;
    bool failed;

    void write(const void *data, int32_t size) {
        if (failed || size <= 0)
            return;
        if (hl_io_fwrite(data, 1, size, file) != size)
            failed = true;
    }
};

// The PCX run-length code of one stretch of bytes: runs of up to 63 equal bytes as
// (0xC0 | length), value; a lone byte as itself, behind 0xC1 when it is 192 or more. Returns the
// bytes written into out (at most 2 * n).
int32_t pcx_encode(const uint8_t *in, int32_t n, uint8_t *out) {
    int32_t o = 0;
    for (int32_t i = 0; i < n;) {
        int32_t run = 1;
        while (run < 63 && i + run < n && in[i + run] == in[i])
            run++;
        if (run > 1) {
            out[o++] = (uint8_t)(0xC0 | run);
            out[o++] = in[i];
        } else {
            if (in[i] >= 192)
                out[o++] = 0xC1;
            out[o++] = in[i];
        }
        i += run;
    }
    return o;
}

void pcx_header(uint8_t h[128], int32_t w, int32_t height, int32_t depth, const uint8_t *map48) {
    memset(h, 0, 128);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = depth == 8 ? 8 : 1;
    img_put_le16(h + 8, (uint32_t)(w - 1));
    img_put_le16(h + 10, (uint32_t)(height - 1));
    img_put_le16(h + 12, (uint32_t)w);
    img_put_le16(h + 14, (uint32_t)height);
    if (map48)
        memcpy(h + 16, map48, 48);
    h[65] = depth == 8 ? 1 : 4;
    img_put_le16(h + 66, (uint32_t)(depth == 8 ? w : (w + 7) / 8));
    img_put_le16(h + 68, 1);
}

// The first `entries` colours of the bitmap's palette, or of the display palette when it has
// none, as R, G, B bytes; entries the palette does not have are zero.
void palette_bytes(const HL_BITMAP *bitmap, uint8_t *out, int32_t entries) {
    memset(out, 0, (size_t)entries * 3);
    const HL_PALETTE *pal = bitmap->palette ? bitmap->palette : hl_dsp_data()->palette;
    if (!pal || !pal->colors)
        return;
    int32_t n = pal->count < entries ? pal->count : entries;
    for (int32_t i = 0; i < n; i++) {
        if (pal->type == HL_PALETTE_TYPE_RGBA) {
            out[3 * i] = pal->rgba[i].r;
            out[3 * i + 1] = pal->rgba[i].g;
            out[3 * i + 2] = pal->rgba[i].b;
        } else if (pal->type == HL_PALETTE_TYPE_RGB) {
            out[3 * i] = pal->rgb[i].r;
            out[3 * i + 1] = pal->rgb[i].g;
            out[3 * i + 2] = pal->rgb[i].b;
        }
    }
}

void tga_header(uint8_t h[18], int32_t w, int32_t height, int32_t depth) {
    memset(h, 0, 18);
    h[2] = 2;
    img_put_le16(h + 12, (uint32_t)w);
    img_put_le16(h + 14, (uint32_t)height);
    h[16] = (uint8_t)depth;
    h[17] = depth == 32 ? 8 : 0;
}

// A native 16-bit pixel as an x-R5-G5-B5 word.
inline uint32_t native_component(uint32_t pixel, int shift) {
    return (shift >= 0 ? pixel >> shift : pixel << -shift) & 0xFFFF;
}

int save_pcx_8(SaveFile &f, const HL_BITMAP *b, const HL_RECT &r, uint8_t *buf) {
    uint8_t h[128];
    pcx_header(h, r.w, r.h, 8, nullptr);
    f.write(h, 128);
    for (int32_t y = 0; y < r.h && !f.failed; y++) {
        const uint8_t *row = b->pixels + (size_t)(r.y + y) * b->width + r.x;
        f.write(buf, pcx_encode(row, r.w, buf));
    }
    uint8_t tail[769];
    tail[0] = 12;
    palette_bytes(b, tail + 1, 256);
    f.write(tail, 769);
    return !f.failed;
}

int save_pcx_4(SaveFile &f, const HL_BITMAP *b, const HL_RECT &r, uint8_t *planes, uint8_t *buf) {
    uint8_t map[48];
    palette_bytes(b, map, 16);
    uint8_t h[128];
    pcx_header(h, r.w, r.h, 4, map);
    f.write(h, 128);
    const int32_t line = (r.w + 7) / 8;
    const size_t src_row = (size_t)img_row_bytes(b->width, 4);
    for (int32_t y = 0; y < r.h && !f.failed; y++) {
        memset(planes, 0, (size_t)line * 4);
        const uint8_t *row = b->pixels + (size_t)(r.y + y) * src_row;
        for (int32_t x = 0; x < r.w; x++) {
            const int32_t col = r.x + x;
            const uint8_t index = (col & 1) ? row[col >> 1] & 15 : row[col >> 1] >> 4;
            const uint8_t mask = (uint8_t)(0x80 >> (x & 7));
            for (int32_t k = 0; k < 4; k++)
                if (index & (1 << k))
                    planes[k * line + (x >> 3)] |= mask;
        }
        // The four planes of a row are one stretch: runs may cross from plane to plane.
        f.write(buf, pcx_encode(planes, 4 * line, buf));
    }
    uint8_t end = 12;
    f.write(&end, 1);
    return !f.failed;
}

int save_tga(SaveFile &f, const HL_BITMAP *b, const HL_RECT &r, uint8_t *buf) {
    const int32_t depth = b->bpp;
    const int32_t bytes = depth / 8;
    uint8_t h[18];
    tga_header(h, r.w, r.h, depth);
    f.write(h, 18);
    const HL_DSP_PIXEL_LAYOUT &lay = hl_dsp_data()->layout;
    const bool is_555 = lay.red_bits == 5 && lay.green_bits == 5 && lay.blue_bits == 5 &&
                        lay.red_shift == 7 && lay.green_shift == 2 && lay.blue_shift == -3;
    const size_t src_row = (size_t)b->width * bytes;
    for (int32_t y = r.h - 1; y >= 0 && !f.failed; y--) {
        const uint8_t *row = b->pixels + (size_t)(r.y + y) * src_row + (size_t)r.x * bytes;
        if (depth == 16) {
            for (int32_t x = 0; x < r.w; x++) {
                uint32_t p = img_le16(row + 2 * x);
                if (!is_555) {
                    uint32_t red = native_component(p, lay.red_shift);
                    uint32_t green = native_component(p, lay.green_shift);
                    uint32_t blue = native_component(p, lay.blue_shift);
                    p = ((red & 0xF8) << 7) | ((green & 0xF8) << 2) | ((blue & 0xF8) >> 3);
                }
                img_put_le16(buf + 2 * x, p);
            }
        } else {
            for (int32_t x = 0; x < r.w; x++) {
                const uint8_t *s = row + (size_t)x * bytes;
                uint8_t *d = buf + (size_t)x * bytes;
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (bytes == 4)
                    d[3] = s[3];
            }
        }
        f.write(buf, r.w * bytes);
    }
    return !f.failed;
}

// Cuts the rectangle to the bitmap; 0 when nothing of it is left.
int save_rect(const HL_BITMAP *b, const HL_RECT *rect, HL_RECT *out) {
    if (!rect) {
        *out = {0, 0, (uint16_t)b->width, (uint16_t)b->height};
        return b->width > 0 && b->height > 0;
    }
    int32_t x = rect->x, y = rect->y, w = rect->w, h = rect->h;
    if (w == 0 || h == 0 || x > b->width || y > b->height || x + w <= 0 || y + h <= 0)
        return 0;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > b->width)
        w = b->width - x;
    if (y + h > b->height)
        h = b->height - y;
    if (w <= 0 || h <= 0)
        return 0;
    *out = {(int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h};
    return 1;
}

} // namespace

int hl_bit_save(HL_BITMAP *bitmap, const char *name, const HL_RECT *rect, int flags) {
    if (!bitmap || !name)
        return 0;
    HL_RECT r;
    if (!save_rect(bitmap, rect, &r))
        return 0;
    HL_DSP_DATA *dsp = hl_dsp_data();
    const bool to_3d = dsp->active_3d && !(flags & HL_BIT_SOFTWARE);
    const int32_t depth = bitmap->bpp;
    const bool writable = hl_bit_has_pixels(bitmap) &&
                          (depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32);
    // A picture this writer cannot make is refused before the name is opened, so a file already
    // there is not emptied for nothing.
    if (!to_3d && !writable)
        return 0;
    HL_FILE *file = hl_io_fopen(name, "wb");
    if (!file)
        return 0;
    if (to_3d) {
        // The file stays, empty, so that the name is taken until the 3D side writes it.
        hl_io_fclose(file);
        return hl_dsp_3d()->hl_bit_3d_save(name, &r, 0);
    }
    SaveFile f = {file, false};
    int ok = 0;
    // Room for one encoded row (at most twice its bytes) or one converted row.
    const int32_t line = depth == 4 ? 4 * ((r.w + 7) / 8) : r.w * (depth == 8 ? 1 : depth / 8);
    uint8_t *buf = (uint8_t *)hl_mem_malloc(2 * line + 2);
    uint8_t *planes = depth == 4 ? (uint8_t *)hl_mem_malloc(line) : nullptr;
    if (buf && (depth != 4 || planes)) {
        if (depth == 8)
            ok = save_pcx_8(f, bitmap, r, buf);
        else if (depth == 4)
            ok = save_pcx_4(f, bitmap, r, planes, buf);
        else
            ok = save_tga(f, bitmap, r, buf);
    }
    if (buf)
        hl_mem_free(buf);
    if (planes)
        hl_mem_free(planes);
    if (hl_io_fclose(file) != 0) {
        // A failed close keeps the record for the caller: the second call releases it.
        hl_io_fclose(file);
        ok = 0;
    }
    if (!ok)
        hl_io_remove(name);
    return ok;
}
