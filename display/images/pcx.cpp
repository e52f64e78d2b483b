// PCX reader: 1 plane of 8 bits (palette indexes), 4 planes of 1 bit (16 colours) and 3 planes
// of 8 bits (red, green and blue lines) into an HL_BITMAP.
#include <cstdio>
#include <cstring>
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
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

} // namespace

int hl_bit_load_pcx(HL_BITMAP *bitmap, const char *path, int options) {
    HL_FILE *file = img_open(bitmap, path);
    if (!file)
        return 0;
    hl_io_fseek(file, 0, SEEK_END);
    const int32_t file_size = hl_io_ftell(file);
    hl_io_fseek(file, 0, SEEK_SET);
    uint8_t h[128];
    if (file_size < 128 || hl_io_fread(h, 1, 128, file) != 128) {
        hl_io_fclose(file);
        return 0;
    }
    const int32_t plane_bits = h[3], planes = h[65];
    const int32_t depth = plane_bits * planes;
    // The three layouts the reader knows; other splits of 4, 8 or 24 bits are refused too.
    const bool layout_ok = (planes == 1 && plane_bits == 8) || (planes == 4 && plane_bits == 1) ||
                           (planes == 3 && plane_bits == 8);
    if (h[0] != 10 || h[1] != 5 || !layout_ok) {
        img_unsupported("PCX format not supported yet. (File %s)", path);
        hl_io_fclose(file);
        return 0;
    }
    const int32_t width = (int32_t)img_le16(h + 8) + 1;
    const int32_t height = (int32_t)img_le16(h + 10) + 1;
    const int32_t line = (int32_t)img_le16(h + 66); // bytes per line of one plane
    const int32_t needed = depth == 4 ? (width + 7) / 8 : width;
    // A one-plane file ends with 768 palette bytes after the data.
    const int32_t data_size = file_size - (planes == 1 ? 896 : 128);
    if (line < needed || data_size < 0) {
        hl_io_fclose(file);
        return 0;
    }
    uint8_t *pixels = img_pixels_alloc(width, height, depth, path);
    if (!pixels) {
        hl_io_fclose(file);
        return 0;
    }
    HL_PALETTE *palette = nullptr;
    if ((options & HL_BIT_LOAD_PALETTE) && depth <= 8) {
        palette = hl_pal_alloc(nullptr, depth == 4 ? 16 : 256, HL_PAL_ALLOC_RGB);
        if (!palette) {
            hl_mem_free(pixels);
            hl_io_fclose(file);
            return 0;
        }
        img_name(palette, path);
    }
    uint8_t *data = (uint8_t *)hl_mem_malloc(data_size > 0 ? data_size : 1);
    uint8_t *scan = (uint8_t *)hl_mem_malloc(planes * line);
    if (!data || !scan) {
        if (data)
            hl_mem_free(data);
        if (scan)
            hl_mem_free(scan);
        hl_pal_free(palette);
        hl_mem_free(pixels);
        hl_io_fclose(file);
        return 0;
    }
    const int32_t got = data_size > 0 ? hl_io_fread(data, 1, data_size, file) : 0;
    PcxRuns runs = {data, got, 0, 0, 0};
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

    if (palette) {
        uint8_t colours[768];
        memset(colours, 0, sizeof colours);
        if (depth == 8) {
            hl_io_fseek(file, file_size - 768, SEEK_SET);
            hl_io_fread(colours, 1, 768, file);
        } else {
            memcpy(colours, h + 16, 48);
        }
        memcpy(palette->rgb, colours, (size_t)palette->count * 3);
    }
    hl_mem_free(scan);
    hl_mem_free(data);
    hl_io_fclose(file);
    bitmap->width = (int16_t)width;
    bitmap->height = (int16_t)height;
    bitmap->bpp = (int16_t)depth;
    bitmap->palette = palette;
    bitmap->pixels = pixels;
    return 1;
}
