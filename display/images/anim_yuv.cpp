// Theora frames into R, G, B, 255 and the display's 16-bit packing, a row at a time.
//
// Each component is clamp((y_term[Y] + chroma terms) >> 16) over 16.16 terms of the BT.601
// sums of anim_yuv_to_rgb, every term rounded on its own: term(X) = round(65536 c (X - k0)),
// c given in thousandths. The SSE2 path computes the very same integers without tables:
// round(A k / 1000) with A = 65536 c splits into q k + floor((r k + 500) / 1000) with A = 1000 q
// + r, and as r is a multiple of 8 the second part is a division by 125 of a number below 2^15,
// done by a multiplication (exact below 59074). A term of a chroma sample serves the one or two
// pixels of its pair, and with 4:2:0 the two rows that share it. Processors with AVX2 take 32
// pixels a step, the others 16 in SSE2 (every x86-64 has it); the ends of rows go a pixel at a
// time through tables of the same terms.
#include <immintrin.h>

#include <cstring>

#include "anim_internal.h"
#include "image_internal.h"

namespace {

// 2: AVX2 and SSE2, 1: SSE2, 0: the plain loop alone.
const int g_best = img_cpu_has_avx2() ? 2 : 1;
int g_level = g_best;

// round(65536 c (X - k0) / 1000) for X = 0..255, kept as the SSE2 path's constants.
struct Term {
    int c, k0;
};
constexpr Term kY{1164, 16}, kRV{1596, 128}, kGV{-813, 128}, kGU{-391, 128}, kBU{2018, 128};

constexpr int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr int32_t term_value(Term t, int x) {
    return int32_t(floor_div(65536LL * t.c * (x - t.k0) + 500, 1000));
}

// term(X) = q1 (8 X) + (q2 X + floor((r8 X + b) / 125)) + base, the first two in one
// multiply-add of 16-bit pairs.
struct TermConsts {
    int16_t q1, q2, r8, b;
    int32_t base;
};
constexpr TermConsts consts(Term t) {
    const int64_t a = 65536LL * t.c;
    const int64_t q = floor_div(a, 1000), r = a - 1000 * q;
    const int64_t r8 = r / 8;
    // 62.5 taken as 62: over whole numbers the half never moves a floor of a division by 125.
    const int64_t n0 = -r8 * t.k0 + 62;
    const int64_t m = n0 < 0 ? (-n0 + 124) / 125 : 0;
    const int64_t q1 = floor_div(q, 8);
    return TermConsts{int16_t(q1), int16_t(q - 8 * q1), int16_t(r8), int16_t(n0 + 125 * m),
                      int32_t(-q * t.k0 - m)};
}

constexpr bool check(Term t) {
    const TermConsts k = consts(t);
    for (int x = 0; x < 256; x++) {
        const int32_t corr = (k.r8 * x + k.b) / 125;
        if (k.q1 * 8 * x + k.q2 * x + corr + k.base != term_value(t, x))
            return false;
        if (k.r8 * x + k.b >= 59074 || k.q2 * x + corr > 32767)
            return false;
    }
    return true;
}
static_assert(check(kY) && check(kRV) && check(kGV) && check(kGU) && check(kBU));

struct Tables {
    int32_t y[256], rv[256], gv[256], gu[256], bu[256];
    Tables() {
        for (int i = 0; i < 256; i++) {
            y[i] = term_value(kY, i);
            rv[i] = term_value(kRV, i);
            gv[i] = term_value(kGV, i);
            gu[i] = term_value(kGU, i);
            bu[i] = term_value(kBU, i);
        }
    }
};
const Tables &tables() {
    static const Tables t;
    return t;
}

inline uint8_t clamp16(int32_t v) {
    v >>= 16;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The display's 16-bit packing: per component a mask of its top bits and a shift, summed.
struct Pack16 {
    int mask[3], left[3], right[3];
    __m128i vmask[3], vleft[3], vright[3];
    explicit Pack16(const HL_DSP_PIXEL_LAYOUT &l) {
        const int bits[3] = {l.red_bits, l.green_bits, l.blue_bits};
        const int shift[3] = {l.red_shift, l.green_shift, l.blue_shift};
        for (int i = 0; i < 3; i++) {
            const int n = bits[i] > 8 ? 8 : bits[i];
            mask[i] = n <= 0 ? 0 : (0xFF << (8 - n)) & 0xFF;
            left[i] = shift[i] > 0 ? shift[i] : 0;
            right[i] = shift[i] < 0 ? -shift[i] : 0;
            vmask[i] = _mm_set1_epi16(int16_t(mask[i]));
            vleft[i] = _mm_cvtsi32_si128(left[i]);
            vright[i] = _mm_cvtsi32_si128(right[i]);
        }
    }
    uint16_t pixel(uint8_t r, uint8_t g, uint8_t b) const {
        const int c[3] = {r, g, b};
        int v = 0;
        for (int i = 0; i < 3; i++)
            v += ((c[i] & mask[i]) << left[i]) >> right[i];
        return uint16_t(v);
    }
    // 8 pixels from components of 0..255 in 16-bit lanes.
    __m128i pixels(__m128i r, __m128i g, __m128i b) const {
        const __m128i c[3] = {r, g, b};
        __m128i v = _mm_setzero_si128();
        for (int i = 0; i < 3; i++)
            v = _mm_add_epi16(
                v,
                _mm_srl_epi16(_mm_sll_epi16(_mm_and_si128(c[i], vmask[i]), vleft[i]), vright[i]));
        return v;
    }
};

// The terms of 8 samples (16-bit lanes) as two vectors of four 32-bit lanes.
struct Terms {
    __m128i lo, hi;
};
template <const Term &T> inline Terms terms(__m128i x) {
    static constexpr TermConsts k = consts(T);
    const __m128i num =
        _mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(k.r8)), _mm_set1_epi16(k.b));
    const __m128i corr = _mm_srli_epi16(_mm_mulhi_epu16(num, _mm_set1_epi16(int16_t(33555))), 6);
    const __m128i e = _mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(k.q2)), corr);
    const __m128i x8 = _mm_slli_epi16(x, 3);
    const __m128i pair = _mm_set1_epi32(int32_t(uint32_t(uint16_t(k.q1)) | (1u << 16)));
    const __m128i base = _mm_set1_epi32(k.base);
    return Terms{_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x8, e), pair), base),
                 _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x8, e), pair), base)};
}

inline __m128i load8(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                             _mm_setzero_si128());
}

// 8 pixels from their luma terms and the chroma terms of each pixel: R, G, B, 255 to rgba,
// and the 16-bit packing to out16 when there is one.
inline void emit8(const Terms &y, const Terms &r, const Terms &g, const Terms &b, uint8_t *rgba,
                  uint16_t *out16, const Pack16 *pack) {
    const auto comp = [&](const Terms &c) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y.lo, c.lo), 16),
                               _mm_srai_epi32(_mm_add_epi32(y.hi, c.hi), 16));
    };
    // packus clamps to 0..255; unpacking against zero gives the clamped values as 16 bits.
    const __m128i zero = _mm_setzero_si128();
    const __m128i r8 = _mm_packus_epi16(comp(r), zero), g8 = _mm_packus_epi16(comp(g), zero),
                  b8 = _mm_packus_epi16(comp(b), zero);
    const __m128i rg = _mm_unpacklo_epi8(r8, g8);
    const __m128i ba = _mm_unpacklo_epi8(b8, _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rgba), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rgba + 16), _mm_unpackhi_epi16(rg, ba));
    if (out16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out16),
                         pack->pixels(_mm_unpacklo_epi8(r8, zero), _mm_unpacklo_epi8(g8, zero),
                                      _mm_unpacklo_epi8(b8, zero)));
}

// One chroma term a pixel: the terms of 4 chroma samples spread over the 8 pixels they serve.
inline Terms pairs(__m128i four) {
    return Terms{_mm_unpacklo_epi32(four, four), _mm_unpackhi_epi32(four, four)};
}

// ---- the AVX2 form: 32 pixels a step, where the processor has it ----
// Lanes hold pixels 0-7 and 16-23 (or 8-15 and 24-31) of a step, so that the chroma terms
// spread within their 128-bit lanes meet the luma terms of their pixels, and one packus puts
// all 32 pixels in order.

struct Terms256 {
    __m256i lo, hi;
};

template <const Term &T> __attribute__((target("avx2"))) inline Terms256 terms256(__m256i x) {
    static constexpr TermConsts k = consts(T);
    const __m256i num =
        _mm256_add_epi16(_mm256_mullo_epi16(x, _mm256_set1_epi16(k.r8)), _mm256_set1_epi16(k.b));
    const __m256i corr =
        _mm256_srli_epi16(_mm256_mulhi_epu16(num, _mm256_set1_epi16(int16_t(33555))), 6);
    const __m256i e = _mm256_add_epi16(_mm256_mullo_epi16(x, _mm256_set1_epi16(k.q2)), corr);
    const __m256i x8 = _mm256_slli_epi16(x, 3);
    const __m256i pair = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(k.q1)) | (1u << 16)));
    const __m256i base = _mm256_set1_epi32(k.base);
    return Terms256{_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x8, e), pair), base),
                    _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x8, e), pair), base)};
}

// Bytes p[0..7] and p[16..23] as 16-bit lanes (with p + 8: 8..15 and 24..31).
__attribute__((target("avx2"))) inline __m256i load_split(const uint8_t *p) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 16));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, b));
}

__attribute__((target("avx2"))) inline __m256i comp256(const Terms256 &y, const Terms256 &c) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(y.lo, c.lo), 16),
                              _mm256_srai_epi32(_mm256_add_epi32(y.hi, c.hi), 16));
}

__attribute__((target("avx2"))) inline __m256i pack256(const Pack16 &p, __m256i r, __m256i g,
                                                       __m256i b) {
    const __m256i c[3] = {r, g, b};
    __m256i v = _mm256_setzero_si256();
    for (int i = 0; i < 3; i++)
        v = _mm256_add_epi16(
            v, _mm256_srl_epi16(
                   _mm256_sll_epi16(_mm256_and_si256(c[i], _mm256_set1_epi16(int16_t(p.mask[i]))),
                                    p.vleft[i]),
                   p.vright[i]));
    return v;
}

// ya, yb: the luma terms of pixels 0-7 | 16-23 and 8-15 | 24-31; r, g, b likewise for each
// component's chroma terms (a, b halves).
__attribute__((target("avx2"))) inline void emit32(const Terms256 &ya, const Terms256 &yb,
                                                   const Terms256 *ra, const Terms256 *rb,
                                                   uint8_t *rgba, uint16_t *out16,
                                                   const Pack16 &pack) {
    __m256i c8[3];
    for (int k = 0; k < 3; k++)
        c8[k] = _mm256_packus_epi16(comp256(ya, ra[k]), comp256(yb, rb[k]));
    const __m256i ff = _mm256_set1_epi8(-1), zero = _mm256_setzero_si256();
    const __m256i rg_lo = _mm256_unpacklo_epi8(c8[0], c8[1]),
                  rg_hi = _mm256_unpackhi_epi8(c8[0], c8[1]);
    const __m256i ba_lo = _mm256_unpacklo_epi8(c8[2], ff), ba_hi = _mm256_unpackhi_epi8(c8[2], ff);
    const __m256i q0 = _mm256_unpacklo_epi16(rg_lo, ba_lo),
                  q1 = _mm256_unpackhi_epi16(rg_lo, ba_lo);
    const __m256i q2 = _mm256_unpacklo_epi16(rg_hi, ba_hi),
                  q3 = _mm256_unpackhi_epi16(rg_hi, ba_hi);
    __m256i *o = reinterpret_cast<__m256i *>(rgba);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    if (out16) {
        const __m256i pa =
            pack256(pack, _mm256_unpacklo_epi8(c8[0], zero), _mm256_unpacklo_epi8(c8[1], zero),
                    _mm256_unpacklo_epi8(c8[2], zero));
        const __m256i pb =
            pack256(pack, _mm256_unpackhi_epi8(c8[0], zero), _mm256_unpackhi_epi8(c8[1], zero),
                    _mm256_unpackhi_epi8(c8[2], zero));
        __m256i *o16 = reinterpret_cast<__m256i *>(out16);
        _mm256_storeu_si256(o16, _mm256_permute2x128_si256(pa, pb, 0x20));
        _mm256_storeu_si256(o16 + 1, _mm256_permute2x128_si256(pa, pb, 0x31));
    }
}

__attribute__((target("avx2"))) inline Terms256 spread_lo(const Terms256 &c) {
    return Terms256{_mm256_unpacklo_epi32(c.lo, c.lo), _mm256_unpackhi_epi32(c.lo, c.lo)};
}
__attribute__((target("avx2"))) inline Terms256 spread_hi(const Terms256 &c) {
    return Terms256{_mm256_unpacklo_epi32(c.hi, c.hi), _mm256_unpackhi_epi32(c.hi, c.hi)};
}
__attribute__((target("avx2"))) inline Terms256 sum(const Terms256 &a, const Terms256 &b) {
    return Terms256{_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)};
}

// Whole steps of 32 pixels of one or two rows that share their chroma samples (y1 null: one
// row); returns the pixels done.
__attribute__((target("avx2"))) int32_t rows_avx2(const uint8_t *y0, const uint8_t *y1,
                                                  const uint8_t *u, const uint8_t *v, int32_t count,
                                                  int half, uint8_t *rgba0, uint8_t *rgba1,
                                                  uint16_t *o0, uint16_t *o1, const Pack16 &pack) {
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        Terms256 ca[3], cb[3];
        if (half) {
            const __m256i uu =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i / 2)));
            const __m256i vv =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i / 2)));
            const Terms256 r = terms256<kRV>(vv), g = sum(terms256<kGV>(vv), terms256<kGU>(uu)),
                           b = terms256<kBU>(uu);
            ca[0] = spread_lo(r), ca[1] = spread_lo(g), ca[2] = spread_lo(b);
            cb[0] = spread_hi(r), cb[1] = spread_hi(g), cb[2] = spread_hi(b);
        } else {
            const __m256i ua = load_split(u + i), va = load_split(v + i);
            const __m256i ub = load_split(u + i + 8), vb = load_split(v + i + 8);
            ca[0] = terms256<kRV>(va), ca[1] = sum(terms256<kGV>(va), terms256<kGU>(ua)),
            ca[2] = terms256<kBU>(ua);
            cb[0] = terms256<kRV>(vb), cb[1] = sum(terms256<kGV>(vb), terms256<kGU>(ub)),
            cb[2] = terms256<kBU>(ub);
        }
        emit32(terms256<kY>(load_split(y0 + i)), terms256<kY>(load_split(y0 + i + 8)), ca, cb,
               rgba0 + 4 * i, o0 ? o0 + i : nullptr, pack);
        if (y1)
            emit32(terms256<kY>(load_split(y1 + i)), terms256<kY>(load_split(y1 + i + 8)), ca, cb,
                   rgba1 + 4 * i, o1 ? o1 + i : nullptr, pack);
    }
    return i;
}

// The SSE2 steps and the plain loop, from pixel i of the row (even when half is 1).
void row_from(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t count, int half,
              uint8_t *rgba, uint16_t *out16, const Pack16 &pack, int32_t i) {
    if (g_level >= 1 && half) {
        for (; i + 16 <= count; i += 16) {
            const __m128i uu = load8(u + i / 2), vv = load8(v + i / 2);
            const Terms rv = terms<kRV>(vv), bu = terms<kBU>(uu), gv = terms<kGV>(vv),
                        gu = terms<kGU>(uu);
            const Terms g{_mm_add_epi32(gv.lo, gu.lo), _mm_add_epi32(gv.hi, gu.hi)};
            const Terms y0 = terms<kY>(load8(y + i)), y1 = terms<kY>(load8(y + i + 8));
            emit8(y0, pairs(rv.lo), pairs(g.lo), pairs(bu.lo), rgba + 4 * i,
                  out16 ? out16 + i : nullptr, &pack);
            emit8(y1, pairs(rv.hi), pairs(g.hi), pairs(bu.hi), rgba + 4 * i + 32,
                  out16 ? out16 + i + 8 : nullptr, &pack);
        }
    } else if (g_level >= 1) {
        for (; i + 8 <= count; i += 8) {
            const __m128i uu = load8(u + i), vv = load8(v + i);
            const Terms gv = terms<kGV>(vv), gu = terms<kGU>(uu);
            emit8(terms<kY>(load8(y + i)), terms<kRV>(vv),
                  Terms{_mm_add_epi32(gv.lo, gu.lo), _mm_add_epi32(gv.hi, gu.hi)}, terms<kBU>(uu),
                  rgba + 4 * i, out16 ? out16 + i : nullptr, &pack);
        }
    }
    const Tables &t = tables();
    for (; i < count; i++) {
        const int c = half ? i / 2 : i;
        const int32_t d = t.y[y[i]];
        uint8_t *o = rgba + 4 * i;
        o[0] = clamp16(d + t.rv[v[c]]);
        o[1] = clamp16(d + t.gv[v[c]] + t.gu[u[c]]);
        o[2] = clamp16(d + t.bu[u[c]]);
        o[3] = 255;
        if (out16)
            out16[i] = pack.pixel(o[0], o[1], o[2]);
    }
}

// One row, or two (y1 not null) that share their chroma samples.
void rows(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, int32_t count,
          int half, uint8_t *rgba0, uint8_t *rgba1, uint16_t *o0, uint16_t *o1,
          const Pack16 &pack) {
    const int32_t i =
        g_level >= 2 ? rows_avx2(y0, y1, u, v, count, half, rgba0, rgba1, o0, o1, pack) : 0;
    row_from(y0, u, v, count, half, rgba0, o0, pack, i);
    if (y1)
        row_from(y1, u, v, count, half, rgba1, o1, pack, i);
}

} // namespace

int anim_yuv_level(int level) {
    g_level = level < 0 ? 0 : level > g_best ? g_best : level;
    return g_level;
}

void anim_yuv_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t count, int half,
                  uint8_t *rgba, uint16_t *out16) {
    if (!y || !u || !v || !rgba || count <= 0)
        return;
    rows(y, nullptr, u, v, count, half, rgba, nullptr, out16, nullptr,
         Pack16(hl_dsp_data()->layout));
}

void anim_yuv_frame(const AnimYuvFrame &f, uint8_t *rgba, uint16_t *out16) {
    const Pack16 pack(hl_dsp_data()->layout);
    for (int r = 0; r < f.h;) {
        // Two rows on one chroma row are done together: their chroma terms serve both.
        const int n = f.ys && r + 1 < f.h && ((f.oy + r) >> 1) == ((f.oy + r + 1) >> 1) ? 2 : 1;
        const int64_t crow = int64_t((f.oy + r) >> f.ys) * f.uv_stride;
        const uint8_t *urow = f.u + crow, *vrow = f.v + crow;
        const uint8_t *y0 = f.y + int64_t(f.oy + r) * f.y_stride + f.ox;
        const uint8_t *y1 = n == 2 ? y0 + f.y_stride : nullptr;
        uint8_t *out0 = rgba + int64_t(r) * f.out_w * 4;
        uint8_t *out1 = n == 2 ? out0 + int64_t(f.out_w) * 4 : nullptr;
        uint16_t *s0 = out16 ? out16 + int64_t(r) * f.out_w : nullptr;
        uint16_t *s1 = out16 && n == 2 ? s0 + f.out_w : nullptr;
        int32_t c = 0;
        // A picture that starts at an odd column of a half-width chroma plane: its first pixel
        // is the second of a pair, and the pairs of the rest are in step.
        if (f.xs && (f.ox & 1) && f.w > 0) {
            const uint8_t *cu = urow + (f.ox >> 1), *cv = vrow + (f.ox >> 1);
            rows(y0, y1, cu, cv, 1, 0, out0, out1, s0, s1, pack);
            c = 1;
        }
        const int64_t cx = (f.ox + c) >> f.xs;
        rows(y0 + c, y1 ? y1 + c : nullptr, urow + cx, vrow + cx, f.w - c, f.xs, out0 + 4 * c,
             out1 ? out1 + 4 * c : nullptr, s0 ? s0 + c : nullptr, s1 ? s1 + c : nullptr, pack);
        r += n;
    }
}
