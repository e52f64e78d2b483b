// Scan-line filters, Adam7 and the header checks of the PNG reader.
#include "png_decode.h"

#include <cstring>
#include <emmintrin.h>

namespace {

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Adam7 passes: first column and row, and the steps between them.
struct Adam7Pass {
    uint32_t x0, y0, dx, dy;
    unsigned mask; // bit k set for x mod 8 = k
};
constexpr Adam7Pass kPasses[7] = {
    {0, 0, 8, 8, 0x01}, {4, 0, 8, 8, 0x10}, {0, 4, 4, 8, 0x11}, {2, 0, 4, 4, 0x44},
    {0, 2, 2, 4, 0x55}, {1, 0, 2, 2, 0xAA}, {0, 1, 1, 2, 0xFF},
};

uint32_t pass_extent(uint32_t size, uint32_t start, uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

uint64_t row_bytes_for(const PNG_DESC *desc, uint32_t width) {
    return (uint64_t(desc->bits_per_pixel) * width + 7) / 8;
}

} // namespace

void png_parse_ihdr(const uint8_t *data, PNG_IHDR *header) {
    header->width = be32(data);
    header->height = be32(data + 4);
    header->depth = data[8];
    header->color_type = data[9];
    header->compression = data[10];
    header->filter = data[11];
    header->interlace = data[12];
}

int png_channels(uint8_t color_type) {
    switch (color_type) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

int png_describe(const PNG_IHDR *header, PNG_DESC *desc) {
    std::memset(desc, 0, sizeof *desc);
    if (header->width == 0 || header->height == 0 || header->width > PNG_MAX_SIDE ||
        header->height > PNG_MAX_SIDE)
        return 0;
    const uint8_t d = header->depth;
    bool depth_ok = false;
    switch (header->color_type) {
    case 0:
        depth_ok = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
        break;
    case 3:
        depth_ok = d == 1 || d == 2 || d == 4 || d == 8;
        break;
    case 2:
    case 4:
    case 6:
        depth_ok = d == 8 || d == 16;
        break;
    default:
        return 0;
    }
    if (!depth_ok)
        return 0;
    desc->width = header->width;
    desc->height = header->height;
    desc->depth = d;
    desc->color_type = header->color_type;
    desc->interlace = header->interlace;
    desc->channels = png_channels(header->color_type);
    desc->bits_per_pixel = d * desc->channels;
    desc->bytes_per_pixel = (desc->bits_per_pixel + 7) / 8;
    const uint64_t row = row_bytes_for(desc, desc->width);
    // Both the image and its filtered form (one byte more a row) must stay countable in 32 bits.
    if ((row + 1) * desc->height > INT32_MAX)
        return 0;
    desc->row_bytes = uint32_t(row);
    return 1;
}

uint64_t png_data_size(const PNG_DESC *desc) {
    if (desc->interlace == 0)
        return (uint64_t(desc->row_bytes) + 1) * desc->height;
    if (desc->interlace != 1)
        return 0;
    uint64_t total = 0;
    for (const Adam7Pass &p : kPasses) {
        const uint32_t w = pass_extent(desc->width, p.x0, p.dx);
        const uint32_t h = pass_extent(desc->height, p.y0, p.dy);
        const uint64_t rb = row_bytes_for(desc, w);
        if (rb && h)
            total += (rb + 1) * h;
    }
    return total;
}

int png_paeth(int a, int b, int c) {
    const int p = a + b - c;
    int pa = p - a, pb = p - b, pc = p - c;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

void png_unfilter_row(int filter, uint8_t *row, uint32_t row_bytes, const uint8_t *prev,
                      int bytes_per_pixel) {
    const uint32_t bpp = uint32_t(bytes_per_pixel);
    const uint32_t lead = bpp < row_bytes ? bpp : row_bytes;
    switch (filter) {
    case 1: // Sub
        for (uint32_t i = bpp; i < row_bytes; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2: // Up
        if (prev)
            for (uint32_t i = 0; i < row_bytes; ++i)
                row[i] = uint8_t(row[i] + prev[i]);
        break;
    case 3: // Average
        if (prev) {
            for (uint32_t i = 0; i < lead; ++i)
                row[i] = uint8_t(row[i] + (prev[i] >> 1));
            for (uint32_t i = bpp; i < row_bytes; ++i)
                row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        } else {
            for (uint32_t i = bpp; i < row_bytes; ++i)
                row[i] = uint8_t(row[i] + (row[i - bpp] >> 1));
        }
        break;
    case 4: // Paeth
        if (prev) {
            for (uint32_t i = 0; i < lead; ++i)
                row[i] = uint8_t(row[i] + prev[i]); // left and upper-left are 0: Paeth gives up
            for (uint32_t i = bpp; i < row_bytes; ++i) {
                const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
                // The predictor without branches on the distances: same choice as png_paeth.
                const int pa0 = b - c, pb0 = a - c;
                const int pa = pa0 < 0 ? -pa0 : pa0;
                const int pb = pb0 < 0 ? -pb0 : pb0;
                const int pc0 = pa0 + pb0;
                const int pc = pc0 < 0 ? -pc0 : pc0;
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                row[i] = uint8_t(row[i] + pred);
            }
        } else {
            // With no previous row Paeth reduces to Sub.
            for (uint32_t i = bpp; i < row_bytes; ++i)
                row[i] = uint8_t(row[i] + row[i - bpp]);
        }
        break;
    default: // 0 None, and unknown types
        break;
    }
}

namespace {

// Pixels of 3 or 4 bytes, a whole pixel at a time in SSE2 registers (every x86-64 has SSE2):
// each pixel's bytes depend only on the pixel to their left, so the channels go side by side.
// The arithmetic per channel is that of png_unfilter_row, which the tests compare it with.
template <int N> inline __m128i load_px(const uint8_t *p) {
    uint32_t v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi32_si128(int(v));
}

template <int N> inline void store_px(uint8_t *p, __m128i x) {
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(x));
    std::memcpy(p, &v, N);
}

template <int N>
void unfilter_pixels(int filter, uint8_t *dst, const uint8_t *src, uint32_t row_bytes,
                     const uint8_t *prev) {
    const uint32_t pixels = row_bytes / N;
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero; // the pixel to the left, unfiltered, in 16-bit lanes
    __m128i c = zero; // the pixel above that one
    switch (filter) {
    case 1: // Sub
        for (uint32_t i = 0; i < pixels; ++i) {
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(a, zero));
            store_px<N>(dst + i * N, x);
            a = _mm_unpacklo_epi8(x, zero);
        }
        break;
    case 3: // Average
        for (uint32_t i = 0; i < pixels; ++i) {
            const __m128i b = prev ? _mm_unpacklo_epi8(load_px<N>(prev + i * N), zero) : zero;
            const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(avg, zero));
            store_px<N>(dst + i * N, x);
            a = _mm_unpacklo_epi8(x, zero);
        }
        break;
    case 4: // Paeth
        for (uint32_t i = 0; i < pixels; ++i) {
            const __m128i b = _mm_unpacklo_epi8(load_px<N>(prev + i * N), zero);
            const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
            const __m128i pc0 = _mm_add_epi16(pa0, pb0);
            const __m128i pa = _mm_max_epi16(pa0, _mm_sub_epi16(zero, pa0));
            const __m128i pb = _mm_max_epi16(pb0, _mm_sub_epi16(zero, pb0));
            const __m128i pc = _mm_max_epi16(pc0, _mm_sub_epi16(zero, pc0));
            // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
            const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
            const __m128i bc = _mm_or_si128(_mm_and_si128(not_b, c), _mm_andnot_si128(not_b, b));
            const __m128i pred = _mm_or_si128(_mm_and_si128(not_a, bc), _mm_andnot_si128(not_a, a));
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(pred, zero));
            store_px<N>(dst + i * N, x);
            a = _mm_unpacklo_epi8(x, zero);
            c = b;
        }
        break;
    }
}

} // namespace

void png_unfilter_row_into(int filter, uint8_t *dst, const uint8_t *src, uint32_t row_bytes,
                           const uint8_t *prev, int bytes_per_pixel) {
    if (filter == 2 && prev) { // Up: whole registers at a time
        uint32_t i = 0;
        for (; i + 16 <= row_bytes; i += 16) {
            const __m128i x = _mm_add_epi8(_mm_loadu_si128((const __m128i *)(src + i)),
                                           _mm_loadu_si128((const __m128i *)(prev + i)));
            _mm_storeu_si128((__m128i *)(dst + i), x);
        }
        for (; i < row_bytes; ++i)
            dst[i] = uint8_t(src[i] + prev[i]);
        return;
    }
    // Paeth without a previous row is Sub.
    const int kind = filter == 4 && !prev ? 1 : filter;
    const bool whole_pixels = (bytes_per_pixel == 3 || bytes_per_pixel == 4) &&
                              row_bytes % uint32_t(bytes_per_pixel) == 0;
    if (whole_pixels && (kind == 1 || kind == 3 || kind == 4)) {
        if (bytes_per_pixel == 4)
            unfilter_pixels<4>(kind, dst, src, row_bytes, prev);
        else
            unfilter_pixels<3>(kind, dst, src, row_bytes, prev);
        return;
    }
    std::memcpy(dst, src, row_bytes);
    png_unfilter_row(filter, dst, row_bytes, prev, bytes_per_pixel);
}

void png_expand_pass_row(int bits_per_pixel, uint8_t *dst, const uint8_t *pass_row, uint32_t width,
                         unsigned column_mask) {
    if (bits_per_pixel >= 8) {
        const uint32_t n = uint32_t(bits_per_pixel) / 8;
        const uint8_t *src = pass_row;
        for (uint32_t x = 0; x < width; ++x) {
            if (column_mask & (1u << (x & 7))) {
                std::memcpy(dst + size_t(x) * n, src, n);
                src += n;
            }
        }
        return;
    }
    // 1, 2 and 4 bits: pixels are packed most significant bits first.
    const unsigned bits = unsigned(bits_per_pixel);
    const unsigned pixel_mask = (1u << bits) - 1;
    uint32_t src_bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
        if (!(column_mask & (1u << (x & 7))))
            continue;
        const unsigned src_shift = 8 - bits - (src_bit & 7);
        const unsigned v = (pass_row[src_bit >> 3] >> src_shift) & pixel_mask;
        src_bit += bits;
        const uint32_t dst_bit = x * bits;
        const unsigned dst_shift = 8 - bits - (dst_bit & 7);
        uint8_t &d = dst[dst_bit >> 3];
        d = uint8_t((d & ~(pixel_mask << dst_shift)) | (v << dst_shift));
    }
}

int png_decode_image(const PNG_DESC *desc, const uint8_t *data, size_t size, uint8_t *out,
                     uint8_t *scratch) {
    const uint64_t need = png_data_size(desc);
    if (need == 0 || size < need)
        return 0;
    const uint32_t rb = desc->row_bytes;
    if (desc->interlace == 0) {
        const uint8_t *prev = nullptr;
        for (uint32_t y = 0; y < desc->height; ++y) {
            const uint8_t filter = *data++;
            uint8_t *row = out + size_t(y) * rb;
            png_unfilter_row_into(filter, row, data, rb, prev, desc->bytes_per_pixel);
            data += rb;
            prev = row;
        }
        return 1;
    }
    uint8_t *cur = scratch;
    uint8_t *last = scratch + rb;
    for (const Adam7Pass &p : kPasses) {
        const uint32_t pw = pass_extent(desc->width, p.x0, p.dx);
        const uint32_t ph = pass_extent(desc->height, p.y0, p.dy);
        const uint32_t prb = uint32_t(row_bytes_for(desc, pw));
        if (prb == 0 || ph == 0)
            continue;
        bool first = true;
        for (uint32_t i = 0; i < ph; ++i) {
            const uint8_t filter = *data++;
            png_unfilter_row_into(filter, cur, data, prb, first ? nullptr : last,
                                  desc->bytes_per_pixel);
            data += prb;
            first = false;
            const uint32_t y = p.y0 + i * p.dy;
            png_expand_pass_row(desc->bits_per_pixel, out + size_t(y) * rb, cur, desc->width,
                                p.mask);
            uint8_t *t = cur;
            cur = last;
            last = t;
        }
    }
    return 1;
}
