// Helpers shared by the picture readers and writers.
#pragma once
#include <cstdint>

struct HL_BITMAP;
struct HL_FILE;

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
