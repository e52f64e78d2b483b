// Songs built from event lists, without S3M: each (pattern, channel) gets a list of events that
// becomes its compiled stream.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct ALLOC_GROUP;
struct DOZ_SONG;

struct SongEvent {
    uint8_t row;
    uint8_t opcode;
    std::vector<uint8_t> payload; // 0, 1, 2 or 4 bytes
    uint8_t prefix = 0x7D;        // 0: none
    uint8_t note = 0;
    uint8_t rows = 1;
};

struct SongBuilder {
    uint8_t type = 1;
    uint16_t subticks_per_row = 36;
    uint32_t tempo_period = 4800000;
    uint16_t restart = 0;
    uint8_t flags_a = 0x01;
    uint8_t flags_b = 0x13;
    uint32_t channels = 4;
    std::vector<uint16_t> orders{0, 0xFFFF};
    std::map<std::pair<uint32_t, uint32_t>, std::vector<SongEvent>> tracks;
    void add(uint32_t pattern, uint32_t channel, SongEvent e) {
        tracks[{pattern, channel}].push_back(e);
    }
    // Built in the group as one committed transaction; null without memory.
    DOZ_SONG *build(ALLOC_GROUP *group) const;
};

// Encodes one event list into stream bytes.
std::vector<uint8_t> song_stream(const std::vector<SongEvent> &events);
