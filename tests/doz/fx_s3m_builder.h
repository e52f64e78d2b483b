// Builds small S3M images in memory for the effect, voice and render tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fxs3m {

struct Cell {
    int row = 0;
    int channel = 0;
    int note = -1;      // -1 none, 254 note cut, else octave x 16 + semitone (S3M form)
    int instrument = 0; // 1-based, 0 none
    int volume = -1;    // 0..64, -1 none
    char command = 0;   // 'A'..'Z', 0 none
    int info = 0;
};

struct Sample {
    std::vector<int8_t> data;
    uint32_t loop_start = 0, loop_end = 0;
    bool loop = false;
    uint8_t volume = 64;
    uint32_t c2speed = 8363;
};

struct Song {
    uint16_t cwt = 0x1320; // tracker version
    uint16_t flags = 0;
    uint8_t global_volume = 64;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t master = 0x80 | 48; // stereo, 48
    uint16_t ffi = 2;           // unsigned samples in the file
    std::vector<uint8_t> channel_settings = std::vector<uint8_t>(32, 0xFF);
    std::vector<uint8_t> orders;
    std::vector<Sample> samples;
    std::vector<std::vector<Cell>> patterns;
};

// A simple song layout: channels 0..n-1 enabled (left, right alternately).
Song basic(int channels);
// The S3M file image.
std::vector<uint8_t> build(const Song &song);
// S3M note value of an octave and semitone.
inline int note(int octave, int semitone) {
    return octave * 16 + semitone;
}
// A looped square wave of period samples at amplitude a, length n.
Sample square(uint32_t n, uint32_t period, int8_t a, bool loop = true);
Sample saw(uint32_t n, uint32_t period, bool loop = true);

} // namespace fxs3m
