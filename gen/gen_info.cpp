// error.txt and history.txt, the shared formatting buffer, message box, asserts and 8.3 names.
#include "gen_info.h"

#include <cstdio>
#include <cstring>

#include "gen_gl.h"
#include "gen_mem.h"
#include "hl_font.h"
#include "hl_error.h"
#include "hl_io.h"
#include "plat_sys.h"

namespace {

constexpr int kPathSize = HL_IO_PATH_MAX;
// The fatal report is formatted here, never in the shared buffer: gen_error must not allocate,
// or a failed allocation would report itself again.
constexpr int kErrorTextSize = 4096;

// The buffer is owned here, and size 0 means there is none. The console target and font are
// borrowed and are not freed here. A path may be used only once its built flag is set.
struct GenInfo {
    char *buffer;
    int32_t size;
    char error_path[kPathSize];
    char history_path[kPathSize];
    int error_path_built;
    int history_path_built;
    int error_happened;
    // Chooses the open mode: the first successful write starts the file afresh, later ones append.
    int history_written;
    HL_BITMAP *console_target;
    HL_FONT *console_font;
    int console_inited;
};
GenInfo g_info;
char g_error_text[kErrorTextSize];

const char kDashes[] = "---------------------------------------------------------------\n";

// Formats into the shared buffer, doubling it until the text leaves one spare byte before the
// terminating zero.
const char *format_shared(const char *format, va_list args) {
    // Size is also 0 after gen_info_deinit, so the buffer comes back by itself on the next use.
    if (g_info.size == 0) {
        g_info.buffer = static_cast<char *>(
            gen_mem_malloc(__FILE__, __LINE__, 100, "gen_info_buffer (use gen_info_deinit)"));
        g_info.size = 100;
    }
    for (;;) {
        // vsnprintf uses up the va_list it is given, so each try needs its own copy.
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(g_info.buffer, size_t(g_info.size), format, copy);
        va_end(copy);
        // In 100 bytes a text of 98 characters is accepted; one of 99 would just fit but still
        // doubles the buffer to 200. A negative result is treated as too small.
        if (n >= 0 && n < g_info.size - 1)
            return g_info.buffer;
        // The element size is 1, so the count is in bytes, and gen_mem_resize writes the new one
        // back. The block may move, so text returned by an earlier call must not be held across
        // another one.
        int count = g_info.size;
        g_info.buffer = static_cast<char *>(
            gen_mem_resize(__FILE__, __LINE__, g_info.buffer, &count, g_info.size * 2, 1, nullptr));
        g_info.size = count;
    }
}

// prefix + name into out; 0 when there is no prefix or it does not fit.
int build_path(const char *name, char *out, int *built) {
    // Once built, the path and the file are left alone, which lets gen_error and gen_history ask
    // for the paths on each call.
    if (*built)
        return 1;
    // Removes an older file of that name; this is repeated on each call until the path has been
    // built.
    if (hl_io_file_exists(name, 2))
        hl_io_remove(name);
    char folder[kPathSize];
    if (hl_io_prefix_get(name, folder, kPathSize) != 1 || !folder[0])
        return 0;
    const size_t len = std::strlen(folder);
    const char *sep = (folder[len - 1] == '\\' || folder[len - 1] == '/') ? "" : "\\";
    const int n = std::snprintf(out, kPathSize, "%s%s%s", folder, sep, name);
    if (n < 0 || n >= kPathSize) {
        // Emptied so that a cut path is not taken for a real one.
        out[0] = 0;
        return 0;
    }
    *built = 1;
    return 1;
}

} // namespace

void gen_info_set_paths(void) {
    build_path("error.txt", g_info.error_path, &g_info.error_path_built);
    build_path("history.txt", g_info.history_path, &g_info.history_path_built);
}

void gen_info_init(void) {
    gen_info_set_paths();
}

// Frees only the buffer. The paths and flags stay, so logging can go on and allocates a new
// buffer.
void gen_info_deinit(void) {
    if (g_info.buffer)
        gen_mem_free(__FILE__, __LINE__, g_info.buffer);
    g_info.buffer = nullptr;
    g_info.size = 0;
}

int32_t gen_info_buffer_size(void) {
    return g_info.size;
}
const char *gen_info_error_path(void) {
    return g_info.error_path;
}
const char *gen_info_history_path(void) {
    return g_info.history_path;
}
// The buffer must be freed before the assignment wipes its pointer. Afterwards history_written is
// 0 again, so the next gen_history starts its file anew.
void gen_info_reset(void) {
    gen_info_deinit();
    g_info = GenInfo{};
}

int gen_error_happened(void) {
    return g_info.error_happened;
}

// Reports and then ends the program, even when the path or the file cannot be had. Text beyond
// 4095 characters is cut, and a null format gives an empty report.
void gen_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    g_error_text[0] = 0;
    if (format)
        std::vsnprintf(g_error_text, sizeof g_error_text, format, args);
    va_end(args);
    g_info.error_happened = 1;
    gen_info_set_paths();
    if (g_info.error_path_built) {
        if (FILE *f = hl_io_std_fopen(g_info.error_path, "w")) {
            std::fputs("* * * E R R O R ! * * *\n", f);
            std::fputs(kDashes, f);
            std::fputs(g_error_text, f);
            std::fputs("\n", f);
            std::fputs(hl_error_callstack(nullptr, nullptr, 0), f);
            std::fputs(kDashes, f);
            std::fclose(f);
        }
    }
    // A fatal error is never a success: the timer and sound threads stop and the status is 1.
    plat_emergency_exit(1);
}

// The file is opened and closed on each call, so lines already logged do not wait in a stdio
// buffer if the program dies later. Failing to open it is fatal; gen_error does not log here, so
// the two cannot call each other in a circle.
void gen_history(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *text = format_shared(format ? format : "", args);
    va_end(args);
    gen_info_set_paths();
    FILE *f = g_info.history_path_built
                  ? hl_io_std_fopen(g_info.history_path, g_info.history_written ? "a" : "w")
                  : nullptr;
    if (!f)
        gen_error("gen_history: cant create or modify history file: %s", g_info.history_path);
    std::fputs(text, f);
    std::fclose(f);
    g_info.history_written = 1;
}

int gen_message(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *text = format_shared(format ? format : "", args);
    va_end(args);
    return hl_error_message_box(text, "Message", HL_MB_OK);
}

// Tests nothing itself: the caller has already found the condition false and passes its text. It
// ends the program through gen_error.
void gen_assert(const char *expression, const char *file, int line) {
    gen_error("assert failed (%s) in file %s line %i", expression ? expression : "",
              file ? file : "", line);
}

// Returns 1 or ends the program through gen_error, so there is no 0 to handle. Only the part after
// the last separator counts: data/HISTORY.TXT gives a name of 7 and an extension of 3.
int gen_test_if_filename_is_8_3(const char *path) {
    if (!path)
        gen_error("gen_test_if_filename_is_8_3: filename is NULL!!");
    const char *last = path;
    // A path that ends in a separator leaves last on the terminating zero, so the name length is 0
    // and the test fails.
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            last = p + 1;
    const char *dot = std::strchr(last, '.');
    const int name_len = dot ? int(dot - last) : int(std::strlen(last));
    const int ext_len = dot ? int(std::strlen(dot + 1)) : 0;
    if (name_len < 1 || name_len > 8 || ext_len > 3)
        gen_error("Filename %s is not 8.3 format -name %i extension %i-", path, name_len, ext_len);
    return 1;
}

int gen_test_if_path_is_8_3(const char *path) {
    // The file name test reports the null path.
    if (!path)
        return gen_test_if_filename_is_8_3(path);
    // Each component is tested in a copy, so the caller's text is never touched.
    char part[kPathSize];
    const char *start = path;
    for (const char *p = path;; p++) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            size_t n = size_t(p - start);
            // A component too long for the copy is cut instead of overrunning it.
            if (n >= sizeof part)
                n = sizeof part - 1;
            std::memcpy(part, start, n);
            part[n] = 0;
            gen_test_if_filename_is_8_3(part);
            // The terminating zero also closes a component, so the loop may end only after the
            // last one has been tested.
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return 1;
}

// Both pointers are kept for later prints, so they must stay valid as long as gen_console_print is
// used.
void gen_console_init(HL_BITMAP *target, HL_FONT *font) {
    g_info.console_target = target;
    g_info.console_font = font;
    g_info.console_inited = 1;
}

// Clears the whole window before printing, so each call replaces the picture instead of adding a
// line. It leaves both matrices at identity, the projection matrix selected and lighting off. The
// result is that of the buffer swap.
int gen_console_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    format_shared(format ? format : "", args);
    va_end(args);
    if (!g_info.console_inited)
        gen_assert("gen_console_inited", __FILE__, __LINE__);
    gen_gl_fn.glClearColor(0, 0, 0, 0);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gen_gl_fn.glMatrixMode(GL_MODELVIEW);
    gen_gl_fn.glLoadIdentity();
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glLoadIdentity();
    gen_gl_fn.glDisable(GL_LIGHTING);
    // The shared buffer holds the finished text: it is printed as it stands.
    HL_RECT area = {10, 10, 1000, 100};
    hl_font_print(g_info.console_font, g_info.console_target, &area, HL_FONT_SCALE, "%s",
                  g_info.buffer);
    return gen_gl_swap_buffers();
}
