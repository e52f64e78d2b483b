// What the backend-neutral half of the platform layer (this folder, compiled into each
// backend) and the backends share: the window records, the events a backend reports, and the
// native operations each backend supplies.
#pragma once
#include "plat_gl.h"
#include "plat_input.h"
#include "plat_menu.h"
#include "plat_video.h"
#include "plat_window.h"

#include <cstdint>
#include <string>
#include <vector>

// Remote windows (another instance's main window, found through its socket) are numbered from
// here; the program's own windows from 0x100, so that 1 stays free as a marker value.
constexpr plat_window_t PLAT_REMOTE_WINDOW = 0x7F000000u;
constexpr plat_window_t PLAT_FIRST_WINDOW = 0x100u;
// A private message that the socket listener queues; plat_peek_message handles it itself on the
// window thread (it brings the window to the front) and never hands it out.
constexpr uint32_t PLAT_WM_INTERNAL_ACTIVATE = 0x7FF0;

struct PlatWin {
    plat_window_t id = 0;
    std::string class_name, title;
    uint32_t style = 0;
    PlatWndProc proc = nullptr;
    bool opengl = false;
    // Client area in screen coordinates.
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    bool visible = false, iconic = false, maximized = false, active = false, fullscreen = false;
    bool topmost = false;
    bool destroying = false; // WM_DESTROY is being sent
    plat_menu_t menu = 0;
    // The client geometry the program set last, and until when the window system's reports are
    // awaited as the echo of that change. Reports that differ from it meanwhile are held
    // (pending) and passed on only if the echo never comes: window managers answer one change
    // with several configure events, some of them stale.
    int32_t want_x = 0, want_y = 0, want_w = 0, want_h = 0;
    uint32_t quiet_until = 0;
    bool pend_pos = false, pend_size = false;
    int32_t pend_x = 0, pend_y = 0, pend_w = 0, pend_h = 0;
    // The program asked for a minimise that the window system has not confirmed (a window
    // manager may never do it; without one nothing minimises).
    bool minimize_pending = false;
    // Windowed client geometry saved while full screen.
    int32_t saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;
    void *native = nullptr; // the backend's window
    uint32_t native_id = 0; // the backend's window number (SDL window id)
    PlatSurface *primary = nullptr;
    PlatDisplayMode fs_mode{}; // the mode while full screen
};

// Events as a backend reports them (one SDL event gives at most a few of these).
enum class PlatEventKind {
    FocusGained,
    FocusLost,
    Exposed,
    Moved,   // x, y: client top left in screen coordinates
    Resized, // w, h: client size
    Minimized,
    Maximized,
    Restored,
    Close,       // the window's close button
    Quit,        // the system asks the program to end (a signal, the session ending)
    Key,         // code: keyboard-state index; down; repeat
    MouseMove,   // x, y client; dx, dy relative
    MouseButton, // code 0 left, 1 right, 2 middle, 3 fourth; down; x, y
    Wheel,       // dy notches
    DeviceChange,
};

struct PlatEvent {
    PlatEventKind kind;
    plat_window_t window = 0; // 0: the event concerns no window in particular
    int32_t x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
    uint32_t code = 0;
    bool down = false, repeat = false;
};

// Whether the window manager frames a window of this style: a caption or a sizing frame. A thin
// border or a dialog frame alone (splash windows, full screen) gets no frame here.
inline bool plat_style_framed(uint32_t style) {
    return (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION || (style & PLAT_WS_THICKFRAME) != 0;
}

// The position of a colour mask's lowest bit (0 for an empty mask).
inline int plat_mask_shift(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        s++;
    }
    return s;
}

// ---- shared half ----
PlatWin *plat_win_get(plat_window_t w);
PlatWin *plat_win_by_native(uint32_t native_id);
PlatWin *plat_win_main(void); // the first window made for OpenGL, else the first window
std::vector<PlatWin *> plat_win_all(void);
// Translates one event into messages (appended to out) and updates the window and input
// state; plat_event_feed also queues the messages.
void plat_event_translate(const PlatEvent &ev, std::vector<PlatMsg> &out);
void plat_event_feed(const PlatEvent &ev);
// Activates or deactivates a window (only one of ours is active at a time): the messages that
// tell it so are appended to out (how: PLAT_WA_ACTIVE or PLAT_WA_CLICKACTIVE); deactivating the
// last active window unacquires the input.
void plat_win_set_active(PlatWin &w, bool active, std::vector<PlatMsg> &out,
                         uint32_t how = PLAT_WA_ACTIVE);
// Queues a message; input (keys and the mouse) waits behind everything else that is queued.
void plat_queue_push(const PlatMsg &m, bool input = false);
// A move or size that follows another before the program has heard of the first joins the
// size-move still queued (replacing a message of its kind there): true when it did.
bool plat_queue_sizemove_extend(const PlatMsg &m);
// Reports the geometry changes that were held back while the program's own change was
// awaited, once that wait is over.
void plat_events_settle(void);
void plat_queue_clear(void);
// The window-thread state of the shared half, back to what it is before plat_init.
void plat_shared_reset(void);
uint32_t plat_vk_from_dik(uint32_t dik);
// Input state fed by the events.
void plat_input_reset(void);
void plat_input_deactivated(void);
void plat_input_fullscreen_changed(PlatWin &w);
// Surfaces: what the emergency exit and shutdown release.
void plat_surfaces_window_gone(plat_window_t w);
void plat_surfaces_native16(uint32_t r, uint32_t g, uint32_t b); // the 16-bit layout
void plat_surfaces_lose_all(void); // every primary chain is lost (as at a mode change)
// The instance listener's socket is closed (shutdown), or when its window is destroyed: from
// then on a second start no longer finds a running instance's window.
void plat_instance_shutdown(void);
void plat_instance_window_gone(plat_window_t w);
// Every menu goes with the platform's shutdown (the templates stay registered).
void plat_menus_clear(void);

// ---- native half (one definition per backend) ----
int plat_native_init(void);
void plat_native_shutdown(void);
int plat_native_window_create(PlatWin &w);
void plat_native_window_destroy(PlatWin &w);
void plat_native_window_show(PlatWin &w, bool show);
void plat_native_window_minimize(PlatWin &w);
void plat_native_window_maximize(PlatWin &w);
void plat_native_window_restore(PlatWin &w);
void plat_native_window_raise(PlatWin &w);
void plat_native_window_geometry(PlatWin &w, bool move, bool size); // from cx, cy, cw, ch
void plat_native_window_style(PlatWin &w);
void plat_native_window_title(PlatWin &w);
int plat_native_window_icon(PlatWin &w, const uint8_t *rgba, int width, int height);
// 0 on failure; 2 when the backend knows and has set the client area the window really has
// in full screen (cx, cy, cw, ch), else 1.
int plat_native_window_fullscreen(PlatWin &w, const PlatDisplayMode *mode);
// The frame the window manager adds around a decorated client area.
void plat_native_frame(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
void plat_native_cursor(bool show);
void plat_native_mouse_grab(PlatWin *w, bool on);
void plat_native_desktop(int32_t *width, int32_t *height);
void plat_native_work_area(PlatRect *out);
void plat_native_pump(void);                // reports every pending event (plat_event_feed)
void plat_native_wait(uint32_t timeout_ms); // until an event may be pending or the time ends
int plat_native_modes(std::vector<PlatDisplayMode> &out);
int plat_native_desktop_mode(PlatDisplayMode *out);
void plat_native_present(PlatWin &w, const uint8_t *rgb, int width, int height);
void plat_native_screensaver(bool inhibit);
int plat_native_joy_count(void);
int plat_native_joy_caps(int i, int *axes, int *buttons, char *name, int name_size);
// Raw axes -32768..32767 (X, Y, Z, Rz) and buttons (1 held); 0 when there is no such joystick.
int plat_native_joy_raw(int i, int32_t axes[4], uint8_t buttons[32]);
// Joysticks sit in fixed slots 0 to PLAT_JOY_MAX - 1: pulling one out empties its slot and the
// others keep theirs; one plugged in takes the first empty slot. The id of the device in a slot
// (new for every device opened, never 0); 0 for an empty slot.
uint32_t plat_native_joy_id(int i);
// The raw axes (X, Y, Z, Rz) as they were when the joystick was opened; 0 for an empty slot.
int plat_native_joy_rest(int i, int32_t axes[4]);
uint32_t plat_native_time(void); // milliseconds for echo windows (the tick count)

// ---- sound (shared mixer, native device) ----
// Steps of opening the sound side that the scripted backend can be told to refuse.
enum PlatAudioStep { PLAT_AUDIO_STEP_COOPERATIVE, PLAT_AUDIO_STEP_CAPS, PLAT_AUDIO_STEP_PRIMARY, PLAT_AUDIO_STEP_BUFFER };
int plat_native_audio_init(void); // 1 when the system has an audio device
void plat_native_audio_quit(void);
int plat_native_audio_step(PlatAudioStep step); // 1: the step succeeds
uint32_t plat_native_audio_caps(void);          // PLAT_SOUND_CAPS_*
// Opens the device paused, in exactly that format (its callback calls plat_sound_mix); 1 on
// success. Closing waits for a running callback; closing a closed device does nothing.
int plat_native_audio_open(const struct PlatSoundFormat *format);
int plat_native_audio_start(void); // 1 when the device runs
void plat_native_audio_close(void);
// Every buffer is lost (the scripted backend's test control).
void plat_sound_lose_all(void);
