// Logs of the OpenGL layer: error.txt (the report of a fatal error, after which the program
// ends) and history.txt (a diagnostic log), both text files with CR LF lines in the per-user
// folder; plus a message box, an assert report, 8.3 name tests and a text console.
#pragma once
#include <cstdarg>
#include <cstdint>

struct HL_BITMAP;
struct HL_FONT;

// Writes "* * * E R R O R ! * * *", the message and the call-stack text to error.txt, then ends
// the program through the platform's emergency exit with status 1. Allocates nothing, so it
// may report a failed allocation.
[[noreturn]] void gen_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends the text to history.txt (the first write of a run replaces the old file).
void gen_history(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The central message box, caption "Message", OK only.
int gen_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void gen_assert(const char *expression, const char *file, int line);
int gen_error_happened(void);

void gen_info_init(void);
void gen_info_set_paths(void);
// Frees the shared text buffer (the next formatting call allocates it again).
void gen_info_deinit(void);
// The shared text buffer's size in bytes (0 before first use or after gen_info_deinit).
int32_t gen_info_buffer_size(void);
// The log paths as built (empty until a log call built them).
const char *gen_info_error_path(void);
const char *gen_info_history_path(void);
// Forgets the paths and the history-written flag, as at the start of a run (tests).
void gen_info_reset(void);

int gen_test_if_filename_is_8_3(const char *path);
int gen_test_if_path_is_8_3(const char *path);

void gen_console_init(HL_BITMAP *target, HL_FONT *font);
int gen_console_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define GEN_ASSERT(expr)                                                                           \
    do {                                                                                           \
        if (!(expr))                                                                               \
            gen_assert(#expr, __FILE__, __LINE__);                                                 \
    } while (0)
