// Backend events become window messages here, in the order the program expects them.
#include "plat_internal.h"
#include "plat_sys.h"

#include <array>

// Input state, kept by plat_input.cpp and fed from here.
void plat_input_key(uint32_t dik, bool down);
bool plat_input_key_held(uint32_t dik);
void plat_input_mouse_motion(int32_t dx, int32_t dy);
void plat_input_mouse_button(uint32_t button, bool down);
void plat_input_wheel(int32_t notches);
uint32_t plat_input_mouse_mk(void);

namespace {
// Virtual keys by keyboard-state index (0: no virtual key).
std::array<uint8_t, 256> make_vk_table() {
    std::array<uint8_t, 256> t{};
    t[0x01] = PLAT_VK_ESCAPE;
    for (int i = 0; i < 9; i++)
        t[0x02 + i] = uint8_t('1' + i);
    t[0x0B] = '0';
    t[0x0C] = PLAT_VK_OEM_MINUS;
    t[0x0D] = PLAT_VK_OEM_PLUS;
    t[0x0E] = PLAT_VK_BACK;
    t[0x0F] = PLAT_VK_TAB;
    const char *row1 = "QWERTYUIOP", *row2 = "ASDFGHJKL", *row3 = "ZXCVBNM";
    for (int i = 0; row1[i]; i++)
        t[0x10 + i] = uint8_t(row1[i]);
    for (int i = 0; row2[i]; i++)
        t[0x1E + i] = uint8_t(row2[i]);
    for (int i = 0; row3[i]; i++)
        t[0x2C + i] = uint8_t(row3[i]);
    t[0x1A] = PLAT_VK_OEM_4;
    t[0x1B] = PLAT_VK_OEM_6;
    t[0x1C] = PLAT_VK_RETURN;
    t[0x1D] = PLAT_VK_CONTROL;
    t[0x27] = PLAT_VK_OEM_1;
    t[0x28] = PLAT_VK_OEM_7;
    t[0x29] = PLAT_VK_OEM_3;
    t[0x2A] = PLAT_VK_SHIFT;
    t[0x2B] = PLAT_VK_OEM_5;
    t[0x33] = PLAT_VK_OEM_COMMA;
    t[0x34] = PLAT_VK_OEM_PERIOD;
    t[0x35] = PLAT_VK_OEM_2;
    t[0x36] = PLAT_VK_SHIFT;
    t[0x37] = PLAT_VK_MULTIPLY;
    t[0x38] = PLAT_VK_MENU;
    t[0x39] = PLAT_VK_SPACE;
    t[0x3A] = PLAT_VK_CAPITAL;
    for (int i = 0; i < 10; i++)
        t[0x3B + i] = uint8_t(PLAT_VK_F1 + i);
    t[0x45] = PLAT_VK_NUMLOCK;
    t[0x46] = PLAT_VK_SCROLL;
    // The keypad digits as with Num Lock on.
    const uint8_t pad[] = {7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0};
    for (int i = 0; i < 12; i++)
        if (i != 3 && i != 7)
            t[0x47 + i] = uint8_t(PLAT_VK_NUMPAD0 + pad[i]);
    t[0x4A] = PLAT_VK_SUBTRACT;
    t[0x4E] = PLAT_VK_ADD;
    t[0x52] = PLAT_VK_NUMPAD0;
    t[0x53] = PLAT_VK_DECIMAL;
    t[0x56] = PLAT_VK_OEM_102;
    t[0x57] = 0x7A; // F11
    t[0x58] = 0x7B; // F12
    t[0x8D] = 0x92; // keypad '=' (the key that has it)
    t[0x9C] = PLAT_VK_RETURN;
    t[0x9D] = PLAT_VK_CONTROL;
    t[0xB5] = PLAT_VK_DIVIDE;
    t[0xB7] = PLAT_VK_SNAPSHOT;
    t[0xB8] = PLAT_VK_MENU;
    t[0xC5] = PLAT_VK_PAUSE;
    t[0xC7] = PLAT_VK_HOME;
    t[0xC8] = PLAT_VK_UP;
    t[0xC9] = PLAT_VK_PRIOR;
    t[0xCB] = PLAT_VK_LEFT;
    t[0xCD] = PLAT_VK_RIGHT;
    t[0xCF] = PLAT_VK_END;
    t[0xD0] = PLAT_VK_DOWN;
    t[0xD1] = PLAT_VK_NEXT;
    t[0xD2] = PLAT_VK_INSERT;
    t[0xD3] = PLAT_VK_DELETE;
    t[0xDB] = PLAT_VK_LWIN;
    t[0xDC] = PLAT_VK_RWIN;
    t[0xDD] = PLAT_VK_APPS;
    return t;
}
const std::array<uint8_t, 256> g_vk = make_vk_table();

bool quiet(const PlatWin &w) {
    return int32_t(plat_native_time() - w.quiet_until) < 0;
}

bool is_input(uint32_t message) {
    return (message >= PLAT_WM_KEYDOWN && message <= PLAT_WM_SYSKEYUP) ||
           (message >= PLAT_WM_MOUSEMOVE && message <= PLAT_WM_RBUTTONUP) ||
           message == PLAT_WM_SETCURSOR;
}

// A move or size that the program did not make itself. The window system does not say whether
// the player dragged the window or the window manager placed it: a focused window hears it as
// a drag of its caption (the system command, then the size-move around the new geometry), the
// path on which the program takes in a new place and size while it is active.
void report_geometry(PlatWin &w, const PlatMsg &m, std::vector<PlatMsg> &out) {
    if (!w.active || !w.visible || w.iconic) {
        out.push_back(m);
        return;
    }
    out.push_back({w.id, PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE, 0, 0});
    out.push_back({w.id, PLAT_WM_ENTERSIZEMOVE, 0, 0, 0});
    out.push_back(m);
    out.push_back({w.id, PLAT_WM_EXITSIZEMOVE, 0, 0, 0});
}

void move_to(PlatWin &w, int32_t x, int32_t y, std::vector<PlatMsg> &out) {
    w.pend_pos = false;
    if (x == w.cx && y == w.cy)
        return;
    w.cx = x;
    w.cy = y;
    report_geometry(w, {w.id, PLAT_WM_MOVE, 0, plat_make_lparam(x, y), 0}, out);
}

void size_to(PlatWin &w, int32_t width, int32_t height, std::vector<PlatMsg> &out) {
    w.pend_size = false;
    if (width == w.cw && height == w.ch)
        return;
    w.cw = width;
    w.ch = height;
    report_geometry(w, {w.id, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(width, height), 0},
                    out);
}

// ---- one handler per kind of event; w is the event's window (null when it has none) ----
void on_quit(const PlatEvent &, PlatWin *, std::vector<PlatMsg> &out) {
    // The session or a signal wants the program gone: the same close as the window's own.
    if (PlatWin *m = plat_win_main())
        out.push_back({m->id, PLAT_WM_CLOSE, 0, 0, 0});
}

void on_device_change(const PlatEvent &, PlatWin *, std::vector<PlatMsg> &out) {
    for (PlatWin *w : plat_win_all())
        out.push_back({w->id, PLAT_WM_DEVICECHANGE, PLAT_DBT_DEVNODES_CHANGED, 0, 0});
}

void on_key(const PlatEvent &ev, PlatWin *w, std::vector<PlatMsg> &out) {
    bool was_down = plat_input_key_held(ev.code);
    plat_input_key(ev.code, ev.down);
    if (!w)
        return;
    uint32_t vk = plat_vk_from_dik(ev.code);
    if (!vk)
        return;
    bool alt = plat_input_key_held(PLAT_DIK_LMENU) || plat_input_key_held(PLAT_DIK_RMENU);
    bool ctrl = plat_input_key_held(PLAT_DIK_LCONTROL) || plat_input_key_held(PLAT_DIK_RCONTROL);
    bool is_alt = vk == PLAT_VK_MENU;
    // As the system does: keys with Alt (but not Ctrl+Alt), Alt itself and F10 are system
    // keys; so is the release of Alt.
    bool sys = (alt && !ctrl) || vk == PLAT_VK_F10 || (is_alt && !ctrl);
    uint32_t msg = ev.down ? (sys ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN)
                           : (sys ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    bool repeat = ev.down ? (ev.repeat || was_down) : true;
    out.push_back({w->id, msg, vk,
                   plat_key_lparam(ev.code, alt || (is_alt && ev.down), repeat, !ev.down), 0});
}

void on_mouse_move(const PlatEvent &ev, PlatWin *w, std::vector<PlatMsg> &out) {
    plat_input_mouse_motion(ev.dx, ev.dy);
    if (!w)
        return;
    out.push_back(
        {w->id, PLAT_WM_SETCURSOR, w->id, plat_make_lparam(PLAT_HTCLIENT, PLAT_WM_MOUSEMOVE), 0});
    out.push_back(
        {w->id, PLAT_WM_MOUSEMOVE, plat_input_mouse_mk(), plat_make_lparam(ev.x, ev.y), 0});
}

void on_mouse_button(const PlatEvent &ev, PlatWin *w, std::vector<PlatMsg> &out) {
    plat_input_mouse_button(ev.code, ev.down);
    if (!w)
        return;
    // A click into a shown window that is not active activates it, as the system does; without
    // a window manager nothing else would (a window the program minimised stays focused).
    if (ev.down && w->visible && !w->iconic && !w->active)
        plat_win_set_active(*w, true, out, PLAT_WA_CLICKACTIVE);
    if (ev.code > 1)
        return;
    uint32_t msg = ev.code == 0 ? (ev.down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP)
                                : (ev.down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP);
    out.push_back({w->id, PLAT_WM_SETCURSOR, w->id, plat_make_lparam(PLAT_HTCLIENT, msg), 0});
    out.push_back({w->id, msg, plat_input_mouse_mk(), plat_make_lparam(ev.x, ev.y), 0});
}

void on_wheel(const PlatEvent &ev, PlatWin *, std::vector<PlatMsg> &) {
    plat_input_wheel(ev.dy);
}

void on_focus_gained(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w || !w->visible)
        return;
    // Focused again: a minimise the window system never carried out is over.
    w->minimize_pending = false;
    plat_win_set_active(*w, true, out);
}

void on_focus_lost(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (w)
        plat_win_set_active(*w, false, out);
}

void on_exposed(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (w)
        out.push_back({w->id, PLAT_WM_PAINT, 0, 0, 0});
}

// In full screen the program hears of no move or size, but the place and size the window
// system reports are what the window has (without a window manager it may keep its own).
void on_moved(const PlatEvent &ev, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w)
        return;
    if (w->fullscreen) {
        w->cx = ev.x;
        w->cy = ev.y;
        return;
    }
    if (quiet(*w)) {
        w->pend_pos = ev.x != w->want_x || ev.y != w->want_y;
        w->pend_x = ev.x;
        w->pend_y = ev.y;
        return;
    }
    move_to(*w, ev.x, ev.y, out);
}

void on_resized(const PlatEvent &ev, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w)
        return;
    if (w->fullscreen) {
        w->cw = ev.w;
        w->ch = ev.h;
        return;
    }
    if (quiet(*w)) {
        w->pend_size = ev.w != w->want_w || ev.h != w->want_h;
        w->pend_w = ev.w;
        w->pend_h = ev.h;
        return;
    }
    size_to(*w, ev.w, ev.h, out);
}

void on_minimized(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w || w->iconic)
        return;
    if (!w->minimize_pending) {
        // The user minimised it: the program hears the system command first.
        out.push_back({w->id, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0, 0});
    }
    w->minimize_pending = false;
    w->iconic = true;
    out.push_back({w->id, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0, 0});
    plat_win_set_active(*w, false, out);
}

void on_maximized(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w || w->maximized)
        return;
    // The program decides what maximising means (the game switches to a full-screen mode):
    // the window is put back and the system command is passed on.
    plat_native_window_restore(*w);
    out.push_back({w->id, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0, 0});
}

void on_restored(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (!w)
        return;
    if (w->iconic) {
        // Back from the task bar: activated while still minimised, then restored.
        plat_win_set_active(*w, true, out);
        out.push_back({w->id, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0, 0});
        w->iconic = false;
        out.push_back({w->id, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(w->cw, w->ch), 0});
    } else if (w->maximized) {
        w->maximized = false;
    }
}

void on_close(const PlatEvent &, PlatWin *w, std::vector<PlatMsg> &out) {
    if (w)
        out.push_back({w->id, PLAT_WM_CLOSE, 0, 0, 0});
}

using Handler = void (*)(const PlatEvent &, PlatWin *, std::vector<PlatMsg> &);

Handler handler_for(PlatEventKind kind) {
    switch (kind) {
    case PlatEventKind::FocusGained:
        return on_focus_gained;
    case PlatEventKind::FocusLost:
        return on_focus_lost;
    case PlatEventKind::Exposed:
        return on_exposed;
    case PlatEventKind::Moved:
        return on_moved;
    case PlatEventKind::Resized:
        return on_resized;
    case PlatEventKind::Minimized:
        return on_minimized;
    case PlatEventKind::Maximized:
        return on_maximized;
    case PlatEventKind::Restored:
        return on_restored;
    case PlatEventKind::Close:
        return on_close;
    case PlatEventKind::Quit:
        return on_quit;
    case PlatEventKind::Key:
        return on_key;
    case PlatEventKind::MouseMove:
        return on_mouse_move;
    case PlatEventKind::MouseButton:
        return on_mouse_button;
    case PlatEventKind::Wheel:
        return on_wheel;
    case PlatEventKind::DeviceChange:
        return on_device_change;
    }
    return nullptr;
}

void push_all(const std::vector<PlatMsg> &out) {
    // A move or size that follows one the program has not yet heard of joins its size-move.
    if (out.size() == 4 && out[1].message == PLAT_WM_ENTERSIZEMOVE &&
        plat_queue_sizemove_extend(out[2]))
        return;
    for (const PlatMsg &m : out)
        plat_queue_push(m, is_input(m.message));
}
} // namespace

void plat_win_set_active(PlatWin &w, bool active, std::vector<PlatMsg> &out, uint32_t how) {
    if (w.active == active)
        return;
    if (active)
        for (PlatWin *o : plat_win_all())
            if (o != &w && o->active)
                plat_win_set_active(*o, false, out);
    w.active = active;
    uintptr_t minimised = w.iconic ? (uintptr_t(1) << 16) : 0;
    out.push_back({w.id, PLAT_WM_ACTIVATE, (active ? how : PLAT_WA_INACTIVE) | minimised, 0, 0});
    out.push_back({w.id, active ? PLAT_WM_SETFOCUS : PLAT_WM_KILLFOCUS, 0, 0, 0});
    if (!active) {
        bool any = false;
        for (PlatWin *o : plat_win_all())
            any = any || o->active;
        if (!any)
            plat_input_deactivated();
    }
}

uint32_t plat_vk_from_dik(uint32_t dik) {
    return dik < 256 ? g_vk[dik] : 0;
}

void plat_event_translate(const PlatEvent &ev, std::vector<PlatMsg> &out) {
    if (Handler h = handler_for(ev.kind))
        h(ev, plat_win_get(ev.window), out);
}

void plat_event_feed(const PlatEvent &ev) {
    // The primary surface stands for the screen itself: what it shows comes back at once when
    // the window is uncovered, whether or not the program paints.
    if (ev.kind == PlatEventKind::Exposed)
        if (PlatWin *w = plat_win_get(ev.window))
            if (w->primary)
                plat_surface_present(w->primary);
    std::vector<PlatMsg> out;
    plat_event_translate(ev, out);
    push_all(out);
}

void plat_events_settle(void) {
    for (PlatWin *w : plat_win_all()) {
        if ((!w->pend_pos && !w->pend_size) || quiet(*w))
            continue;
        // The program's own change was never confirmed: what the window system reported
        // instead is what the window has.
        std::vector<PlatMsg> out;
        if (w->pend_size)
            size_to(*w, w->pend_w, w->pend_h, out);
        if (w->pend_pos)
            move_to(*w, w->pend_x, w->pend_y, out);
        if (out.size() == 8) {
            // Both in one size-move.
            out.erase(out.begin() + 3, out.begin() + 6);
        }
        push_all(out);
    }
}
