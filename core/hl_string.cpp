// String helpers: thin wrappers over the standard functions, checked copies into buffers of a
// known capacity, an allocating copy, a token cutter and number conversions.
#include "hl_string.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hl_mem.h"

// Text routines that mostly work in place or in buffers the caller owns; only the allocating copy
// takes memory, from hl_mem, and it is released through the matching free. The checked variants
// test pointers and capacity before they write, so a refused call raises an error and leaves the
// destination as it was. Errors travel through one shared module id and config, set at init. The
// plain wrappers check nothing and leave valid pointers and sufficient room to the caller.
const char *const hl_string_messages[] = {
    "Could not malloc space",
    "String too big",
    "Trying to destroy a null string",
    "Passed a NULL string to string function.  Shame on you.",
    nullptr,
};

namespace {

// Kept by pointer and passed on at each raise, so the record must outlive the module's use; a
// change to its report flag takes effect at once.
HL_MODULE_CONFIG *g_config;
// Until init has run this is -1, an id for which hl_error_raise does nothing, so early failures
// show only in return values.
int32_t g_id = -1;

void raise(int32_t code) {
    hl_error_raise(g_id, code, g_config);
}

// Callers join two checks with ||, so when both pointers are null just one error is raised.
bool check(const void *s) {
    if (s)
        return true;
    raise(HL_STRING_ERR_NULL);
    return false;
}

template <typename... Args>
char *print_into(char *dst, int32_t size, const char *format, Args... args) {
    if (!dst || size <= 0)
        return dst;
    // snprintf cuts the text to fit and always terminates it: 12345 with size 4 leaves "123". The
    // cut is not reported.
    snprintf(dst, static_cast<size_t>(size), format, args...);
    return dst;
}

} // namespace

int32_t hl_string_init(HL_MODULE_CONFIG *config) {
    g_config = config;
    // The 4 counts the texts without the closing null entry; a new message needs the count raised
    // too.
    g_id = hl_error_register("String", hl_string_messages, 4);
    return 1;
}

int32_t hl_string_deinit(void) {
    return 1;
}

// With length 0 the size comes from the source; otherwise length is the number of characters to
// make room for, and one byte is added for the terminator. Returns 1 on success, 0 with *out null
// on failure.
int32_t hl_string_new(char **out, const char *src, uint16_t length) {
    if (!out)
        return 0;
    if (length == 0 && !src) {
        *out = nullptr;
        return 0;
    }
    size_t n = length;
    if (n == 0) {
        n = strlen(src) + 1;
        // The allocator takes a signed 32-bit size, and n + 1 must still fit it: the largest n
        // allowed gives exactly 0x7FFFFFFF.
        if (n > 0x7FFFFFFE) {
            *out = nullptr;
            raise(HL_STRING_ERR_MALLOC);
            return 0;
        }
    }
    *out = static_cast<char *>(hl_mem_malloc(static_cast<int32_t>(n + 1)));
    if (!*out) {
        raise(HL_STRING_ERR_MALLOC);
        return 0;
    }
    if (src) {
        // An explicit length may run past a shorter source: copy up to its terminator only.
        size_t have = strnlen(src, n);
        memcpy(*out, src, have);
        // Clears the whole tail, terminator included: "abc" with length 10 gets 11 bytes, 3 copied
        // and 8 zeroed.
        memset(*out + have, 0, n + 1 - have);
    } else {
        (*out)[0] = 0;
    }
    return 1;
}

int32_t hl_string_free(char *s) {
    if (!s) {
        raise(HL_STRING_ERR_DESTROY_NULL);
        return 0;
    }
    hl_mem_free(s);
    return 1;
}

char *hl_string_copy(char *dst, const char *src) {
    return strcpy(dst, src);
}
char *hl_string_ncopy(char *dst, const char *src, int32_t n) {
    // A negative n becomes 0 here; converted directly to size_t it would turn into a huge count.
    // As with strncpy, a source of n or more characters leaves dst unterminated.
    return strncpy(dst, src, n > 0 ? static_cast<size_t>(n) : 0);
}
size_t hl_string_length(const char *s) {
    return strlen(s);
}
char *hl_string_cat(char *dst, const char *src) {
    return strcat(dst, src);
}
char *hl_string_ncat(char *dst, const char *src, uint32_t n) {
    return strncat(dst, src, n);
}
char *hl_string_chr(const char *s, int32_t c) {
    return const_cast<char *>(strchr(s, c));
}

char *hl_string_copy_checked(char *dst, int32_t capacity, const char *src) {
    if (!check(dst) || !check(src))
        return nullptr;
    if (capacity <= 0 || strlen(src) >= static_cast<size_t>(capacity)) {
        raise(HL_STRING_ERR_TOO_BIG);
        return nullptr;
    }
    return strcpy(dst, src);
}

char *hl_string_ncopy_checked(char *dst, int32_t capacity, const char *src, int32_t n) {
    if (!check(dst) || !check(src))
        return nullptr;
    size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    // The scan stops at count, so a source without a terminator is acceptable if it holds at least
    // n bytes.
    size_t len = strnlen(src, count);
    // strncpy writes exactly n bytes, and the text must end inside the buffer as well.
    if (capacity <= 0 || count > static_cast<size_t>(capacity) ||
        len >= static_cast<size_t>(capacity)) {
        raise(HL_STRING_ERR_TOO_BIG);
        return nullptr;
    }
    strncpy(dst, src, count);
    // With no terminator copied, one is added. The check above guarantees len < capacity, so this
    // index is inside the buffer: with capacity 8 and n 8, "abc" passes, but eight characters are
    // refused.
    if (len == count)
        dst[count] = 0;
    return dst;
}

char *hl_string_cat_checked(char *dst, int32_t capacity, const char *src) {
    if (!check(dst) || !check(src))
        return nullptr;
    // Bounded by capacity, so a destination without a terminator is refused rather than read past
    // its end.
    size_t have = capacity > 0 ? strnlen(dst, static_cast<size_t>(capacity)) : 0;
    if (capacity <= 0 || have >= static_cast<size_t>(capacity) ||
        have + strlen(src) >= static_cast<size_t>(capacity)) {
        raise(HL_STRING_ERR_TOO_BIG);
        return nullptr;
    }
    return strcat(dst, src);
}

// Compares bytes as unsigned, so characters above 127 sort after ASCII whatever the sign of char,
// and the result is exactly -1, 0 or 1.
int32_t hl_string_compare(const char *a, const char *b) {
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) {
        x++;
        y++;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

char *hl_string_find(const char *text, const char *sought) {
    if (!check(text) || !check(sought))
        return nullptr;
    return const_cast<char *>(strstr(text, sought));
}

char *hl_string_upper(char *s) {
    if (!check(s))
        return nullptr;
    for (char *p = s; *p; p++)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    return s;
}

char *hl_string_lower(char *s) {
    if (!check(s))
        return nullptr;
    for (char *p = s; *p; p++)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return s;
}

// Strips spaces only, not tabs or line ends. The tail goes first, so an all-space string is
// already empty when the leading spaces are counted.
char *hl_string_trim(char *s) {
    if (!check(s))
        return nullptr;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
    size_t start = 0;
    while (s[start] == ' ')
        start++;
    // The + 1 moves the terminator along: "  ab " is cut to n = 4, start is 2, and 3 bytes move.
    if (start)
        memmove(s, s + start, n - start + 1);
    return s;
}

// Returns the length of the string as it was on entry, not the number of replacements.
int32_t hl_string_replace_char(char *s, unsigned char a, char b) {
    if (!check(s))
        return 0;
    int32_t n = 0;
    for (; s[n]; n++)
        if (static_cast<unsigned char>(s[n]) == a)
            s[n] = b;
    return n;
}

void hl_string_print(const char *s) {
    printf("%s", s ? s : "(null)");
}
void hl_string_print_line(const char *s) {
    printf("%s\n", s ? s : "(null)");
}

// Cuts the first token off src, which is modified: "ab,cd" with ',' gives "ab" and leaves "cd". A
// leading delimiter yields an empty token, while null means src was already empty, so a trailing
// delimiter produces no last empty token.
char *hl_string_token(char *src, unsigned char delimiter, char *dst, int32_t count) {
    if (!src || !dst || count <= 0 || delimiter == 0) {
        raise(HL_STRING_ERR_NULL);
        return nullptr;
    }
    memset(dst, 0, static_cast<size_t>(count));
    if (!src[0])
        return nullptr;
    // At most count - 1 characters go into dst, so the token is always terminated; a longer
    // token is cut and its remainder stays in src for the next call.
    int32_t limit = count - 1;
    int32_t i = 0;
    size_t rest;
    for (;;) {
        char c = src[i];
        if (!c) {
            src[0] = 0;
            return dst;
        }
        // Tested before the limit, so a token that exactly fills dst still consumes its delimiter:
        // "ab,cd" with count 3 leaves "cd", not ",cd".
        if (static_cast<unsigned char>(c) == delimiter) {
            rest = static_cast<size_t>(i) + 1;
            break;
        }
        if (i >= limit) {
            rest = static_cast<size_t>(i);
            break;
        }
        dst[i++] = c;
    }
    // Source and destination overlap, which memmove permits; the + 1 carries the terminator.
    memmove(src, src + rest, strlen(src + rest) + 1);
    return dst;
}

char *hl_string_from_short(char *dst, int32_t size, int16_t v) {
    return print_into(dst, size, "%hd", v);
}
char *hl_string_from_ushort(char *dst, int32_t size, uint16_t v) {
    return print_into(dst, size, "%hu", v);
}
char *hl_string_from_int(char *dst, int32_t size, int32_t v) {
    return print_into(dst, size, "%d", static_cast<int>(v));
}
char *hl_string_from_uint(char *dst, int32_t size, uint32_t v) {
    return print_into(dst, size, "%u", static_cast<unsigned>(v));
}
char *hl_string_from_int64(char *dst, int32_t size, int64_t v) {
    return print_into(dst, size, "%lld", static_cast<long long>(v));
}
char *hl_string_from_uint64(char *dst, int32_t size, uint64_t v) {
    return print_into(dst, size, "%llu", static_cast<unsigned long long>(v));
}
char *hl_string_from_double(char *dst, int32_t size, double v) {
    return print_into(dst, size, "%lf", v);
}
char *hl_string_from_float(char *dst, int32_t size, float v) {
    return print_into(dst, size, "%f", static_cast<double>(v));
}
char *hl_string_from_char(char *dst, int32_t size, signed char v) {
    return print_into(dst, size, "%c", static_cast<int>(v));
}
char *hl_string_from_uchar(char *dst, int32_t size, uint32_t v) {
    // Only the low byte is used: 0x141 prints as 'A'. A low byte of 0 gives an empty string.
    return print_into(dst, size, "%c", static_cast<int>(v & 0xFF));
}

int32_t hl_string_to_int(const char *s) {
    return static_cast<int32_t>(atoi(s));
}
int32_t hl_string_to_long(const char *s) {
    return static_cast<int32_t>(atol(s));
}
float hl_string_to_float(const char *s) {
    return static_cast<float>(atof(s));
}
double hl_string_to_double(const char *s) {
    return atof(s);
}
