// String helpers of the OpenGL layer; null arguments are fatal through gen_assert.
#pragma once

int gen_str_find(const char *buffer, const char *key);
void gen_str_upper(char *string);
void gen_str_lower(char *line);
int gen_str_equal(const char *str1, const char *str2);
int gen_str_equal_nocase(const char *str1, const char *str2);
int gen_str_rfind_char(const char *str, char c);
int gen_str_get_token(const char *text, const char *delimiters, char *result);
int gen_str_span(const char *text, const char *set);
// Takes the token at *text, moves *text past it and one delimiter, then past the skip-set run
// that follows; returns the length of that run.
int gen_str_next_token(const char **text, const char *delimiters, const char *skip, char *result);
