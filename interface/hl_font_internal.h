// State and helpers shared by the font module's files (loading, animated rows, printing).
#pragma once
#include <cstdint>

#include "hl_font.h"
#include "hl_font_strfile.h"

struct HL_FONT_STATE {
    HL_MODULE_CONFIG *config;
    int32_t module; // -1 until registered
    int32_t inited;
    // The code buffer every conversion reuses.
    uint32_t *codes;
    int32_t capacity;
    int32_t count;
    // The print buffer.
    char *print;
    // The font being loaded (its lookups are linear over what is defined so far) and the size
    // of its growing table.
    HL_FONT *loading;
    int32_t loading_capacity;
    // The next frame made owns its bitmap.
    int32_t owner_next;
};
HL_FONT_STATE &hl_font_state(void);

// Raises a Font error (shown with the report flag or the global switch).
void hl_font_raise(int32_t code, const char *detail = nullptr);
void hl_font_raisef(int32_t code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The module's report flag or the global switch.
bool hl_font_reporting(void);

// A cell in plain ints: rows far down a picture do not fit the 16-bit record before clamping.
struct HL_FONT_CELL {
    int32_t x, y, w, h;
};

// Adds the characters codes[0 .. n) of one row with their cells from `cell` rightwards, all in
// `bitmap`. 1, or 0 when the table cannot grow (the load then fails).
int hl_font_chars_add(HL_FONT *font, HL_BITMAP *bitmap, HL_FONT_CELL cell, const uint32_t *codes,
                      int32_t n, int32_t flags);

// Converts text into the module's code buffer by the font's version: the number of codes (the
// buffer holds them from hl_font_state().codes), -1 when the buffer cannot grow.
int32_t hl_font_convert(const HL_FONT *font, const char *text);

// One picture section of types 4-7 (animation rows). 1 when its characters were added, 0 when
// the section could not be read (missing characters), -1 when the load must fail.
int hl_font_anim_section(HL_FONT *font, const HL_STRFILE *file, const char *section,
                         const char *folder, int32_t type, int32_t lines, int32_t flags);
