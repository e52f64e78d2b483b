// String helpers of the OpenGL layer.
#include "gen_str.h"

#include <cstring>

#include "gen_info.h"

namespace {
// Works on plain ASCII letters without consulting the locale, so other bytes, accented letters
// included, come back unchanged.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
void check_token_args(const char *text, const char *set) {
    if (!set || !*set)
        gen_error("gen_str_get_token: delimiters cant be null");
    if (!text)
        gen_error("gen_str_get_token: str cant be null");
}
} // namespace

// An empty text or key gives -1, although strstr would report an empty key as found at 0. Looking
// for "ca" in "abcabc" gives 2.
int gen_str_find(const char *buffer, const char *key) {
    if (!buffer)
        gen_assert("buffer!=NULL", __FILE__, __LINE__);
    if (!key)
        gen_assert("key!=NULL", __FILE__, __LINE__);
    if (!*buffer || !*key)
        return -1;
    const char *p = std::strstr(buffer, key);
    return p ? int(p - buffer) : -1;
}

void gen_str_upper(char *string) {
    for (char *p = string; p && *p; p++)
        *p = upper(*p);
}

void gen_str_lower(char *line) {
    if (!line)
        gen_assert("line!=NULL", __FILE__, __LINE__);
    for (char *p = line; *p; p++)
        *p = lower(*p);
}

int gen_str_equal(const char *str1, const char *str2) {
    if (!str1)
        gen_assert("str1!=NULL", __FILE__, __LINE__);
    if (!str2)
        gen_assert("str2!=NULL", __FILE__, __LINE__);
    return std::strcmp(str1, str2) == 0;
}

int gen_str_equal_nocase(const char *str1, const char *str2) {
    if (!str1)
        gen_assert("str1!=NULL", __FILE__, __LINE__);
    if (!str2)
        gen_assert("str2!=NULL", __FILE__, __LINE__);
    // The end test runs after the two characters have compared equal, so a terminator in str1
    // means that str2 ends there too. "Ab" against "aBc" fails at the third step, where 0 meets
    // 'C'.
    for (;; str1++, str2++) {
        if (upper(*str1) != upper(*str2))
            return 0;
        if (!*str1)
            return 1;
    }
}

int gen_str_rfind_char(const char *str, char c) {
    if (!str)
        gen_assert("str!=NULL", __FILE__, __LINE__);
    const char *p = std::strrchr(str, c);
    // strrchr treats the terminator as part of the string and would return its position for c ==
    // 0; testing c turns that into -1.
    return (p && c) ? int(p - str) : -1;
}

// The caller must provide room in result for the token plus a terminator, as no size is passed.
// "ab,c" with "," stores "ab" and returns 2; a leading delimiter gives an empty token and 0.
int gen_str_get_token(const char *text, const char *delimiters, char *result) {
    check_token_args(text, delimiters);
    if (!result)
        gen_error("gen_str_get_token: result cant be null");
    const size_t n = std::strcspn(text, delimiters);
    std::memcpy(result, text, n);
    result[n] = 0;
    return int(n);
}

int gen_str_span(const char *text, const char *set) {
    check_token_args(text, set);
    return int(std::strspn(text, set));
}

// Returns the number of skipped characters, not the token's length. With "a,  b", delimiter ","
// and skip " ", result gets "a", the comma is stepped over, two spaces are skipped, *text ends at
// "b" and 2 is returned.
int gen_str_next_token(const char **text, const char *delimiters, const char *skip, char *result) {
    if (!text)
        gen_error("gen_str_get_token: str cant be null");
    const char *p = *text;
    const int n = gen_str_get_token(p, delimiters, result);
    p += n;
    // A token that ended the text has no delimiter behind it to step over.
    if (*p)
        p++;
    int run = 0;
    if (skip && *skip)
        run = gen_str_span(p, skip);
    *text = p + run;
    return run;
}
