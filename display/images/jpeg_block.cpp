// JPEG decoder: coefficients, the inverse DCT, upsampling, colour conversion and the scan.
//
// The inverse DCT works in 10-bit fixed point on 32-bit integers. A damaged file can give any
// coefficient, so the products and sums wrap as 32-bit two's complement (the results stay
// those of 32-bit arithmetic) instead of overflowing.
//
// Two paths give the same bytes: the fast one (one table lookup per short code and its value,
// SSE2 for the transform and the colour conversion of 4:2:0 and 4:4:4) and the plain one, kept
// as the tests' yardstick (JPEG_DECODER::reference).
#include <immintrin.h>

#include <cstring>
#include "hl_image.h"
#include "hl_mem.h"
#include "image_internal.h"
#include "jpeg_internal.h"

static inline int32_t wadd(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
static inline int32_t wsub(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}
static inline int32_t wmul(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

// Decodes one block's coefficients, dequantised, into zigzag order: the codes walked bit by bit
// and the data taken a byte at a time.
void jpeg_decode_coefs(JPEG_DECODER *d, int32_t c, int32_t coefs[64]) {
    memset(coefs, 0, 64 * sizeof(int32_t));
    const JPEG_COMPONENT *comp = &d->comp[c];
    const uint8_t *q = d->qt[comp->tq];
    int32_t s = jpeg_huff_walk(d, &d->dc[comp->td]);
    d->pred[c] = wadd(d->pred[c], jpeg_get_bits_extend_inline(d, s, false));
    coefs[0] = wmul(d->pred[c], q[0]);
    const JPEG_HUFF_TREE *ac = &d->ac[comp->ta];
    int32_t k = 1;
    do {
        int32_t rs = jpeg_huff_walk(d, ac);
        if (rs == 0)
            break;
        if (rs == 0xF0) {
            k += 16;
            continue;
        }
        k += rs >> 4;
        if (k > 63)
            break; // a run past the block's end ends it
        coefs[k] = wmul(jpeg_get_bits_extend_inline(d, rs & 15, false), q[k]);
        k++;
    } while (k <= 63);
}

// Four lanes of the same step: the 2-D transform runs each pass over four columns (then four
// rows) at once. The lanes wrap like the scalar steps.
typedef int32_t jpeg_v4 __attribute__((vector_size(16)));
typedef uint32_t jpeg_u4 __attribute__((vector_size(16)));

static inline jpeg_v4 wadd(jpeg_v4 a, jpeg_v4 b) {
    return (jpeg_v4)((jpeg_u4)a + (jpeg_u4)b);
}
static inline jpeg_v4 wsub(jpeg_v4 a, jpeg_v4 b) {
    return (jpeg_v4)((jpeg_u4)a - (jpeg_u4)b);
}
// a x k cut to 32 bits. SSE2 has no 32-bit multiply, but the constants fit 16 bits: with a =
// hi x 2^16 + lo, the low word of the product is that of lo x k, and the high word that of
// hi x k plus the high word of lo x k.
static inline jpeg_v4 wmul(jpeg_v4 a, int32_t k) {
    const bool negative = k < 0;
    const uint32_t m = negative ? (uint32_t)-k : (uint32_t)k;
    const __m128i x = (__m128i)a;
    const __m128i low = _mm_mullo_epi16(x, _mm_set1_epi16((short)m));
    const __m128i carry = _mm_slli_epi32(_mm_mulhi_epu16(x, _mm_set1_epi32((int)m)), 16);
    const jpeg_v4 p = (jpeg_v4)_mm_add_epi32(low, carry);
    const jpeg_v4 zero = {0, 0, 0, 0};
    return negative ? wsub(zero, p) : p;
}

template <class V> static inline void jpeg_idct_1d_t(const V in[8], V out[8]) {
    V a1 = in[1] >> 2, a2 = in[2] >> 2, a3 = in[3] >> 2, a4 = in[4] >> 2;
    V a5 = in[5] >> 2, a6 = in[6] >> 2, a7 = in[7] >> 2;
    V e0 = wmul(in[0], 362) >> 10;

    V t0 = wadd(e0, a4);
    V t1 = wsub(e0, a4);
    V r = wmul(wsub(a2, a6), 724) >> 10;
    V t2 = wadd(wadd(a2, a6), r);

    V s17 = wadd(a1, a7);
    V d17 = wsub(a1, a7);
    V s35 = wadd(a3, a5);
    V d53 = wsub(a5, a3);
    V z = wmul(wadd(d17, d53), -391) >> 10;
    V p1 = wadd(wmul(d53, -554) >> 10, z);
    V p2 = wadd(wmul(d17, 1337) >> 10, z);
    V q = wmul(wsub(s17, s35), 724) >> 10;
    V h = wadd(wadd(s17, s35), p2);

    V t02 = wadd(t0, t2), t0m2 = wsub(t0, t2);
    V t1r = wadd(t1, r), t1mr = wsub(t1, r);
    out[0] = wadd(t02, h);
    out[7] = wsub(t02, h);
    out[1] = wadd(wadd(t1r, q), p2);
    out[6] = wsub(wsub(t1r, q), p2);
    out[2] = wsub(wadd(t1mr, q), p1);
    out[5] = wadd(wsub(t1mr, q), p1);
    out[3] = wsub(t0m2, p1);
    out[4] = wadd(t0m2, p1);
}

void jpeg_idct_1d(const int32_t in[8], int32_t out[8]) {
    jpeg_idct_1d_t<int32_t>(in, out);
}

static inline uint8_t jpeg_sample(int32_t v) {
    if (v < -131072)
        return 0;
    if (v >= 131072)
        return 255;
    return (uint8_t)((v >> 10) + 128);
}

// The 1-D transform is the scaled (Arai-Agui-Nakajima) form: each output carries the factor
// cos(k pi / 16) of input frequency k. Every coefficient is therefore multiplied by the inverse
// factors of its row and column frequency first, in 12-bit fixed point (natural order). For the
// DC term that is 4096, exactly the plain shift left by 10.
static const int32_t jpeg_aan_scale[64] = {
    4096,  4176,  4433,  4926,  5793,  7373,  10703, 20995, 4176,  4258,  4520,  5023,   5906,
    7517,  10913, 21407, 4433,  4520,  4799,  5332,  6270,  7980,  11585, 22725, 4926,   5023,
    5332,  5925,  6967,  8867,  12873, 25251, 5793,  5906,  6270,  6967,  8192,  10426,  15137,
    29692, 7373,  7517,  7980,  8867,  10426, 13270, 19266, 37791, 10703, 10913, 11585,  12873,
    15137, 19266, 27969, 54864, 20995, 21407, 22725, 25251, 29692, 37791, 54864, 107619,
};

// coefficient x scale / 4, i.e. the coefficient in 10-bit fixed point, cut to 32 bits.
static inline int32_t jpeg_idct_input(int32_t coef, int32_t natural) {
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)coef * jpeg_aan_scale[natural]) >> 2);
}

// Zigzag position -> natural position.
static const uint8_t jpeg_natural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

void jpeg_prescale_tables(JPEG_DECODER *d) {
    for (int32_t t = 0; t < 3; t++)
        for (int32_t k = 0; k < 64; k++)
            d->qs[t][k] = d->qt[t][k] * jpeg_aan_scale[jpeg_natural[k]];
}

// An AC value times its prescaled quantiser: the same input as dequantising (v x q) and then
// pre-scaling, because |v| < 2^16 and q < 2^8 keep v x q within 32 bits.
static inline int32_t jpeg_ac_input(int32_t v, int32_t qs) {
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)v * qs) >> 2);
}

#if defined(__clang__)
#define JPEG_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define JPEG_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, jpeg_v4{i, j, k, l})
#endif

// Transposes the 4 x 4 block held by four vectors.
static inline void jpeg_transpose4(jpeg_v4 &a, jpeg_v4 &b, jpeg_v4 &c, jpeg_v4 &d) {
    const jpeg_v4 t0 = JPEG_SHUFFLE(a, b, 0, 4, 1, 5), t1 = JPEG_SHUFFLE(a, b, 2, 6, 3, 7);
    const jpeg_v4 t2 = JPEG_SHUFFLE(c, d, 0, 4, 1, 5), t3 = JPEG_SHUFFLE(c, d, 2, 6, 3, 7);
    a = JPEG_SHUFFLE(t0, t2, 0, 1, 4, 5);
    b = JPEG_SHUFFLE(t0, t2, 2, 3, 6, 7);
    c = JPEG_SHUFFLE(t1, t3, 0, 1, 4, 5);
    d = JPEG_SHUFFLE(t1, t3, 2, 3, 6, 7);
}

// Transposes an 8 x 8 block: m[r][h] holds row r, columns 4h to 4h + 3.
static inline void jpeg_transpose8(jpeg_v4 m[8][2]) {
    jpeg_transpose4(m[0][0], m[1][0], m[2][0], m[3][0]);
    jpeg_transpose4(m[4][1], m[5][1], m[6][1], m[7][1]);
    jpeg_transpose4(m[0][1], m[1][1], m[2][1], m[3][1]);
    jpeg_transpose4(m[4][0], m[5][0], m[6][0], m[7][0]);
    for (int32_t r = 0; r < 4; r++) {
        const jpeg_v4 t = m[r][1];
        m[r][1] = m[r + 4][0];
        m[r + 4][0] = t;
    }
}

static inline __m128i jpeg_narrow(__m128i lo, __m128i hi);
static inline void jpeg_store_columns(const __m128i c[8], uint8_t out[64]);

// The 2-D transform of the inputs in natural order (in[8 r + c]: row r, column c): the columns,
// then the rows, four at a time; 64 samples out, row by row.
static void jpeg_idct_2d_sse2(const int32_t *in, uint8_t out[64]) {
    jpeg_v4 m[8][2], col[8], o[8];
    for (int32_t r = 0; r < 8; r++)
        for (int32_t h = 0; h < 2; h++)
            m[r][h] = (jpeg_v4)_mm_loadu_si128((const __m128i *)(in + 8 * r + 4 * h));
    for (int32_t h = 0; h < 2; h++) {
        // Columns whose rows 1 to 7 are 0 (most of them in smooth pictures) transform to their
        // e0 term in every row.
        __m128i rest = (__m128i)m[1][h];
        for (int32_t r = 2; r < 8; r++)
            rest = _mm_or_si128(rest, (__m128i)m[r][h]);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(rest, _mm_setzero_si128())) == 0xFFFF) {
            const jpeg_v4 e0 = wmul(m[0][h], 362) >> 10;
            for (int32_t r = 0; r < 8; r++)
                m[r][h] = e0;
            continue;
        }
        for (int32_t r = 0; r < 8; r++)
            col[r] = m[r][h];
        jpeg_idct_1d_t<jpeg_v4>(col, o);
        for (int32_t r = 0; r < 8; r++)
            m[r][h] = o[r];
    }
    jpeg_transpose8(m);
    // Now m[c][h] holds column c of the intermediate, rows 4h to 4h + 3: the row transforms run
    // down the lanes, and out[x][h] is output column x, rows 4h to 4h + 3.
    jpeg_v4 res[8][2];
    for (int32_t h = 0; h < 2; h++) {
        for (int32_t c = 0; c < 8; c++)
            col[c] = m[c][h];
        jpeg_idct_1d_t<jpeg_v4>(col, o);
        for (int32_t x = 0; x < 8; x++)
            res[x][h] = o[x];
    }
    __m128i c[8];
    for (int32_t x = 0; x < 8; x++)
        c[x] = jpeg_narrow(_mm_srai_epi32((__m128i)res[x][0], 10),
                           _mm_srai_epi32((__m128i)res[x][1], 10));
    jpeg_store_columns(c, out);
}

// Each value v to (v >> 10) + 128 cut to 0..255 (the clamp at -131072 and 131072): packs that
// saturate keep values beyond 16 and then 8 bits beyond them, so the cut is the same. The two
// halves of v >> 10 in, eight words out.
static inline __m128i jpeg_narrow(__m128i lo, __m128i hi) {
    return _mm_adds_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(128));
}

// c[x] is column x of the samples, rows 0 to 7, in words: transposed into rows and stored.
static inline void jpeg_store_columns(const __m128i c[8], uint8_t out[64]) {
    const __m128i a0 = _mm_unpacklo_epi16(c[0], c[1]), a1 = _mm_unpackhi_epi16(c[0], c[1]);
    const __m128i a2 = _mm_unpacklo_epi16(c[2], c[3]), a3 = _mm_unpackhi_epi16(c[2], c[3]);
    const __m128i a4 = _mm_unpacklo_epi16(c[4], c[5]), a5 = _mm_unpackhi_epi16(c[4], c[5]);
    const __m128i a6 = _mm_unpacklo_epi16(c[6], c[7]), a7 = _mm_unpackhi_epi16(c[6], c[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i r0 = _mm_unpacklo_epi64(b0, b4), r1 = _mm_unpackhi_epi64(b0, b4);
    const __m128i r2 = _mm_unpacklo_epi64(b1, b5), r3 = _mm_unpackhi_epi64(b1, b5);
    const __m128i r4 = _mm_unpacklo_epi64(b2, b6), r5 = _mm_unpackhi_epi64(b2, b6);
    const __m128i r6 = _mm_unpacklo_epi64(b3, b7), r7 = _mm_unpackhi_epi64(b3, b7);
    _mm_storeu_si128((__m128i *)(out + 0), _mm_packus_epi16(r0, r1));
    _mm_storeu_si128((__m128i *)(out + 16), _mm_packus_epi16(r2, r3));
    _mm_storeu_si128((__m128i *)(out + 32), _mm_packus_epi16(r4, r5));
    _mm_storeu_si128((__m128i *)(out + 48), _mm_packus_epi16(r6, r7));
}

// The same transform eight lanes wide, where the processor has AVX2 (with its 32-bit multiply):
// the column pass is one run over the rows, the row pass one over the columns.
#define JPEG_AVX2 __attribute__((target("avx2")))
JPEG_AVX2 static inline __m256i jpeg_mul8(__m256i a, int32_t k) {
    return _mm256_mullo_epi32(a, _mm256_set1_epi32(k));
}

JPEG_AVX2 static inline void jpeg_idct_1d_avx2(const __m256i in[8], __m256i out[8]) {
    const __m256i a1 = _mm256_srai_epi32(in[1], 2), a2 = _mm256_srai_epi32(in[2], 2);
    const __m256i a3 = _mm256_srai_epi32(in[3], 2), a4 = _mm256_srai_epi32(in[4], 2);
    const __m256i a5 = _mm256_srai_epi32(in[5], 2), a6 = _mm256_srai_epi32(in[6], 2);
    const __m256i a7 = _mm256_srai_epi32(in[7], 2);
    const __m256i e0 = _mm256_srai_epi32(jpeg_mul8(in[0], 362), 10);

    const __m256i t0 = _mm256_add_epi32(e0, a4), t1 = _mm256_sub_epi32(e0, a4);
    const __m256i r = _mm256_srai_epi32(jpeg_mul8(_mm256_sub_epi32(a2, a6), 724), 10);
    const __m256i t2 = _mm256_add_epi32(_mm256_add_epi32(a2, a6), r);

    const __m256i s17 = _mm256_add_epi32(a1, a7), d17 = _mm256_sub_epi32(a1, a7);
    const __m256i s35 = _mm256_add_epi32(a3, a5), d53 = _mm256_sub_epi32(a5, a3);
    const __m256i z = _mm256_srai_epi32(jpeg_mul8(_mm256_add_epi32(d17, d53), -391), 10);
    const __m256i p1 = _mm256_add_epi32(_mm256_srai_epi32(jpeg_mul8(d53, -554), 10), z);
    const __m256i p2 = _mm256_add_epi32(_mm256_srai_epi32(jpeg_mul8(d17, 1337), 10), z);
    const __m256i q = _mm256_srai_epi32(jpeg_mul8(_mm256_sub_epi32(s17, s35), 724), 10);
    const __m256i h = _mm256_add_epi32(_mm256_add_epi32(s17, s35), p2);

    const __m256i t02 = _mm256_add_epi32(t0, t2), t0m2 = _mm256_sub_epi32(t0, t2);
    const __m256i t1r = _mm256_add_epi32(t1, r), t1mr = _mm256_sub_epi32(t1, r);
    out[0] = _mm256_add_epi32(t02, h);
    out[7] = _mm256_sub_epi32(t02, h);
    out[1] = _mm256_add_epi32(_mm256_add_epi32(t1r, q), p2);
    out[6] = _mm256_sub_epi32(_mm256_sub_epi32(t1r, q), p2);
    out[2] = _mm256_sub_epi32(_mm256_add_epi32(t1mr, q), p1);
    out[5] = _mm256_add_epi32(_mm256_sub_epi32(t1mr, q), p1);
    out[3] = _mm256_sub_epi32(t0m2, p1);
    out[4] = _mm256_add_epi32(t0m2, p1);
}

JPEG_AVX2 static void jpeg_idct_2d_avx2(const int32_t *in, uint8_t out[64]) {
    __m256i rows[8], o[8], cols[8];
    for (int32_t r = 0; r < 8; r++)
        rows[r] = _mm256_loadu_si256((const __m256i *)(in + 8 * r));
    jpeg_idct_1d_avx2(rows, o);
    // Transpose: cols[c] is column c of the intermediate, rows 0 to 7.
    __m256i t[8], u[8];
    for (int32_t i = 0; i < 4; i++) {
        t[2 * i] = _mm256_unpacklo_epi32(o[2 * i], o[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(o[2 * i], o[2 * i + 1]);
    }
    for (int32_t i = 0; i < 2; i++) {
        u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int32_t c = 0; c < 4; c++) {
        cols[c] = _mm256_permute2x128_si256(u[c], u[c + 4], 0x20);
        cols[c + 4] = _mm256_permute2x128_si256(u[c], u[c + 4], 0x31);
    }
    jpeg_idct_1d_avx2(cols, o);
    // o[x] is output column x, rows 0 to 7.
    __m128i c[8];
    for (int32_t x = 0; x < 8; x++) {
        const __m256i v = _mm256_srai_epi32(o[x], 10);
        c[x] = jpeg_narrow(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
    jpeg_store_columns(c, out);
}

// The widest transform the processor runs, chosen at the first call.
static inline void jpeg_idct_2d(const int32_t *in, uint8_t out[64]) {
    static void (*const transform)(const int32_t *, uint8_t *) =
        img_cpu_has_avx2() ? jpeg_idct_2d_avx2 : jpeg_idct_2d_sse2;
    transform(in, out);
}

static inline void jpeg_idct_dc(int32_t input, uint8_t out[64]) {
    int32_t e0 = wmul(input, 362) >> 10;
    memset(out, jpeg_sample(wmul(e0, 362) >> 10), 64);
}

void jpeg_idct_block(const int32_t coefs[64], uint8_t out[64]) {
    int32_t last = 0;
    for (int32_t k = 1; k < 64; k++)
        if (coefs[k])
            last = k;
    if (last == 0) {
        jpeg_idct_dc(jpeg_idct_input(coefs[0], 0), out);
        return;
    }
    alignas(16) int32_t in[64];
    for (int32_t n = 0; n < 64; n++)
        in[n] = jpeg_idct_input(coefs[jpeg_zigzag[n]], n);
    jpeg_idct_2d(in, out);
}

int jpeg_idct_block_lanes(const int32_t coefs[64], uint8_t out[64], int32_t lanes) {
    if (lanes == 8 && !img_cpu_has_avx2())
        return 0;
    alignas(16) int32_t in[64];
    for (int32_t n = 0; n < 64; n++)
        in[n] = jpeg_idct_input(coefs[jpeg_zigzag[n]], n);
    (lanes == 8 ? jpeg_idct_2d_avx2 : jpeg_idct_2d_sse2)(in, out);
    return 1;
}

void jpeg_idct_block_scalar(const int32_t coefs[64], uint8_t out[64]) {
    int32_t mid[8][8], in[8], o[8];
    for (int32_t x = 0; x < 8; x++) {
        for (int32_t y = 0; y < 8; y++)
            in[y] = jpeg_idct_input(coefs[jpeg_zigzag[y * 8 + x]], y * 8 + x);
        jpeg_idct_1d(in, mid[x]);
    }
    for (int32_t y = 0; y < 8; y++) {
        for (int32_t x = 0; x < 8; x++)
            in[x] = mid[x][y];
        jpeg_idct_1d(in, o);
        for (int32_t x = 0; x < 8; x++)
            out[y * 8 + x] = jpeg_sample(o[x]);
    }
}

// Decodes one block straight into the transform's inputs: a code and the value behind it come
// from one lookup when both lie within the table's bits.
void jpeg_decode_block(JPEG_DECODER *d, int32_t c, uint8_t out[64]) {
    // Cleared by whole vectors written out (a loop of them becomes a slow string store).
    alignas(16) int32_t in[64];
    const __m128i zero = _mm_setzero_si128();
    __m128i *const lanes = (__m128i *)in;
    lanes[0] = zero, lanes[1] = zero, lanes[2] = zero, lanes[3] = zero, lanes[4] = zero;
    lanes[5] = zero, lanes[6] = zero, lanes[7] = zero, lanes[8] = zero, lanes[9] = zero;
    lanes[10] = zero, lanes[11] = zero, lanes[12] = zero, lanes[13] = zero, lanes[14] = zero;
    lanes[15] = zero;
    const JPEG_COMPONENT *comp = &d->comp[c];
    int32_t s = jpeg_huff_decode_inline(d, &d->dc[comp->td]);
    d->pred[c] = wadd(d->pred[c], jpeg_get_bits_extend_inline(d, s));
    // The DC pre-scale is 4096 / 4: the dequantised value shifted left by 10, cut to 32 bits.
    in[0] = wmul(wmul(d->pred[c], d->qt[comp->tq][0]), 1024);
    const JPEG_HUFF_TREE *ac = &d->ac[comp->ta];
    const int32_t *qs = d->qs[comp->tq];
    int32_t last = 0;
    int32_t k = 1;
    do {
        if (d->bit_count < 16)
            jpeg_fill(d);
        const uint32_t entry = ac->lookup[d->bit_acc >> (64 - JPEG_HUFF_LOOKAHEAD)];
        int32_t rs, v;
        if (entry & 0xF0) {
            // Code and value in the prefix.
            rs = (int32_t)((entry >> 8) & 0xFF);
            if (rs == 0 || rs == 0xF0 || k + (rs >> 4) > 63) {
                jpeg_consume(d, (int32_t)(entry & 15));
                if (rs == 0xF0) {
                    k += 16;
                    continue;
                }
                break; // the end of the block, or a run past it
            }
            jpeg_consume(d, (int32_t)((entry >> 4) & 15));
            v = (int16_t)(entry >> 16);
        } else {
            rs = jpeg_huff_decode_inline(d, ac);
            if (rs == 0)
                break;
            if (rs == 0xF0) {
                k += 16;
                continue;
            }
            if (k + (rs >> 4) > 63)
                break; // a run past the block's end ends it
            v = jpeg_get_bits_extend_inline(d, rs & 15);
        }
        k += rs >> 4;
        in[jpeg_natural[k]] = jpeg_ac_input(v, qs[k]);
        last = k;
        k++;
    } while (k <= 63);
    if (last == 0)
        jpeg_idct_dc(in[0], out);
    else
        jpeg_idct_2d(in, out);
}

// The plain path's block: decode into zigzag order, then the scalar transform.
static void jpeg_decode_block_reference(JPEG_DECODER *d, int32_t c, uint8_t out[64]) {
    int32_t coefs[64];
    jpeg_decode_coefs(d, c, coefs);
    jpeg_idct_block_scalar(coefs, out);
}

static void jpeg_decode_mcu_with(JPEG_DECODER *d, uint8_t *blocks,
                                 void (*block)(JPEG_DECODER *, int32_t, uint8_t *)) {
    for (int32_t c = 0; c < 3; c++) {
        const JPEG_COMPONENT *comp = &d->comp[c];
        if (comp->v == 0)
            continue;
        for (int32_t by = 0; by < comp->v; by++)
            for (int32_t bx = 0; bx < comp->h; bx++) {
                block(d, c, blocks);
                blocks += 64;
            }
    }
}

void jpeg_upsample_mcu(const JPEG_DECODER *d, const uint8_t *blocks, uint8_t *mcu) {
    const int32_t mw = d->mcu_width, mh = d->mcu_height;
    for (int32_t c = 0; c < 3; c++) {
        const JPEG_COMPONENT *comp = &d->comp[c];
        if (comp->v == 0)
            continue;
        const int32_t h = comp->h, v = comp->v;
        // 12-bit fixed-point steps through the source block (nearest neighbour).
        const int32_t step_x = h * 4096 / d->hmax, step_y = v * 4096 / d->vmax;
        for (int32_t b = 0; b < v; b++) {
            const int32_t y0 = b * mh / v, y1 = (b + 1) * mh / v;
            for (int32_t l = 0; l < h; l++, blocks += 64) {
                const int32_t x0 = l * mw / h, x1 = (l + 1) * mw / h;
                int32_t u = 0;
                for (int32_t y = y0; y < y1; y++, u += step_y) {
                    int32_t sy = u >> 12;
                    const uint8_t *src = blocks + (sy > 7 ? 7 : sy) * 8;
                    uint8_t *dst = mcu + ((size_t)y * mw + x0) * 4 + c;
                    // The two common steps, full and half, without the fixed-point walk.
                    if (step_x == 4096) {
                        for (int32_t x = 0; x < 8; x++)
                            dst[x * 4] = src[x];
                    } else if (step_x == 2048) {
                        for (int32_t x = 0; x < 8; x++)
                            dst[x * 8] = dst[x * 8 + 4] = src[x];
                    } else {
                        int32_t f = 0;
                        for (int32_t x = x0; x < x1; x++, f += step_x, dst += 4) {
                            int32_t sx = f >> 12;
                            *dst = src[sx > 7 ? 7 : sx];
                        }
                    }
                }
            }
        }
    }
}

namespace {
// The colour conversion's products and clamp, looked up: the same values as computing them.
struct YccTables {
    int32_t cr_r[256], cb_b[256], cb_g[256], cr_g[256];
    uint8_t clamp[1024]; // index v + 384
    YccTables() {
        for (int32_t i = 0; i < 256; i++) {
            cr_r[i] = ((i - 128) * 91881) >> 16;
            cb_b[i] = ((i - 128) * 116130) >> 16;
            cb_g[i] = (i - 128) * 22554;
            cr_g[i] = (i - 128) * 46802;
        }
        for (int32_t v = -384; v < 640; v++)
            clamp[v + 384] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
};
const YccTables &ycc_tables() {
    static const YccTables tables;
    return tables;
}
} // namespace

void jpeg_ycc_to_rgb(JPEG_DECODER *d, const uint8_t *mcu, int32_t j, int32_t i) {
    const YccTables &t = ycc_tables();
    int32_t w = d->width - j * d->mcu_width;
    int32_t h = d->height - i * d->mcu_height;
    if (w > d->mcu_width)
        w = d->mcu_width;
    if (h > d->mcu_height)
        h = d->mcu_height;
    const uint8_t *clamp = t.clamp + 384;
    const bool rgb = jpeg_components_are_rgb(d);
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *src = mcu + (size_t)y * d->mcu_width * 4;
        uint8_t *dst =
            d->image + (((size_t)i * d->mcu_height + y) * d->width + (size_t)j * d->mcu_width) * 3;
        if (rgb) {
            for (int32_t x = 0; x < w; x++, src += 4, dst += 3)
                memcpy(dst, src, 3);
            continue;
        }
        for (int32_t x = 0; x < w; x++, src += 4, dst += 3) {
            // R = Y + ((Cr - 128) x 91881) >> 16, G = Y - ((Cb - 128) x 22554 + (Cr - 128) x
            // 46802) >> 16, B = Y + ((Cb - 128) x 116130) >> 16, each clamped to 0..255.
            const int32_t yy = src[0], cb = src[1], cr = src[2];
            dst[0] = clamp[yy + t.cr_r[cr]];
            dst[1] = clamp[yy - ((t.cb_g[cb] + t.cr_g[cr]) >> 16)];
            dst[2] = clamp[yy + t.cb_b[cb]];
        }
    }
}

// The two common layouts go from the blocks to the picture in one step, with the same values
// as upsampling into the MCU buffer and converting it.
enum { JPEG_LAYOUT_OTHER, JPEG_LAYOUT_420, JPEG_LAYOUT_444 };

static int32_t jpeg_layout(const JPEG_DECODER *d) {
    const JPEG_COMPONENT *c = d->comp;
    if (d->components != 3 || c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1)
        return JPEG_LAYOUT_OTHER;
    if (c[0].h == 2 && c[0].v == 2)
        return JPEG_LAYOUT_420;
    if (c[0].h == 1 && c[0].v == 1)
        return JPEG_LAYOUT_444;
    return JPEG_LAYOUT_OTHER;
}

static inline void jpeg_store_rgb(const YccTables &t, uint8_t *dst, int32_t yy, int32_t r_term,
                                  int32_t g_term, int32_t b_term) {
    const uint8_t *clamp = t.clamp + 384;
    dst[0] = clamp[yy + r_term];
    dst[1] = clamp[yy - g_term];
    dst[2] = clamp[yy + b_term];
}

// The colour terms of eight chroma samples in 16-bit lanes, the same values as the tables':
//   R: ((Cr - 128) x 91881) >> 16 = cr + ((cr x 26345) >> 16)              (91881 = 2^16 + 26345)
//   B: ((Cb - 128) x 116130) >> 16 = 2 cb + ((cb x -14942) >> 16)          (116130 = 2^17 - 14942)
//   G: (cb x 22554 + cr x 46802) >> 16 = cr + ((cb x 22554 - cr x 18734) >> 16)
// with cb = Cb - 128 and cr = Cr - 128; adding a whole multiple of 2^16 before the shift adds
// exactly its quotient after it.
struct JpegTerms {
    __m128i r, g, b;
};
static inline JpegTerms jpeg_chroma_terms(const uint8_t *cb8, const uint8_t *cr8) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const __m128i cb =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)cb8), zero), bias);
    const __m128i cr =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)cr8), zero), bias);
    JpegTerms t;
    t.r = _mm_add_epi16(cr, _mm_mulhi_epi16(cr, _mm_set1_epi16(26345)));
    t.b = _mm_add_epi16(_mm_add_epi16(cb, cb), _mm_mulhi_epi16(cb, _mm_set1_epi16(-14942)));
    const __m128i k = _mm_set1_epi32((int)(((uint32_t)(uint16_t)-18734 << 16) | 22554u));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), k), 16);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), k), 16);
    t.g = _mm_add_epi16(_mm_packs_epi32(lo, hi), cr);
    return t;
}

// Four pixels R, G, B, 0 (32 bits each) to their 12 bytes R, G, B at the bottom of the register.
static inline __m128i jpeg_pack12(__m128i x) {
    const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF000000ll);
    const __m128i v =
        _mm_or_si128(_mm_and_si128(x, first), _mm_and_si128(_mm_srli_epi64(x, 8), second));
    return _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 8), 6));
}

// Y (16 samples in two halves of 16-bit lanes) plus the terms of each pixel, clamped to 0..255
// by the saturating packs, as 48 bytes R, G, B.
static inline void jpeg_rgb16(__m128i out[3], __m128i y_lo, __m128i y_hi, const JpegTerms &lo,
                              const JpegTerms &hi) {
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(y_lo, lo.r), _mm_add_epi16(y_hi, hi.r));
    const __m128i g = _mm_packus_epi16(_mm_sub_epi16(y_lo, lo.g), _mm_sub_epi16(y_hi, hi.g));
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(y_lo, lo.b), _mm_add_epi16(y_hi, hi.b));
    const __m128i zero = _mm_setzero_si128();
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i b_lo = _mm_unpacklo_epi8(b, zero), b_hi = _mm_unpackhi_epi8(b, zero);
    const __m128i p0 = jpeg_pack12(_mm_unpacklo_epi16(rg_lo, b_lo));
    const __m128i p1 = jpeg_pack12(_mm_unpackhi_epi16(rg_lo, b_lo));
    const __m128i p2 = jpeg_pack12(_mm_unpacklo_epi16(rg_hi, b_hi));
    const __m128i p3 = jpeg_pack12(_mm_unpackhi_epi16(rg_hi, b_hi));
    out[0] = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
    out[1] = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
    out[2] = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
}

static inline __m128i jpeg_load8_words(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)p), _mm_setzero_si128());
}

// Y 2 x 2 blocks, Cb and Cr one block each: every chroma sample covers 2 x 2 pixels. Its terms
// are worked out once and serve both rows.
void jpeg_mcu_to_rgb_420(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i) {
    int32_t w = d->width - j * 16, h = d->height - i * 16;
    if (w > 16)
        w = 16;
    if (h > 16)
        h = 16;
    uint8_t *const origin = d->image + (((size_t)i * 16) * d->width + (size_t)j * 16) * 3;
    const size_t stride = (size_t)d->width * 3;
    if (w < 16) {
        // The right edge of the picture.
        const YccTables &t = ycc_tables();
        for (int32_t y = 0; y < h; y++) {
            const uint8_t *luma = blocks + (y >> 3) * 128 + (y & 7) * 8;
            const uint8_t *cb = blocks + 256 + (y >> 1) * 8, *cr = blocks + 320 + (y >> 1) * 8;
            uint8_t *dst = origin + y * stride;
            for (int32_t x = 0; x < w; x++, dst += 3) {
                const int32_t b = cb[x >> 1], r = cr[x >> 1];
                jpeg_store_rgb(t, dst, luma[(x >> 3) * 64 + (x & 7)], t.cr_r[r],
                               (t.cb_g[b] + t.cr_g[r]) >> 16, t.cb_b[b]);
            }
        }
        return;
    }
    for (int32_t cy = 0; cy * 2 < h; cy++) {
        const JpegTerms t = jpeg_chroma_terms(blocks + 256 + cy * 8, blocks + 320 + cy * 8);
        // Each term twice: pixels 0 to 7, then 8 to 15.
        JpegTerms lo, hi;
        lo.r = _mm_unpacklo_epi16(t.r, t.r), hi.r = _mm_unpackhi_epi16(t.r, t.r);
        lo.g = _mm_unpacklo_epi16(t.g, t.g), hi.g = _mm_unpackhi_epi16(t.g, t.g);
        lo.b = _mm_unpacklo_epi16(t.b, t.b), hi.b = _mm_unpackhi_epi16(t.b, t.b);
        for (int32_t y = cy * 2; y < cy * 2 + 2 && y < h; y++) {
            const uint8_t *luma = blocks + (y >> 3) * 128 + (y & 7) * 8;
            __m128i rgb[3];
            jpeg_rgb16(rgb, jpeg_load8_words(luma), jpeg_load8_words(luma + 64), lo, hi);
            uint8_t *dst = origin + y * stride;
            _mm_storeu_si128((__m128i *)dst, rgb[0]);
            _mm_storeu_si128((__m128i *)(dst + 16), rgb[1]);
            _mm_storeu_si128((__m128i *)(dst + 32), rgb[2]);
        }
    }
}

// One block of each component. Two rows at a time fill the 16 lanes.
void jpeg_mcu_to_rgb_444(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i) {
    int32_t w = d->width - j * 8, h = d->height - i * 8;
    if (w > 8)
        w = 8;
    if (h > 8)
        h = 8;
    uint8_t *const origin = d->image + (((size_t)i * 8) * d->width + (size_t)j * 8) * 3;
    const size_t stride = (size_t)d->width * 3;
    if (w < 8) {
        const YccTables &t = ycc_tables();
        for (int32_t y = 0; y < h; y++) {
            const uint8_t *luma = blocks + y * 8, *cb = blocks + 64 + y * 8,
                          *cr = blocks + 128 + y * 8;
            uint8_t *dst = origin + y * stride;
            for (int32_t x = 0; x < w; x++, dst += 3)
                jpeg_store_rgb(t, dst, luma[x], t.cr_r[cr[x]],
                               (t.cb_g[cb[x]] + t.cr_g[cr[x]]) >> 16, t.cb_b[cb[x]]);
        }
        return;
    }
    for (int32_t y = 0; y < h; y += 2) {
        const JpegTerms lo = jpeg_chroma_terms(blocks + 64 + y * 8, blocks + 128 + y * 8);
        const JpegTerms hi =
            jpeg_chroma_terms(blocks + 64 + (y + 1) * 8, blocks + 128 + (y + 1) * 8);
        __m128i rgb[3];
        jpeg_rgb16(rgb, jpeg_load8_words(blocks + y * 8), jpeg_load8_words(blocks + y * 8 + 8), lo,
                   hi);
        // 24 bytes of each row.
        uint8_t *dst = origin + y * stride;
        _mm_storeu_si128((__m128i *)dst, rgb[0]);
        _mm_storel_epi64((__m128i *)(dst + 16), rgb[1]);
        if (y + 1 < h) {
            dst += stride;
            _mm_storel_epi64((__m128i *)dst, _mm_srli_si128(rgb[1], 8));
            _mm_storeu_si128((__m128i *)(dst + 8), rgb[2]);
        }
    }
}

int jpeg_decode_scan(JPEG_DECODER *d) {
    int32_t start = d->pos;
    if (!d->frame || d->size - start < 3)
        return 0;
    int32_t length = jpeg_read_u16(d);
    int32_t count = jpeg_read_u8(d);
    if (length < 3 || count < 1 || count > 3 || d->size - d->pos < 2 * count)
        return 0;
    for (int32_t c = 0; c < count; c++) {
        jpeg_read_u8(d); // selector: scan components are taken in frame order
        int32_t tables = jpeg_read_u8(d);
        if ((tables >> 4) >= 4 || (tables & 15) >= 4)
            return 0;
        d->comp[c].td = (uint8_t)(tables >> 4);
        d->comp[c].ta = (uint8_t)(tables & 15);
    }
    d->pos = length > d->size - start ? d->size : start + length;

    int64_t image_bytes = (int64_t)d->width * d->height * 3;
    if (image_bytes > INT32_MAX)
        return 0;
    // A further scan decodes into the same picture. Every scan writes every pixel of it.
    if (!d->image) {
        d->image = (uint8_t *)hl_mem_malloc((int32_t)image_bytes);
        if (!d->image)
            return 0;
    }
    jpeg_prescale_tables(d);
    int32_t block_bytes = d->hmax * d->vmax * 192;
    int32_t mcu_bytes = d->mcu_width * d->mcu_height * 4;
    uint8_t *blocks = (uint8_t *)hl_mem_malloc(block_bytes);
    uint8_t *mcu = (uint8_t *)hl_mem_malloc(mcu_bytes);
    if (!blocks || !mcu) {
        if (blocks)
            hl_mem_free(blocks);
        if (mcu)
            hl_mem_free(mcu);
        return 0;
    }
    // Chroma that no component writes (a grey picture) stays neutral.
    for (int32_t p = 0; p < mcu_bytes; p += 4) {
        mcu[p] = 0;
        mcu[p + 1] = 128;
        mcu[p + 2] = 128;
        mcu[p + 3] = 0;
    }

    d->bit_acc = 0;
    d->bit_count = 0;
    d->bytes_taken = 0;
    // RGB components take the general path, which copies them as they stand.
    const int32_t layout =
        d->reference || jpeg_components_are_rgb(d) ? JPEG_LAYOUT_OTHER : jpeg_layout(d);
    void (*const block)(JPEG_DECODER *, int32_t, uint8_t *) =
        d->reference ? jpeg_decode_block_reference : jpeg_decode_block;
    const int32_t across = (d->width + d->mcu_width - 1) / d->mcu_width;
    const int32_t down = (d->height + d->mcu_height - 1) / d->mcu_height;
    const int32_t total = across * down;
    int32_t done = 0;
    for (int32_t i = 0; i < down; i++) {
        for (int32_t j = 0; j < across; j++) {
            jpeg_decode_mcu_with(d, blocks, block);
            if (layout == JPEG_LAYOUT_420)
                jpeg_mcu_to_rgb_420(d, blocks, j, i);
            else if (layout == JPEG_LAYOUT_444)
                jpeg_mcu_to_rgb_444(d, blocks, j, i);
            else {
                jpeg_upsample_mcu(d, blocks, mcu);
                jpeg_ycc_to_rgb(d, mcu, j, i);
            }
            done++;
            if (d->restart_interval && done % d->restart_interval == 0 && done != total) {
                jpeg_bits_flush(d);
                jpeg_skip(d, 2); // the restart code, not examined
                jpeg_restart(d);
            }
        }
    }
    jpeg_bits_flush(d);
    hl_mem_free(blocks);
    hl_mem_free(mcu);
    return 1;
}
