// A one-channel harness for the effect traces: loads a built S3M into the engine and records,
// after every subtick, the state of channel 0 and its main voice.
#pragma once
#include <cstdint>
#include <vector>

#include "fx_s3m_builder.h"

namespace fxh {

struct Sub {
    uint32_t order = 0, row = 0;
    bool voice = false; // channel 0 has a main voice that is not free
    uint8_t volume = 0, base_volume = 0, pan = 0;
    uint32_t freq = 0;
    uint32_t pos = 0;
    uint8_t slot_opcode = 0;      // the first non-empty slot's
    uint32_t step = 0;            // the span step after the per-span update
    int32_t vol_l = 0, vol_r = 0; // the update's volumes when it changed them, else 0
    uint32_t modulation = 0;      // of the voice's first non-empty slot
    uint32_t bpm = 0;
    uint8_t note_volume = 0, channel_volume = 0, channel_pan = 0;
    int8_t volume_offset = 0;
    bool audible = false; // the channel's tremor lets it sound
    uint8_t mixer_global = 0, event_global = 0;
    uint16_t voice_flags = 0;
    uint32_t voices_playing = 0; // not free
    bool playing = false;
};

// Engine started with the host's configuration (128 voices, 8 ms quantum, 360-frame blocks).
bool start(const fxs3m::Song &song, uint8_t format = 0x17, uint32_t sends = 1);
// Runs n subticks; a record after each.
std::vector<Sub> run(uint32_t subticks);
// The record now, without running anything.
Sub now();
void stop();
// The engine with its own empty song selected (for direct voices).
bool start_empty(uint8_t format = 0x17);
// Renders bytes of output in the current format.
std::vector<uint8_t> render(uint32_t bytes);
// Signed 16-bit stereo frames (format 0x17 or 0x13), interleaved.
std::vector<int16_t> render_s16(uint32_t frames);
// The engine's allocation count.
uint32_t allocations();

// Every 6th record from the first: the state after the first subtick of each tick.
std::vector<Sub> ticks(const std::vector<Sub> &subs);

} // namespace fxh
