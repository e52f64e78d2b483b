// PCX reader: 1 plane of 8 bits (palette indexes), 4 planes of 1 bit (16 colours) and 3 planes
// of 8 bits (red, green and blue lines) into an HL_BITMAP. The decoder works on the file's bytes
// in memory; hl_bit_load_pcx reads the file whole through the file module and hands it over.
#include <cstdio>
#include <cstring>
#include "hl_error.h"
#include "hl_image.h"
#include "hl_mem.h"
#include "image_internal.h"

namespace {

// The run-length decoder over the encoded data read whole. A byte of 192 or more is a run of
// (byte AND 63) copies of the byte behind it. At the end of the data the output is zero-filled.
struct PcxRuns {
    const uint8_t *data;
    int32_t size;
    int32_t pos;
    int32_t run; // copies still owed by the current run
    uint8_t value;

    // Fills n bytes. keep_run: a run that passes the end goes on at the next call; otherwise
    // its rest is dropped.
    void decode(uint8_t *out, int32_t n, bool keep_run) {
        int32_t i = 0;
        while (i < n) {
            if (run > 0) {
                int32_t take = run < n - i ? run : n - i;
                memset(out + i, value, (size_t)take);
                i += take;
                run -= take;
                continue;
            }
            if (pos >= size) {
                memset(out + i, 0, (size_t)(n - i));
                break;
            }
            uint8_t b = data[pos++];
            if (b >= 192) {
                run = b & 63;
                value = pos < size ? data[pos++] : 0;
            } else {
                out[i++] = b;
            }
        }
        if (!keep_run)
            run = 0;
    }
};

// Decodes the file into l. Returns false as soon as the file is refused or memory runs out,
// leaving whatever it allocated in l.
bool pcx_read(ImgDecoded &l, const uint8_t *file, size_t size, int options, const char *name) {
    if (!file || size < 128 || size > INT32_MAX)
        return false;
    const int32_t file_size = (int32_t)size;
    const uint8_t *h = file;
    const int32_t plane_bits = h[3], planes = h[65];
    const int32_t depth = plane_bits * planes;
    // The three layouts the reader knows; other splits of 4, 8 or 24 bits are refused too.
    const bool layout_ok = (planes == 1 && plane_bits == 8) || (planes == 4 && plane_bits == 1) ||
                           (planes == 3 && plane_bits == 8);
    if (h[0] != 10 || h[1] != 5 || !layout_ok) {
        img_unsupported("PCX format not supported yet. (File %s)", name);
        return false;
    }
    const int32_t width = (int32_t)img_le16(h + 8) + 1;
    const int32_t height = (int32_t)img_le16(h + 10) + 1;
    const int32_t line = (int32_t)img_le16(h + 66); // bytes per line of one plane
    const int32_t needed = depth == 4 ? (width + 7) / 8 : width;
    // A one-plane file ends with 768 palette bytes after the data.
    const int32_t data_size = file_size - (planes == 1 ? 896 : 128);
    if (line < needed || data_size < 0)
        return false;
    l.pixels = img_pixels_alloc(width, height, depth, name);
    if (!l.pixels)
        return false;
    if ((options & HL_BIT_LOAD_PALETTE) && depth <= 8) {
        l.palette = hl_pal_alloc(nullptr, depth == 4 ? 16 : 256, HL_PAL_ALLOC_RGB);
        if (!l.palette)
            return false;
        img_name(l.palette, name);
    }
    uint8_t *const scan = (uint8_t *)hl_mem_malloc(planes * line);
    if (!scan)
        return false;
    uint8_t *const pixels = l.pixels;
    PcxRuns runs = {file + 128, data_size, 0, 0, 0};
    const size_t row_bytes = (size_t)img_row_bytes(width, depth);

    for (int32_t y = 0; y < height; y++) {
        uint8_t *row = pixels + y * row_bytes;
        if (depth == 8) {
            runs.decode(scan, line, false);
            memcpy(row, scan, (size_t)width);
        } else if (depth == 24) {
            // Runs go on from one plane into the next, never into the next scan line.
            runs.decode(scan, 3 * line, false);
            for (int32_t x = 0; x < width; x++) {
                row[3 * x] = scan[x];
                row[3 * x + 1] = scan[line + x];
                row[3 * x + 2] = scan[2 * line + x];
            }
        } else {
            // Runs go on across planes and into the next scan line.
            runs.decode(scan, 4 * line, true);
            for (int32_t x = 0; x < width; x++) {
                const uint8_t mask = (uint8_t)(0x80 >> (x & 7));
                const int32_t at = x >> 3;
                uint8_t index = 0;
                for (int32_t k = 0; k < 4; k++)
                    if (scan[k * line + at] & mask)
                        index |= (uint8_t)(1 << k);
                if (x & 1)
                    row[x >> 1] |= index;
                else
                    row[x >> 1] = (uint8_t)(index << 4);
            }
        }
    }
    hl_mem_free(scan);

    if (l.palette) {
        // 8 bits: the last 768 bytes of the file; 4 bits: the header's 16 colours.
        const uint8_t *colours = depth == 8 ? file + file_size - 768 : h + 16;
        memcpy(l.palette->rgb, colours, (size_t)l.palette->count * 3);
    }
    l.width = width;
    l.height = height;
    l.depth = depth;
    return true;
}

} // namespace

int hl_bit_load_pcx_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                           const char *name) {
    if (!bitmap)
        return 0;
    memset(bitmap, 0, sizeof(*bitmap));
    ImgDecoded l;
    const bool ok = pcx_read(l, file, size, options, name);
    return img_hand_over(bitmap, l, ok);
}

int hl_bit_load_pcx(HL_BITMAP *bitmap, const char *path, int options) {
    return img_load_file(bitmap, path, options, hl_bit_load_pcx_memory);
}
