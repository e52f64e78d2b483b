// Error registry, raising and the crash signal handler.
//
// The shared error words are written under one recursive lock, and the report text is composed
// inside the same locked step, so a raise on the timer thread can never mix its code with a
// module id of the window thread. The boxes themselves are shown after the lock is released
// (see hl_error_box.cpp).
#include "hl_error.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "hl_error_internal.h"
#include "hl_io.h"

HL_ERROR_MODULES hl_error_modules;
int32_t hl_error_code;
int32_t hl_error_module;
char hl_error_text[HL_ERROR_TEXT_SIZE];
char hl_error_note[HL_ERROR_NOTE_SIZE];
int32_t hl_error_report_all;

const char *const hl_error_messages[] = {
    "Warning!  Too many modules in hl_error",
    "Warning!  Module name over 40 characters.  Tisk Tisk.",
    nullptr,
};

namespace {

std::recursive_mutex g_lock;
HL_MODULE_CONFIG *g_config;
int32_t g_counts[HL_ERROR_MAX_MODULES];
int32_t g_id = -1;

const char k_unknown_module[] = "(unknown module)";
const char k_unknown_message[] = "(unknown error)";

// Must be called under g_lock.
const char *message_locked(int32_t module, int32_t code) {
    if (module < 0 || module >= hl_error_modules.count || code < 0)
        return k_unknown_message;
    const char *const *table = hl_error_modules.messages[module];
    if (!table)
        return k_unknown_message;
    int32_t count = g_counts[module];
    if (count >= 0)
        return code < count && table[code] ? table[code] : k_unknown_message;
    // Null-terminated table: walk up to the code, never past the terminator.
    for (int32_t i = 0; i <= code; i++)
        if (!table[i])
            return k_unknown_message;
    return table[code];
}

const char *module_name_locked(int32_t module) {
    if (module < 0 || module >= hl_error_modules.count)
        return k_unknown_module;
    return hl_error_modules.names[module];
}

// Appends text to out (size bytes, len used so far), cutting it to fit.
void append(char *out, size_t size, size_t &len, const char *text) {
    while (*text && len + 1 < size)
        out[len++] = *text++;
    out[len] = 0;
}

// Composes the report of the current error into out and empties the detail text. Under g_lock.
void compose_locked(char *out, size_t size) {
    size_t len = 0;
    out[0] = 0;
    append(out, size, len, "In module ");
    append(out, size, len, module_name_locked(hl_error_module));
    append(out, size, len, " \n\n ");
    append(out, size, len, message_locked(hl_error_module, hl_error_code));
    append(out, size, len, "\n\n");
    append(out, size, len, hl_error_text);
    if (hl_error_note[0]) {
        append(out, size, len, "\n\n");
        append(out, size, len, hl_error_note);
    }
    hl_error_text[0] = 0;
}

// The "Alert" box and the call-stack box behind it; the result is the last box's.
int32_t show_report(const char *report) {
    hl_error_message_box(report, "Alert", HL_MB_ICONEXCLAMATION);
    return hl_error_message_box(hl_error_callstack(nullptr, nullptr, 0), "", 0);
}

int32_t raise_locked_then_show(int32_t module, int32_t code, const HL_MODULE_CONFIG *config,
                               const char *detail) {
    if (module < 0)
        return 0;
    char report[HL_ERROR_TEXT_SIZE];
    bool show;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        hl_error_code = code;
        hl_error_module = module;
        if (detail)
            snprintf(hl_error_text, sizeof hl_error_text, "%s", detail);
        show = (config && config->report) || hl_error_report_all;
        if (show)
            compose_locked(report, sizeof report);
    }
    return show ? show_report(report) : 0;
}

// Writes one line to stderr with write(2) only: the handler may run with any lock taken.
void write_signal_line(const char *caption, int sig) {
    char line[128];
    size_t n = 0;
    auto put = [&](const char *s) {
        while (*s && n < sizeof line - 1)
            line[n++] = *s++;
    };
    put("Velmo: fatal signal ");
    char digits[12];
    int d = 0;
    unsigned v = static_cast<unsigned>(sig);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && d < 11);
    while (d > 0 && n < sizeof line - 1)
        line[n++] = digits[--d];
    put(": ");
    put(caption);
    put("\n");
    ssize_t ignored = write(STDERR_FILENO, line, n);
    (void)ignored;
}

const char *signal_caption(int32_t sig) {
    switch (sig) {
    case SIGILL:
        return "Illegal operation";
    case SIGFPE:
        return "Division by zero";
    case SIGSEGV:
        return "Memory Access Violation";
    default:
        return nullptr;
    }
}

extern "C" void crash_handler(int sig) {
    const char *caption = signal_caption(sig);
    write_signal_line(caption ? caption : "", sig);
    hl_error_signal(sig);
    // SA_RESETHAND put the default action back: raising again ends the program as the
    // platform would (a fault re-executes the instruction anyway).
    raise(sig);
}

void install_handlers() {
    const int signals[] = {SIGFPE, SIGSEGV, SIGILL};
    for (int sig : signals) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = crash_handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &action, nullptr);
    }
}

} // namespace

int32_t hl_error_init(HL_MODULE_CONFIG *config) {
    install_handlers();
    hl_error_window_thread_set();
    if (config && config->report) {
        char path[HL_IO_PATH_MAX], host[HL_IO_PATH_MAX];
        if (hl_error_warning_path(path, sizeof path) && hl_io_host_path(path, host, sizeof host))
            remove(host);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        memset(&hl_error_modules, 0, sizeof hl_error_modules);
        memset(g_counts, 0, sizeof g_counts);
        hl_error_text[0] = 0;
        hl_error_note[0] = 0;
        hl_error_code = 0;
        hl_error_module = 0;
        g_config = config;
    }
    g_id = hl_error_register("Error", hl_error_messages, 2);
    return 1;
}

int32_t hl_error_register(const char *name, const char *const *messages, int32_t count) {
    if (!name)
        name = "";
    int32_t id;
    bool too_long = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (hl_error_modules.count >= HL_ERROR_MAX_MODULES) {
            id = -1;
        } else {
            id = hl_error_modules.count;
            too_long = strlen(name) > static_cast<size_t>(HL_ERROR_NAME_LENGTH);
            snprintf(hl_error_modules.names[id], sizeof hl_error_modules.names[id], "%s", name);
            hl_error_modules.messages[id] = messages;
            g_counts[id] = count;
            hl_error_modules.count++;
        }
    }
    if (id < 0) {
        raise_locked_then_show(g_id < 0 ? 0 : g_id, HL_ERROR_TOO_MANY_MODULES, g_config, nullptr);
        return -1;
    }
    if (too_long)
        raise_locked_then_show(g_id < 0 ? 0 : g_id, HL_ERROR_NAME_TOO_LONG, g_config, nullptr);
    return id;
}

const char *hl_error_module_name(int32_t module) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return module_name_locked(module);
}

const char *hl_error_message_text(int32_t module, int32_t code) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return message_locked(module, code);
}

int32_t hl_error_raise(int32_t module, int32_t code, const HL_MODULE_CONFIG *config,
                       const char *detail) {
    return raise_locked_then_show(module, code, config, detail);
}

int32_t hl_error_raisef(int32_t module, int32_t code, const HL_MODULE_CONFIG *config,
                        const char *format, ...) {
    char detail[HL_ERROR_TEXT_SIZE];
    detail[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(detail, sizeof detail, format, args);
        va_end(args);
    }
    return raise_locked_then_show(module, code, config, detail);
}

int32_t hl_error_detail(void) {
    char report[HL_ERROR_TEXT_SIZE];
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        compose_locked(report, sizeof report);
    }
    return show_report(report);
}

int32_t hl_error(const char *text) {
    return show_report(text ? text : "");
}

void hl_error_file_line(const char *file, int32_t line) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    snprintf(hl_error_note, sizeof hl_error_note, "(File: %s, Line: %d)", file ? file : "",
             static_cast<int>(line));
}

const char *hl_error_callstack(const char *, const char *, int32_t) {
    return "CallStack Disabled in this version";
}

void hl_error_signal(int32_t signal_number) {
    const char *caption = signal_caption(signal_number);
    if (!caption)
        return;
    hl_error_message_box(hl_error_callstack(nullptr, nullptr, 0), caption, 0);
}
