// JPEG decoder: coefficients, the inverse DCT, upsampling, colour conversion and the scan.
//
// The inverse DCT works in 10-bit fixed point on 32-bit integers. A damaged file can give any
// coefficient, so the products and sums wrap as 32-bit two's complement (the results stay
// those of 32-bit arithmetic) instead of overflowing.
#include <cstring>
#include "hl_image.h"
#include "hl_mem.h"

static inline int32_t wadd(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
static inline int32_t wsub(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}
static inline int32_t wmul(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a * (uint32_t)b);
}
static inline int32_t wshl(int32_t a, int n) {
    return (int32_t)((uint32_t)a << n);
}

void jpeg_decode_coefs(JPEG_DECODER *d, int32_t c, int32_t coefs[64]) {
    const JPEG_COMPONENT *comp = &d->comp[c];
    const uint8_t *q = d->qt[comp->tq];
    int32_t s = jpeg_huff_decode(d, &d->dc[comp->td]);
    d->pred[c] = wadd(d->pred[c], jpeg_get_bits_extend(d, s));
    coefs[0] = wmul(d->pred[c], q[0]);
    memset(coefs + 1, 0, 63 * sizeof(int32_t));
    const JPEG_HUFF_TREE *ac = &d->ac[comp->ta];
    int32_t k = 1;
    do {
        int32_t rs = jpeg_huff_decode(d, ac);
        if (rs == 0)
            break;
        if (rs == 0xF0) {
            k += 16;
            continue;
        }
        k += rs >> 4;
        if (k > 63)
            break; // a run past the block's end ends it
        coefs[k] = wmul(jpeg_get_bits_extend(d, rs & 15), q[k]);
        k++;
    } while (k <= 63);
}

void jpeg_idct_1d(const int32_t in[8], int32_t out[8]) {
    int32_t a1 = in[1] >> 2, a2 = in[2] >> 2, a3 = in[3] >> 2, a4 = in[4] >> 2;
    int32_t a5 = in[5] >> 2, a6 = in[6] >> 2, a7 = in[7] >> 2;
    int32_t e0 = wmul(in[0], 362) >> 10;

    int32_t t0 = wadd(e0, a4);
    int32_t t1 = wsub(e0, a4);
    int32_t r = wmul(wsub(a2, a6), 724) >> 10;
    int32_t t2 = wadd(wadd(a2, a6), r);

    int32_t s17 = wadd(a1, a7);
    int32_t d17 = wsub(a1, a7);
    int32_t s35 = wadd(a3, a5);
    int32_t d53 = wsub(a5, a3);
    int32_t z = wmul(wadd(d17, d53), -391) >> 10;
    int32_t p1 = wadd(wmul(d53, -554) >> 10, z);
    int32_t p2 = wadd(wmul(d17, 1337) >> 10, z);
    int32_t q = wmul(wsub(s17, s35), 724) >> 10;
    int32_t h = wadd(wadd(s17, s35), p2);

    int32_t t02 = wadd(t0, t2), t0m2 = wsub(t0, t2);
    int32_t t1r = wadd(t1, r), t1mr = wsub(t1, r);
    out[0] = wadd(t02, h);
    out[7] = wsub(t02, h);
    out[1] = wadd(wadd(t1r, q), p2);
    out[6] = wsub(wsub(t1r, q), p2);
    out[2] = wsub(wadd(t1mr, q), p1);
    out[5] = wadd(wsub(t1mr, q), p1);
    out[3] = wsub(t0m2, p1);
    out[4] = wadd(t0m2, p1);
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

void jpeg_idct_block(const int32_t coefs[64], uint8_t out[64]) {
    int32_t rows[8][8]; // rows[x] = the transformed column x
    int32_t in[8];
    for (int32_t x = 0; x < 8; x++) {
        int32_t any = 0;
        for (int32_t r = 0; r < 8; r++) {
            in[r] = jpeg_idct_input(coefs[jpeg_zigzag[r * 8 + x]], r * 8 + x);
            if (r)
                any |= in[r];
        }
        if (!any) {
            // With only the first input the transform gives e0 at every output.
            int32_t e0 = wmul(in[0], 362) >> 10;
            for (int32_t r = 0; r < 8; r++)
                rows[x][r] = e0;
        } else {
            jpeg_idct_1d(in, rows[x]);
        }
    }
    int32_t o[8];
    for (int32_t y = 0; y < 8; y++) {
        int32_t any = 0;
        for (int32_t j = 0; j < 8; j++) {
            in[j] = rows[j][y];
            if (j)
                any |= in[j];
        }
        uint8_t *row = out + y * 8;
        if (!any) {
            uint8_t v = jpeg_sample(wmul(in[0], 362) >> 10);
            memset(row, v, 8);
            continue;
        }
        jpeg_idct_1d(in, o);
        for (int32_t x = 0; x < 8; x++)
            row[x] = jpeg_sample(o[x]);
    }
}

void jpeg_decode_block(JPEG_DECODER *d, int32_t c, uint8_t out[64]) {
    int32_t coefs[64];
    jpeg_decode_coefs(d, c, coefs);
    jpeg_idct_block(coefs, out);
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
                    if (step_x == 4096) {
                        for (int32_t x = 0; x < 8; x++)
                            dst[x * 4] = src[x];
                        continue;
                    }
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

static inline uint8_t jpeg_clamp(int32_t v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void jpeg_ycc_to_rgb(JPEG_DECODER *d, const uint8_t *mcu, int32_t j, int32_t i) {
    int32_t w = d->width - j * d->mcu_width;
    int32_t h = d->height - i * d->mcu_height;
    if (w > d->mcu_width)
        w = d->mcu_width;
    if (h > d->mcu_height)
        h = d->mcu_height;
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *src = mcu + (size_t)y * d->mcu_width * 4;
        uint8_t *dst =
            d->image + (((size_t)i * d->mcu_height + y) * d->width + (size_t)j * d->mcu_width) * 3;
        for (int32_t x = 0; x < w; x++, src += 4, dst += 3) {
            // |Cb - 128|, |Cr - 128| <= 128: every product fits 32 bits.
            int32_t yy = src[0], cb = src[1] - 128, cr = src[2] - 128;
            dst[0] = jpeg_clamp(yy + ((cr * 91881) >> 16));
            dst[1] = jpeg_clamp(yy - ((cb * 22554 + cr * 46802) >> 16));
            dst[2] = jpeg_clamp(yy + ((cb * 116130) >> 16));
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
    const int32_t across = (d->width + d->mcu_width - 1) / d->mcu_width;
    const int32_t down = (d->height + d->mcu_height - 1) / d->mcu_height;
    const int32_t total = across * down;
    int32_t done = 0;
    for (int32_t i = 0; i < down; i++) {
        for (int32_t j = 0; j < across; j++) {
            jpeg_decode_mcu(d, blocks);
            jpeg_upsample_mcu(d, blocks, mcu);
            jpeg_ycc_to_rgb(d, mcu, j, i);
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
