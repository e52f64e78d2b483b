// TGA reader: colour-mapped (type 1), true-colour (type 2) and run-length true-colour (type 10)
// files into an HL_BITMAP. The decoder works on the file's bytes in memory; hl_bit_load_tga reads
// the file whole through the file module and hands it over.
#include <cstdio>
#include <cstring>
#include "hl_error.h"
#include "hl_image.h"
#include "hl_mem.h"
#include "image_internal.h"

namespace {

struct TgaHeader {
    uint8_t id_length;
    uint8_t map_type;
    uint8_t type;
    uint16_t map_first;
    uint16_t map_length;
    uint8_t map_bits;
    uint16_t width, height;
    uint8_t depth;
    uint8_t descriptor;
};

int tga_header_read(ImgBytes &file, TgaHeader *h) {
    uint8_t b[18];
    if (file.read(b, 1, 18) != 18)
        return 0;
    h->id_length = b[0];
    h->map_type = b[1];
    h->type = b[2];
    h->map_first = img_le16(b + 3);
    h->map_length = img_le16(b + 5);
    h->map_bits = b[7];
    h->width = img_le16(b + 12);
    h->height = img_le16(b + 14);
    h->depth = b[16];
    h->descriptor = b[17];
    return 1;
}

// Colour-map entry to R, G, B: 15- and 16-bit entries are x-R5-G5-B5 words, 24- and 32-bit ones
// B, G, R(, A).
void tga_map_entry(const uint8_t *e, int bytes, HL_PALETTE_RGB *out) {
    if (bytes == 2) {
        uint32_t w = img_le16(e);
        uint32_t r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
        out->r = (uint8_t)((r << 3) | (r >> 2));
        out->g = (uint8_t)((g << 3) | (g >> 2));
        out->b = (uint8_t)((b << 3) | (b >> 2));
    } else {
        out->r = e[2];
        out->g = e[1];
        out->b = e[0];
    }
}

// Reads the colour map into a new 256-colour palette; entries past 256 are skipped.
HL_PALETTE *tga_map_read(ImgBytes &file, const TgaHeader &h, int entry_bytes) {
    HL_PALETTE *pal = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    if (!pal)
        return nullptr;
    int32_t keep = h.map_length < 256 ? h.map_length : 256;
    uint8_t entry[4];
    for (int32_t i = 0; i < keep; i++) {
        if (file.read(entry, entry_bytes, 1) != 1)
            break;
        tga_map_entry(entry, entry_bytes, &pal->rgb[i]);
    }
    if (h.map_length > keep)
        file.skip((h.map_length - keep) * entry_bytes);
    return pal;
}

// Run-length packets until every pixel is placed, the file ends or a packet is cut short.
// Packets run on across row ends; a packet longer than the pixels left is cut.
int tga_read_rle(ImgBytes &file, uint8_t *pixels, int32_t width, int32_t height, int32_t bytes,
                 bool top_first) {
    uint8_t *packet = (uint8_t *)hl_mem_malloc(128 * bytes);
    if (!packet)
        return 0;
    const int64_t total = (int64_t)width * height;
    int64_t placed = 0;
    const size_t row_bytes = (size_t)width * bytes;
    int32_t row = top_first ? 0 : height - 1;
    int32_t column = 0;
    while (placed < total) {
        int32_t b = file.getc();
        if (b < 0)
            break;
        int32_t n = (b & 127) + 1;
        if (n > total - placed)
            n = (int32_t)(total - placed);
        const bool repeat = (b & 0x80) != 0;
        const int32_t want = repeat ? 1 : n;
        const int32_t got = file.read(packet, bytes, want);
        if (got < 1)
            break;
        if (!repeat)
            n = got;
        for (int32_t i = 0; i < n; i++) {
            memcpy(pixels + row * row_bytes + (size_t)column * bytes,
                   packet + (repeat ? 0 : i * bytes), (size_t)bytes);
            if (++column == width) {
                column = 0;
                row += top_first ? 1 : -1;
            }
        }
        placed += n;
        if (got < want)
            break; // the file ended inside the packet
    }
    hl_mem_free(packet);
    return 1;
}

// Decodes the file into l. Returns false as soon as the file is refused or memory runs out,
// leaving whatever it allocated in l.
bool tga_read(ImgDecoded &l, ImgBytes &file, int options, const char *name) {
    TgaHeader h;
    if (!tga_header_read(file, &h))
        return false;
    bool depth_ok = h.type == 1 ? h.depth == 8
                                : h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    if ((h.type != 1 && h.type != 2 && h.type != 10) || !depth_ok) {
        img_unsupported("TGA format not supported yet. (File %s)", name);
        return false;
    }
    const int32_t width = h.width, height = h.height;
    const int32_t bytes = (h.depth + 7) / 8;
    // Colour maps of 15 and 16 bits take two bytes an entry.
    const int32_t entry_bytes = (h.map_bits + 7) / 8;
    const bool keep_palette = (options & HL_BIT_LOAD_PALETTE) && h.type == 1;
    if (keep_palette && entry_bytes != 2 && entry_bytes != 3 && entry_bytes != 4) {
        img_unsupported("TGA format not supported yet. (File %s)", name);
        return false;
    }
    l.pixels = img_pixels_alloc(width, height, h.depth, name);
    if (!l.pixels)
        return false;
    uint8_t *const pixels = l.pixels;
    file.skip(h.id_length);

    if (keep_palette) {
        l.palette = tga_map_read(file, h, entry_bytes);
        if (!l.palette)
            return false;
        img_name(l.palette, name);
    } else if (h.map_length) {
        file.skip(h.map_length * entry_bytes);
    }

    const bool top_first = (h.descriptor & 0x20) != 0;
    const size_t row_bytes = (size_t)width * bytes;
    if (h.type == 10) {
        if (!tga_read_rle(file, pixels, width, height, bytes, top_first))
            return false;
    } else if (top_first) {
        file.read(pixels, (int32_t)row_bytes, height);
    } else {
        for (int32_t row = height - 1; row >= 0; row--)
            if (file.read(pixels + row * row_bytes, (int32_t)row_bytes, 1) != 1)
                break;
    }

    if (bytes >= 3) {
        const size_t count = (size_t)width * height;
        for (uint8_t *p = pixels; count && p < pixels + count * bytes; p += bytes) {
            uint8_t t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
    l.width = width;
    l.height = height;
    // 16-bit files hold x-R5-G5-B5 words: the words stay as stored.
    l.depth = h.depth == 16 ? 15 : h.depth;
    return true;
}

} // namespace

int hl_bit_load_tga_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                           const char *name) {
    if (!bitmap)
        return 0;
    memset(bitmap, 0, sizeof(*bitmap));
    ImgBytes bytes = {file, file ? size : 0, 0};
    ImgDecoded l;
    const bool ok = tga_read(l, bytes, options, name);
    return img_hand_over(bitmap, l, ok);
}

int hl_bit_load_tga(HL_BITMAP *bitmap, const char *path, int options) {
    return img_load_file(bitmap, path, options, hl_bit_load_tga_memory);
}
