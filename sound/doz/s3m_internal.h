// The S3M loader's own pieces: unpacked pattern cells and the re-encoder.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    S3M_ROWS = 64,
    S3M_NOTE_CUT = 254,
    S3M_NO_NOTE = 255,
    S3M_NO_VOLUME = 255,
};

// One cell: note is the engine's note number (octave x 12 + semitone + 12), S3M_NOTE_CUT or
// S3M_NO_NOTE; command 1..26 for A..Z, 255 none.
struct S3M_CELL {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t command;
    uint8_t info;
};

struct S3M_PATTERN {
    S3M_CELL cells[S3M_ROWS][32];
    uint32_t row_mask[S3M_ROWS]; // bit c: S3M channel c has an entry on the row
};

// The engine's note number of an S3M note byte; bytes 254 and 255 stay, and a note that does
// not fit 7 bits is S3M_NO_NOTE.
uint32_t s3m_note(uint8_t b);
// Unpacks length bytes of packed rows (behind the pattern's length word).
void s3m_pattern_unpack(const uint8_t *data, size_t length, S3M_PATTERN *out);
// The event stream of one engine channel gathering the S3M channels of list; written to out
// when given. Returns its bytes.
uint32_t s3m_encode_channel(const S3M_PATTERN *pattern, const uint8_t *list, uint32_t count,
                            bool new_tracker, uint8_t *out);
