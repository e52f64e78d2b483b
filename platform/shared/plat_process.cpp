// Process-wide settings the program changes while it runs, and the emergency exit.
#include "plat_internal.h"
#include "plat_sys.h"
#include "plat_time.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<int> g_priority{PLAT_PRIORITY_NORMAL};
std::atomic<int> g_access_disabled{0};
std::atomic<int> g_screensaver{0};
std::atomic<PlatAudioCloseHook> g_audio_close{nullptr};
std::atomic<int> g_exiting{0};
} // namespace

// The priority is only recorded: raising it needs privileges a game should not ask for, and
// lowering it (idle while in the background) is what the scheduler does for a sleeping loop.
void plat_set_priority(int priority) {
    if (priority >= PLAT_PRIORITY_IDLE && priority <= PLAT_PRIORITY_REALTIME)
        g_priority = priority;
}
int plat_priority(void) {
    return g_priority;
}

// The desktop's accessibility settings belong to the user's session; they are left alone and
// only the request is recorded.
int plat_access_keys_disable(void) {
    g_access_disabled = 1;
    return 1;
}
int plat_access_keys_restore(void) {
    g_access_disabled = 0;
    return 1;
}
int plat_access_keys_disabled(void) {
    return g_access_disabled;
}

int plat_screensaver_running(int on) {
    g_screensaver = on != 0;
    PlatWin *w = plat_win_main();
    plat_native_screensaver(on != 0 || (w && w->fullscreen));
    return 1;
}
int plat_screensaver_is_running(void) {
    return g_screensaver;
}

void plat_set_audio_close_hook(PlatAudioCloseHook hook) {
    g_audio_close = hook;
}

void plat_emergency_exit(int status) {
    if (status == 0)
        status = 1;
    // A second fatal error while leaving (from the timer thread, say) just ends the process.
    if (g_exiting.exchange(1)) {
        fflush(nullptr);
        _exit(status);
    }
    plat_timer_stop_all();
    if (PlatAudioCloseHook hook = g_audio_close.exchange(nullptr))
        hook();
    // The desktop mode must come back even though the program is dying (from whichever thread
    // failed: the window system's client library is set up for calls from several threads).
    plat_display_mode_restore();
    plat_native_screensaver(false);
    fflush(nullptr);
    _exit(status);
}
