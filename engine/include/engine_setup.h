// The cell engine's footing: start-up and shutdown of its buffers, allocation, the fatal-error
// box, the editor font (data\font.dat), the transparency tables (data\transp.tab), its 8-bit
// PCX reader, the sound hook the game installs, and the notification hooks.
#pragma once
#include <cstddef>
#include <cstdint>

// The light value of the fifth transparency table: a fixed number, so light_white =
// ENGINE_LIGHT_BASE + 3840 stays apart from every other light value.
inline constexpr int32_t ENGINE_LIGHT_BASE = 0x01000000;

void init_3d_engine(void);
void deinit_3d_engine(void);
// Every module of the engine back to its state before start-up (settings, level tables, font,
// transparency tables, background, hooks). Used by start-up and by tests.
void engine_reset(void);

// Zeroed, named memory; null after the box "Can't allocate more memory".
void *engine_alloc(int size, const char *name);
void engine_free(void *pointer);

// Shows "Error: " and the formatted message in a box titled "Error" and asks the window to
// close; returns. The formatted text is the box's text, never a format of its own.
void engine_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// engine_error, then the program ends through the platform's emergency exit (status 1).
[[noreturn]] void engine_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void engine_quit(void);

// The game's effect player; the engine itself plays no sound.
void engine_play_sound(int n);
void engine_play_sound_hook_set(void (*hook)(int n));

// Hooks that do nothing (the loaders call engine_notify; set_screen_size the size hook).
void engine_notify(int a, int b);
void background_size_hook(int height, int width);
// How many times engine_notify was called since the last reset (tests).
int engine_notify_count(void);

// The 5x7 editor font: 224 glyphs of 7 rows, bits 4 (left) to 0.
extern uint8_t *editor_font;            // 1792 bytes, null until loaded
extern uint8_t editor_font_table[256]; // glyph per character code
void load_editor_font(const char *path);
void free_editor_font(void);

// The transparency tables: a count and up to 22 tables of 65536 bytes.
inline constexpr int ENGINE_MAX_TRANSP_TABLES = 22;
extern int8_t transparency_count;
extern uint8_t *transparency_tables[ENGINE_MAX_TRANSP_TABLES];
void load_transparency_tables(const char *path);
void free_transparency_tables(void);
// The from-memory core: 1, or 0 with the fatal message (name is the file's, for messages).
int engine_transparency_read(const uint8_t *data, size_t size, const char *name, char *fatal,
                             size_t fatal_size);

// An 8-bit PCX picture read by the engine's own reader.
struct Engine_Pcx_Image {
    int32_t height, width;
    uint8_t *pixels; // engine_alloc'd, width x height
};
void load_pcx_file(const char *path, int palette_colours, int first_file_colour,
                   int first_target_colour, Engine_Pcx_Image *out);
// One run-length line of a PCX file into destination (count bytes, colour offset added).
void decode_pcx_line(uint8_t *destination, struct HL_FILE *file, int count, int offset);
// The from-memory core: 1, or 0 with the fatal message (the file layer then ends the program).
int engine_pcx_read(const uint8_t *data, size_t size, const char *name, int palette_colours,
                    int first_file_colour, int first_target_colour, Engine_Pcx_Image *out,
                    char *fatal, size_t fatal_size);

// 32-bit x86 conversion of a double to int: toward zero; NaN, infinities and values out of
// range give INT32_MIN.
inline int32_t engine_trunc(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return int32_t(v);
}
// Narrowing to int16 as two's-complement wrap.
inline int16_t engine_wrap16(int64_t v) {
    return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}
