// Helpers shared by the picture readers and writers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct HL_BITMAP;
struct HL_FILE;
struct HL_PALETTE;

// What a reader's core has decoded so far: the pixels and palette it allocated, and the size.
struct ImgDecoded {
    uint8_t *pixels = nullptr;
    HL_PALETTE *palette = nullptr;
    int32_t width = 0, height = 0, depth = 0;
};

// The end of a reader's core: a picture read whole goes into the bitmap, a refused one frees
// what it had allocated. 1 when ok, else 0.
int img_hand_over(HL_BITMAP *bitmap, ImgDecoded &decoded, bool ok);

// Whether the processor runs AVX2, asked once and kept (safe from static constructors too).
bool img_cpu_has_avx2();

inline uint32_t img_le16(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}
inline void img_put_le16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Shows a reader's "not supported" text (a printf format with one %s for the path) through the
// central message box: no caption, plain OK box.
void img_unsupported(const char *format, const char *path);

// The start of every reader: clears the bitmap and opens the picture file for reading. Null when
// there is no bitmap, no path or no such file.
HL_FILE *img_open(HL_BITMAP *bitmap, const char *path);

// Bytes of one row at a depth (4 bits: two pixels a byte, an odd width ends in half a byte).
int64_t img_row_bytes(int32_t width, int32_t depth);

// A zeroed pixel block of width x height at the depth, named after the path while the
// application's debug flag is set. Null for an empty picture, one wider or higher than 32767,
// more than INT32_MAX bytes, or no memory.
uint8_t *img_pixels_alloc(int32_t width, int32_t height, int32_t depth, const char *path);

// Names a block after the path while the debug flag is set.
void img_name(const void *block, const char *path);

// A reader's view of a file in memory, with the C library's stream rules: a read copies what the
// data still holds and gives the number of whole elements; a skip past the end leaves nothing to
// read.
struct ImgBytes {
    const uint8_t *data;
    size_t size;
    size_t pos;

    int32_t read(void *out, int32_t element, int32_t count) {
        if (element <= 0 || count <= 0)
            return 0;
        const size_t left = size - pos;
        const uint64_t want = (uint64_t)element * (uint64_t)count;
        const size_t n = want < left ? (size_t)want : left;
        if (n)
            std::memcpy(out, data + pos, n);
        pos += n;
        return (int32_t)(n / (size_t)element);
    }
    int32_t getc() { return pos < size ? data[pos++] : -1; }
    void skip(int64_t n) { pos = n >= (int64_t)(size - pos) ? size : pos + (size_t)n; }
};

// A reader's core over a file in memory (the form of hl_bit_load_pcx_memory).
using ImgMemoryLoader = int (*)(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                                const char *name);
// A reader's file layer: clears the bitmap, reads the file whole through the file module (so a
// name is found in the archive first) and hands the bytes to the core with the path as its name.
// 0 when there is no bitmap, no path, no such file or no memory.
int img_load_file(HL_BITMAP *bitmap, const char *path, int options, ImgMemoryLoader load);
