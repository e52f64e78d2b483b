// A writer of S3M modules: a song of 8-bit signed samples and 64-row patterns, laid out with
// parapointers on 16-byte paragraphs as the format wants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct S3mSample {
    std::string name;
    std::vector<int8_t> data;
    int loop_begin = -1, loop_end = -1; // -1: no loop
    int volume = 64;
    uint32_t c2speed = 8363; // playback rate of note C-4
};

// One cell of a pattern. note: -1 none, -2 note cut, else 0..95 (octave * 12 + semitone).
struct S3mCell {
    int note = -1;
    int instrument = 0; // 1-based, 0 none
    int volume = -1;    // 0..64, -1 none
    int command = 0;    // 1 = A ... 26 = Z, 0 none
    int info = 0;
};

struct S3mPattern {
    int channels;
    std::vector<S3mCell> cells; // 64 rows x channels
    explicit S3mPattern(int ch) : channels(ch), cells((size_t)64 * ch) {}
    S3mCell &at(int row, int channel) { return cells[(size_t)row * channels + channel]; }
};

struct S3mSong {
    std::string title;
    int speed = 6, tempo = 125, global_volume = 64, master_volume = 0x30;
    // Per used channel: the channel setting (0-7 left, 8-15 right) and the pan 0..15.
    std::vector<int> settings, pans;
    std::vector<S3mSample> samples;
    std::vector<S3mPattern> patterns;
    std::vector<int> orders;
};

std::vector<uint8_t> s3m_bytes(const S3mSong &song);
