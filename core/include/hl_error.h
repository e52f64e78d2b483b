// Error registry, crash signal handler and the central message box.
//
// Every library module registers its name and its numbered message table once at start-up and
// raises (module id, code[, detail]) when something fails; the error is shown only when the
// module's report flag or hl_error_report_all is set. Every box of the program passes through
// hl_error_message_box, which can log it to Warning.txt instead of showing it, and which the
// display and input modules steer through a hook record.
#pragma once
#include <atomic>
#include <cstdint>

// The common head of every module's start-up record.
struct HL_MODULE_CONFIG {
    int32_t report; // non-zero: the module's errors are shown
};

enum : int32_t {
    HL_ERROR_MAX_MODULES = 100,
    HL_ERROR_NAME_LENGTH = 40,    // characters of a module name (slot = 41 with terminator)
    HL_ERROR_TEXT_SIZE = 512,     // hl_error_text and the composed report
    HL_ERROR_NOTE_SIZE = 256,     // hl_error_note
    HL_ERROR_BOX_QUEUE_SIZE = 16, // boxes kept for the window thread
};

// Box types and answers (the values of the Windows MB_ and ID constants).
enum : uint32_t {
    HL_MB_OK = 0x0,
    HL_MB_OKCANCEL = 0x1,
    HL_MB_YESNO = 0x4,
    HL_MB_ICONHAND = 0x10,
    HL_MB_ICONQUESTION = 0x20,
    HL_MB_ICONEXCLAMATION = 0x30,
    HL_MB_ICONINFORMATION = 0x40,
    HL_MB_SYSTEMMODAL = 0x1000,
    HL_MB_SETFOREGROUND = 0x10000,
    HL_MB_TOPMOST = 0x40000,
    HL_MB_FORCED = 0x51000, // added to every box shown
};

struct HL_ERROR_MODULES {
    char names[HL_ERROR_MAX_MODULES][HL_ERROR_NAME_LENGTH + 1];
    const char *const *messages[HL_ERROR_MAX_MODULES];
    int32_t count; // number of registered modules (the next id)
};

// The registry and the current error. Written under the error lock by the raise helpers;
// modules read them freely.
extern HL_ERROR_MODULES hl_error_modules;
extern int32_t hl_error_code;
extern int32_t hl_error_module;
extern char hl_error_text[HL_ERROR_TEXT_SIZE];
extern char hl_error_note[HL_ERROR_NOTE_SIZE];
extern int32_t hl_error_report_all;

// Module "Error": 0 too many modules, 1 name over 40 characters.
extern const char *const hl_error_messages[];
enum : int32_t { HL_ERROR_TOO_MANY_MODULES = 0, HL_ERROR_NAME_TOO_LONG = 1 };

int32_t hl_error_init(HL_MODULE_CONFIG *config);
// New module id 0-99, or -1 when the registry is full. The table holds `count` texts; with
// count -1 it ends with a null entry (codes past it get a fallback text).
int32_t hl_error_register(const char *name, const char *const *messages, int32_t count = -1);
// Looks up the registered module name and message; a fallback text when the module id or the
// code is outside what was registered (never null).
const char *hl_error_module_name(int32_t module);
const char *hl_error_message_text(int32_t module, int32_t code);

// Raising: sets hl_error_code and hl_error_module (and, when detail is not null, the detail
// text, cut to fit) as one step under the error lock, then calls hl_error_detail when the
// config's report flag (config may be null) or hl_error_report_all is set. A module id of -1
// raises nothing. Returns the box's result, or 0 when nothing was shown.
int32_t hl_error_raise(int32_t module, int32_t code, const HL_MODULE_CONFIG *config,
                       const char *detail = nullptr);
// As hl_error_raise with a printf-formatted detail text.
int32_t hl_error_raisef(int32_t module, int32_t code, const HL_MODULE_CONFIG *config,
                        const char *format, ...) __attribute__((format(printf, 4, 5)));

// Shows the current error ("Alert" box, then the call-stack box) and empties the detail text;
// the result is the last box's.
int32_t hl_error_detail(void);
// "Alert" box with the text (MB_ICONEXCLAMATION), then the call-stack box; always shown.
int32_t hl_error(const char *text);
// Formats hl_error_note as "(File: %s, Line: %d)".
void hl_error_file_line(const char *file, int32_t line);
const char *hl_error_callstack(const char *function, const char *file, int32_t line);
// The crash handler (installed for SIGFPE, SIGSEGV and SIGILL with SA_RESETHAND).
void hl_error_signal(int32_t signal_number);

// State and actions of the display and input that the central message box consults. A null
// word counts as 0; a null action does nothing; a null box means plat_message_box. Until the
// display fills it in, every word reads 0 (window mode, no display), which works at start-up.
struct HL_ERROR_BOX_HOOKS {
    const int32_t *fullscreen;              // the display is in full screen
    const int32_t *ready;                   // a video mode is set
    const int32_t *active_3d;               // the 3D display is active
    const int32_t *hardware_3d;             // the 3D display runs on hardware
    const int32_t *config_log;              // HL_DSP_CONFIG.log (null while there is no config)
    const int32_t *skip_message_box;        // [Display] SkipMessageBox
    int32_t *window_active;                 // the window-active flag
    std::atomic<int32_t> *game_active;      // the game's own active word (HL_DSP_APP)
    void (*fullscreen_toggle)(void);        // leave / enter full screen
    void (*front_topmost)(int32_t topmost); // SetWindowPos of the front window
    void (*input_activate)(int32_t active); // hl_inp_activate
    int (*box)(const char *text, const char *caption, uint32_t type);
};
// Null restores the defaults. Call it on the window thread once the per-user folder is set up:
// the timer thread's boxes are logged to the Warning.txt worked out at that moment.
void hl_error_box_hooks_set(const HL_ERROR_BOX_HOOKS *hooks);
void hl_error_box_hooks_get(HL_ERROR_BOX_HOOKS *out);

// The thread that may show boxes (the window thread). hl_error_init takes the calling thread;
// this call moves it to the calling thread.
void hl_error_window_thread_set(void);

// The central message box. Returns the button pressed, or 1 when the box was not shown now.
// On another thread than the window thread the box is logged to Warning.txt and queued for
// hl_error_message_box_show_queued; on the window thread while a core lock is held (or from
// inside another box) it is queued and shown as soon as the lock is released.
int32_t hl_error_message_box(const char *text, const char *caption, int32_t type);
int32_t hl_error_message_box_dbg(const char *file, int32_t line, const char *text,
                                 const char *caption, int32_t type);
// Shows the queued boxes; called on the window thread (the main loop). Number shown.
int32_t hl_error_message_box_show_queued(void);
// Number of boxes waiting.
int32_t hl_error_message_box_queued(void);

// Core modules bracket the time they hold one of their locks with these, so that no box is
// shown while the lock is held: boxes raised in between are queued and shown by the
// outermost hl_error_lock_leave on the window thread.
void hl_error_lock_enter(void);
void hl_error_lock_leave(void);
