// The four opcode tables of the sequencer.
#include "doz_engine.h"
#include "doz_handlers.h"

namespace {

// Builds and publishes 128-entry arrays of function pointers, indexed by opcode, for row events,
// ticks, expiry and the scan. build() first gives every opcode a default and then overwrites those
// with a handler of their own, so no entry is left null. The result is kept as a constant master
// set. The install object copies it into the writable arrays at program start, and
// doz_opcode_tables_restore() repeats that copy on demand.
struct Tables {
    DOZ_ROW_FN row[128];
    DOZ_TICK_FN tick[128];
    DOZ_TICK_FN expire[128];
    DOZ_ROW_FN scan[128];
};

constexpr uint8_t op(char letter) {
    return doz_fx_op(letter);
}

constexpr Tables build() {
    Tables t{};
    for (int i = 0; i < 128; i++) {
        t.row[i] = doz_op_memory;
        t.tick[i] = doz_tick_nothing;
        t.expire[i] = doz_expire_voice;
        t.scan[i] = doz_op_memory;
    }
    t.row[0x00] = doz_note_on;
    t.row[0x01] = doz_op_nothing;
    t.row[0x02] = doz_op_note_off;
    t.row[0x03] = doz_op_nothing;
    t.row[0x04] = doz_op_volume;
    t.row[0x05] = doz_op_nothing;
    t.row[0x06] = doz_instrument_event;
    // Sixteen opcodes share one handler, which is passed only the channel, so it cannot learn from
    // its argument which of them was met.
    for (int i = 0x10; i <= 0x1F; i++) {
        t.row[i] = doz_op_select;
    }
    // The order is the effect letter order, A to Y. T is 19 places after A, so fx[19],
    // doz_fx_tempo, lands at DOZ_OP_FX_A + 19. A line moved or dropped shifts every later letter,
    // and a dropped one leaves a null at the end.
    const DOZ_ROW_FN fx[25] = {
        doz_fx_speed,
        doz_fx_jump,
        doz_fx_break,
        doz_fx_volslide,
        doz_fx_porta_down,
        doz_fx_porta_up,
        doz_fx_toneporta,
        doz_fx_vibrato,
        doz_fx_tremor,
        doz_fx_arpeggio,
        doz_fx_vibrato_volslide,
        doz_fx_porta_volslide,
        doz_fx_channel_volume,
        doz_fx_channel_volslide,
        doz_fx_offset,
        doz_fx_panslide,
        doz_fx_retrigger,
        doz_fx_tremolo,
        doz_fx_special,
        doz_fx_tempo,
        doz_fx_fine_vibrato,
        doz_fx_global_volume,
        doz_fx_global_volslide,
        doz_fx_pan,
        doz_fx_panbrello,
    };
    for (int i = 0; i < 25; i++) {
        t.row[DOZ_OP_FX_A + i] = fx[i];
    }
    t.row[DOZ_OP_NOTE_DELAY] = doz_fx_note_delay;
    for (int i = DOZ_OP_PREFIX; i <= DOZ_OP_DISABLE; i++) {
        t.row[i] = doz_op_prefix;
        t.scan[i] = doz_scan_prefix;
    }

    // Letters not listed here, such as A and B, keep doz_tick_nothing.
    t.tick[op('D')] = doz_fx_volslide_tick;
    t.tick[op('E')] = doz_fx_porta_down_tick;
    t.tick[op('F')] = doz_fx_porta_up_tick;
    t.tick[op('G')] = doz_fx_toneporta_tick;
    t.tick[op('H')] = doz_fx_vibrato_tick;
    t.tick[op('I')] = doz_fx_tremor_tick;
    t.tick[op('J')] = doz_fx_arpeggio_tick;
    t.tick[op('N')] = doz_fx_channel_volslide_tick;
    t.tick[op('P')] = doz_fx_panslide_tick;
    t.tick[op('Q')] = doz_fx_retrigger_tick;
    t.tick[op('R')] = doz_fx_tremolo_tick;
    t.tick[op('S')] = doz_fx_special_tick;
    t.tick[op('T')] = doz_fx_tempo_tick;
    t.tick[op('U')] = doz_fx_fine_vibrato_tick;
    t.tick[op('W')] = doz_fx_global_volslide_tick;
    t.tick[op('Y')] = doz_fx_panbrello_tick;

    const char channel_level[] = "BCDINPQTW";
    for (const char *c = channel_level; *c; c++) {
        t.expire[op(*c)] = doz_expire_channel;
    }
    t.expire[DOZ_OP_NOTE_DELAY] = doz_expire_channel;

    const char scanned[] = "ABCST";
    // Copied from the row table, so this has to follow the effect loop above; earlier it would
    // pick up the default. Other effect letters keep doz_op_memory in a scan.
    for (const char *c = scanned; *c; c++) {
        t.scan[op(*c)] = t.row[op(*c)];
    }
    t.scan[DOZ_OP_NOTE_DELAY] = doz_fx_note_delay;
    return t;
}

const Tables tables = build();

} // namespace

DOZ_ROW_FN doz_row_handlers[128];
DOZ_TICK_FN doz_tick_handlers[128];
DOZ_TICK_FN doz_expire_handlers[128];
DOZ_ROW_FN doz_scan_handlers[128];

// The tables are writable so that tests can put recorders in them; they start as built above.
namespace {
// The arrays hold null pointers until this constructor has run, so nothing may dispatch through
// them before then. The master set is defined higher up in the same file and is therefore
// initialised first.
struct Install {
    Install() {
        for (int i = 0; i < 128; i++) {
            doz_row_handlers[i] = tables.row[i];
            doz_tick_handlers[i] = tables.tick[i];
            doz_expire_handlers[i] = tables.expire[i];
            doz_scan_handlers[i] = tables.scan[i];
        }
    }
} install;
} // namespace

// Rewrites all 128 entries of each array, so a caller need not remember which ones it replaced.
void doz_opcode_tables_restore(void) {
    for (int i = 0; i < 128; i++) {
        doz_row_handlers[i] = tables.row[i];
        doz_tick_handlers[i] = tables.tick[i];
        doz_expire_handlers[i] = tables.expire[i];
        doz_scan_handlers[i] = tables.scan[i];
    }
}
