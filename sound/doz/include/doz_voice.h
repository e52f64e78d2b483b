// Voices of the music engine: taking and stealing voices, note-on, instrument changes, release
// and stop, the per-voice routines that effects call, and the per-span update that turns a
// voice and its effect slots into the volumes and step the mixer uses.
#pragma once
#include <cstdint>

#include "doz_engine.h"

// Modulation kinds of voice slots, by opcode: how the per-span update applies a slot's
// modulation value.
enum : uint8_t {
    DOZ_MOD_NONE = 0,
    DOZ_MOD_FREQ_ADD = 1,
    DOZ_MOD_PERIOD_ADD = 2,
    DOZ_MOD_FREQ_MUL = 3, // 16.16
    DOZ_MOD_VOLUME_ADD = 4,
    DOZ_MOD_VOLUME_MUL = 5, // 16.16
};
extern const uint8_t doz_mod_kinds[128];

// The period of a frequency (Hz x 256), 14317056 / Hz; 0 for frequency 0.
constexpr uint32_t DOZ_PERIOD_BASE = 0xDA760000u;
uint32_t doz_freq_to_period(uint32_t freq);
// A period by the song's period mode (header flags A bits 5-6).
int64_t doz_period_clamp(int64_t period);
// 16.16 step of a frequency at the mix rate.
uint32_t doz_freq_step(uint32_t freq);

// Takes a voice: the first free one, else the first released one, else the quietest (channel
// volume x voice volume x gain, the first of equals), which is stopped. 0xFFFFFFFF only when the
// engine has no voices.
uint32_t doz_voice_alloc(void);
void doz_voice_release(uint32_t voice);
void doz_voice_release_soft(uint32_t voice);

// Per-voice routines of the handlers (doz_voices_apply). The instrument routines use the
// instrument set by doz_voice_pending_instrument; the frequency routines the pending frequency.
void doz_voice_pending_instrument(DOZ_INSTRUMENT *instrument);
void doz_voice_pending_freq(uint32_t freq);
void doz_instrument_swap(uint32_t voice);
void doz_instrument_swap_unstarted(uint32_t voice);
void doz_voice_default_volume(uint32_t voice);
void doz_voice_set_freq(uint32_t voice);
void doz_retrig_set_freq(uint32_t voice);

// Starts a note on a channel as a note-on does from step 3 on, with the instrument number and
// whether it was given, the volume (-1: the channel's note volume) and pan resolved by the
// caller. Returns the new voice, or -1 when no instrument was found.
int32_t doz_note_start(uint32_t channel, uint32_t number, int32_t volume, uint32_t pan);
// Instrument change without a note for a given instrument number (opcode 0x06 and tone
// portamento).
void doz_instrument_change(uint32_t channel, uint32_t number);

// Sets a voice's frequency and step, and the channel's current frequency.
void doz_voice_freq_set(uint32_t voice, uint32_t freq);

// The per-span update: writes the mixer's span step and, when tremolo, panbrello or volume
// modulation moved them, its left and right volumes. Returns 0 when it released the voice.
int32_t doz_voice_update(uint32_t voice);
