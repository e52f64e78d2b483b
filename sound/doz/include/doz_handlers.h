// Row and tick handlers of the tracker effects A (opcode 0x21) to Y (0x39) and the note delay
// (0x3B), as the opcode tables name them. K and L tick through the handlers of H or U, G and D.
#pragma once
#include <cstdint>

// Declared in effect-letter order, so a position gives its opcode: the seventh, tone portamento,
// is G, and 0x20 + 7 = 0x27. The signature is that of DOZ_ROW_FN, which carries only the channel;
// the event itself is in the ev_ fields of doz_engine.
void doz_fx_speed(uint32_t channel);
void doz_fx_jump(uint32_t channel);
void doz_fx_break(uint32_t channel);
void doz_fx_volslide(uint32_t channel);
void doz_fx_porta_down(uint32_t channel);
void doz_fx_porta_up(uint32_t channel);
void doz_fx_toneporta(uint32_t channel);
void doz_fx_vibrato(uint32_t channel);
void doz_fx_tremor(uint32_t channel);
void doz_fx_arpeggio(uint32_t channel);
void doz_fx_vibrato_volslide(uint32_t channel);
void doz_fx_porta_volslide(uint32_t channel);
void doz_fx_channel_volume(uint32_t channel);
void doz_fx_channel_volslide(uint32_t channel);
void doz_fx_offset(uint32_t channel);
void doz_fx_panslide(uint32_t channel);
void doz_fx_retrigger(uint32_t channel);
void doz_fx_tremolo(uint32_t channel);
void doz_fx_special(uint32_t channel);
void doz_fx_tempo(uint32_t channel);
void doz_fx_fine_vibrato(uint32_t channel);
void doz_fx_global_volume(uint32_t channel);
void doz_fx_global_volslide(uint32_t channel);
void doz_fx_pan(uint32_t channel);
void doz_fx_panbrello(uint32_t channel);
// Breaks the run of opcodes: Y is 0x39 and this is 0x3B, with 0x3A (Z) having no handler here.
void doz_fx_note_delay(uint32_t channel);

// These match DOZ_TICK_FN, whose arguments depend on the slot's kind. For a channel-level slot,
// voice is 0 and column is the slot index, so the channel must come from the payload: 0x00030105
// means channel 3, prefix mode 1, value 5.
void doz_fx_volslide_tick(uint32_t voice, uint32_t column);
void doz_fx_porta_down_tick(uint32_t voice, uint32_t column);
void doz_fx_porta_up_tick(uint32_t voice, uint32_t column);
void doz_fx_toneporta_tick(uint32_t voice, uint32_t column);
void doz_fx_vibrato_tick(uint32_t voice, uint32_t column);
void doz_fx_tremor_tick(uint32_t voice, uint32_t column);
void doz_fx_arpeggio_tick(uint32_t voice, uint32_t column);
void doz_fx_channel_volslide_tick(uint32_t voice, uint32_t column);
void doz_fx_panslide_tick(uint32_t voice, uint32_t column);
void doz_fx_retrigger_tick(uint32_t voice, uint32_t column);
void doz_fx_tremolo_tick(uint32_t voice, uint32_t column);
void doz_fx_special_tick(uint32_t voice, uint32_t column);
void doz_fx_tempo_tick(uint32_t voice, uint32_t column);
void doz_fx_fine_vibrato_tick(uint32_t voice, uint32_t column);
void doz_fx_global_volslide_tick(uint32_t voice, uint32_t column);
void doz_fx_panbrello_tick(uint32_t voice, uint32_t column);
