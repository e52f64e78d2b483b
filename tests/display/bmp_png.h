// PNG files for the reader's tests, built byte by byte (so that filters, interlacing, chunk
// splits and damage can be chosen), and libpng as the oracle that reads them back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BmpPng {
    uint32_t width = 1, height = 1;
    uint8_t depth = 8, color_type = 0, interlace = 0;
    uint8_t compression = 0, filter_method = 0;
    // The image as the reader should return it: rows of (bits x width + 7) / 8 bytes.
    std::vector<uint8_t> pixels;
    // Filter type of each row in order (cycled); empty: all 0. 5 or more are written as is.
    std::vector<int> filters;
    std::vector<uint8_t> plte; // written when not empty
    size_t idat_split = 0;     // bytes per IDAT chunk; 0: one chunk
    bool iend = true;
    // Replaces the compressed stream when not empty.
    std::string zdata;
};

// Row bytes of an image of this format and width.
uint32_t bmp_png_row_bytes(const BmpPng &p, uint32_t width);
int bmp_png_channels(uint8_t color_type);
// The filtered, uncompressed image data (Adam7 passes for interlace 1).
std::string bmp_png_filtered(const BmpPng &p);
// The whole file.
std::string bmp_png_file(const BmpPng &p);
// One chunk with its length and CRC.
std::string bmp_png_chunk(const char *type, const std::string &data);
std::string bmp_png_ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace,
                         uint8_t compression = 0, uint8_t filter = 0);
std::string bmp_png_deflate(const std::string &raw);
const std::string &bmp_png_signature();

// libpng's reading of a file without transforms: rows of row bytes; false when it refuses.
bool bmp_libpng_read(const std::string &file, std::vector<uint8_t> *pixels, uint32_t *w,
                     uint32_t *h, int *bits_per_pixel);
// Random samples with the padding bits at the end of each row cleared.
std::vector<uint8_t> bmp_png_random_pixels(const BmpPng &p, uint32_t seed);
