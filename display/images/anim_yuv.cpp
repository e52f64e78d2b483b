// Theora frames into R, G, B, 255 and the display's 16-bit packing, a row at a time.
//
// Each component is clamp((y_term[Y] + chroma terms) >> 16) over 16.16 terms of the BT.601
// sums of anim_yuv_to_rgb, every term rounded on its own: term(X) = round(65536 c (X - k0)),
// c given in thousandths. The SSE2 path computes the very same integers without tables:
// round(A k / 1000) with A = 65536 c splits into q k + floor((r k + 500) / 1000) with A = 1000 q
// + r, and as r is a multiple of 8 the second part is a division by 125 of a number below 2^15,
// done by a multiplication (exact below 59074). A term of a chroma sample serves the one or two
// pixels of its pair.
#include <emmintrin.h>

#include <cstring>

#include "anim_internal.h"

namespace {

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
    const int64_t n0 = -r8 * t.k0 + 62; // 62.5 less its half, which never changes the floor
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

void row(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t count, int half,
         uint8_t *rgba, uint16_t *out16, const Pack16 &pack) {
    int32_t i = 0;
    if (half) {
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
    } else {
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

} // namespace

void anim_yuv_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t count, int half,
                  uint8_t *rgba, uint16_t *out16) {
    if (!y || !u || !v || !rgba || count <= 0)
        return;
    row(y, u, v, count, half, rgba, out16, Pack16(hl_dsp_data()->layout));
}

void anim_yuv_frame(const AnimYuvFrame &f, uint8_t *rgba, uint16_t *out16) {
    const Pack16 pack(hl_dsp_data()->layout);
    for (int r = 0; r < f.h; r++) {
        const int64_t crow = int64_t((f.oy + r) >> f.ys) * f.uv_stride;
        const uint8_t *yrow = f.y + int64_t(f.oy + r) * f.y_stride + f.ox;
        const uint8_t *urow = f.u + crow, *vrow = f.v + crow;
        uint8_t *out = rgba + int64_t(r) * f.out_w * 4;
        uint16_t *o16 = out16 ? out16 + int64_t(r) * f.out_w : nullptr;
        int32_t c = 0, w = f.w;
        // A picture that starts at an odd column of a half-width chroma plane: its first pixel
        // is the second of a pair, and the pairs of the rest are in step.
        if (f.xs && (f.ox & 1) && w > 0) {
            row(yrow, urow + (f.ox >> 1), vrow + (f.ox >> 1), 1, 0, out, o16, pack);
            c = 1;
        }
        row(yrow + c, urow + ((f.ox + c) >> f.xs), vrow + ((f.ox + c) >> f.xs), w - c, f.xs,
            out + 4 * c, o16 ? o16 + c : nullptr, pack);
    }
}
