// Stand-ins for the effect handlers, the voices and the mixer until they are built: row
// handlers decode their event and keep its effect memory, everything else does nothing.
// Each stand-in goes when its real function lands.
#include "doz_engine.h"
#include "doz_handlers.h"


// Supplies a definition for each handler and voice or mixer function named here, so that the
// opcode tables have addresses to hold and the program links. Row handlers pass their channel to
// doz_op_memory and do nothing more, tick handlers are empty, and the voice and mixer functions
// return fixed values. A real function has to replace its namesake here, since two definitions of
// one name do not link.
void doz_fx_speed(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_jump(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_break(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_volslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_porta_down(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_porta_up(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_toneporta(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_vibrato(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_tremor(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_arpeggio(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_vibrato_volslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_porta_volslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_channel_volume(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_channel_volslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_offset(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_panslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_retrigger(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_tremolo(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_special(uint32_t channel) { doz_op_memory(channel); }
// Leaves the tempo to whatever doz_op_memory does with the event; nothing here calls the pacing
// functions.
void doz_fx_tempo(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_fine_vibrato(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_global_volume(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_global_volslide(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_pan(uint32_t channel) { doz_op_memory(channel); }
void doz_fx_panbrello(uint32_t channel) { doz_op_memory(channel); }
// Stands in both the row table and the scan table, so a replacement is reached from either pass.
void doz_fx_note_delay(uint32_t channel) { doz_op_memory(channel); }
// Both arguments are unnamed because they are ignored. An effect with an entry in the tick table
// is still dispatched there, but changes nothing between rows.
void doz_fx_volslide_tick(uint32_t, uint32_t) {}
void doz_fx_porta_down_tick(uint32_t, uint32_t) {}
void doz_fx_porta_up_tick(uint32_t, uint32_t) {}
void doz_fx_toneporta_tick(uint32_t, uint32_t) {}
void doz_fx_vibrato_tick(uint32_t, uint32_t) {}
void doz_fx_tremor_tick(uint32_t, uint32_t) {}
void doz_fx_arpeggio_tick(uint32_t, uint32_t) {}
void doz_fx_channel_volslide_tick(uint32_t, uint32_t) {}
void doz_fx_panslide_tick(uint32_t, uint32_t) {}
void doz_fx_retrigger_tick(uint32_t, uint32_t) {}
void doz_fx_tremolo_tick(uint32_t, uint32_t) {}
void doz_fx_special_tick(uint32_t, uint32_t) {}
void doz_fx_tempo_tick(uint32_t, uint32_t) {}
void doz_fx_fine_vibrato_tick(uint32_t, uint32_t) {}
void doz_fx_global_volslide_tick(uint32_t, uint32_t) {}
void doz_fx_panbrello_tick(uint32_t, uint32_t) {}
// Sits at opcode 0x00 of the row table. It starts no voice itself.
void doz_note_on(uint32_t channel) { doz_op_memory(channel); }
void doz_instrument_event(uint32_t channel) { doz_op_memory(channel); }
void doz_voice_note_off(uint32_t) {}
void doz_voice_stop(uint32_t) {}
void doz_advance_voices(uint32_t) {}
// Allocates nothing, which is why doz_nodes_free below has nothing to release.
int32_t doz_nodes_build(void) { return 0; }
void doz_nodes_free(void) {}
// Hands the whole buffer to doz_silence, so the caller gets defined contents even though no voice
// is mixed.
int32_t doz_render(void *buffer, uint32_t bytes) {
    doz_silence(buffer, bytes);
    return 0;
}
// Unlike doz_render, this writes to neither buffer: they keep what the caller left in them.
int32_t doz_render_split(void *, void *, uint32_t) { return 0; }
int32_t doz_skip(uint32_t) { return 0; }
// Returns 1 whatever the arguments, and neither reads the sample data nor writes through the last
// pointer.
int32_t doz_voice_play(const int8_t *, uint32_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t,
                       uint8_t *) {
    return 1;
}
