// The scripted window system: no display, events fed in by tests, calls recorded.
#include "plat_clock.h"
#include "plat_internal.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "plat_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {
// Plays the part of a window system without a display: native calls append a line of text to a log
// or answer from settings held in one shared state, g_s. Input goes the other way: the test
// controls queue events through feed, and plat_native_pump hands them to plat_event_feed, so a fed
// event has no effect until the next pump. Presented frames and buffer swaps are kept per window
// for tests to read back. Joysticks are polled from numbered slots, with a waiting list behind
// them. A reset puts the other modules back first and then replaces g_s as a whole.
struct Frame {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    int count = 0;
};
struct Joy {
    uint32_t id = 0; // 0: the slot is empty
    // new_joy limits these to 4 axes and 32 buttons, the sizes of the arrays below.
    int axes = 0, buttons = 0;
    int32_t raw[4] = {};
    int32_t rest[4] = {}; // the axes when the joystick was opened
    uint8_t held[32] = {};
};

struct Scripted {
    std::vector<std::string> calls;
    std::deque<PlatEvent> events;
    std::vector<PlatDisplayMode> sizes;
    PlatDisplayMode desktop{};
    // Edges, not a size: the bottom at 738 leaves 30 rows of the 768-row default desktop outside
    // the work area.
    PlatRect work{0, 0, 1024, 738};
    int32_t fl = 0, ft = 0, fr = 0, fb = 0;
    std::map<uint32_t, Frame> frames;
    std::map<uint32_t, int> swaps;
    Joy joys[PLAT_JOY_MAX];
    std::vector<Joy> waiting; // attached beyond the slots, opened when one comes free
    // Starts at 1 because id 0 marks an empty slot.
    uint32_t next_joy_id = 1;
    std::string clipboard;
    // The window of the current context, 0 when none is current; plat_gl_string answers with text
    // only while it is set.
    plat_window_t gl_window = 0;
    bool wm_minimises = true; // a window manager that carries out minimise requests
    // Live contexts and the window each was made on; they go at shutdown, as real ones do.
    std::map<plat_gl_context, plat_window_t> contexts;
    plat_gl_context current = 0;
};
// Context handles are never given out twice, not even after a reset.
plat_gl_context g_next_context = 1;
std::mutex g_lock; // events may be fed from another thread
Scripted g_s;

// Assigning a fresh Scripted drops everything at once: log, queue, frames, joysticks and
// clipboard. The context counter lives outside g_s for that reason and keeps counting.
void defaults() {
    g_s = Scripted();
    for (auto wh : {std::pair<int, int>{640, 480}, {800, 600}, {1024, 768}})
        g_s.sizes.push_back({wh.first, wh.second, 32, 60, 0, 0, 0});
    g_s.desktop = {1024, 768, 32, 60, 0, 0, 0};
}
// Fills g_s during static initialisation, so the modes are there before any reset. It must stay
// below g_s, since objects in one file are constructed in order of definition.
struct Init {
    Init() { defaults(); }
} g_init;

void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text past 255 characters is cut off, so a very long window title appears shortened in the log.
void record(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_s.calls.push_back(buf);
}

// Takes g_lock itself. The mutex is not recursive, so a caller must not already hold it.
void feed(const PlatEvent &e) {
    std::lock_guard<std::mutex> g(g_lock);
    g_s.events.push_back(e);
}
} // namespace

// ---- native half ----
int plat_native_init(void) {
    return 1;
}
// Only the OpenGL state goes here; the log, the frames and the swap counts stay readable after a
// shutdown.
void plat_native_shutdown(void) {
    g_s.contexts.clear();
    g_s.current = 0;
    g_s.gl_window = 0;
}
int plat_native_window_create(PlatWin &w) {
    record("create %u %s", w.id, w.class_name.c_str());
    // The program's window id doubles as the native id, so a window has the same number under
    // either name.
    w.native_id = w.id;
    return 1;
}
void plat_native_window_destroy(PlatWin &w) {
    record("destroy %u", w.id);
}
void plat_native_window_show(PlatWin &w, bool show) {
    record("%s %u", show ? "show" : "hide", w.id);
}
void plat_native_window_minimize(PlatWin &w) {
    record("minimize %u", w.id);
    // The event is queued, not delivered, so the program learns that the window is minimised at a
    // later pump. With the switch off the request is logged and nothing follows.
    if (g_s.wm_minimises) {
        PlatEvent e{PlatEventKind::Minimized};
        e.window = w.id;
        feed(e);
    }
}
void plat_native_window_maximize(PlatWin &w) {
    record("maximize %u", w.id);
}
void plat_native_window_restore(PlatWin &w) {
    record("restore %u", w.id);
}
void plat_native_window_raise(PlatWin &w) {
    record("raise %u", w.id);
}
// Logs the whole client rectangle whichever part changed.
void plat_native_window_geometry(PlatWin &w, bool move, bool size) {
    (void)move;
    (void)size;
    record("geometry %u %d,%d %dx%d", w.id, w.cx, w.cy, w.cw, w.ch);
}
void plat_native_window_style(PlatWin &w) {
    record("style %u 0x%08x", w.id, w.style);
}
void plat_native_window_title(PlatWin &w) {
    record("title %u %s", w.id, w.title.c_str());
}
int plat_native_window_icon(PlatWin &w, const uint8_t *, int width, int height) {
    record("icon %u %dx%d", w.id, width, height);
    return 1;
}
// A null mode means back to a window. The answer is plain success, never the 2 with which the SDL
// backend says it has changed the window's place and size itself.
int plat_native_window_fullscreen(PlatWin &w, const PlatDisplayMode *mode) {
    if (mode)
        record("fullscreen %u %dx%d", w.id, mode->width, mode->height);
    else
        record("windowed %u", w.id);
    return 1;
}
void plat_native_frame(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
    *left = g_s.fl;
    *top = g_s.ft;
    *right = g_s.fr;
    *bottom = g_s.fb;
}
void plat_native_cursor(bool show) {
    record("cursor %d", show ? 1 : 0);
}
void plat_native_mouse_grab(PlatWin *, bool on) {
    record("grab %d", on ? 1 : 0);
}
void plat_native_desktop(int32_t *width, int32_t *height) {
    if (width)
        *width = g_s.desktop.width;
    if (height)
        *height = g_s.desktop.height;
}
void plat_native_work_area(PlatRect *out) {
    *out = g_s.work;
}

void plat_native_pump(void) {
    std::deque<PlatEvent> evs;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The queue is emptied under the lock but delivered after it is released: a handler that
        // minimises a window ends up in feed, which would otherwise deadlock. Events fed during
        // delivery land in the new queue and wait for the next pump.
        evs.swap(g_s.events);
    }
    for (const PlatEvent &e : evs)
        plat_event_feed(e);
}
void plat_native_wait(uint32_t timeout_ms) {
    // In virtual time a wait passes the time as plat_sleep does (it never blocks).
    plat_sleep(timeout_ms);
}
int plat_native_modes(std::vector<PlatDisplayMode> &out) {
    out = g_s.sizes;
    return int(out.size());
}
int plat_native_desktop_mode(PlatDisplayMode *out) {
    *out = g_s.desktop;
    return 1;
}
void plat_native_present(PlatWin &w, const uint8_t *rgb, int width, int height) {
    Frame &f = g_s.frames[w.id];
    // Rows are packed with 3 bytes per pixel and no padding: 640x480 takes 921600 bytes. The
    // pixels are copied, so the caller may reuse its buffer.
    f.rgb.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
    f.w = width;
    f.h = height;
    f.count++;
}
void plat_native_screensaver(bool inhibit) {
    record("screensaver %d", inhibit ? 1 : 0);
}
// The range test comes before the slot is read, so callers may pass any index; null covers both a
// bad index and an empty slot.
const Joy *joy_at(int i) {
    return i < 0 || i >= PLAT_JOY_MAX || !g_s.joys[i].id ? nullptr : &g_s.joys[i];
}
// Counts attached joysticks, including those waiting for a slot, so it is no upper bound for slot
// numbers: with only slots 0 and 2 filled it gives 2, yet slot 2 is in use.
int plat_native_joy_count(void) {
    int n = int(g_s.waiting.size());
    for (const Joy &j : g_s.joys)
        n += j.id ? 1 : 0;
    return n;
}
uint32_t plat_native_joy_id(int i) {
    const Joy *j = joy_at(i);
    return j ? j->id : 0;
}
int plat_native_joy_rest(int i, int32_t axes[4]) {
    const Joy *j = joy_at(i);
    if (!j)
        return 0;
    // All four entries are written; axes the joystick lacks read as 0.
    for (int a = 0; a < 4; a++)
        axes[a] = a < j->axes ? j->rest[a] : 0;
    return 1;
}
int plat_native_joy_caps(int i, int *axes, int *buttons, char *name, int name_size) {
    const Joy *j = joy_at(i);
    if (!j)
        return 0;
    if (axes)
        *axes = j->axes;
    if (buttons)
        *buttons = j->buttons;
    if (name && name_size > 0)
        snprintf(name, size_t(name_size), "Scripted joystick %d", i);
    return 1;
}
int plat_native_joy_raw(int i, int32_t axes[4], uint8_t buttons[32]) {
    if (!joy_at(i))
        return 0;
    const Joy &j = g_s.joys[i];
    for (int a = 0; a < 4; a++)
        axes[a] = a < j.axes ? j.raw[a] : 0;
    for (int b = 0; b < 32; b++)
        buttons[b] = b < j.buttons ? j.held[b] : 0;
    return 1;
}
uint32_t plat_native_time(void) {
    return plat_tick_count();
}

// ---- OpenGL stand-in: a context that only counts swaps ----
plat_gl_context plat_gl_create_context(plat_window_t w, const PlatPixelFormat *want,
                                       PlatPixelFormat *got) {
    PlatWin *win = plat_win_get(w);
    if (!win || !win->opengl)
        return 0;
    // Whatever was asked for is granted unchanged. With no request the answer is double buffering,
    // 32 colour bits, 24 depth bits and 8 stencil bits.
    if (got)
        *got = want ? *want : PlatPixelFormat{1, 32, 24, 8};
    g_s.gl_window = w;
    record("gl_context %u", w);
    const plat_gl_context handle = g_next_context++;
    g_s.contexts[handle] = w;
    // A new context becomes current at once, without a call to plat_gl_make_current.
    g_s.current = handle;
    return handle;
}
int plat_gl_make_current(plat_window_t w, plat_gl_context ctx) {
    // Context 0 skips both checks, so releasing the current context succeeds even when the window
    // no longer exists.
    if (ctx && (!plat_win_get(w) || !g_s.contexts.count(ctx)))
        return 0;
    g_s.gl_window = ctx ? w : 0;
    g_s.current = ctx;
    return 1;
}
void plat_gl_delete_context(plat_gl_context ctx) {
    // An unknown or already deleted handle erases nothing and ends here, leaving the current
    // context alone.
    if (!g_s.contexts.erase(ctx))
        return;
    if (ctx == g_s.current) {
        g_s.current = 0;
        g_s.gl_window = 0;
    }
}
int plat_gl_swap(plat_window_t w) {
    if (!plat_win_get(w))
        return 0;
    // Swaps go to a counter per window and not to the call log.
    g_s.swaps[w]++;
    return 1;
}
void *plat_gl_proc(const char *) {
    return nullptr;
}
const char *plat_gl_string(int which) {
    if (!g_s.gl_window)
        return "";
    switch (which) {
    case PLAT_GL_VENDOR:
        return "Velmo";
    case PLAT_GL_RENDERER:
        return "Scripted renderer";
    case PLAT_GL_VERSION:
        return "1.1 scripted";
    case PLAT_GL_EXTENSIONS:
        return "GL_EXT_vertex_array";
    default:
        return "";
    }
}

int plat_clipboard_text(char *out, int size) {
    // An empty clipboard counts as holding no text, and out is then left untouched.
    if (!out || size <= 0 || g_s.clipboard.empty())
        return 0;
    // Cuts the text to fit with its terminator: a size of 5 turns "scripted" into "scri".
    snprintf(out, size_t(size), "%s", g_s.clipboard.c_str());
    return 1;
}

// ---- test controls ----
void plat_scripted_reset(void) {
    plat_timer_stop_all();
    plat_clock_set_manual(false, 0);
    plat_display_mode_restore();
    plat_instance_release();
    plat_shared_reset();
    // The 5-6-5 layout: 5 bits of red on top, 6 of green, 5 of blue.
    plat_surfaces_native16(0xF800, 0x07E0, 0x001F);
    plat_scripted_audio_reset();
    // Taken only now, because feed needs the same lock and the calls above run other modules.
    // Coming last, defaults also wipes whatever they logged or queued.
    std::lock_guard<std::mutex> g(g_lock);
    defaults();
}

// A reference to the live log, not a copy: later native calls add to it, and clearing or resetting
// empties it under the reader.
const std::vector<std::string> &plat_scripted_calls(void) {
    return g_s.calls;
}
void plat_scripted_calls_clear(void) {
    g_s.calls.clear();
}

void plat_scripted_focus(uint32_t window, bool gained) {
    PlatEvent e{gained ? PlatEventKind::FocusGained : PlatEventKind::FocusLost};
    e.window = window;
    feed(e);
}
void plat_scripted_key(uint32_t window, uint8_t dik, bool down) {
    PlatEvent e{PlatEventKind::Key};
    e.window = window;
    e.code = dik;
    e.down = down;
    feed(e);
}
// Position and movement are passed on as given; neither is worked out from the other.
void plat_scripted_mouse_move(uint32_t window, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    PlatEvent e{PlatEventKind::MouseMove};
    e.window = window;
    e.x = x;
    e.y = y;
    e.dx = dx;
    e.dy = dy;
    feed(e);
}
void plat_scripted_mouse_button(uint32_t window, int button, bool down, int32_t x, int32_t y) {
    PlatEvent e{PlatEventKind::MouseButton};
    e.window = window;
    e.code = uint32_t(button);
    e.down = down;
    e.x = x;
    e.y = y;
    feed(e);
}
// For events that carry nothing beyond their kind and window; window 0 is used for those that
// concern the whole program.
static void simple(uint32_t window, PlatEventKind k) {
    PlatEvent e{k};
    e.window = window;
    feed(e);
}
void plat_scripted_close(uint32_t window) {
    simple(window, PlatEventKind::Close);
}
void plat_scripted_quit(void) {
    simple(0, PlatEventKind::Quit);
}
void plat_scripted_user_move(uint32_t window, int32_t x, int32_t y) {
    PlatEvent e{PlatEventKind::Moved};
    e.window = window;
    e.x = x;
    e.y = y;
    feed(e);
}
void plat_scripted_user_size(uint32_t window, int32_t width, int32_t height) {
    PlatEvent e{PlatEventKind::Resized};
    e.window = window;
    e.w = width;
    e.h = height;
    feed(e);
}
// Affects only requests made by the program; plat_scripted_user_minimize feeds its event either
// way.
void plat_scripted_window_manager_minimises(bool on) {
    g_s.wm_minimises = on;
}
void plat_scripted_user_minimize(uint32_t window) {
    simple(window, PlatEventKind::Minimized);
}
void plat_scripted_user_restore(uint32_t window) {
    simple(window, PlatEventKind::Restored);
}
void plat_scripted_user_maximize(uint32_t window) {
    simple(window, PlatEventKind::Maximized);
}
void plat_scripted_expose(uint32_t window) {
    simple(window, PlatEventKind::Exposed);
}
void plat_scripted_device_change(void) {
    simple(0, PlatEventKind::DeviceChange);
}

void plat_scripted_modes(const std::vector<PlatDisplayMode> &sizes,
                         const PlatDisplayMode &desktop) {
    // Seen at the next query; no event announces the change.
    g_s.sizes = sizes;
    g_s.desktop = desktop;
}
void plat_scripted_native16(uint32_t red, uint32_t green, uint32_t blue) {
    plat_surfaces_native16(red, green, blue);
}
void plat_scripted_work_area(const PlatRect &r) {
    g_s.work = r;
}
void plat_scripted_frame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_s.fl = left;
    g_s.ft = top;
    g_s.fr = right;
    g_s.fb = bottom;
}
void plat_scripted_lose_surfaces(void) {
    plat_surfaces_lose_all();
}
bool plat_scripted_presented(uint32_t window, std::vector<uint8_t> *rgb, int *width, int *height) {
    auto it = g_s.frames.find(window);
    // On false the outputs keep their old values.
    if (it == g_s.frames.end() || !it->second.count)
        return false;
    if (rgb)
        *rgb = it->second.rgb;
    if (width)
        *width = it->second.w;
    if (height)
        *height = it->second.h;
    return true;
}
int plat_scripted_present_count(uint32_t window) {
    // Looks up with find, since indexing the map would create an entry for a window that never
    // presented.
    auto it = g_s.frames.find(window);
    return it == g_s.frames.end() ? 0 : it->second.count;
}
int plat_scripted_swap_count(uint32_t window) {
    auto it = g_s.swaps.find(window);
    return it == g_s.swaps.end() ? 0 : it->second;
}

namespace {
// Out-of-range counts are clamped: 6 axes become 4, -1 becomes 0. The id stays 0 until open_joy
// gives the joystick a slot.
Joy new_joy(int axes, int buttons, const int32_t *rest) {
    Joy j;
    j.axes = axes < 0 ? 0 : axes > 4 ? 4 : axes;
    j.buttons = buttons < 0 ? 0 : buttons > 32 ? 32 : buttons;
    // The axes start out at their rest position, or at 0 when none is given.
    for (int a = 0; a < 4; a++)
        j.rest[a] = j.raw[a] = rest ? rest[a] : 0;
    return j;
}
// Opens a joystick into the first empty slot; -1 when every slot is taken.
int open_joy(Joy j) {
    for (int i = 0; i < PLAT_JOY_MAX; i++)
        if (!g_s.joys[i].id) {
            // The id is given at opening, so a joystick plugged into a reused slot is told apart
            // from the one before it.
            j.id = g_s.next_joy_id++;
            g_s.joys[i] = j;
            return i;
        }
    return -1;
}
} // namespace

void plat_scripted_joysticks(int count, int axes, int buttons) {
    // Replaces the whole set without a DeviceChange event. Ids continue from the old set, so none
    // of the new joysticks is taken for an earlier one.
    for (Joy &j : g_s.joys)
        j = Joy();
    g_s.waiting.clear();
    for (int n = 0; n < count; n++)
        if (open_joy(new_joy(axes, buttons, nullptr)) < 0)
            g_s.waiting.push_back(new_joy(axes, buttons, nullptr));
}
int plat_scripted_joy_plug(int axes, int buttons, const int32_t rest[4]) {
    const int slot = open_joy(new_joy(axes, buttons, rest));
    // A joystick without a slot is still attached: it waits, -1 is returned, and the device change
    // is announced all the same.
    if (slot < 0)
        g_s.waiting.push_back(new_joy(axes, buttons, rest));
    simple(0, PlatEventKind::DeviceChange);
    return slot;
}
void plat_scripted_joy_unplug(int joystick) {
    if (!joy_at(joystick))
        return;
    // Must come before open_joy, which needs an empty slot. Joysticks wait only while every slot
    // is full, so the longest-waiting one gets exactly this slot, with a new id.
    g_s.joys[joystick] = Joy();
    if (!g_s.waiting.empty()) {
        open_joy(g_s.waiting.front());
        g_s.waiting.erase(g_s.waiting.begin());
    }
    simple(0, PlatEventKind::DeviceChange);
}
void plat_scripted_joy_axis(int joystick, int axis, int32_t raw) {
    // Checked against the array, not the joystick's own axis count: a value for axis 3 of a
    // two-axis joystick is stored, but plat_native_joy_raw still reports 0. No event is queued;
    // the program sees the value when it polls.
    if (joy_at(joystick) && axis >= 0 && axis < 4)
        g_s.joys[joystick].raw[axis] = raw;
}
void plat_scripted_joy_button(int joystick, int button, bool down) {
    if (joy_at(joystick) && button >= 0 && button < 32)
        g_s.joys[joystick].held[button] = down ? 1 : 0;
}

void plat_scripted_clipboard(const char *text) {
    // Null empties the clipboard, after which plat_clipboard_text reports no text.
    g_s.clipboard = text ? text : "";
}

void plat_scripted_manual_time(bool on, uint32_t start_ms) {
    plat_clock_set_manual(on, start_ms);
}
void plat_scripted_advance(uint32_t ms) {
    plat_clock_advance(ms);
}
