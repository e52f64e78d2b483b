/*
 * Turns a voice's gain, volume and pan into left and right mixing volumes with integer arithmetic.
 * A gain function first folds the volume chain into one 64-bit number; doz_pan_split or
 * doz_pan_split_offset then divides it by right_share, taking the left side as the remainder so
 * that both sides add up to the total before balance is applied. doz_pan_direct needs neither a
 * gain chain nor a pan law. Nothing here keeps state between calls.
 */
#include "doz_gain.h"

int64_t doz_gain_single(const DOZ_GAIN_CHAIN &c) {
    int64_t g = (int64_t)c.gain * c.mixer_global * c.master;
    g = (g * c.channel_volume) >> 13;
    g = (g * c.send_level) >> 7;
    return (g * c.output_volume) >> 16;
}

int64_t doz_gain_multi(const DOZ_GAIN_CHAIN &c) {
    int64_t g = ((int64_t)c.gain * c.master * c.mixer_global) >> 6;
    g = (g * c.channel_volume) >> 7;
    return (g * c.output_volume) >> 16;
}

namespace {

// The right side's share of t in 2^-22 units. Pans are kept within 0..128 before they get here.
int64_t right_share(uint32_t pan, const DOZ_PAN_LAW &law) {
    const int64_t centre = (int64_t)1 << 21;
    if (!law.stereo)
        return centre;
    // With separation 256 and song_sep 128, pan 128 adds 64 * 256 * 128 = 2^21 to the centre and
    // gives the whole 2^22, while pan 0 gives 0.
    return centre + ((int64_t)pan - 64) * law.separation * law.song_sep;
}

} // namespace

void doz_pan_split(int64_t g, uint32_t voice_volume, uint32_t pan, const DOZ_PAN_LAW &law,
                   int32_t *left, int32_t *right) {
    const int64_t t = (g * voice_volume) >> 7;
    int64_t r = (t * right_share(pan, law)) >> 22;
    int64_t l = t - r;
    if (law.balance != 128) {
        r = (r * law.balance) >> 7;
        l = (l * (256 - (int64_t)law.balance)) >> 7;
    }
    *left = (int32_t)l;
    *right = (int32_t)r;
}

void doz_pan_split_offset(int64_t g, uint32_t v, uint32_t pan, const DOZ_PAN_LAW &law,
                          int32_t *left, int32_t *right) {
    const int64_t t = g * v / 128;
    int64_t r = (t * right_share(pan, law)) >> 22;
    int64_t l = t - r;
    if (law.balance != 128) {
        r = r * law.balance / 128;
        l = l * (256 - (int64_t)law.balance) / 128;
    }
    *left = (int32_t)l;
    *right = (int32_t)r;
}

void doz_pan_direct(uint32_t volume, uint32_t pan, uint16_t balance, int32_t *left,
                    int32_t *right) {
    const int64_t t = (int64_t)volume * 256;
    int64_t r = (t * pan) >> 7;
    int64_t l = t - r;
    if (balance != 128) {
        r = (r * balance) >> 7;
        l = (l * (256 - (int64_t)balance)) >> 7;
    }
    *left = (int32_t)l;
    *right = (int32_t)r;
}
