// The mixer's gain and pan chain: from a voice's gain, the song's and channel's volumes, the send
// level and the output volume to the left and right volumes that scale each sample. Every
// product is formed in 64 bits and every shift is arithmetic, in the order written here.
#pragma once
#include <cstdint>

struct DOZ_GAIN_CHAIN {
    uint8_t gain;           // the instrument's, 128 = unity
    uint8_t mixer_global;   // 0..128
    uint8_t master;         // 0..127
    uint8_t channel_volume; // 0..128
    uint8_t send_level;     // 128 = unity
    int32_t output_volume;  // 16.16
};

// G of a voice on a channel with exactly one send (send level applied).
int64_t doz_gain_single(const DOZ_GAIN_CHAIN &c);
// G of a voice mixed once into the temporary buffer for several sends (no send level).
int64_t doz_gain_multi(const DOZ_GAIN_CHAIN &c);

struct DOZ_PAN_LAW {
    bool stereo;         // the song's stereo flag
    uint16_t separation; // the output's, 256 full
    uint8_t song_sep;    // the song's, 128 full
    uint16_t balance;    // 0..256, 128 the centre
};

// T = G x voice volume >> 7, split into left and right by pan (0..128) and balance.
void doz_pan_split(int64_t g, uint32_t voice_volume, uint32_t pan, const DOZ_PAN_LAW &law,
                   int32_t *left, int32_t *right);
// The same split as the per-span update does it when tremolo or panbrello moved the volume or
// pan (t = G x v / 128 and the balance by division).
void doz_pan_split_offset(int64_t g, uint32_t v, uint32_t pan, const DOZ_PAN_LAW &law,
                          int32_t *left, int32_t *right);
// A direct voice: T = volume x 256, right = T x pan >> 7, then the balance.
void doz_pan_direct(uint32_t volume, uint32_t pan, uint16_t balance, int32_t *left, int32_t *right);
