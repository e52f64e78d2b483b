// Helpers of the decoder's tests: fixtures, a bit writer for hand-made frames, and the
// libmpg123 oracle.
#pragma once
#include "hl_snd.h"
#include "mp3.h"
#include "mp3_internal.h"

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> mp3_fixture(const std::string &name);
// Decodes the whole file with libmpg123 (gapless off) as 16-bit at the stream's own rate.
std::vector<int16_t> mp3_oracle(const std::vector<uint8_t> &file, int32_t *channels,
                                int32_t *rate, const char *decoder = nullptr);
// Decodes with our decoder until the stream ends.
std::vector<uint8_t> mp3_decode_all(const std::vector<uint8_t> &file, HL_SND_FORMAT format);

struct BitWriter {
    std::vector<uint8_t> bytes;
    int32_t bit = 0;
    void put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; i--) {
            if ((bit & 7) == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit & 7));
            bit++;
        }
    }
    void pad_to(size_t size) {
        bytes.resize(size, 0);
        bit = int32_t(size * 8);
    }
};

// A Layer III frame from its header, side information and main data (the inverse of the frame
// layer's parsing), padded to the header's frame length; no CRC.
std::vector<uint8_t> make_frame(const MP3_HEADER &h, const MP3_SIDE_INFO &si,
                                const std::vector<uint8_t> &main);
MP3_HEADER header(int32_t id, int32_t bitrate, int32_t sr, int32_t mode, int32_t ext = 0);
