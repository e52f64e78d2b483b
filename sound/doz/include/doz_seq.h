// The music engine's sequencer: compiled event streams, the four opcode tables, effect slots
// and the per-channel state, and the operations that walk a song by subticks, rows and orders.
//
// Event stream of a track: a row-delta byte, then events, each followed by the row-delta byte
// of the next one (the first delta is the row of the first event, later ones count from the
// previous event). An event: optional prefix bytes 0x7B-0x7F (and one-byte selector events
// 0x10-0x1F), the opcode byte (bit 7 = bit 0 of the payload-length code), the note byte (bit 7
// = bit 1 of the code), the rows byte, and 0, 1, 2 or 4 payload bytes (codes 0-3), read as one
// little-endian uint32.
#pragma once
#include <cstdint>

enum : uint8_t {
    DOZ_OP_NOTE = 0x00,
    DOZ_OP_NOTE_OFF = 0x02,
    DOZ_OP_VOLUME = 0x04,
    DOZ_OP_INSTRUMENT = 0x06,
    DOZ_OP_SELECT = 0x10, // 0x10-0x1F
    DOZ_OP_FX = 0x20,     // effect letter A..Y + 0x20 (0x21-0x39)
    DOZ_OP_FX_A = 0x21,
    DOZ_OP_FX_Z = 0x3A,
    DOZ_OP_NOTE_DELAY = 0x3B,
    DOZ_OP_PREFIX = 0x7B,  // plain prefix
    DOZ_OP_ALL = 0x7C,     // the next event addresses every voice of the channel
    DOZ_OP_MAIN = 0x7D,    // the next event addresses the channel's main voice
    DOZ_OP_STAY = 0x7E,    // does nothing, the stream stays on it
    DOZ_OP_DISABLE = 0x7F, // the event behind it is decoded but not run
};

// Opcode of an effect letter.
constexpr uint8_t doz_fx_op(char letter) {
    return (uint8_t)(DOZ_OP_FX + (letter - 'A' + 1));
}

// Prefix modes of the current event.
enum : uint8_t {
    DOZ_ADDR_NOTE = 0, // the channel's voices that are not free and play the event's note
    DOZ_ADDR_ALL = 1,  // every voice of the channel that is not free
    DOZ_ADDR_MAIN = 2, // the channel's main voice, if any
};

// An effect slot, kept while an effect acts. Channel-level slots hold in their payload the
// effect value (bits 0-7), the event's prefix mode (bits 8-15) and the channel (bits 16-31);
// voice slots hold the event's payload.
struct DOZ_FX_SLOT {
    uint8_t opcode; // 0: empty
    uint32_t payload;
    uint32_t modulation; // voice slots: read by the per-span voice update by its kind
    uint32_t aux;        // voice slots: the tone-portamento target period
    uint32_t rows;       // rows left
    uint16_t subticks;   // subticks left
};

enum : uint8_t {
    DOZ_CF_MUTED = 0x01,
    DOZ_CF_MAIN_VOICE = 0x02,
    DOZ_CF_INSTRUMENT = 0x04,
    DOZ_CF_LOOP_PENDING = 0x08,
};

// Per-channel state, one entry per channel of the selected song. Effect memory (one uint32 per
// memory group) and sends are arrays of their own beside it (DOZ_ENGINE).
struct DOZ_CHANNEL {
    uint8_t volume; // 0..128
    uint8_t flags;  // DOZ_CF_*
    uint8_t main_voice;
    uint16_t instrument;
    uint8_t pan; // 0..128
    uint8_t last_note;
    uint8_t note_volume; // given to new notes
    uint8_t tremor_volume;
    uint32_t freq;        // Hz x 256, follows slides
    uint32_t target_freq; // tone-portamento target, 0 = none
    uint32_t loop_row;    // per-channel pattern loops
    uint8_t loop_count;
    uint8_t waveform; // bits 0-1 vibrato, 2-3 tremolo, 4-5 panbrello, bit 6 glissando
    uint8_t vibrato_pos;
    uint8_t tremolo_pos;
    uint8_t panbrello_pos;
    uint8_t tremor;         // bits 0-3 counter, bit 4 phase, bit 5 audible
    uint8_t retrig;         // high nibble retrigger countdown, low nibble the SAx offset nibble
    uint8_t fx_flags;       // bit 6 last vibrato was fine
    uint8_t panbrello_hold; // ticks a random panbrello value is still held (its own byte, so it
                            // never touches the fine-vibrato flag)
    int8_t volume_offset;
    int8_t pan_offset;
};

enum : uint8_t {
    DOZ_TREMOR_AUDIBLE = 0x20,
};

// A send: target node-set number and level (128 unity).
struct DOZ_SEND {
    uint8_t node_set;
    uint8_t level;
};

// Handlers of the opcode tables. Row and scan handlers take the channel; tick and expiry
// handlers take (voice, column) for voice slots or (0, slot index) for channel-level slots;
// per-voice routines take the voice.
using DOZ_ROW_FN = void (*)(uint32_t channel);
using DOZ_TICK_FN = void (*)(uint32_t voice, uint32_t column);
using DOZ_VOICE_FN = void (*)(uint32_t voice);

extern DOZ_ROW_FN doz_row_handlers[128];
extern DOZ_TICK_FN doz_tick_handlers[128];
extern DOZ_TICK_FN doz_expire_handlers[128];
extern DOZ_ROW_FN doz_scan_handlers[128];
// The tables are writable (tests put recorders in them); this puts back the handlers they
// start with.
void doz_opcode_tables_restore(void);
// Payload byte masks by payload length 0..4.
extern const uint32_t doz_payload_masks[5];

// One subtick of playback, and the same through the scan table (silent measuring run).
void doz_subtick(void);
void doz_subtick_scan(void);
// Positions every channel at the current row of the current pattern.
void doz_seek_row(void);
void doz_seek(void);
void doz_player_reset(void);
void doz_row_next(void);
void doz_order_next(void);
void doz_song_wrapped(void);
void doz_visit_restore(void);
// Forgets every visited row and counts the current one: playback starts afresh from here.
void doz_visit_reset(void);

// Array blocks of channels, voices and channel-level slots: the first call allocates, later
// ones resize to the new counts (keeping contents); 1 on failure.
int32_t doz_tables_grow(void);
void doz_tables_free(void);
void doz_tables_reset(void);

// Shared routines of the handlers.
void doz_event_decode(uint32_t channel);
void doz_fx_memory(uint32_t channel, uint8_t opcode);
uint32_t doz_voices_apply(uint32_t channel, DOZ_VOICE_FN fn);
uint32_t doz_voices_count(uint32_t channel);
// Adds the current event as a channel-level slot, or as a slot of a voice: the slot's index,
// -1 when the slots could not grow (the effect is dropped).
int32_t doz_slot_channel_add(uint32_t channel);
int32_t doz_slot_voice_add(uint32_t voice);
// Adds the current effect to every addressed voice: 0, or 1 at the first voice that failed.
int32_t doz_fx_to_voices(uint32_t channel);
struct DOZ_INSTRUMENT;
DOZ_INSTRUMENT *doz_instrument_find(uint32_t number);

// Handlers of the sequencer's own opcodes.
void doz_op_nothing(uint32_t channel);  // decode, no memory
void doz_op_memory(uint32_t channel);   // decode and effect memory only
void doz_op_note_off(uint32_t channel); // 0x02
void doz_op_volume(uint32_t channel);   // 0x04
void doz_op_select(uint32_t channel);   // 0x10-0x1F
void doz_op_prefix(uint32_t channel);   // 0x7B-0x7F at row time
void doz_scan_prefix(uint32_t channel); // 0x7B-0x7F in the scan table
void doz_tick_nothing(uint32_t voice, uint32_t column);
void doz_expire_channel(uint32_t voice, uint32_t slot);
void doz_expire_voice(uint32_t voice, uint32_t column);
