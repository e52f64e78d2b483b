// Output converters: mix values are 32-bit with the 16-bit range in bits 8-23 (stereo) or, summed
// to mono, in bits 9-24. Every converter is a fixed path so the per-sample loop tests nothing.
#include "doz_out.h"

namespace {

// Turns mix frames, two 32-bit values each, into 8-bit or 16-bit samples. The small helpers clamp
// and scale a value, the put functions store its bytes, and conv and split loop over the frames
// for one interleaved buffer or two separate ones. The sample format is a set of template
// arguments, and a macro stamps out a named function pair for each useful combination. Two
// 32-entry tables list those functions, so the format is chosen once per call through an index and
// not once per sample.
inline int32_t mono16(const int32_t *f) {
    // The two sides are summed in 64 bits: each may be near the int32 limits.
    int64_t m = (int64_t)f[0] + (int64_t)f[1];
    // 2^24 itself is out of range, as shifted by 9 it would give 32768. The lower limit differs:
    // -2^24 shifts to exactly -32768 and passes.
    if (m >= (int64_t)1 << 24)
        return 32767;
    if (m < -((int64_t)1 << 24))
        return -32768;
    // The ninth bit halves the sum. Two sides of 4194304 add up to 8388608 and give 16384, the
    // same as stereo16 gives for one such side.
    return (int32_t)(m >> 9);
}

inline int32_t stereo16(int32_t v) {
    // The largest value let through, 8388607, shifts to 32767, and the smallest, -8388608, to
    // -32768.
    if (v > (1 << 23) - 1)
        v = (1 << 23) - 1;
    if (v < -(1 << 23))
        v = -(1 << 23);
    return v >> 8;
}

inline int32_t stereo8(int32_t v) {
    // Shifting first is harmless because the clamp follows: 0x800000 becomes 128 and is then held
    // at 127.
    v >>= 16;
    if (v > 127)
        v = 127;
    if (v < -128)
        v = -128;
    return v;
}

// One 16-bit value at p, little-endian or (swap) high byte first; unsigned adds 0x8000.
template <bool Signed, bool Swap> inline void put16(uint8_t *p, int32_t v) {
    // Unsigned output moves -32768 to 0, 0 to 0x8000 and 32767 to 0xFFFF. Storing single bytes
    // makes the order independent of the host and needs no alignment of p.
    uint16_t u = (uint16_t)(Signed ? v : v + 0x8000);
    if (Swap) {
        p[0] = (uint8_t)(u >> 8);
        p[1] = (uint8_t)u;
    } else {
        p[0] = (uint8_t)u;
        p[1] = (uint8_t)(u >> 8);
    }
}

// v must already lie in -128 to 127; unsigned output then runs from 0 to 255, with silence at
// 0x80.
template <bool Signed> inline void put8(uint8_t *p, int32_t v) {
    *p = (uint8_t)(Signed ? v : v + 0x80);
}

// The 8-bit path needs no clamp of its own: mono16 has limited the value, and 32767 >> 8 is 127
// while -32768 >> 8 is -128.
template <bool Bits16, bool Signed, bool Swap> inline void put_mono(uint8_t *p, const int32_t *f) {
    int32_t v = mono16(f);
    if (Bits16)
        put16<Signed, Swap>(p, v);
    else
        put8<Signed>(p, v >> 8);
}

template <bool Bits16, bool Signed, bool Swap> inline void put_side(uint8_t *p, int32_t v) {
    if (Bits16)
        put16<Signed, Swap>(p, stereo16(v));
    else
        put8<Signed>(p, stereo8(v));
}

// Reads two mix values per frame even for mono output. It writes one sample per frame for mono or
// two for stereo, so 100 frames of 16-bit stereo fill 400 bytes of out.
template <bool Bits16, bool Stereo, bool Signed, bool Swap, bool Lr>
void conv(uint32_t frames, const int32_t *mix, void *out) {
    uint8_t *p = (uint8_t *)out;
    const uint32_t w = Bits16 ? 2 : 1;
    for (uint32_t i = 0; i < frames; i++, mix += 2) {
        if (Stereo) {
            put_side<Bits16, Signed, Swap>(p, mix[Lr ? 1 : 0]);
            put_side<Bits16, Signed, Swap>(p + w, mix[Lr ? 0 : 1]);
            p += 2 * w;
        } else {
            put_mono<Bits16, Signed, Swap>(p, mix);
            p += w;
        }
    }
}

// Each buffer receives one sample per frame, so both need frames x w bytes.
template <bool Bits16, bool Stereo, bool Signed, bool Swap, bool Lr>
void split(uint32_t frames, const int32_t *mix, void *out_a, void *out_b) {
    uint8_t *a = (uint8_t *)out_a;
    uint8_t *b = (uint8_t *)out_b;
    const uint32_t w = Bits16 ? 2 : 1;
    for (uint32_t i = 0; i < frames; i++, mix += 2, a += w, b += w) {
        if (Stereo) {
            put_side<Bits16, Signed, Swap>(a, mix[Lr ? 1 : 0]);
            put_side<Bits16, Signed, Swap>(b, mix[Lr ? 0 : 1]);
        } else {
            // Mono output still fills both buffers, with the same sample in each.
            put_mono<Bits16, Signed, Swap>(a, mix);
            put_mono<Bits16, Signed, Swap>(b, mix);
        }
    }
}

} // namespace

// The flags go in template order: 16-bit, stereo, signed, bytes swapped, sides swapped. Both
// functions of a pair get the same flags, which lets one table layout serve both prefixes.
#define DOZ_CONVERTER(name, b16, st, sg, sw, lr)                                                   \
    void doz_conv_##name(uint32_t n, const int32_t *m, void *o) {                                  \
        conv<b16, st, sg, sw, lr>(n, m, o);                                                        \
    }                                                                                              \
    void doz_split_##name(uint32_t n, const int32_t *m, void *a, void *b) {                        \
        split<b16, st, sg, sw, lr>(n, m, a, b);                                                    \
    }

// 8-bit output has no byte order and mono output no left/right order: those combinations share
// the converter without the bit.
DOZ_CONVERTER(u8_mono, false, false, false, false, false)
DOZ_CONVERTER(u16_mono, true, false, false, false, false)
DOZ_CONVERTER(u16_mono_swap, true, false, false, true, false)
DOZ_CONVERTER(s8_mono, false, false, true, false, false)
DOZ_CONVERTER(s16_mono, true, false, true, false, false)
DOZ_CONVERTER(s16_mono_swap, true, false, true, true, false)
DOZ_CONVERTER(u8_stereo, false, true, false, false, false)
DOZ_CONVERTER(u8_stereo_lr, false, true, false, false, true)
DOZ_CONVERTER(s8_stereo, false, true, true, false, false)
DOZ_CONVERTER(s8_stereo_lr, false, true, true, false, true)
DOZ_CONVERTER(u16_stereo, true, true, false, false, false)
DOZ_CONVERTER(u16_stereo_swap, true, true, false, true, false)
DOZ_CONVERTER(u16_stereo_lr, true, true, false, false, true)
DOZ_CONVERTER(u16_stereo_swap_lr, true, true, false, true, true)
DOZ_CONVERTER(s16_stereo, true, true, true, false, false)
DOZ_CONVERTER(s16_stereo_swap, true, true, true, true, false)
DOZ_CONVERTER(s16_stereo_lr, true, true, true, false, true)
DOZ_CONVERTER(s16_stereo_swap_lr, true, true, true, true, true)

#define DOZ_CONVERT_TABLE(p)                                                                       \
    {                                                                                              \
        /* 0-3 unsigned */                                                                         \
        p##u8_mono, p##u16_mono, p##u8_stereo, p##u16_stereo, /* 4-7 signed */                     \
            p##s8_mono, p##s16_mono, p##s8_stereo,                                                 \
            p##s16_stereo, /* 8-11 unsigned, bytes swapped */                                      \
            p##u8_mono, p##u16_mono_swap, p##u8_stereo,                                            \
            p##u16_stereo_swap, /* 12-15 signed, bytes swapped */                                  \
            p##s8_mono, p##s16_mono_swap, p##s8_stereo,                                            \
            p##s16_stereo_swap, /* 16-19 unsigned, left and right swapped */                       \
            p##u8_mono, p##u16_mono, p##u8_stereo_lr,                                              \
            p##u16_stereo_lr, /* 20-23 signed, left and right swapped */                           \
            p##s8_mono, p##s16_mono, p##s8_stereo_lr,                                              \
            p##s16_stereo_lr, /* 24-27 unsigned, both swaps */                                     \
            p##u8_mono, p##u16_mono_swap, p##u8_stereo_lr,                                         \
            p##u16_stereo_swap_lr, /* 28-31 signed, both swaps */                                  \
            p##s8_mono, p##s16_mono_swap, p##s8_stereo_lr, p##s16_stereo_swap_lr,                  \
    }

const DOZ_CONVERT_FN doz_convert_interleaved[32] = DOZ_CONVERT_TABLE(doz_conv_);
// Indexed like the interleaved table: add 1 for 16-bit, 2 for stereo, 4 for signed, 8 for swapped
// bytes and 16 for swapped sides. Index 13 is 8 + 4 + 1 and selects s16_mono_swap.
const DOZ_SPLIT_FN doz_convert_split[32] = DOZ_CONVERT_TABLE(doz_split_);

// The format bits tested here are not the table index: signed is 0x10 and swapped bytes 0x20,
// while 16-bit is bit 0 in both.
void doz_fill_silence(uint8_t format, void *buffer, uint32_t bytes) {
    uint8_t *p = (uint8_t *)buffer;
    const bool is_signed = (format & 0x10) != 0;
    if (!(format & 1)) {
        const uint8_t v = is_signed ? 0 : 0x80;
        for (uint32_t i = 0; i < bytes; i++)
            p[i] = v;
        return;
    }
    uint8_t lo = 0, hi = 0;
    if (!is_signed) {
        // 0x8000 in the chosen byte order.
        if (format & 0x20)
            lo = 0x80;
        else
            hi = 0x80;
    }
    // Only whole samples are written: with bytes at 5, four are filled and the last is left as it
    // was.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        p[i] = lo;
        p[i + 1] = hi;
    }
}
