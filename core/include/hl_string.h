// Thin layer over the standard string functions with checks that raise numbered errors, an
// allocating copy, a token cutter and number conversions.
#pragma once
#include <cstddef>
#include <cstdint>
#include "hl_error.h"

// Module "String".
extern const char *const hl_string_messages[];
enum : int32_t {
    HL_STRING_ERR_MALLOC = 0,
    HL_STRING_ERR_TOO_BIG = 1,
    HL_STRING_ERR_DESTROY_NULL = 2,
    HL_STRING_ERR_NULL = 3,
};

int32_t hl_string_init(HL_MODULE_CONFIG *config);
int32_t hl_string_deinit(void);

// Allocates length + 1 bytes (length 0: strlen(src) + 1) through hl_mem_malloc into *out and
// copies src (or makes an empty string). 1, or 0.
int32_t hl_string_new(char **out, const char *src, uint16_t length);
int32_t hl_string_free(char *s);

char *hl_string_copy(char *dst, const char *src);
char *hl_string_ncopy(char *dst, const char *src, int32_t n);
size_t hl_string_length(const char *s);
char *hl_string_cat(char *dst, const char *src);
char *hl_string_ncat(char *dst, const char *src, uint32_t n);
char *hl_string_chr(const char *s, int32_t c);

// Checked copies into a buffer of `capacity` bytes (terminator included): the text must fit
// whole, else String error 1 and null (dst unchanged).
char *hl_string_copy_checked(char *dst, int32_t capacity, const char *src);
char *hl_string_ncopy_checked(char *dst, int32_t capacity, const char *src, int32_t n);
char *hl_string_cat_checked(char *dst, int32_t capacity, const char *src);

int32_t hl_string_compare(const char *a, const char *b); // -1, 0 or 1 (bytes unsigned)
char *hl_string_find(const char *text, const char *sought);
char *hl_string_upper(char *s);
char *hl_string_lower(char *s);
// Removes the spaces (' ' only) at both ends, in place.
char *hl_string_trim(char *s);
int32_t hl_string_replace_char(char *s, unsigned char a, char b);
void hl_string_print(const char *s);
void hl_string_print_line(const char *s);
// Cuts the text up to the delimiter (or count - 1 characters) into dst (count bytes, always
// terminated) and moves the rest of src to its start. dst, or null when src is empty.
char *hl_string_token(char *src, unsigned char delimiter, char *dst, int32_t count);

// Number to text into dst of `size` bytes (always terminated); dst.
char *hl_string_from_short(char *dst, int32_t size, int16_t v);
char *hl_string_from_ushort(char *dst, int32_t size, uint16_t v);
char *hl_string_from_int(char *dst, int32_t size, int32_t v);
char *hl_string_from_uint(char *dst, int32_t size, uint32_t v);
char *hl_string_from_int64(char *dst, int32_t size, int64_t v);
char *hl_string_from_uint64(char *dst, int32_t size, uint64_t v);
char *hl_string_from_double(char *dst, int32_t size, double v);
char *hl_string_from_float(char *dst, int32_t size, float v);
char *hl_string_from_char(char *dst, int32_t size, signed char v);
char *hl_string_from_uchar(char *dst, int32_t size, uint32_t v);

int32_t hl_string_to_int(const char *s);
int32_t hl_string_to_long(const char *s);
float hl_string_to_float(const char *s);
double hl_string_to_double(const char *s);
