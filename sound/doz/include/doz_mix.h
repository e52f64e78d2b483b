// The music engine's mixer: voices into 32-bit stereo node buffers, one block at a time, then
// the song's output nodes, of which the output type hands the block to an output converter.
#pragma once
#include <cstdint>

#include "doz_resample.h"

enum : uint16_t {
    DOZ_NODE_TYPE_NONE = 0,
    DOZ_NODE_TYPE_OUTPUT = 1,
    DOZ_NODE_TYPE_2 = 2,
    DOZ_NODE_TYPES = 3, // types from here on are not run
};
enum : uint8_t {
    DOZ_NODE_OWN_BUFFER = 0x01,
    DOZ_NODE_RING = 0x02,
};
enum : uint32_t {
    DOZ_NODE_NONE = 0xFFFFFFFFu,
    DOZ_FADE_STEP = 100000, // a released voice's output moves toward 0 by this much a frame
    DOZ_RAMP_DIVISOR = 735, // ramps last mix rate / 735 frames
};

// One node of the selected song, in one flat list over all its node sets.
struct DOZ_NODE {
    uint16_t type;
    uint8_t value_count;
    uint8_t flags;
    uint32_t link;   // flat index of the linked node (DOZ_NODE_NONE when it names none)
    uint32_t buffer; // index of its buffer
    uint16_t *values;
};

struct DOZ_MIXER {
    // Nodes and buffers, built at song selection.
    DOZ_NODE *nodes;
    uint32_t node_count;
    uint32_t *set_first; // by set number: flat index of the set's first node, or DOZ_NODE_NONE
    uint32_t set_map_count;
    int32_t **buffers;
    uint8_t *mixed; // per buffer: bit 0 a voice has been written into it this block
    uint32_t buffer_count;
    int32_t *temp;         // for voices whose channel has several sends
    uint32_t block_frames; // the block length the buffers were made for
    uint32_t allocs;       // allocations of the node build, in their order
    void *alloc_list[8];

    // Where the output nodes write: the host buffer (and the second one of a split render).
    uint8_t *out;
    uint8_t *out_b;
    int32_t output_ran;

    // Registers of the voice being mixed.
    DOZ_MIX_REGS regs;
    int64_t gain;    // the channel gain G
    int32_t store;   // the voice is the first writer of its buffer
    uint32_t frames; // frames of the block
};

extern DOZ_MIXER doz_mixer;

using DOZ_NODE_FN = void (*)(uint32_t frames, uint32_t index, DOZ_NODE *node);
extern const DOZ_NODE_FN doz_node_handlers[DOZ_NODE_TYPES];
void doz_node_type0(uint32_t frames, uint32_t index, DOZ_NODE *node);
void doz_node_output(uint32_t frames, uint32_t index, DOZ_NODE *node);
void doz_node_type2(uint32_t frames, uint32_t index, DOZ_NODE *node);

void doz_mix_block(uint32_t frames);
// Mixes one voice into a buffer with the volumes in the mixer's registers.
void doz_mix_voice(uint32_t voice, int32_t *buffer, uint32_t frames);
uint32_t doz_mix_voice_span(uint32_t voice, int32_t *buffer, uint32_t frames);
uint32_t doz_mix_voice_ramped(uint32_t voice, int32_t *buffer, uint32_t frames);
int32_t doz_ramp_step(int32_t difference);
void doz_voice_advance(uint32_t voice, uint32_t frames);
void doz_mix_clear(int32_t *buffer, uint32_t frames);
// Writes the temporary buffer into a node buffer at a level: added when add is set, else
// stored.
void doz_mix_buffer_add(int32_t *destination, uint32_t frames, uint32_t level, int32_t add);
void doz_nodes_run(uint32_t frames);

// Mixes frames into the host buffer(s) block by block, advancing the render position.
void doz_mix_frames(uint32_t frames);
