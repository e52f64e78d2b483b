// Resamplers. A span routine mixes frames at constant volume and moves the position by the span
// step; the caller has made sure that every frame's position lies before the sample's end, so
// no routine reads past it. Contributions are formed in 64 bits and wrapped into the int32 mix
// through unsigned arithmetic: extreme gains wrap instead of overflowing a signed type.
#include "doz_resample.h"

namespace {

inline int32_t wrap32(int64_t v) {
    return (int32_t)(uint32_t)(uint64_t)v;
}

template <bool Add> inline void put(int32_t *f, int32_t l, int32_t r) {
    if (Add) {
        f[0] = (int32_t)((uint32_t)f[0] + (uint32_t)l);
        f[1] = (int32_t)((uint32_t)f[1] + (uint32_t)r);
    } else {
        f[0] = l;
        f[1] = r;
    }
}

// The interpolated value of one frame in 16.16 sample units (mode 1 and 2); g is the sample at
// the position, h the one before it and s the one before that.
template <int Mode> inline int64_t interp(int32_t g, int32_t h, int32_t s, int64_t c) {
    if (Mode == DOZ_INTERP_LINEAR)
        return (int64_t)h * 65536 - c * (h - g);
    return (int64_t)h * 65536 + c * (h - s) + ((c * (s + g - 2 * h) * c) >> 17);
}

template <int Mode> inline uint8_t index_of() {
    return (uint8_t)(Mode * 4);
}

template <int Mode, bool Add> void span(DOZ_MIX_REGS *r, int32_t *buf, uint32_t frames) {
    if (!frames)
        return;
    const int8_t *smp = r->sample;
    uint32_t pos = r->pos, frac = r->frac;
    const uint32_t sf = r->step_frac, sw = r->step_whole;
    const int64_t vl = r->vol_l, vr = r->vol_r;
    int32_t g = smp[pos];
    int32_t h = r->prev_l, s = r->before_l;
    if ((Mode == DOZ_INTERP_LINEAR || Mode == DOZ_INTERP_QUADRATIC) && r->mode != index_of<Mode>())
        h = s = g;
    int32_t ol = r->last_l, orr = r->last_r;
    for (uint32_t i = 0; i < frames; i++, buf += 2) {
        g = smp[pos];
        if (Mode == DOZ_INTERP_NONE || Mode == DOZ_INTERP_STEP) {
            ol = wrap32(g * vl);
            orr = wrap32(g * vr);
        } else {
            const int64_t v = interp<Mode>(g, h, s, frac);
            ol = wrap32((vl * v) >> 16);
            orr = wrap32((vr * v) >> 16);
        }
        put<Add>(buf, ol, orr);
        frac += sf;
        const uint32_t carry = frac >> 16;
        frac &= 0xFFFF;
        if (Mode == DOZ_INTERP_STEP) {
            pos += sw + carry;
        } else if (carry) {
            pos++;
            if (Mode == DOZ_INTERP_QUADRATIC)
                s = h;
            if (Mode != DOZ_INTERP_NONE)
                h = g;
        }
    }
    r->pos = pos;
    r->frac = frac;
    r->cur_l = r->cur_r = g;
    r->prev_l = r->prev_r = h;
    r->before_l = r->before_r = s;
    r->last_l = ol;
    r->last_r = orr;
    r->mode = index_of<Mode>();
}

template <int Mode, bool Add> void frame(DOZ_MIX_REGS *r, int32_t *f) {
    const int32_t g = r->sample[r->pos];
    int32_t h = r->prev_l, s = r->before_l;
    if ((Mode == DOZ_INTERP_LINEAR || Mode == DOZ_INTERP_QUADRATIC) && r->mode != index_of<Mode>())
        h = s = g;
    int32_t ol, orr;
    if (Mode == DOZ_INTERP_NONE || Mode == DOZ_INTERP_STEP) {
        ol = wrap32((int64_t)g * r->vol_l);
        orr = wrap32((int64_t)g * r->vol_r);
    } else {
        const int64_t v = interp<Mode>(g, h, s, r->frac);
        ol = wrap32(((int64_t)r->vol_l * v) >> 16);
        orr = wrap32(((int64_t)r->vol_r * v) >> 16);
    }
    put<Add>(f, ol, orr);
    r->cur_l = r->cur_r = g;
    r->prev_l = r->prev_r = h;
    r->before_l = r->before_r = s;
    r->last_l = ol;
    r->last_r = orr;
    r->mode = index_of<Mode>();
}

// Called after the position's whole part moved on by one sample.
template <int Mode> void hist(DOZ_MIX_REGS *r) {
    if (Mode == DOZ_INTERP_QUADRATIC) {
        r->before_l = r->prev_l;
        r->before_r = r->prev_r;
    }
    if (Mode == DOZ_INTERP_LINEAR || Mode == DOZ_INTERP_QUADRATIC) {
        r->prev_l = r->cur_l;
        r->prev_r = r->cur_r;
    }
}

// Sample formats 1-3 have no routines: the position stays and nothing is written.
void span_none(DOZ_MIX_REGS *, int32_t *, uint32_t) {}
void frame_none(DOZ_MIX_REGS *, int32_t *) {}
void hist_none(DOZ_MIX_REGS *) {}

} // namespace

#define DOZ_ROW(kind, m) kind<m, ADD>, kind##_none, kind##_none, kind##_none

#define ADD true
const DOZ_SPAN_FN doz_mix_add_table[16] = {DOZ_ROW(span, 0), DOZ_ROW(span, 1), DOZ_ROW(span, 2),
                                           DOZ_ROW(span, 3)};
const DOZ_FRAME_FN doz_frame_add_table[16] = {DOZ_ROW(frame, 0), DOZ_ROW(frame, 1),
                                              DOZ_ROW(frame, 2), DOZ_ROW(frame, 3)};
#undef ADD
#define ADD false
const DOZ_SPAN_FN doz_mix_store_table[16] = {DOZ_ROW(span, 0), DOZ_ROW(span, 1), DOZ_ROW(span, 2),
                                             DOZ_ROW(span, 3)};
const DOZ_FRAME_FN doz_frame_store_table[16] = {DOZ_ROW(frame, 0), DOZ_ROW(frame, 1),
                                                DOZ_ROW(frame, 2), DOZ_ROW(frame, 3)};
#undef ADD
const DOZ_HIST_FN doz_frame_hist_table[16] = {
    hist<0>, hist_none, hist_none, hist_none, hist<1>, hist_none, hist_none, hist_none,
    hist<2>, hist_none, hist_none, hist_none, hist<3>, hist_none, hist_none, hist_none};
