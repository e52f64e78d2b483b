// Scan-line filters, Adam7 and the header checks of the PNG reader.
#include "png_decode.h"
#include "image_internal.h"

#include <cstring>
#include <immintrin.h>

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

inline __m128i widen(__m128i x) {
    return _mm_unpacklo_epi8(x, _mm_setzero_si128());
}

inline __m128i abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The Paeth predictor in 16-bit lanes: a where pa <= pb and pa <= pc; else b where pb <= pc;
// else c, with pa = |b - c|, pb = |a - c| and pc = |a + b - 2c| (the distances of png_paeth).
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(pa0), pb = abs16(pb0), pc = abs16(_mm_add_epi16(pa0, pb0));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i bc = select(_mm_cmpgt_epi16(pb, pc), c, b);
    return select(not_a, bc, a);
}

// Unfilters pixels [from, to) of one row of N-byte pixels with filter kind 1 (Sub), 3 (Average)
// or 4 (Paeth, which needs above); the pixels before from are already unfiltered, so a run can
// start anywhere in the row.
template <int N>
void unfilter_span(int kind, uint8_t *dst, const uint8_t *src, const uint8_t *above, uint32_t from,
                   uint32_t to) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = from ? widen(load_px<N>(dst + (from - 1) * N)) : zero; // left, unfiltered
    __m128i c = from && above ? widen(load_px<N>(above + (from - 1) * N)) : zero; // above left
    switch (kind) {
    case 1: // Sub
        for (uint32_t i = from; i < to; ++i) {
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(a, zero));
            store_px<N>(dst + i * N, x);
            a = widen(x);
        }
        break;
    case 3: // Average
        for (uint32_t i = from; i < to; ++i) {
            const __m128i b = above ? widen(load_px<N>(above + i * N)) : zero;
            const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(avg, zero));
            store_px<N>(dst + i * N, x);
            a = widen(x);
        }
        break;
    case 4: // Paeth
        for (uint32_t i = from; i < to; ++i) {
            const __m128i b = widen(load_px<N>(above + i * N));
            const __m128i pred = paeth16(a, b, c);
            const __m128i x = _mm_add_epi8(load_px<N>(src + i * N), _mm_packus_epi16(pred, zero));
            store_px<N>(dst + i * N, x);
            a = widen(x);
            c = b;
        }
        break;
    }
}

// Rows whose filter needs the pixel to their left (Sub, Average, Paeth) are one long chain of
// dependent steps each. 2 x G such rows go side by side as a wavefront: row r runs r pixels
// behind row 0, so the pixel above each one is already done, and the chains of the rows
// overlap. Register g holds rows 2g (low half) and 2g + 1 (high half) in 16-bit lanes.
// Mixed groups choose each half's predictor by mask; groups of Paeth rows alone skip that.
template <int N, int G, bool Mixed> struct Wavefront {
    static constexpr int R = 2 * G;
    const uint8_t *src[R];
    uint8_t *dst[R];
    const uint8_t *above; // the row over row 0
    int kind[R];

    const uint8_t *over(int r) const { return r ? dst[r - 1] : above; }

    // Pixel j - 1 of rows r0 and r0 + 1 (j being the pixel each is at), 0 left of the row.
    static __m128i left_pair(const uint8_t *row0, const uint8_t *row1, uint32_t j0, uint32_t j1) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = j0 ? load_px<N>(row0 + (j0 - 1) * N) : zero;
        const __m128i hi = j1 ? load_px<N>(row1 + (j1 - 1) * N) : zero;
        return widen(_mm_unpacklo_epi32(lo, hi));
    }

    void run(uint32_t pixels) {
        // The staggered start: row r is done up to pixel R - 1 - r.
        for (int r = 0; r + 1 < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), 0, uint32_t(R - 1 - r));
        const __m128i zero = _mm_setzero_si128();
        __m128i a[G], c[G], pav[G], avg_mask[G];
        const uint32_t i0 = R - 1;
        for (int g = 0; g < G; ++g) {
            const int r = 2 * g;
            a[g] = left_pair(dst[r], dst[r + 1], i0 - r, i0 - r - 1);
            c[g] = left_pair(over(r), over(r + 1), i0 - r, i0 - r - 1);
            if (Mixed) {
                // Lanes of Paeth rows, and of Average rows; the others are Sub.
                const __m128i lo = _mm_set1_epi16(0), ones = _mm_set1_epi16(-1);
                pav[g] = _mm_unpacklo_epi64(kind[r] == 4 ? ones : lo, kind[r + 1] == 4 ? ones : lo);
                avg_mask[g] =
                    _mm_unpacklo_epi64(kind[r] == 3 ? ones : lo, kind[r + 1] == 3 ? ones : lo);
            }
        }
        for (uint32_t i = i0; i < pixels; ++i) {
            // Above row 2g + 1 is row 2g one pixel earlier; above row 2g (g > 0) is row 2g - 1.
            __m128i b[G];
            b[0] = _mm_unpacklo_epi64(widen(load_px<N>(above + i * N)), a[0]);
            for (int g = 1; g < G; ++g)
                b[g] = _mm_castpd_si128(
                    _mm_shuffle_pd(_mm_castsi128_pd(a[g - 1]), _mm_castsi128_pd(a[g]), 1));
            for (int g = 0; g < G; ++g) {
                const int r = 2 * g;
                __m128i pred = paeth16(a[g], b[g], c[g]);
                if (Mixed) {
                    pred = select(pav[g], pred, a[g]);
                    pred = select(avg_mask[g], _mm_srli_epi16(_mm_add_epi16(a[g], b[g]), 1), pred);
                }
                const uint32_t j0 = i - r, j1 = i - r - 1;
                const __m128i s = _mm_unpacklo_epi32(load_px<N>(src[r] + j0 * N),
                                                     load_px<N>(src[r + 1] + j1 * N));
                const __m128i x = _mm_add_epi8(s, _mm_packus_epi16(pred, zero));
                store_px<N>(dst[r] + j0 * N, x);
                store_px<N>(dst[r + 1] + j1 * N, _mm_srli_si128(x, 4));
                a[g] = widen(x);
                c[g] = b[g];
            }
        }
        // The staggered end: row r still lacks its last r pixels.
        for (int r = 1; r < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), pixels - uint32_t(r), pixels);
    }
};

bool needs_left(int filter) {
    return filter == 1 || filter == 3 || filter == 4;
}

template <class Wave>
void run_wave(const uint8_t *const *src, uint8_t *const *dst, const int *kind, const uint8_t *above,
              uint32_t pixels) {
    Wave w;
    std::memcpy(w.src, src, sizeof w.src);
    std::memcpy(w.dst, dst, sizeof w.dst);
    std::memcpy(w.kind, kind, sizeof w.kind);
    w.above = above;
    w.run(pixels);
}

// One group of rows through a wavefront in its two forms: Paeth alone when every row is Paeth,
// else the one that picks each row's filter.
template <class PaethOnly, class Mixed>
void unfilter_group(const uint8_t *const *src, uint8_t *const *dst, const int *kind,
                    const uint8_t *above, uint32_t pixels) {
    static_assert(PaethOnly::R == Mixed::R, "the two forms take the same rows");
    bool all_paeth = true;
    for (int r = 0; r < PaethOnly::R; ++r)
        all_paeth = all_paeth && kind[r] == 4;
    if (all_paeth)
        run_wave<PaethOnly>(src, dst, kind, above, pixels);
    else
        run_wave<Mixed>(src, dst, kind, above, pixels);
}

#define PNG_AVX2 __attribute__((target("avx2")))

// Eight rows to a register in 8-bit lanes, one 32-bit lane per row (a 3-byte pixel leaves its
// fourth byte 0, which stays 0). The Paeth distances are built from the one-sided differences
// (saturating subtractions, of which one of each pair is 0): pa and pb are at most 255, and
// pc = |(a - c) + (b - c)| is exact where the two differences have opposite signs and
// saturates at 255 where they agree; a pc of 255 or more is above or equal to either of the
// others either way, so every comparison comes out as with the full value.
PNG_AVX2 inline __m256i paeth8(__m256i a, __m256i b, __m256i c) {
    const __m256i ac = _mm256_subs_epu8(a, c), ca = _mm256_subs_epu8(c, a);
    const __m256i bc = _mm256_subs_epu8(b, c), cb = _mm256_subs_epu8(c, b);
    const __m256i pa = _mm256_or_si256(bc, cb), pb = _mm256_or_si256(ac, ca);
    const __m256i up = _mm256_adds_epu8(ac, bc), down = _mm256_adds_epu8(ca, cb);
    const __m256i pc = _mm256_or_si256(_mm256_subs_epu8(up, down), _mm256_subs_epu8(down, up));
    const __m256i m = _mm256_min_epu8(pb, pc);
    const __m256i take_a = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, m), pa);
    const __m256i take_b = _mm256_cmpeq_epi8(m, pb);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, take_b), a, take_a);
}

PNG_AVX2 inline __m256i row_mask(const int *kind, int which) {
    int m[8];
    for (int r = 0; r < 8; ++r)
        m[r] = kind[r] == which ? -1 : 0;
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m));
}

template <int N> inline uint32_t load32(const uint8_t *p) {
    uint32_t v = 0;
    std::memcpy(&v, p, N);
    return v;
}

inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store16(uint8_t *p, __m128i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), x);
}

// Within each 128-bit half: out[k] holds 32-bit lane k of in0 .. in3.
PNG_AVX2 inline void transpose4(__m256i in0, __m256i in1, __m256i in2, __m256i in3, __m256i *out) {
    const __m256i t0 = _mm256_unpacklo_epi32(in0, in1), t1 = _mm256_unpackhi_epi32(in0, in1);
    const __m256i t2 = _mm256_unpacklo_epi32(in2, in3), t3 = _mm256_unpackhi_epi32(in2, in3);
    out[0] = _mm256_unpacklo_epi64(t0, t2);
    out[1] = _mm256_unpackhi_epi64(t0, t2);
    out[2] = _mm256_unpacklo_epi64(t1, t3);
    out[3] = _mm256_unpackhi_epi64(t1, t3);
}

// One step of the eight rows: s holds each row's filtered pixel, up (in lane 0) the pixel over
// row 0; a and c move on to the next step.
template <bool Mixed>
PNG_AVX2 inline __m256i step(__m256i &a, __m256i &c, __m256i s, __m256i up, __m256i down,
                             __m256i one, __m256i paeth_lanes, __m256i avg_lanes) {
    // Above row r is row r - 1 one step earlier.
    const __m256i b = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, down), up, 0x01);
    __m256i pred = paeth8(a, b, c);
    if (Mixed) {
        const __m256i avg =
            _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
        pred = _mm256_blendv_epi8(a, pred, paeth_lanes);
        pred = _mm256_blendv_epi8(pred, avg, avg_lanes);
    }
    const __m256i x = _mm256_add_epi8(s, pred);
    a = x;
    c = b;
    return x;
}

template <int N, bool Mixed> struct Wavefront8 {
    static constexpr int R = 8;
    const uint8_t *src[R];
    uint8_t *dst[R];
    const uint8_t *above;
    int kind[R];

    const uint8_t *over(int r) const { return r ? dst[r - 1] : above; }

    PNG_AVX2 void run(uint32_t pixels) {
        for (int r = 0; r + 1 < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), 0, uint32_t(R - 1 - r));
        const uint32_t i0 = R - 1;
        uint32_t left[R], above_left[R];
        for (int r = 0; r < R; ++r) {
            const uint32_t j = i0 - uint32_t(r);
            left[r] = j ? load32<N>(dst[r] + (j - 1) * N) : 0;
            above_left[r] = j ? load32<N>(over(r) + (j - 1) * N) : 0;
        }
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(left));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above_left));
        __m256i paeth_lanes = _mm256_setzero_si256(), avg_lanes = paeth_lanes;
        if (Mixed) {
            paeth_lanes = row_mask(kind, 4);
            avg_lanes = row_mask(kind, 3);
        }
        const __m256i down = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        const __m256i one = _mm256_set1_epi8(1);
        const uint8_t *const s0 = src[0], *const s1 = src[1] - N, *const s2 = src[2] - 2 * N,
                             *const s3 = src[3] - 3 * N, *const s4 = src[4] - 4 * N,
                             *const s5 = src[5] - 5 * N, *const s6 = src[6] - 6 * N,
                             *const s7 = src[7] - 7 * N;
        uint8_t *const d0 = dst[0], *const d1 = dst[1] - N, *const d2 = dst[2] - 2 * N,
                       *const d3 = dst[3] - 3 * N, *const d4 = dst[4] - 4 * N,
                       *const d5 = dst[5] - 5 * N, *const d6 = dst[6] - 6 * N,
                       *const d7 = dst[7] - 7 * N;
        const uint8_t *const up = above;
        uint32_t i = i0;
        if (N == 4) {
            // Four steps at a time: each row's four pixels are read and written as 16 bytes and
            // turned to and from one register per step by 4 x 4 transposes. Rows of 4096 bytes
            // put all eight rows in one set of the L1 cache, so touching each row once per four
            // pixels rather than once per pixel matters as much as the fewer instructions.
            for (; i + 3 < pixels; i += 4) {
                const size_t o = size_t(i) * N;
                __m256i t[4];
                transpose4(_mm256_setr_m128i(load16(s0 + o), load16(s4 + o)),
                           _mm256_setr_m128i(load16(s1 + o), load16(s5 + o)),
                           _mm256_setr_m128i(load16(s2 + o), load16(s6 + o)),
                           _mm256_setr_m128i(load16(s3 + o), load16(s7 + o)), t);
                const __m128i u = load16(up + o);
                __m256i x[4];
                x[0] = step<Mixed>(a, c, t[0], _mm256_castsi128_si256(u), down, one, paeth_lanes,
                                   avg_lanes);
                x[1] = step<Mixed>(a, c, t[1], _mm256_castsi128_si256(_mm_srli_si128(u, 4)), down,
                                   one, paeth_lanes, avg_lanes);
                x[2] = step<Mixed>(a, c, t[2], _mm256_castsi128_si256(_mm_srli_si128(u, 8)), down,
                                   one, paeth_lanes, avg_lanes);
                x[3] = step<Mixed>(a, c, t[3], _mm256_castsi128_si256(_mm_srli_si128(u, 12)), down,
                                   one, paeth_lanes, avg_lanes);
                __m256i z[4];
                transpose4(x[0], x[1], x[2], x[3], z);
                store16(d0 + o, _mm256_castsi256_si128(z[0]));
                store16(d4 + o, _mm256_extracti128_si256(z[0], 1));
                store16(d1 + o, _mm256_castsi256_si128(z[1]));
                store16(d5 + o, _mm256_extracti128_si256(z[1], 1));
                store16(d2 + o, _mm256_castsi256_si128(z[2]));
                store16(d6 + o, _mm256_extracti128_si256(z[2], 1));
                store16(d3 + o, _mm256_castsi256_si128(z[3]));
                store16(d7 + o, _mm256_extracti128_si256(z[3], 1));
            }
        }
        for (; i < pixels; ++i) {
            const size_t o = size_t(i) * N;
            const __m256i s = _mm256_setr_epi32(int(load32<N>(s0 + o)), int(load32<N>(s1 + o)),
                                                int(load32<N>(s2 + o)), int(load32<N>(s3 + o)),
                                                int(load32<N>(s4 + o)), int(load32<N>(s5 + o)),
                                                int(load32<N>(s6 + o)), int(load32<N>(s7 + o)));
            const __m256i x = step<Mixed>(
                a, c, s, _mm256_castsi128_si256(_mm_cvtsi32_si128(int(load32<N>(up + o)))), down,
                one, paeth_lanes, avg_lanes);
            const __m128i lo = _mm256_castsi256_si128(x), hi = _mm256_extracti128_si256(x, 1);
            const uint32_t v[8] = {
                uint32_t(_mm_cvtsi128_si32(lo)),    uint32_t(_mm_extract_epi32(lo, 1)),
                uint32_t(_mm_extract_epi32(lo, 2)), uint32_t(_mm_extract_epi32(lo, 3)),
                uint32_t(_mm_cvtsi128_si32(hi)),    uint32_t(_mm_extract_epi32(hi, 1)),
                uint32_t(_mm_extract_epi32(hi, 2)), uint32_t(_mm_extract_epi32(hi, 3))};
            std::memcpy(d0 + o, &v[0], N);
            std::memcpy(d1 + o, &v[1], N);
            std::memcpy(d2 + o, &v[2], N);
            std::memcpy(d3 + o, &v[3], N);
            std::memcpy(d4 + o, &v[4], N);
            std::memcpy(d5 + o, &v[5], N);
            std::memcpy(d6 + o, &v[6], N);
            std::memcpy(d7 + o, &v[7], N);
        }
        for (int r = 1; r < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), pixels - uint32_t(r), pixels);
    }
};

// Without AVX2: the same eight rows in two SSE2 registers of four (rows 0-3 and 4-7), the
// second register's top row under the first register's bottom row one step earlier.
inline __m128i paeth8_sse2(__m128i a, __m128i b, __m128i c) {
    const __m128i ac = _mm_subs_epu8(a, c), ca = _mm_subs_epu8(c, a);
    const __m128i bc = _mm_subs_epu8(b, c), cb = _mm_subs_epu8(c, b);
    const __m128i pa = _mm_or_si128(bc, cb), pb = _mm_or_si128(ac, ca);
    const __m128i up = _mm_adds_epu8(ac, bc), down = _mm_adds_epu8(ca, cb);
    const __m128i pc = _mm_or_si128(_mm_subs_epu8(up, down), _mm_subs_epu8(down, up));
    const __m128i m = _mm_min_epu8(pb, pc);
    const __m128i take_a = _mm_cmpeq_epi8(_mm_min_epu8(pa, m), pa);
    const __m128i take_b = _mm_cmpeq_epi8(m, pb);
    return select(take_a, a, select(take_b, b, c));
}

inline void transpose4_sse2(__m128i in0, __m128i in1, __m128i in2, __m128i in3, __m128i *out) {
    const __m128i t0 = _mm_unpacklo_epi32(in0, in1), t1 = _mm_unpackhi_epi32(in0, in1);
    const __m128i t2 = _mm_unpacklo_epi32(in2, in3), t3 = _mm_unpackhi_epi32(in2, in3);
    out[0] = _mm_unpacklo_epi64(t0, t2);
    out[1] = _mm_unpackhi_epi64(t0, t2);
    out[2] = _mm_unpacklo_epi64(t1, t3);
    out[3] = _mm_unpackhi_epi64(t1, t3);
}

// One step of four rows; up holds the pixel over the register's first row in lane 0.
template <bool Mixed>
inline __m128i step_sse2(__m128i &a, __m128i &c, __m128i s, __m128i up, __m128i one,
                         __m128i paeth_lanes, __m128i avg_lanes) {
    const __m128i b = _mm_or_si128(_mm_slli_si128(a, 4), up);
    __m128i pred = paeth8_sse2(a, b, c);
    if (Mixed) {
        const __m128i avg =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        pred = select(paeth_lanes, pred, a);
        pred = select(avg_lanes, avg, pred);
    }
    const __m128i x = _mm_add_epi8(s, pred);
    a = x;
    c = b;
    return x;
}

inline __m128i lanes_sse2(const int *kind, int which) {
    return _mm_setr_epi32(kind[0] == which ? -1 : 0, kind[1] == which ? -1 : 0,
                          kind[2] == which ? -1 : 0, kind[3] == which ? -1 : 0);
}

template <int N, bool Mixed> struct Wavefront8Sse2 {
    static constexpr int R = 8;
    const uint8_t *src[R];
    uint8_t *dst[R];
    const uint8_t *above;
    int kind[R];

    const uint8_t *over(int r) const { return r ? dst[r - 1] : above; }

    void run(uint32_t pixels) {
        for (int r = 0; r + 1 < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), 0, uint32_t(R - 1 - r));
        const uint32_t i0 = R - 1;
        __m128i a[2], c[2], paeth_lanes[2], avg_lanes[2];
        for (int g = 0; g < 2; ++g) {
            uint32_t left[4], above_left[4];
            for (int k = 0; k < 4; ++k) {
                const int r = 4 * g + k;
                const uint32_t j = i0 - uint32_t(r);
                left[k] = j ? load32<N>(dst[r] + (j - 1) * N) : 0;
                above_left[k] = j ? load32<N>(over(r) + (j - 1) * N) : 0;
            }
            a[g] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left));
            c[g] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above_left));
            paeth_lanes[g] = lanes_sse2(kind + 4 * g, 4);
            avg_lanes[g] = lanes_sse2(kind + 4 * g, 3);
        }
        const __m128i one = _mm_set1_epi8(1);
        const uint8_t *s[R];
        uint8_t *d[R];
        for (int r = 0; r < R; ++r) {
            s[r] = src[r] - r * N;
            d[r] = dst[r] - r * N;
        }
        const uint8_t *const up = above;
        uint32_t i = i0;
        if (N == 4) {
            for (; i + 3 < pixels; i += 4) {
                const size_t o = size_t(i) * N;
                __m128i t[2][4], x[2][4];
                for (int g = 0; g < 2; ++g)
                    transpose4_sse2(load16(s[4 * g] + o), load16(s[4 * g + 1] + o),
                                    load16(s[4 * g + 2] + o), load16(s[4 * g + 3] + o), t[g]);
                const __m128i u = load16(up + o);
                for (int k = 0; k < 4; ++k) {
                    const __m128i uk = k == 0   ? _mm_srli_si128(_mm_slli_si128(u, 12), 12)
                                       : k == 1 ? _mm_srli_si128(_mm_slli_si128(u, 8), 12)
                                       : k == 2 ? _mm_srli_si128(_mm_slli_si128(u, 4), 12)
                                                : _mm_srli_si128(u, 12);
                    const __m128i over_b = _mm_srli_si128(a[0], 12);
                    x[0][k] = step_sse2<Mixed>(a[0], c[0], t[0][k], uk, one, paeth_lanes[0],
                                               avg_lanes[0]);
                    x[1][k] = step_sse2<Mixed>(a[1], c[1], t[1][k], over_b, one, paeth_lanes[1],
                                               avg_lanes[1]);
                }
                for (int g = 0; g < 2; ++g) {
                    __m128i z[4];
                    transpose4_sse2(x[g][0], x[g][1], x[g][2], x[g][3], z);
                    for (int k = 0; k < 4; ++k)
                        store16(d[4 * g + k] + o, z[k]);
                }
            }
        }
        for (; i < pixels; ++i) {
            const size_t o = size_t(i) * N;
            __m128i sv[2];
            for (int g = 0; g < 2; ++g)
                sv[g] = _mm_setr_epi32(
                    int(load32<N>(s[4 * g] + o)), int(load32<N>(s[4 * g + 1] + o)),
                    int(load32<N>(s[4 * g + 2] + o)), int(load32<N>(s[4 * g + 3] + o)));
            const __m128i over_b = _mm_srli_si128(a[0], 12);
            __m128i x[2];
            x[0] = step_sse2<Mixed>(a[0], c[0], sv[0], _mm_cvtsi32_si128(int(load32<N>(up + o))),
                                    one, paeth_lanes[0], avg_lanes[0]);
            x[1] = step_sse2<Mixed>(a[1], c[1], sv[1], over_b, one, paeth_lanes[1], avg_lanes[1]);
            for (int g = 0; g < 2; ++g) {
                uint32_t v[4];
                _mm_storeu_si128(reinterpret_cast<__m128i *>(v), x[g]);
                for (int k = 0; k < 4; ++k)
                    std::memcpy(d[4 * g + k] + o, &v[k], N);
            }
        }
        for (int r = 1; r < R; ++r)
            unfilter_span<N>(kind[r], dst[r], src[r], over(r), pixels - uint32_t(r), pixels);
    }
};

int g_avx2_allowed = 1;

// Up to eight consecutive rows from data (filter byte and row_bytes each), all with filters
// that need the left pixel, and a row above; returns the rows done (1 when no wavefront fits).
template <int N>
uint32_t unfilter_wave(const uint8_t *data, uint32_t rows, uint32_t row_bytes, uint8_t *out,
                       size_t out_stride, const uint8_t *above) {
    const uint32_t pixels = row_bytes / N;
    const bool avx2 = g_avx2_allowed && img_cpu_has_avx2();
    const uint32_t most = 8;
    uint32_t n = 0;
    while (n < most && n < rows && needs_left(data[size_t(n) * (row_bytes + 1)]))
        ++n;
    if (n >= 2 && pixels >= 8) {
        const uint32_t take = n >= 8 ? 8 : n >= 4 ? 4 : 2;
        const uint8_t *src[8];
        uint8_t *dst[8];
        int kind[8];
        for (uint32_t r = 0; r < take; ++r) {
            const uint8_t *row = data + size_t(r) * (row_bytes + 1);
            kind[r] = row[0];
            src[r] = row + 1;
            dst[r] = out + size_t(r) * out_stride;
        }
        if (take == 8 && avx2)
            unfilter_group<Wavefront8<N, false>, Wavefront8<N, true>>(src, dst, kind, above,
                                                                      pixels);
        else if (take == 8)
            unfilter_group<Wavefront8Sse2<N, false>, Wavefront8Sse2<N, true>>(src, dst, kind, above,
                                                                              pixels);
        else if (take == 4)
            unfilter_group<Wavefront<N, 2, false>, Wavefront<N, 2, true>>(src, dst, kind, above,
                                                                          pixels);
        else
            unfilter_group<Wavefront<N, 1, false>, Wavefront<N, 1, true>>(src, dst, kind, above,
                                                                          pixels);
        return take;
    }
    png_unfilter_row_into(data[0], out, data + 1, row_bytes, above, N);
    return 1;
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
    if (whole_pixels && needs_left(kind)) {
        if (bytes_per_pixel == 4)
            unfilter_span<4>(kind, dst, src, prev, 0, row_bytes / 4);
        else
            unfilter_span<3>(kind, dst, src, prev, 0, row_bytes / 3);
        return;
    }
    std::memcpy(dst, src, row_bytes);
    png_unfilter_row(filter, dst, row_bytes, prev, bytes_per_pixel);
}

int png_unfilter_allow_avx2(int allow) {
    const int before = g_avx2_allowed;
    g_avx2_allowed = allow;
    return before;
}

void png_unfilter_rows(const uint8_t *data, uint32_t rows, uint32_t row_bytes, int bytes_per_pixel,
                       const uint8_t *prev, uint8_t *out, size_t out_stride) {
    const bool whole_pixels = (bytes_per_pixel == 3 || bytes_per_pixel == 4) &&
                              row_bytes % uint32_t(bytes_per_pixel) == 0;
    uint32_t y = 0;
    while (y < rows) {
        const uint8_t *row = data + size_t(y) * (row_bytes + 1);
        uint8_t *dst = out + size_t(y) * out_stride;
        const uint8_t *above = y ? dst - out_stride : prev;
        if (whole_pixels && above && needs_left(row[0])) {
            y += bytes_per_pixel == 4
                     ? unfilter_wave<4>(row, rows - y, row_bytes, dst, out_stride, above)
                     : unfilter_wave<3>(row, rows - y, row_bytes, dst, out_stride, above);
            continue;
        }
        png_unfilter_row_into(row[0], dst, row + 1, row_bytes, above, bytes_per_pixel);
        ++y;
    }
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
        png_unfilter_rows(data, desc->height, rb, desc->bytes_per_pixel, nullptr, out, rb);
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
