// System services that the core library needs from the operating system: time, memory
// status, the per-user data folder, folders, processes and the plain message box.
// Paths given to and returned by these calls are in the host's form (forward slashes).
#pragma once
#include <cstdint>

// Milliseconds since boot from the monotonic clock, as a 32-bit count that wraps after
// about 49.7 days (compare tick values by subtraction, never by <).
uint32_t plat_tick_count(void);
void plat_sleep(uint32_t ms);

// Physical memory in bytes; 1 on success.
int plat_memory_status(uint64_t *total, uint64_t *available);

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share. Written without a
// trailing slash; 1 on success, 0 when neither variable gives an absolute folder or the
// buffer is too small.
int plat_user_data_dir(char *out, int size);

// Creates one folder (its parent must exist); 1 when it exists afterwards.
int plat_make_dir(const char *path);
// 1 when the path names an existing regular file.
int plat_is_file(const char *path);
// Current folder, without a trailing slash; 1 on success.
int plat_cwd_get(char *out, int size);
int plat_cwd_set(const char *path);
// 1 when the folder lies on a removable, network or optical medium (never known here: 0).
int plat_cwd_is_removable(void);

// Starts the program at path (no shell, no search of PATH) with argv[0] = path and waits for
// it. Returns 1 and its exit status in *exit_code, or 0 when it could not be started.
int plat_run_and_wait(const char *path, int *exit_code);
// Starts the program without waiting; 1 when started.
int plat_run(const char *path);

// Message box button and type values, as the program's boxes use them.
enum : uint32_t {
    PLAT_MB_OK = 0x0,
    PLAT_MB_OKCANCEL = 0x1,
    PLAT_MB_YESNO = 0x4,
    PLAT_MB_ICONERROR = 0x10,
    PLAT_MB_ICONQUESTION = 0x20,
    PLAT_MB_ICONEXCLAMATION = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
    PLAT_IDOK = 1,
    PLAT_IDCANCEL = 2,
    PLAT_IDYES = 6,
    PLAT_IDNO = 7,
};

// Shows a modal box and returns the button pressed (PLAT_IDOK, ...). The scripted backend
// records the box and answers at once; the real backend never dispatches the program's
// queued messages while the box is open. caption may be null.
int plat_message_box(const char *text, const char *caption, uint32_t type);

// Process priority (recorded: the program runs at the priority the system gave it).
inline constexpr int PLAT_PRIORITY_IDLE = 0;
inline constexpr int PLAT_PRIORITY_NORMAL = 1;
inline constexpr int PLAT_PRIORITY_HIGH = 2;
inline constexpr int PLAT_PRIORITY_REALTIME = 3;

void plat_set_priority(int priority);
int plat_priority(void);

// The sticky-keys and filter-keys features are switched off while the program runs (recorded:
// the desktop keeps its own settings). plat_access_keys_restore puts back what was saved.
int plat_access_keys_disable(void);
int plat_access_keys_restore(void);
int plat_access_keys_disabled(void);

// The system treats the program like a running screen saver (on 1): the screen saver is
// inhibited. 1 on success.
int plat_screensaver_running(int on);
int plat_screensaver_is_running(void);

// One instance per user and name. plat_instance_lock takes the lock (1) or finds it held by
// another process (0). plat_instance_listen, in the process holding the lock, opens the local
// socket through which a second start reaches the first: "-stop" queues WM_CLOSE for the
// window, "activate" brings it to the front (SC_RESTORE when minimised). plat_instance_send
// sends one of those words from a second start; 1 when the running instance received it.
// plat_instance_running is 1 while such an instance answers.
int plat_instance_lock(const char *name);
int plat_instance_listen(const char *name, uint32_t window);
int plat_instance_send(const char *name, const char *word);
int plat_instance_running(const char *name);
void plat_instance_release(void);

// The orderly exit for fatal errors: stops every timer thread, closes the audio device through
// the hook the sound module registered (if any), restores the desktop mode, then ends the
// process with the status (1 when 0 is given: a fatal exit is never a success).
typedef void (*PlatAudioCloseHook)(void);
void plat_set_audio_close_hook(PlatAudioCloseHook hook);
[[noreturn]] void plat_emergency_exit(int status);
