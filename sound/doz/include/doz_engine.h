// The music engine's state: one module-level record (doz_engine) that every file of the engine
// works on. Outside the engine only tests read it, through doz_test_engine().
#pragma once
#include <cstdint>
#include "doz.h"
#include "doz_alloc.h"
#include "doz_seq.h"
#include "doz_song.h"

enum : uint16_t {
    DOZ_VF_FORMAT_MASK = 0x0003,
    DOZ_VF_LOOP = 0x0010,
    DOZ_VF_FREE = 0x0040,
    DOZ_VF_RELEASED = 0x0080,
    DOZ_VF_DIRECT = 0x0200,
};

// One voice. Positions and ends are sample indexes from the voice's sample base.
struct DOZ_VOICE {
    uint8_t channel;
    const int8_t *sample; // first byte of the sample that plays
    uint32_t pos;
    uint16_t frac; // 1/65536 of a sample
    uint32_t end;  // length, or loop end for a looped sample
    uint32_t loop_length;
    uint16_t flags; // DOZ_VF_*
    uint16_t instrument_number;
    DOZ_INSTRUMENT *instrument;
    uint8_t note;
    uint32_t freq; // Hz x 256
    uint32_t step; // 16.16 sample positions per output frame
    uint8_t volume;      // event global volume x base volume / 128
    uint8_t base_volume; // 0..128
    uint8_t pan;
    uint8_t gain;
    // Mixing state, (left, right) pairs.
    int32_t hist_cur[2];
    int32_t hist_prev[2];
    int32_t hist_before[2];
    int32_t last_out[2];
    int32_t ramp_cur[2]; // [0] = -1: a new note, no ramp
    int32_t ramp_step[2];
    int32_t ramp_target[2];
    uint8_t last_mode; // 255 none
};

enum : uint32_t {
    DOZ_MAX_CHANNELS = 256,
    DOZ_MEM_GROUPS_MAX = 32,
    DOZ_WRITE_GROUPS_MAX = 32,
    DOZ_CHANNEL_SLOTS_START = 16,
    DOZ_SLOTS_GROW = 4,
    DOZ_ROWS = 64,
    DOZ_NO_GROUP = 255,
};

using DOZ_SPAN_PACE_FN = void (*)(uint32_t frames, void *context);

struct DOZ_ENGINE {
    // Host callbacks and the values stored beside them.
    DOZ_ALLOC_CB alloc_cb;
    DOZ_FREE_CB free_cb;
    DOZ_RANDOM_CB random_cb;
    uint32_t host_values[4];
    uint32_t host_rand; // the engine's own 15-bit generator behind doz_host_random
    ALLOC_GROUP *group;

    // Configuration.
    uint32_t voices;
    uint32_t sends;
    uint32_t reserved[2];
    uint32_t quantum_ms;
    uint32_t block_frames;
    int32_t configured;

    DOZ_SONG *slots[DOZ_SLOTS];

    // Parameters (order and row live in the song position below).
    int32_t volume;
    uint16_t rate;
    uint8_t format;
    uint8_t state;
    uint16_t separation;
    uint16_t balance;

    // Pacing, 16.16: frames per quantum, frames left before the next quantum boundary,
    // subticks per quantum and the subtick phase.
    uint32_t frames_per_quantum;
    uint32_t frame_acc;
    uint32_t subticks_per_quantum;
    int32_t subtick_phase;

    // The selected song.
    DOZ_SONG *song;
    DOZ_SONG_HEADER *header;
    DOZ_INSTRUMENT **instruments;
    DOZ_TRACK **tracks;
    DOZ_NODE_SET **node_sets;
    void *routing;
    uint32_t instrument_count;
    uint32_t track_count;
    uint32_t node_set_count;
    uint32_t channel_count;
    uint8_t type;

    // Effect memory maps of the selected song: each opcode's read group (DOZ_NO_GROUP: none)
    // and its write groups.
    uint32_t mem_groups;
    uint8_t mem_read[64];
    uint8_t mem_write_count[64];
    uint8_t mem_write[64][DOZ_WRITE_GROUPS_MAX];

    // Array blocks: channels (with effect memory and sends), voices (with their slot
    // columns) and channel-level slots.
    ARRAY_COUNT channel_n, mem_m, send_m;
    ARRAY_COUNT voice_n, column_m;
    ARRAY_COUNT chslot_n;
    DOZ_CHANNEL *channels;
    uint32_t *memory; // [channel][group]
    DOZ_SEND *send;   // [channel][send]
    DOZ_VOICE *voice;
    DOZ_FX_SLOT *vslots; // [voice][column]
    DOZ_FX_SLOT *chslots;
    int32_t tables_allocated;

    // Channel streams.
    const uint8_t *stream[DOZ_MAX_CHANNELS]; // null: idle
    const uint8_t *stream_end[DOZ_MAX_CHANNELS];
    DOZ_TRACK *track[DOZ_MAX_CHANNELS];
    int32_t rows_wait[DOZ_MAX_CHANNELS]; // -1 at the end of the stream
    int32_t delay[DOZ_MAX_CHANNELS];     // subtick delay; -1: wait for the row's end

    // Song position.
    uint32_t row;
    uint16_t pattern;
    uint32_t order;
    int32_t countdown;
    uint32_t subticks_per_row;
    uint32_t tempo_period;
    uint32_t break_row;   // pending break row + 1, 0 none
    uint32_t jump_order;  // pending order + 1, 0 none
    uint32_t delay_count; // pattern delay: further rows' time the current row lasts
    uint32_t delay_pending; // SEy: y + 1, the rows every slot gets at the subtick's end (0 none)
    uint32_t loop_row;      // 0xFFFFFFFF none
    uint8_t loop_count;
    uint8_t loop_started;
    uint8_t loop_pending;
    uint8_t wrapped;
    uint32_t event_bound;
    uint32_t delay_bound;

    // Volumes and separation from the header, as effects change them.
    uint8_t master_volume;
    uint8_t mixer_global_volume;
    uint8_t event_global_volume;
    uint8_t event_global_pending;
    uint8_t song_separation;

    // Current event.
    uint8_t ev_opcode;
    uint8_t ev_note;
    uint8_t ev_rows;
    uint8_t ev_length; // payload bytes 0, 1, 2, 4
    uint32_t ev_payload;
    uint16_t ev_subticks;
    uint8_t ev_prefix;
    uint8_t ev_selector;
    uint8_t ev_disabled;

    // Row bitmaps: one per order entry (null for 0xFFFE and 0xFFFF), and the saved one.
    uint64_t **visited;
    uint64_t *visit_bits;
    uint64_t visit_saved;

    // Subticks run since doz_init (diagnostics and tests).
    uint64_t subtick_count;

    // Measuring: 32.32 frames per subtick and the subticks per quantum it was made for.
    uint64_t frames_per_subtick;
    uint32_t fps_for;

    // Entry list: the first block here, later ones in the group.
    struct DOZ_ENTRY_BLOCK *entries_next;
    uint8_t entries[16][20];
};

extern DOZ_ENGINE doz_engine;
// Frees the entry list's further blocks and empties it (nothing else frees them).
void doz_entries_clear(void);
const DOZ_ENGINE *doz_test_engine(void);

// The pacing loop shared by the render and the skip: runs the sequencer at quantum boundaries
// and hands every span of frames between them to span(frames, context).
void doz_pace(uint32_t frames, DOZ_SPAN_PACE_FN span, void *context);
// Frames per quantum and subticks per quantum from the rate, quantum and tempo period.
void doz_pacing_compute(void);
// A new tempo period: subticks per quantum recomputed, the phase keeping its fraction.
void doz_pacing_retempo(uint32_t period);
// A new mix rate: the accumulator and the phase keep the fractions they held.
void doz_pacing_rate(uint32_t rate);
// 32.32 frames per subtick, recomputed when the tempo changed.
uint64_t doz_frames_per_subtick(void);

// Parts of the voices and the mixer that the sequencer and the interface call.
void doz_note_on(uint32_t channel);
void doz_instrument_event(uint32_t channel);
void doz_voice_note_off(uint32_t voice);
void doz_voice_stop(uint32_t voice);
void doz_advance_voices(uint32_t frames);
int32_t doz_nodes_build(void);
void doz_nodes_free(void);
