// The music engine's song records and the S3M loader.
//
// A song is a DOZ_SONG with its header, instruments, compiled tracks (one event stream per
// channel and pattern) and output-node sets. Records live in an allocation group: the loader's
// in the group it is given, the empty song of doz_slot_new in the engine's own.
#pragma once
#include <cstddef>
#include <cstdint>

struct ALLOC_GROUP;

// Order-list entries beyond pattern numbers.
enum : uint16_t {
    DOZ_ORDER_BRACKET = 0xFFFD, // entries between two brackets share one row bitmap
    DOZ_ORDER_SKIP = 0xFFFE,
    DOZ_ORDER_END = 0xFFFF,
};

// Effect types (header flags C bits 5-7).
enum : uint8_t {
    DOZ_TYPE_EMPTY = 0,
    DOZ_TYPE_ST300 = 1, // trackers up to 0x130F
    DOZ_TYPE_ST301 = 2, // up to 0x13FF
    DOZ_TYPE_ST320 = 3, // from 0x1400
};
using DOZ_TYPE = uint8_t;

enum : uint8_t {
    // flags A
    DOZ_FA_VIBRATO_MASK = 0x03,
    DOZ_FA_ZERO_VOLUME = 0x10,
    DOZ_FA_NEW_TRACKER = 0x20,
    DOZ_FA_AMIGA = 0x40,
    DOZ_FA_PERIOD_MASK = 0x60,
    DOZ_FA_LATE_EVENTS_RUN = 0x80,
    // flags B
    DOZ_FB_INSTRUMENT_FALLBACK = 0x02,
    DOZ_FB_SLIDES_SKIP_FIRST = 0x08,
    // flags C
    DOZ_FC_STEREO = 0x01,
    DOZ_FC_INSTR_MODE_MASK = 0x18,
    DOZ_FC_INSTR_MODE_1 = 0x08,
    DOZ_FC_INSTR_MODE_2 = 0x10,
    DOZ_FC_TYPE_SHIFT = 5,
    // channel settings
    DOZ_CS_MUTED = 0x20,
    DOZ_CS_LOADED = 0x10,
};

// The song header. The channel arrays, the order list and the effect-memory table follow the
// fixed part in the same allocation.
struct DOZ_SONG_HEADER {
    uint8_t reserved0[8];
    uint8_t master_volume;       // 0..127
    uint8_t mixer_global_volume; // 0..128
    uint8_t event_global_volume; // 0..128
    uint16_t subticks_per_row;   // speed x 6
    uint32_t tempo_period;       // 600000000 / BPM
    uint8_t separation;          // 128 full
    uint16_t restart_order;
    uint8_t flags_a;
    uint8_t flags_b;
    uint8_t flags_c;
    uint8_t flags_d; // sample-offset mode
    uint8_t reserved1;
    uint16_t order_count;
    uint8_t channel_entries; // entries of the channel arrays - 1
    int32_t limits[12];
    uint32_t freq_low; // Hz x 256
    uint32_t freq_high;
    uint8_t *channel_volumes;  // 0..128
    uint8_t *channel_pans;     // 0..128
    uint8_t *channel_settings; // DOZ_CS_*
    uint16_t *orders;
    // Group count (one byte), then 16-bit little-endian words: n read lists and n write lists,
    // each a count and that many opcodes. Null: no effect memory.
    uint8_t *effect_memory;
    uint32_t effect_memory_bytes;
};

inline DOZ_TYPE doz_header_type(const DOZ_SONG_HEADER *h) {
    return (DOZ_TYPE)(h->flags_c >> DOZ_FC_TYPE_SHIFT);
}

enum : uint8_t {
    DOZ_IF_FORMAT_MASK = 0x03, // 0 signed 8-bit mono
    DOZ_IF_LOOP = 0x04,
    DOZ_IF_LOADED = 0x80,
};

struct DOZ_INSTRUMENT {
    uint8_t reserved0[8];
    int16_t number; // -1: not a sample (never found by number)
    int8_t *sample; // signed 8-bit samples, or null
    uint8_t flags;  // DOZ_IF_*
    uint8_t reserved1;
    uint8_t default_volume; // 0..128
    uint32_t length;        // samples
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t reserved2[8];
    uint32_t c2speed; // Hz at note 60
    uint8_t reserved3[7];
    uint8_t marker; // 255 from the loader
    char file_name[12];
    uint8_t reserved4[20];
    char sample_name[28];
    uint8_t reserved5[4];
    uint8_t gain; // 128 unity
};

// The compiled events of one channel in one pattern. All tracks of a pattern share one stream
// block, and the channel-0 track's stream pointer is its start even when that track is empty:
// whether a track has events is told by its length.
struct DOZ_TRACK {
    uint8_t reserved0[8];
    int16_t pattern;
    uint8_t channel;
    uint8_t *stream;
    uint32_t length; // bytes
};

// Packed output node (10 bytes + 2 per value): type (uint16), value count (uint8), flags
// (uint8), link (uint16), buffer length (uint32), values (uint16 each), little-endian.
enum : uint32_t {
    DOZ_PACKED_NODE_BYTES = 10,
    DOZ_NODE_OUTPUT = 1,
};

struct DOZ_NODE_SET {
    uint8_t reserved0[8];
    uint16_t number;
    uint16_t node_count;
    uint8_t reserved1;
    uint8_t *nodes; // packed nodes (for a set built by the engine they follow the record)
};

// A packed node as read field by field.
struct DOZ_PACKED_NODE {
    uint16_t type;
    uint8_t value_count;
    uint8_t flags;
    uint16_t link;
    uint32_t buffer_length;
    const uint8_t *values; // value_count little-endian uint16
};
// Reads the node at p; returns the bytes it takes.
uint32_t doz_packed_node_read(const uint8_t *p, DOZ_PACKED_NODE *out);

// The slot record. The pointer array holds, in order, the first group, the instruments, the
// tracks and the node sets.
struct DOZ_SONG {
    uint8_t *info; // 115 bytes, the title in the first 28
    DOZ_SONG_HEADER *header;
    uint32_t first_count;
    uint32_t instrument_count;
    uint32_t track_count;
    uint32_t node_set_count;
    void **pointers;
    void *routing; // null: default routing
};

inline DOZ_INSTRUMENT **doz_song_instruments(const DOZ_SONG *s) {
    return (DOZ_INSTRUMENT **)(s->pointers + s->first_count);
}
inline DOZ_TRACK **doz_song_tracks(const DOZ_SONG *s) {
    return (DOZ_TRACK **)(s->pointers + s->first_count + s->instrument_count);
}
inline DOZ_NODE_SET **doz_song_node_sets(const DOZ_SONG *s) {
    return (DOZ_NODE_SET **)(s->pointers + s->first_count + s->instrument_count + s->track_count);
}

enum : uint32_t {
    DOZ_SONG_INFO_BYTES = 115,
    S3M_LOAD_MODE_HOST = 2,
};

// S3M loading. The image is read from memory and checked against its size: a file whose
// counts, parapointers, pattern lengths or sample bounds do not fit gives null, and so does a
// failed allocation; every block of a failed load is rolled back in the group.
DOZ_SONG *s3m_load_memory(const uint8_t *image, size_t size, uint8_t mode, ALLOC_GROUP *group);
DOZ_SONG *s3m_load_file(const char *path, uint8_t mode, ALLOC_GROUP *group);

// Frees a song's blocks in a group, and the DOZ_SONG itself when free_record is set.
void doz_song_free_in(DOZ_SONG *song, ALLOC_GROUP *group, int32_t free_record);

// Blocks of a song, allocated as part of the group's open transaction: the record with its
// pointer array, the header with room for its channel arrays, order list and effect-memory
// table, and a node set holding one output node.
DOZ_SONG *doz_song_alloc(ALLOC_GROUP *group, uint32_t instruments, uint32_t tracks,
                         uint32_t node_sets);
DOZ_SONG_HEADER *doz_header_alloc(ALLOC_GROUP *group, uint32_t channels, uint32_t orders,
                                  uint32_t memory_bytes);
DOZ_NODE_SET *doz_node_set_alloc(ALLOC_GROUP *group);

// Bodies of the slot operations of doz.h.
int32_t doz_slot_build_empty(uint32_t slot);
void doz_slot_free_blocks(uint32_t slot);
void doz_slot_store(uint32_t slot, DOZ_SONG *song);
int32_t doz_song_map(uint32_t slot);
void doz_song_unmap(void);
