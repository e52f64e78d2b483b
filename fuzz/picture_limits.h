// Header walks of the fuzz targets of the picture readers: pictures above a limit only cost
// the fuzzer time and memory, so those inputs are skipped.
#pragma once
#include <cstddef>
#include <cstdint>

// JPEG: walks the segments the way the decoder does up to the first scan.
inline bool fuzz_jpeg_too_large(const uint8_t *data, size_t size, uint64_t limit = 1u << 18) {
    size_t pos = 2;
    while (pos + 4 <= size) {
        int code = data[pos + 1];
        size_t length = (size_t)data[pos + 2] << 8 | data[pos + 3];
        if (code == 0xDA || code == 0xD9)
            return false;
        if (code == 0xC0 && pos + 9 <= size) {
            uint64_t h = (uint64_t)data[pos + 5] << 8 | data[pos + 6];
            uint64_t w = (uint64_t)data[pos + 7] << 8 | data[pos + 8];
            if (w * h > limit)
                return true;
        }
        pos += 2 + (length < 2 ? size : length);
    }
    return false;
}

inline bool fuzz_pcx_too_large(const uint8_t *data, size_t size, uint64_t limit = 1u << 20) {
    return size >= 12 &&
           ((uint64_t)(data[8] | data[9] << 8) + 1) * ((data[10] | data[11] << 8) + 1) > limit;
}

inline bool fuzz_tga_too_large(const uint8_t *data, size_t size, uint64_t limit = 1u << 20) {
    return size >= 16 &&
           (uint64_t)(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > limit;
}

// PNG: the first chunk's width and height, as IHDR holds them.
inline bool fuzz_png_too_large(const uint8_t *data, size_t size, uint64_t limit = 1u << 20) {
    if (size < 24)
        return false;
    auto be32 = [&](size_t at) {
        return (uint64_t)data[at] << 24 | (uint64_t)data[at + 1] << 16 |
               (uint64_t)data[at + 2] << 8 | data[at + 3];
    };
    return be32(16) * be32(20) > limit;
}
