// String-file text held in memory: the from-memory core under the font and menu readers.
//
// The rules are those of the file module's string-file reader, so a file reads the same either
// way: a section starts at a line "[name]" (anything may follow the bracket) and runs to the
// next line that starts with '['; a key line is "key=value" from the line's first character;
// the first match wins; up to two trailing CR or LF bytes are cut from the value; a line is
// read at most 1023 characters at a time.
#pragma once
#include <cstdint>

struct HL_STRFILE {
    const char *text; // not NUL-terminated necessarily
    int32_t size;
    int32_t sections; // number of section header lines in the text
};

// Wraps size bytes of text (no copy); counts the section headers.
void hl_strfile_open(HL_STRFILE *file, const char *text, int32_t size);
// Copies the value of key in section into buffer (size bytes with the terminator, cut to fit):
// its length, or -1 when the section or the key is missing (buffer then empty).
int32_t hl_strfile_string(const HL_STRFILE *file, const char *section, const char *key,
                          char *buffer, int32_t size);
// The value as an integer (leading blanks skipped, then as atoi); 1 when the key exists, else 0
// with *out left alone.
int hl_strfile_int(const HL_STRFILE *file, const char *section, const char *key, int32_t *out);
// 1 when the section header exists.
int hl_strfile_has_section(const HL_STRFILE *file, const char *section);
