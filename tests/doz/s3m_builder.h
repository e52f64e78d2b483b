// Tiny S3M images for tests, built from cell lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct S3mCell {
    uint8_t row, channel;
    uint8_t note = 255; // packed S3M note (octave << 4 | semitone), 254 cut, 255 none
    uint8_t instrument = 0;
    uint8_t volume = 255;
    uint8_t command = 255; // 1 = A ...
    uint8_t info = 0;
};

struct S3mSample {
    uint8_t type = 1;
    uint32_t length = 0, loop_start = 0, loop_end = 0;
    uint8_t volume = 64;
    uint8_t flags = 0; // 1 loop, 4 16-bit
    uint32_t c2speed = 8363;
    std::vector<uint8_t> data; // as stored in the file
    std::string name = "sample";
};

struct S3mBuilder {
    std::string title = "test song";
    uint16_t version = 0x1320;
    uint16_t flags = 0;
    uint16_t ffi = 2;
    uint8_t global = 64, speed = 6, tempo = 125, master = 0xB0;
    uint8_t settings[32];
    std::vector<uint8_t> orders{0, 255};
    std::vector<S3mSample> samples;
    std::vector<std::vector<S3mCell>> patterns{{}};
    std::vector<uint8_t> pans; // empty: none written
    S3mBuilder();
    std::vector<uint8_t> build() const;
};

// Packs an S3M note: octave and semitone.
inline uint8_t s3m_pack_note(int octave, int semitone) {
    return (uint8_t)(octave << 4 | semitone);
}
