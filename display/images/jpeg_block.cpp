// JPEG decoder: coefficients, the inverse DCT, upsampling, colour conversion and the scan.
//
// The inverse DCT works in 10-bit fixed point on 32-bit integers. A damaged file can give any
// coefficient, so the products and sums wrap as 32-bit two's complement (the results stay
// those of 32-bit arithmetic) instead of overflowing.
#include <cstring>
#include "hl_image.h"
#include "hl_mem.h"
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

// Decodes one block's coefficients, dequantised, handing each to put(zigzag position, value);
// returns the highest position put (0: the block has only its DC term).
template <class Put>
static inline int32_t jpeg_decode_coefs_to(JPEG_DECODER *d, int32_t c, Put put) {
    const JPEG_COMPONENT *comp = &d->comp[c];
    const uint8_t *q = d->qt[comp->tq];
    int32_t s = jpeg_huff_decode_inline(d, &d->dc[comp->td]);
    d->pred[c] = wadd(d->pred[c], jpeg_get_bits_extend_inline(d, s));
    put(0, wmul(d->pred[c], q[0]));
    const JPEG_HUFF_TREE *ac = &d->ac[comp->ta];
    int32_t last = 0;
    int32_t k = 1;
    do {
        int32_t rs = jpeg_huff_decode_inline(d, ac);
        if (rs == 0)
            break;
        if (rs == 0xF0) {
            k += 16;
            continue;
        }
        k += rs >> 4;
        if (k > 63)
            break; // a run past the block's end ends it
        put(k, wmul(jpeg_get_bits_extend_inline(d, rs & 15), q[k]));
        last = k;
        k++;
    } while (k <= 63);
    return last;
}

void jpeg_decode_coefs(JPEG_DECODER *d, int32_t c, int32_t coefs[64]) {
    memset(coefs, 0, 64 * sizeof(int32_t));
    jpeg_decode_coefs_to(d, c, [coefs](int32_t k, int32_t v) { coefs[k] = v; });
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
static inline jpeg_v4 wmul(jpeg_v4 a, int32_t k) {
    const uint32_t u = (uint32_t)k;
    const jpeg_u4 kv = {u, u, u, u};
    return (jpeg_v4)((jpeg_u4)a * kv);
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

// The 2-D transform of the inputs in natural order (m[r][h]: row r, columns 4h to 4h + 3):
// the columns, then the rows, four at a time.
static void jpeg_idct_2d(jpeg_v4 m[8][2], uint8_t out[64]) {
    jpeg_v4 in[8], o[8];
    for (int32_t pass = 0; pass < 2; pass++) {
        for (int32_t h = 0; h < 2; h++) {
            for (int32_t r = 0; r < 8; r++)
                in[r] = m[r][h];
            jpeg_idct_1d_t<jpeg_v4>(in, o);
            for (int32_t r = 0; r < 8; r++)
                m[r][h] = o[r];
        }
        jpeg_transpose8(m);
    }
    // (v >> 10) + 128 cut to 0..255 is the clamp at -131072 and 131072.
    const jpeg_v4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255}, mid = {128, 128, 128, 128};
    typedef uint8_t jpeg_b4 __attribute__((vector_size(4)));
    for (int32_t y = 0; y < 8; y++)
        for (int32_t h = 0; h < 2; h++) {
            jpeg_v4 v = (m[y][h] >> 10) + mid;
            v = v < zero ? zero : v;
            v = v > top ? top : v;
            const jpeg_b4 b = __builtin_convertvector(v, jpeg_b4);
            memcpy(out + y * 8 + h * 4, &b, 4);
        }
}

static inline void jpeg_idct_dc(int32_t coef, uint8_t out[64]) {
    int32_t e0 = wmul(jpeg_idct_input(coef, 0), 362) >> 10;
    memset(out, jpeg_sample(wmul(e0, 362) >> 10), 64);
}

void jpeg_idct_block(const int32_t coefs[64], uint8_t out[64]) {
    int32_t last = 0;
    for (int32_t k = 1; k < 64; k++)
        if (coefs[k])
            last = k;
    if (last == 0) {
        jpeg_idct_dc(coefs[0], out);
        return;
    }
    jpeg_v4 m[8][2];
    for (int32_t n = 0; n < 64; n++)
        m[n >> 3][(n >> 2) & 1][n & 3] = jpeg_idct_input(coefs[jpeg_zigzag[n]], n);
    jpeg_idct_2d(m, out);
}

void jpeg_decode_block(JPEG_DECODER *d, int32_t c, uint8_t out[64]) {
    const jpeg_v4 zero = {0, 0, 0, 0};
    jpeg_v4 m[8][2];
    for (int32_t r = 0; r < 8; r++)
        m[r][0] = m[r][1] = zero;
    int32_t dc = 0;
    const int32_t last = jpeg_decode_coefs_to(d, c, [&m, &dc](int32_t k, int32_t v) {
        const int32_t n = jpeg_natural[k];
        if (k == 0)
            dc = v;
        m[n >> 3][(n >> 2) & 1][n & 3] = jpeg_idct_input(v, n);
    });
    if (last == 0)
        jpeg_idct_dc(dc, out);
    else
        jpeg_idct_2d(m, out);
}

void jpeg_decode_mcu(JPEG_DECODER *d, uint8_t *blocks) {
    for (int32_t c = 0; c < 3; c++) {
        const JPEG_COMPONENT *comp = &d->comp[c];
        if (comp->v == 0)
            continue;
        for (int32_t by = 0; by < comp->v; by++)
            for (int32_t bx = 0; bx < comp->h; bx++) {
                jpeg_decode_block(d, c, blocks);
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

// Y 2 x 2 blocks, Cb and Cr one block each: every chroma sample covers 2 x 2 pixels.
static void jpeg_mcu_to_rgb_420(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i) {
    const YccTables &t = ycc_tables();
    int32_t w = d->width - j * 16, h = d->height - i * 16;
    if (w > 16)
        w = 16;
    if (h > 16)
        h = 16;
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *luma = blocks + (y >> 3) * 128 + (y & 7) * 8;
        const uint8_t *cb = blocks + 256 + (y >> 1) * 8, *cr = blocks + 320 + (y >> 1) * 8;
        uint8_t *dst = d->image + (((size_t)i * 16 + y) * d->width + (size_t)j * 16) * 3;
        for (int32_t x = 0; x < w; x++, dst += 3) {
            const int32_t b = cb[x >> 1], r = cr[x >> 1];
            jpeg_store_rgb(t, dst, luma[(x >> 3) * 64 + (x & 7)], t.cr_r[r],
                           (t.cb_g[b] + t.cr_g[r]) >> 16, t.cb_b[b]);
        }
    }
}

// One block of each component.
static void jpeg_mcu_to_rgb_444(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i) {
    const YccTables &t = ycc_tables();
    int32_t w = d->width - j * 8, h = d->height - i * 8;
    if (w > 8)
        w = 8;
    if (h > 8)
        h = 8;
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *luma = blocks + y * 8, *cb = blocks + 64 + y * 8, *cr = blocks + 128 + y * 8;
        uint8_t *dst = d->image + (((size_t)i * 8 + y) * d->width + (size_t)j * 8) * 3;
        for (int32_t x = 0; x < w; x++, dst += 3)
            jpeg_store_rgb(t, dst, luma[x], t.cr_r[cr[x]], (t.cb_g[cb[x]] + t.cr_g[cr[x]]) >> 16,
                           t.cb_b[cb[x]]);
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
    // A further scan decodes into the same picture.
    if (!d->image) {
        d->image = (uint8_t *)hl_mem_malloc((int32_t)image_bytes);
        if (!d->image)
            return 0;
        memset(d->image, 0, (size_t)image_bytes);
    }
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
        d->generic_mcu || jpeg_components_are_rgb(d) ? JPEG_LAYOUT_OTHER : jpeg_layout(d);
    const int32_t across = (d->width + d->mcu_width - 1) / d->mcu_width;
    const int32_t down = (d->height + d->mcu_height - 1) / d->mcu_height;
    const int32_t total = across * down;
    int32_t done = 0;
    for (int32_t i = 0; i < down; i++) {
        for (int32_t j = 0; j < across; j++) {
            jpeg_decode_mcu(d, blocks);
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
