// The PNG reader's pure core: header checks, scan-line filters and Adam7. No files, no zlib, no
// allocation: png_load (png_load.cpp) feeds it inflated data and buffers it owns.
#pragma once
#include <cstddef>
#include <cstdint>

// IHDR as stored (the integers already turned from big-endian).
struct PNG_IHDR {
    uint32_t width;
    uint32_t height;
    uint8_t depth;
    uint8_t color_type;
    uint8_t compression;
    uint8_t filter;
    uint8_t interlace;
};

// What the decoder needs to know of the image.
struct PNG_DESC {
    uint32_t width;
    uint32_t height;
    uint8_t depth;
    uint8_t color_type;
    uint8_t interlace;
    int channels;
    int bits_per_pixel;  // depth x channels
    int bytes_per_pixel; // for the filters: (bits + 7) / 8, so 1 below 8 bits
    uint32_t row_bytes;  // (bits x width + 7) / 8
};

// Largest width or height taken: the bitmap record holds 16-bit sizes.
inline constexpr uint32_t PNG_MAX_SIDE = 65535;

// Parses the 13 bytes of IHDR data.
void png_parse_ihdr(const uint8_t *data, PNG_IHDR *header);
// Channels of a colour type (0 for the undefined types 1 and 5, and any other value).
int png_channels(uint8_t color_type);
// Builds the description; 0 when the header cannot be decoded: a side of 0 or above
// PNG_MAX_SIDE, an unknown colour type, a bit depth the colour type does not allow, or an image
// above INT32_MAX bytes.
int png_describe(const PNG_IHDR *header, PNG_DESC *desc);
// Bytes of filtered data (filter bytes included) that the image needs for its interlace method;
// 0 for an unknown method.
uint64_t png_data_size(const PNG_DESC *desc);

int png_paeth(int a, int b, int c);
// Undoes one row's filter in place; prev is the previous unfiltered row of the same pass, or
// null for the first. Unknown filter types leave the row as it is.
void png_unfilter_row(int filter, uint8_t *row, uint32_t row_bytes, const uint8_t *prev,
                      int bytes_per_pixel);
// The same, from src into dst (which may not overlap it): whole pixels at a time for 3- and
// 4-byte pixels.
void png_unfilter_row_into(int filter, uint8_t *dst, const uint8_t *src, uint32_t row_bytes,
                           const uint8_t *prev, int bytes_per_pixel);
// Unfilters rows consecutive rows of filtered data (a filter byte and row_bytes bytes each)
// into out, the rows out_stride bytes apart; prev is the unfiltered row above the first, or null
// for the first row of the image. Up to eight rows whose filters need the left pixel go through
// at once, byte-identical to one row after the other. out may lie in the same buffer as data,
// below it: with out_stride = row_bytes and data at least 8 x row_bytes + 64 bytes past out, no
// row is written over data not yet read.
void png_unfilter_rows(const uint8_t *data, uint32_t rows, uint32_t row_bytes, int bytes_per_pixel,
                       const uint8_t *prev, uint8_t *out, size_t out_stride);
// Lets png_unfilter_rows use AVX2 where the processor has it (1, the default) or keeps it to
// SSE2 (0), so that tests cover both on any machine; returns the previous setting.
int png_unfilter_allow_avx2(int allow);
// Writes the pixels of one Adam7 pass row into the image row at the columns whose x mod 8 has
// its bit set in column_mask.
void png_expand_pass_row(int bits_per_pixel, uint8_t *dst, const uint8_t *pass_row, uint32_t width,
                         unsigned column_mask);

// Decodes the inflated data (size bytes) into out, height x row_bytes bytes; every byte of a
// non-interlaced image is written, an interlaced one's must have been zeroed by the caller. scratch
// holds 2 x row_bytes bytes for interlaced images. 1 done; 0 for an unknown interlace method or
// data shorter than png_data_size.
int png_decode_image(const PNG_DESC *desc, const uint8_t *data, size_t size, uint8_t *out,
                     uint8_t *scratch);
