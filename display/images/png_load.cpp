// The PNG reader's file layer: the chunk walk, zlib's inflate and the bitmap it fills.
#include "png_decode.h"

#include "hl_bitmap.h"
#include "hl_dsp_data.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// An interlaced image's data are inflated this many bytes at a time; a non-interlaced image's
// calls get at least this much room.
constexpr uint32_t kStep = 16384;

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

voidpf zalloc_hook(voidpf, uInt items, uInt size) {
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > INT32_MAX)
        return Z_NULL;
    return hl_mem_calloc(int32_t(items), int32_t(size));
}

void zfree_hook(voidpf, voidpf p) {
    hl_mem_free(p);
}

// Grows a buffer to twice its capacity (to first when it has none), at least to need and at
// most to most, keeping its bytes. False when there is no memory for it (the buffer is kept).
bool grow_buffer(uint8_t *&data, uint32_t &capacity, uint64_t first, uint64_t need, uint64_t most) {
    uint64_t grown = capacity ? uint64_t(capacity) * 2 : first;
    if (grown < need)
        grown = need;
    if (grown > most)
        grown = most;
    void *p = hl_mem_realloc(data, int32_t(grown));
    if (!p)
        return false;
    data = static_cast<uint8_t *>(p);
    capacity = uint32_t(grown);
    return true;
}

// One chunk as it lies in the file.
struct Chunk {
    uint32_t length;
    char type[4];
    const uint8_t *data;
};

// The inflated image data, bounded by what the header promises.
struct Inflated {
    uint8_t *data = nullptr;
    uint32_t size = 0;     // bytes produced
    uint32_t capacity = 0; // bytes allocated
    uint32_t limit = 0;    // the image's filtered size plus one step
};

// Inflates one IDAT chunk into the output, kStep bytes at a time, for as long as inflate fills
// every byte it is given, and never past the limit (a small stream that inflates to far more
// than the image needs stops there).
void png_inflate_idat(const Chunk &chunk, Inflated &out, z_stream &zs) {
    zs.next_in = const_cast<Bytef *>(chunk.data);
    zs.avail_in = chunk.length;
    for (;;) {
        if (out.size >= out.limit)
            return;
        uint32_t window = out.limit - out.size;
        if (window > kStep)
            window = kStep;
        // Grow by doubling (capped at the limit) so that large images are not copied once
        // per step.
        if (out.size + window > out.capacity &&
            !grow_buffer(out.data, out.capacity, 4 * kStep, uint64_t(out.size) + window, out.limit))
            return;
        zs.next_out = out.data + out.size;
        zs.avail_out = window;
        inflate(&zs, Z_NO_FLUSH);
        out.size += window - zs.avail_out;
        if (zs.avail_out != 0)
            return;
    }
}

// A non-interlaced image is unfiltered while it is inflated, in the picture's own buffer:
// inflate writes the filtered rows a gap of eight rows (and 64 bytes) past the place of the
// rows they become, and each batch of complete rows is unfiltered into its place while the data
// are still in the cache. The picture's rows land where the data of rows eight above lay, read
// a moment before, so they are written to the cache too; nothing is copied. The buffer grows as
// the data arrive (doubling, up to the image's size and the gap), so a small file never asks
// for a large one, and inflating stops once every row is in: what a stream holds past the image
// is never looked at. At the end the buffer is cut to the picture.
struct RowStream {
    const PNG_DESC *desc = nullptr;
    uint8_t *buffer = nullptr;
    uint32_t capacity = 0; // bytes of the buffer
    uint32_t gap = 0;      // where the filtered data start
    uint64_t inflated = 0; // filtered bytes produced so far
    uint64_t need = 0;     // the image's filtered size
    uint32_t rows_done = 0;
    bool failed = false; // an allocation failed: the load fails
    // Small IDAT chunks gathered into one run of input: inflate handed each chunk alone would
    // return, and keep its own copy of the output, once per chunk.
    uint8_t *staged = nullptr;
    uint32_t staged_bytes = 0;
};

// Chunks up to this size are gathered; the gathered input is inflated when it reaches it.
constexpr uint32_t kStaged = 4 * kStep;

// Room for at least want more filtered bytes.
bool make_room(RowStream &st, uint32_t want) {
    const uint64_t rb = st.desc->row_bytes;
    if (!st.buffer)
        st.gap = uint32_t(8 * rb + 64);
    const uint64_t full = uint64_t(st.gap) + st.need;
    const uint64_t end = uint64_t(st.gap) + st.inflated;
    if (st.capacity >= end + want)
        return true;
    if (full > INT32_MAX) // more than the memory module can hand out
        return false;
    return grow_buffer(st.buffer, st.capacity, uint64_t(st.gap) + 8 * kStep, end + want, full);
}

// Rows are unfiltered in batches of this many while more are to come, so that the wavefronts
// of png_unfilter_rows are not cut short where one inflate call ends.
constexpr uint32_t kBatch = 8;

// Unfilters the complete rows not yet done into their places.
void take_rows(RowStream &st) {
    const uint32_t rb = st.desc->row_bytes;
    uint32_t n = uint32_t(st.inflated / (rb + 1)) - st.rows_done;
    if (st.inflated < st.need)
        n -= n % kBatch;
    if (n == 0)
        return;
    uint8_t *out = st.buffer + size_t(st.rows_done) * rb;
    png_unfilter_rows(st.buffer + st.gap + size_t(st.rows_done) * (rb + 1), n, rb,
                      st.desc->bytes_per_pixel, st.rows_done ? out - rb : nullptr, out, rb);
    st.rows_done += n;
}

// Inflates a run of a non-interlaced image's data for as long as inflate fills the room it is
// given and rows are missing.
void inflate_rows(const uint8_t *data, uint32_t length, RowStream &st, z_stream &zs) {
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = length;
    while (!st.failed && st.inflated < st.need) {
        const uint64_t rest = st.need - st.inflated;
        if (!make_room(st, rest < kStep ? uint32_t(rest) : kStep)) {
            st.failed = true;
            return;
        }
        const uint64_t end = uint64_t(st.gap) + st.inflated;
        uint32_t room = uint32_t(st.capacity - end);
        if (room > rest)
            room = uint32_t(rest);
        zs.next_out = st.buffer + end;
        zs.avail_out = room;
        inflate(&zs, Z_NO_FLUSH);
        const uint32_t produced = room - zs.avail_out;
        st.inflated += produced;
        take_rows(st);
        if (zs.avail_out != 0)
            return;
    }
}

void flush_staged(RowStream &st, z_stream &zs) {
    if (st.staged_bytes) {
        inflate_rows(st.staged, st.staged_bytes, st, zs);
        st.staged_bytes = 0;
    }
}

// One IDAT chunk of a non-interlaced image: gathered when small, else inflated where it lies.
void png_inflate_idat(const Chunk &chunk, RowStream &st, z_stream &zs) {
    if (st.failed || st.inflated >= st.need)
        return;
    if (chunk.length >= kStaged) {
        flush_staged(st, zs);
        inflate_rows(chunk.data, chunk.length, st, zs);
        return;
    }
    if (st.staged_bytes + chunk.length > kStaged)
        flush_staged(st, zs);
    if (!st.staged && !(st.staged = static_cast<uint8_t *>(hl_mem_malloc(int32_t(kStaged))))) {
        st.failed = true;
        return;
    }
    std::memcpy(st.staged + st.staged_bytes, chunk.data, chunk.length);
    st.staged_bytes += chunk.length;
}

bool is_type(const Chunk &c, const char *t) {
    return std::memcmp(c.type, t, 4) == 0;
}

// The memory module counts a free of null as a misuse.
void release(void *p) {
    if (p)
        hl_mem_free(p);
}

} // namespace

int png_load_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                    const char *name) {
    if (!bitmap)
        return 0;
    std::memset(static_cast<void *>(bitmap), 0, sizeof *bitmap);
    if (!file || size < 8 || std::memcmp(file, kSignature, 8) != 0)
        return 0;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = zalloc_hook;
    zs.zfree = zfree_hook;
    if (inflateInit(&zs) != Z_OK)
        return 0;

    const bool want_palette = (options & PNG_LOAD_PALETTE) != 0;
    PNG_IHDR header{};
    PNG_DESC desc{};
    bool header_seen = false, header_ok = false;
    HL_PALETTE *palette = nullptr;
    Inflated inflated; // an interlaced image's data, decoded once it is all in
    RowStream rows;    // a non-interlaced image, decoded as it comes
    rows.desc = &desc;

    size_t pos = 8;
    while (size - pos >= 8) {
        Chunk c;
        c.length = be32(file + pos);
        std::memcpy(c.type, file + pos + 4, 4);
        pos += 8;
        // A chunk that claims more than the file still holds ends the walk.
        if (c.length > size - pos)
            break;
        c.data = file + pos;
        pos += c.length;
        pos += size - pos < 4 ? size - pos : 4; // the CRC, not checked

        if (is_type(c, "IHDR")) {
            // The first header counts; the data bound is taken from it.
            if (!header_seen && c.length >= 13) {
                png_parse_ihdr(c.data, &header);
                header_seen = true;
                header_ok = png_describe(&header, &desc) != 0;
                if (header_ok) {
                    const uint64_t need = png_data_size(&desc);
                    header_ok = need > 0 && need + kStep <= INT32_MAX;
                    inflated.limit = uint32_t(need + kStep);
                    rows.need = need;
                }
            }
        } else if (is_type(c, "PLTE")) {
            if (want_palette && header_seen && header.color_type == 3) {
                int count = int(c.length / 3);
                if (count > 256)
                    count = 256;
                hl_pal_free(palette);
                palette = count > 0 ? hl_pal_alloc(nullptr, count, HL_PAL_ALLOC_RGB) : nullptr;
                if (palette)
                    std::memcpy(palette->colors, c.data, size_t(count) * 3);
            }
        } else if (is_type(c, "IDAT")) {
            // Without a usable header there is no bound on the output: such data is not kept.
            // Nor is it decoded for a filter method the load refuses anyway.
            if (header_ok && desc.interlace == 1)
                png_inflate_idat(c, inflated, zs);
            else if (header_ok && header.filter == 0)
                png_inflate_idat(c, rows, zs);
        } else if (is_type(c, "IEND")) {
            break;
        }
    }
    flush_staged(rows, zs);
    inflateEnd(&zs);

    // Rows the data does not hold fail the load. They are found out before the picture's buffer
    // is allocated, or while it grows with the rows, so a small file never asks for a large one.
    bool ok =
        header_ok && header.filter == 0 && !(want_palette && header.color_type == 3 && !palette);
    uint8_t *pixels = nullptr;
    if (desc.interlace == 1) {
        ok = ok && inflated.size >= png_data_size(&desc);
        if (ok) {
            // The passes write every byte of a picture of whole-byte pixels; below 8 bits they
            // leave the bits of a row's last byte that hold no pixel, which stay 0.
            const int64_t bytes = int64_t(desc.height) * desc.row_bytes;
            pixels = static_cast<uint8_t *>(
                desc.bits_per_pixel < 8
                    ? hl_mem_calloc(int32_t(desc.height), int32_t(desc.row_bytes))
                    : hl_mem_malloc(int32_t(bytes)));
            uint8_t *scratch =
                pixels ? static_cast<uint8_t *>(hl_mem_malloc(int32_t(2 * desc.row_bytes)))
                       : nullptr;
            ok = pixels && scratch &&
                 png_decode_image(&desc, inflated.data, inflated.size, pixels, scratch);
            release(scratch);
        }
    } else {
        ok = ok && !rows.failed && rows.rows_done == desc.height;
        if (ok) {
            // The rows fill the front of the buffer; what follows was their data.
            void *cut = hl_mem_realloc(rows.buffer, int32_t(desc.height * desc.row_bytes));
            pixels = static_cast<uint8_t *>(cut ? cut : rows.buffer);
        } else {
            release(rows.buffer);
        }
    }
    release(inflated.data);
    release(rows.staged);
    if (!ok) {
        release(pixels);
        hl_pal_free(palette);
        return 0;
    }

    bitmap->width = int16_t(uint16_t(desc.width));
    bitmap->height = int16_t(uint16_t(desc.height));
    bitmap->bpp = int16_t(desc.bits_per_pixel);
    bitmap->pixels = pixels;
    if (want_palette && !palette && (desc.bits_per_pixel == 4 || desc.bits_per_pixel == 8)) {
        palette = hl_pal_grayscale_get(desc.bits_per_pixel == 4 ? 16 : 256);
        if (palette)
            bitmap->flags |= HL_BITMAP_GREY_PALETTE;
    } else if (palette && hl_dsp_data()->debug && name) {
        hl_mem_name(palette, name);
    }
    bitmap->palette = palette;
    if (hl_dsp_data()->debug && name)
        hl_mem_name(pixels, name);
    return 1;
}

int png_load(HL_BITMAP *bitmap, const char *path, int options) {
    return img_load_file(bitmap, path, options, png_load_memory);
}
