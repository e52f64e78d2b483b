// Output converters of the music engine: one block of the 32-bit stereo mix buffer (frames of
// left, right int32) into the host's sample layout chosen by the output-format byte.
#pragma once
#include <cstdint>

using DOZ_CONVERT_FN = void (*)(uint32_t frames, const int32_t *mix, void *out);
using DOZ_SPLIT_FN = void (*)(uint32_t frames, const int32_t *mix, void *out_a, void *out_b);

// Both tables are indexed by doz_convert_index(format): bits 4-6 of the format (signed, byte
// swap, left/right swap) pick a group of four, bits 0-1 (16-bit, stereo) the member.
extern const DOZ_CONVERT_FN doz_convert_interleaved[32];
extern const DOZ_SPLIT_FN doz_convert_split[32];

inline uint32_t doz_convert_index(uint8_t format) {
    return ((format >> 4) & 7u) * 4u + (format & 3u);
}

// Bytes of one output frame (interleaved) and of one frame of one split buffer.
inline uint32_t doz_frame_bytes(uint8_t format) {
    return 1u << ((format & 1u) + ((format >> 1) & 1u));
}
inline uint32_t doz_split_frame_bytes(uint8_t format) {
    return 1u << (format & 1u);
}

// Fills bytes of a buffer with silence in the output format (a last odd byte of 16-bit output is
// left as it is).
void doz_fill_silence(uint8_t format, void *buffer, uint32_t bytes);
