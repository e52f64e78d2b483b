// The decoder's records and the steps the frame layer and the Layer III code share.
#pragma once
#include "mp3.h"

#include <cstdint>

struct HL_FILE;

struct MP3_HEADER {
    int32_t id;           // 1 MPEG-1, 0 LSF
    int32_t layer;        // the two header bits; 1 is Layer III
    int32_t protection;   // 0: a 16-bit CRC follows the header
    int32_t bitrate_index;
    int32_t sampling_index;
    int32_t padding;
    int32_t private_bit;
    int32_t mode;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t mode_ext; // 0 when the mode is 0
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
};

struct MP3_GRANULE_INFO {
    int32_t part2_3_length, big_values, global_gain, scalefac_compress;
    int32_t window_switching, block_type, mixed;
    int32_t table_select[3], subblock_gain[3];
    int32_t region0_count, region1_count;
    int32_t preflag, scalefac_scale, count1table_select;
};

struct MP3_SIDE_INFO {
    int32_t main_data_begin, private_bits;
    int32_t scfsi[2][4];
    MP3_GRANULE_INFO gr[2][2];
};

struct MP3_MEM_IMAGE {
    uint8_t *start, *end, *current;
};

struct MP3_READER {
    int32_t (*read)(MP3_STREAM *stream, uint8_t *destination, int32_t n);
    void (*close)(MP3_STREAM *stream);
    void (*rewind)(MP3_STREAM *stream);
    void *handle; // MP3_MEM_IMAGE or HL_FILE
};

enum : int32_t {
    MP3_RING = 4096,
    // Room behind the ring for one frame's main data appended at the ring's end: the largest
    // frame (320 kbit/s at 32 kHz, padded) is 1441 bytes.
    MP3_SPILL = 2048,
};

// The working state of one granule.
struct MP3_WORK {
    MP3_SIDE_INFO side;
    int32_t sf_long[2][22];
    int32_t sf_short[2][13][3];
    int32_t is_max_long[22]; // LSF: the illegal intensity position of each right-channel band
    int32_t is_max_short[13][3];
    int32_t intensity_scale;
    int32_t values[2][578];
    int32_t count[2];
    float lines[2][576];
    int16_t pcm[576 * 2];
};

struct MP3_STREAM {
    MP3_HEADER header;
    int32_t frames_decoded;
    uint8_t *pcm;
    int32_t pcm_size, ready, offset;
    uint32_t stream_rate, output_rate;
    int32_t phase;
    uint8_t output_bits, output_channels;
    int32_t stream_channels;
    uint8_t frame_bytes[32];
    int32_t frame_bit;
    uint8_t ring[MP3_RING + MP3_SPILL];
    int32_t ring_bit, fill, start_flag, start_count;
    int32_t loop;
    // A looping stream that delivers no PCM in a whole pass ends instead of rewinding again.
    int32_t output_since_rewind;
    float overlap[2][32][18];
    float samples[576];
    // Synthesis: per channel two banks of 16 slots x 17 values (the even-age and odd-age halves
    // of each slot's matrixed samples) and the position of the newest slot.
    float synth[2][2][16][17];
    int32_t synth_pos[2];
    MP3_READER reader;
    float left_gain, right_gain, volume;
    int8_t pan;
    uint8_t tag[98];
    MP3_WORK work;
};

// Frame layer.
int32_t mp3_find_frame(MP3_STREAM *s);
int32_t mp3_parse_header(uint32_t bits20, MP3_HEADER *h);
int32_t mp3_header_invalid(const MP3_HEADER *h);
int32_t mp3_frame_length(const MP3_HEADER *h);
int32_t mp3_side_info_bytes(const MP3_HEADER *h);
int32_t mp3_skip_crc(MP3_STREAM *s);
int32_t mp3_read_side_info(MP3_STREAM *s);
void mp3_parse_side_info(const uint8_t *bytes, const MP3_HEADER *h, MP3_SIDE_INFO *si);
void mp3_reservoir_append(MP3_STREAM *s, int32_t n);
void mp3_decode_frame(MP3_STREAM *s);
void mp3_reset(MP3_STREAM *s);
void mp3_update_gains(MP3_STREAM *s);

// Reservoir bits, MSB first at the ring's bit position (n at most 24). A read that runs past
// the ring's end goes on in the bytes mirrored behind it (8 of them, for the Huffman decoder's
// 64-bit window; these read 4). The scale factors are read through these; the Huffman decoder
// reads its codes, linbits and signs from one 64-bit window per pair or quadruple instead.
inline uint32_t mp3_reservoir_peek_bits(const MP3_STREAM *s, int32_t n) {
    const uint8_t *b = s->ring + (s->ring_bit >> 3);
    uint32_t w = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return (w << (s->ring_bit & 7)) >> (32 - n);
}

inline void mp3_reservoir_skip_bits(MP3_STREAM *s, int32_t n) {
    s->ring_bit = (s->ring_bit + n) & 32767;
}

inline uint32_t mp3_reservoir_get_bits(MP3_STREAM *s, int32_t n) {
    if (n <= 0) return 0;
    uint32_t v = mp3_reservoir_peek_bits(s, n);
    mp3_reservoir_skip_bits(s, n);
    return v;
}

// Layer III steps (one granule).
int32_t mp3_read_scale_factors(MP3_STREAM *s, int32_t gr, int32_t ch);
void mp3_huffman_decode(MP3_STREAM *s, int32_t gr, int32_t ch, int32_t part2_bits);
// One code of a big-value (0-31) or count1 (32, 33) table through the decoder's own matcher,
// one code at a time: mp3_huffman_decode does not call it. Kept for the tests, which decode
// every code of every table through it.
int32_t mp3_huffman_pair(MP3_STREAM *s, int32_t table);
void mp3_decode_granule(MP3_STREAM *s, int32_t gr);
void mp3_output(MP3_STREAM *s);
// One sample's saturation and truncation toward zero, the rule the synthesis stores its
// vectorised samples by: the synthesis does not call it. Kept for the tests, which check
// that rule through it.
int32_t mp3_synth_sample(float v);

// Filterbank (IMDCT and polyphase synthesis).
void mp3_filterbank_init(void);
void mp3_imdct(MP3_STREAM *s, int32_t block_type, int32_t sbi, int32_t ch, const float *in,
               float *out);
// The 18 time slots of one granule: t[subband][slot] (slots 18 and 19 are padding), into
// pcm[slot * 32 * stride + sample * stride] (and + 1 with dual).
void mp3_synthesis(MP3_STREAM *s, int32_t ch, const float (*t)[20], int32_t stride, int16_t *pcm,
                   float gain_a, float gain_b, bool dual);
