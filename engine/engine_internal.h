// Shared inside the cell engine only.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine.h"

// The settings before any level (the record's start values).
Engine_State engine_state_defaults(void);

// Each module file's reset of its own record (engine_reset calls them all).
void engine_setup_reset(void);
void engine_level_reset(void);
void engine_objects_reset(void);
void engine_render_reset(void);

// A fatal message of a reader's core: formatted into the caller's buffer; the reader then
// returns its failure and the file layer above shows it and ends the program.
struct Engine_Fatal {
    char *text;
    size_t size;
    int failed;
};
void engine_fatal_set(Engine_Fatal *f, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Bytes of a file read from memory: past the end a byte reads as 0xFF, like a read at the end
// of a file through the file module stored into a byte.
struct Engine_Bytes {
    const uint8_t *data;
    size_t size;
    size_t pos;
    int at_end() const { return pos >= size; }
    int get() { return pos < size ? data[pos++] : -1; }
};
int16_t engine_get16(Engine_Bytes *b); // little-endian, 0 past the end
int32_t engine_get32(Engine_Bytes *b);
double engine_get_double(Engine_Bytes *b);

// The tint-and-brightness light value.
inline int32_t engine_light(int tint, int brightness) {
    return engine_state.light_base + (tint * 16 + brightness) * 256;
}

// Copies the sprite's data into the object; 0 with the message when the sprite is not defined.
int engine_assign_sprite(int object, Engine_Fatal *err);
// The .def pass of a level load (tables allocated, both passes over the bytes). 1, or 0.
int engine_def_read(const uint8_t *data, size_t size, const char *def_name, const char *map_name,
                    const Engine_Level_Services *services, Engine_Fatal *err);
// One line of text from memory, with read_line's rules. 1 at the end (nothing kept), 0 for a
// line, -1 for a line too long (err set).
int engine_read_line_memory(Engine_Bytes *in, char *buffer, Engine_Fatal *err);
// The name a message shows for a file name that may be null.
inline const char *engine_name(const char *s) {
    return s ? s : "(null)";
}
