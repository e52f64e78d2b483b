// Windows and the message queue: the part that is the same for every backend.
#include "plat_internal.h"
#include "plat_sys.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {
// A queued message and whether it came from the keyboard or the mouse: as on Windows, those
// wait behind every posted message and window notice, so that what the program posts while it
// handles one key is handled before the next key.
struct Queued {
    PlatMsg msg;
    // Set for keyboard and mouse messages; plat_peek_message passes over them while anything else
    // waits.
    bool input;
};

// The state of windows and the queue. Windows are created and destroyed on the window thread
// only; win_lock lets other threads ask whether a window exists while they post to it.
struct WindowState {
    std::mutex win_lock;
    // Changed under win_lock. The window thread reads it without the lock, which holds only
    // because no other thread changes it.
    std::map<plat_window_t, std::unique_ptr<PlatWin>> wins;
    // Ids only go up until plat_shared_reset, so a destroyed window's id is not handed to a new
    // one in between. The map's order is therefore the order of creation.
    plat_window_t next_id = PLAT_FIRST_WINDOW;

    // Guards the queue and both quit fields. No function here holds it together with win_lock, and
    // neither mutex may be locked twice by one thread.
    std::mutex queue_lock;
    std::deque<Queued> queue;
    // Quit is a flag rather than a queue entry, so it is reported only once the queue has run
    // empty.
    bool quit_pending = false;
    int quit_code = 0;

    bool started = false;
    // Another instance's main window, found by class name.
    std::string remote_name;
};
WindowState g;

// Ids in this range stand for a window of another running instance. They have no record in the
// map, so functions that accept them must test for them before plat_win_get.
bool is_remote(plat_window_t w) {
    return w >= PLAT_REMOTE_WINDOW && w < PLAT_REMOTE_WINDOW + 16;
}

void push_all(const std::vector<PlatMsg> &v) {
    for (const PlatMsg &m : v)
        plat_queue_push(m);
}

// The messages the change produces are gathered first and queued afterwards, so they reach the
// window procedure only when the program next takes them from the queue.
void activate(PlatWin &w) {
    std::vector<PlatMsg> v;
    plat_win_set_active(w, true, v);
    push_all(v);
}

// With queue_messages false the window still becomes inactive but its messages are dropped, as
// suits a window that is being destroyed.
void deactivate(PlatWin &w, bool queue_messages) {
    std::vector<PlatMsg> v;
    plat_win_set_active(w, false, v);
    if (queue_messages)
        push_all(v);
}

void frame_of(uint32_t style, int32_t *l, int32_t *t, int32_t *r, int32_t *b) {
    *l = *t = *r = *b = 0;
    if (plat_style_framed(style))
        plat_native_frame(l, t, r, b);
}

// A client width or height from a window's and its frame's: at least 1, at most 32768.
int32_t client_extent(int32_t outer, int32_t frame) {
    // The subtraction is done in 64 bits so extreme sizes can't overflow; an outer width of 4 with
    // 8 of frame gives -4, which becomes 1.
    return int32_t(std::clamp<int64_t>(int64_t(outer) - frame, 1, 32768));
}

// Call this after cx, cy, cw and ch have their new values: it copies them as the wanted geometry
// and drops any change still pending.
void remember_geometry(PlatWin &w) {
    w.want_x = w.cx;
    w.want_y = w.cy;
    w.want_w = w.cw;
    w.want_h = w.ch;
    // Window managers answer a change with a few configure events of their own; for a short
    // while every one of them is taken for the echo of this change.
    w.quiet_until = plat_native_time() + 250;
    w.pend_pos = w.pend_size = false;
}
} // namespace

// ---- records ----
PlatWin *plat_win_get(plat_window_t w) {
    // Null for an id not in the map. The pointer lasts only until the window is destroyed, so look
    // it up again after running a window procedure. Takes no lock: for the window thread.
    auto it = g.wins.find(w);
    return it == g.wins.end() ? nullptr : it->second.get();
}

PlatWin *plat_win_by_native(uint32_t native_id) {
    for (auto &kv : g.wins)
        if (kv.second->native_id == native_id)
            return kv.second.get();
    return nullptr;
}

// The oldest OpenGL window, or the oldest window of any kind when there is none.
PlatWin *plat_win_main(void) {
    for (auto &kv : g.wins)
        if (kv.second->opengl)
            return kv.second.get();
    return g.wins.empty() ? nullptr : g.wins.begin()->second.get();
}

// A separate list, so a caller's loop is not upset by changes to the map; the pointers themselves
// still die with their windows.
std::vector<PlatWin *> plat_win_all(void) {
    std::vector<PlatWin *> v;
    for (auto &kv : g.wins)
        v.push_back(kv.second.get());
    return v;
}

// A time of 0 means "now" and is filled in here. Takes queue_lock, so it must not be called with
// that lock held.
void plat_queue_push(const PlatMsg &m, bool input) {
    PlatMsg c = m;
    if (!c.time)
        c.time = plat_tick_count();
    std::lock_guard<std::mutex> lk(g.queue_lock);
    g.queue.push_back({c, input});
}

// Folds a notice into a size-move whose end is still waiting, so a run of changes does not pile
// up. With ENTERSIZEMOVE, A and EXITSIZEMOVE queued, another A overwrites the first one's
// parameters, while a B goes in just before EXITSIZEMOVE. False means nothing was changed and the
// caller has to queue the notice itself.
bool plat_queue_sizemove_extend(const PlatMsg &m) {
    std::lock_guard<std::mutex> lk(g.queue_lock);
    // The last notice queued for the window must be the end of a size-move still waiting.
    auto end = g.queue.end();
    for (auto it = g.queue.end(); it != g.queue.begin();) {
        --it;
        // Input and other windows' messages may lie in between without ending the search.
        if (it->input || it->msg.window != m.window)
            continue;
        if (it->msg.message != PLAT_WM_EXITSIZEMOVE)
            return false;
        end = it;
        break;
    }
    if (end == g.queue.end())
        return false;
    // Searches back no further than the matching ENTERSIZEMOVE, so notices from before this
    // size-move keep their values.
    for (auto it = end; it != g.queue.begin();) {
        --it;
        if (it->input || it->msg.window != m.window)
            continue;
        if (it->msg.message == PLAT_WM_ENTERSIZEMOVE)
            break;
        if (it->msg.message == m.message) {
            it->msg.wparam = m.wparam;
            it->msg.lparam = m.lparam;
            return true;
        }
    }
    PlatMsg c = m;
    if (!c.time)
        c.time = plat_tick_count();
    // The iterator is still valid here: nothing has been added or removed since it was found,
    // under the same lock.
    g.queue.insert(end, {c, false});
    return true;
}

// A pending quit goes too, so the next message loop does not end at once.
void plat_queue_clear(void) {
    std::lock_guard<std::mutex> lk(g.queue_lock);
    g.queue.clear();
    g.quit_pending = false;
    g.quit_code = 0;
}

void plat_shared_reset(void) {
    // The ids are copied first because each destroy erases from the map. If a window procedure
    // destroys another window on the way, its id is simply not found later.
    std::vector<plat_window_t> ids;
    for (auto &kv : g.wins)
        ids.push_back(kv.first);
    for (plat_window_t id : ids)
        plat_window_destroy(id);
    // Cleared after the windows are gone, since their WM_DESTROY handlers may post. The ids
    // restart below, and a message left over would reach a new window with the same number.
    plat_queue_clear();
    plat_input_reset();
    g.remote_name.clear();
    g.next_id = PLAT_FIRST_WINDOW;
}

// ---- start and end ----
int plat_init(void) {
    // Repeated calls succeed without doing anything. After a failure started stays false, so a
    // later call tries again.
    if (g.started)
        return 1;
    if (!plat_native_init())
        return 0;
    g.started = true;
    return 1;
}

void plat_shutdown(void) {
    if (!g.started)
        return;
    plat_instance_shutdown();
    plat_display_mode_restore();
    // Windows are destroyed while the native layer is still up, because plat_window_destroy calls
    // into it; started is cleared last, so nothing on the way starts the layer again.
    plat_shared_reset();
    plat_menus_clear();
    plat_native_shutdown();
    g.started = false;
}

// ---- windows ----
plat_window_t plat_window_create(const PlatWindowDesc *d) {
    // The first window starts the window system if plat_init has not been called. Returns 0 on
    // failure.
    if (!d || (!g.started && !plat_init()))
        return 0;
    auto w = std::make_unique<PlatWin>();
    w->id = g.next_id++;
    w->class_name = d->class_name ? d->class_name : "";
    w->title = d->title ? d->title : "";
    // Visibility lives in the record's visible flag, not in its style; plat_window_style adds the
    // bit back.
    w->style = d->style & ~PLAT_WS_VISIBLE;
    w->proc = d->proc;
    w->opengl = d->opengl != 0;
    int32_t l, t, r, b;
    frame_of(w->style, &l, &t, &r, &b);
    // The caller gives the outer rectangle, the record keeps the client area. With a frame of 4
    // left, 24 top, 4 right and 4 bottom, x 100 and width 648 become cx 104 and cw 640.
    w->cx = d->x + l;
    w->cy = d->y + t;
    w->cw = client_extent(d->width, l + r);
    w->ch = client_extent(d->height, t + b);
    remember_geometry(*w);
    // On failure the record is freed with w and never enters the map; its id is used up all the
    // same.
    if (!plat_native_window_create(*w))
        return 0;
    plat_window_t id = w->id;
    {
        std::lock_guard<std::mutex> lk(g.win_lock);
        g.wins[id] = std::move(w);
    }
    // Shown last, because plat_window_show finds the window through the map.
    if (d->style & PLAT_WS_VISIBLE)
        plat_window_show(id);
    return id;
}

void plat_window_destroy(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w || w->destroying)
        return; // a procedure destroying its window again from WM_DESTROY
    // Set before WM_DESTROY is sent, so a nested call returns at once instead of recursing.
    w->destroying = true;
    plat_send_message(id, PLAT_WM_DESTROY, 0, 0);
    // The window procedure may have done anything, so the record is looked up anew.
    w = plat_win_get(id);
    if (!w)
        return;
    // Activation messages are not queued: the sweep at the end would remove this window's anyway.
    if (w->active)
        deactivate(*w, false);
    // The menu bar goes with its window, as the system's does.
    if (plat_menu_t m = w->menu) {
        plat_window_set_menu(id, 0);
        plat_menu_destroy(m);
    }
    plat_surfaces_window_gone(id);
    plat_instance_window_gone(id);
    plat_native_window_destroy(*w);
    {
        // The id leaves the map before the queue is swept: plat_post_message refuses ids it can't
        // find, and the sweep drops what already waits, so it is not dispatched to a window that
        // is gone.
        std::lock_guard<std::mutex> lk(g.win_lock);
        g.wins.erase(id);
    }
    std::lock_guard<std::mutex> lk(g.queue_lock);
    g.queue.erase(std::remove_if(g.queue.begin(), g.queue.end(),
                                 [id](const Queued &q) { return q.msg.window == id; }),
                  g.queue.end());
}

int plat_window_exists(plat_window_t id) {
    // For a remote id the question is whether the instance last found by plat_find_window still
    // runs.
    if (is_remote(id))
        return plat_instance_running(g.remote_name.c_str());
    std::lock_guard<std::mutex> lk(g.win_lock);
    return g.wins.count(id) ? 1 : 0;
}

plat_window_t plat_find_window(const char *class_name) {
    if (!class_name)
        return 0;
    // This process's own windows come before another instance's.
    for (auto &kv : g.wins)
        if (kv.second->class_name == class_name)
            return kv.first;
    if (plat_instance_running(class_name)) {
        // One name is kept for all remote ids, so finding a second instance redirects the ids
        // returned earlier.
        g.remote_name = class_name;
        return PLAT_REMOTE_WINDOW;
    }
    return 0;
}

void plat_window_show(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    // The native show happens only on a change, but raising and activating are repeated on each
    // call. A minimised window becomes visible without being activated.
    if (!w->visible) {
        w->visible = true;
        plat_native_window_show(*w, true);
    }
    // Shown means in front and active, whether or not a window manager says so.
    if (!w->iconic) {
        plat_native_window_raise(*w);
        activate(*w);
    }
}

void plat_window_hide(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w || !w->visible)
        return;
    w->visible = false;
    plat_native_window_show(*w, false);
    // The window lives on after being hidden, so it is told of its deactivation.
    deactivate(*w, true);
}

int plat_window_is_visible(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    return w && w->visible;
}

void plat_window_minimize(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w || w->iconic)
        return;
    // Minimised once the window system says so: a window manager may not minimise, and
    // without one nothing does. Until then the window is deactivated, not iconic.
    w->minimize_pending = true;
    plat_native_window_minimize(*w);
    deactivate(*w, true);
}

void plat_window_restore(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    // Clearing minimize_pending as well lets a restore cancel a minimise the window system has not
    // yet confirmed.
    if (w->iconic || w->maximized || w->minimize_pending) {
        w->iconic = false;
        w->maximized = false;
        w->minimize_pending = false;
        plat_native_window_restore(*w);
    }
    // A hidden window is restored but stays hidden and inactive.
    if (w->visible) {
        plat_native_window_raise(*w);
        activate(*w);
    }
}

int plat_window_is_iconic(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    return w && w->iconic;
}

void plat_window_raise(plat_window_t id) {
    if (is_remote(id)) {
        plat_instance_send(g.remote_name.c_str(), "activate");
        return;
    }
    PlatWin *w = plat_win_get(id);
    // Hidden and minimised windows are left alone; plat_window_show and plat_window_restore are
    // for those.
    if (!w || !w->visible || w->iconic)
        return;
    plat_native_window_raise(*w);
    activate(*w);
}

// Reports only this process's windows; 0 when none of them is active.
plat_window_t plat_foreground_window(void) {
    for (auto &kv : g.wins)
        if (kv.second->active)
            return kv.first;
    return 0;
}

// Position and size are those of the outer frame, as in plat_window_create, and each is used only
// when its NOMOVE or NOSIZE flag is absent.
void plat_window_set_pos(plat_window_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t flags) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    bool topmost = w->topmost;
    if (flags & PLAT_SWP_TOPMOST)
        w->topmost = true;
    // Tested second, so NOTOPMOST wins if both flags are given.
    if (flags & PLAT_SWP_NOTOPMOST)
        w->topmost = false;
    if (topmost != w->topmost)
        plat_native_window_style(*w);
    int32_t l, t, r, b;
    frame_of(w->style, &l, &t, &r, &b);
    bool move = !(flags & PLAT_SWP_NOMOVE), size = !(flags & PLAT_SWP_NOSIZE);
    if (move) {
        w->cx = x + l;
        w->cy = y + t;
    }
    if (size) {
        w->cw = client_extent(width, l + r);
        w->ch = client_extent(height, t + b);
    }
    if (move || size) {
        remember_geometry(*w);
        // While fullscreen only the record changes; the native window keeps covering the screen.
        if (!w->fullscreen)
            plat_native_window_geometry(*w, move, size);
    }
    // SHOWWINDOW raises and activates. Without it a visible window is only raised, and only for
    // TOPMOST with neither NOZORDER nor NOACTIVATE.
    if (flags & PLAT_SWP_SHOWWINDOW)
        plat_window_show(id);
    else if (!(flags & (PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE)) && w->visible && !w->iconic &&
             (flags & PLAT_SWP_TOPMOST))
        plat_native_window_raise(*w);
}

// The reverse of the conversion on creation: cx 104 and cw 640 with 4 of frame on each side give
// left 100 and right 748, the 648 asked for. An unknown window gives an empty rectangle.
void plat_window_rect(plat_window_t id, PlatRect *out) {
    if (!out)
        return;
    *out = {0, 0, 0, 0};
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    int32_t l = 0, t = 0, r = 0, b = 0;
    // A fullscreen window counts as frameless whatever its style says.
    if (!w->fullscreen)
        frame_of(w->style, &l, &t, &r, &b);
    *out = {w->cx - l, w->cy - t, w->cx + w->cw + r, w->cy + w->ch + b};
}

void plat_window_client_rect(plat_window_t id, PlatRect *out) {
    if (!out)
        return;
    *out = {0, 0, 0, 0};
    if (PlatWin *w = plat_win_get(id))
        *out = {0, 0, w->cw, w->ch};
}

void plat_window_client_to_screen(plat_window_t id, int32_t *x, int32_t *y) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    if (x)
        *x += w->cx;
    if (y)
        *y += w->cy;
}

uint32_t plat_window_style(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    return w ? w->style | (w->visible ? PLAT_WS_VISIBLE : 0) : 0;
}

void plat_window_set_style(plat_window_t id, uint32_t style) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    uint32_t old = w->style;
    // The visible bit is ignored here; a window is shown or hidden only through its own calls.
    w->style = style & ~PLAT_WS_VISIBLE;
    if (old != w->style)
        plat_native_window_style(*w);
}

void plat_window_set_title(plat_window_t id, const char *title) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return;
    w->title = title ? title : "";
    plat_native_window_title(*w);
}

// One waiting WM_PAINT per window is enough, so further requests add nothing until it is taken.
// The lock is released before plat_queue_push, which takes it itself.
void plat_window_invalidate(plat_window_t id) {
    if (!plat_win_get(id))
        return;
    {
        std::lock_guard<std::mutex> lk(g.queue_lock);
        for (const Queued &q : g.queue)
            if (q.msg.window == id && q.msg.message == PLAT_WM_PAINT)
                return;
    }
    plat_queue_push({id, PLAT_WM_PAINT, 0, 0, 0});
}

// Grows a client rectangle to the outer one for the style; with_menu does not affect the result.
void plat_adjust_window_rect(PlatRect *rect, uint32_t style, int with_menu) {
    (void)with_menu;
    if (!rect)
        return;
    int32_t l, t, r, b;
    frame_of(style, &l, &t, &r, &b);
    rect->left -= l;
    rect->top -= t;
    rect->right += r;
    rect->bottom += b;
}

int plat_window_set_icon(plat_window_t id, const uint8_t *rgba, int width, int height) {
    PlatWin *w = plat_win_get(id);
    if (!w || !rgba || width <= 0 || height <= 0 || width > 1024 || height > 1024)
        return 0;
    return plat_native_window_icon(*w, rgba, width, height);
}

// A mode enters fullscreen or changes its mode, null leaves it. A result of 0 from the native
// layer leaves the window in the state it was in.
int plat_window_fullscreen(plat_window_t id, const PlatDisplayMode *mode) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return 0;
    // Saved only on entry: on a change from one mode to another, cx to ch describe the fullscreen
    // window, and saving them would lose the windowed geometry.
    if (mode && !w->fullscreen) {
        w->saved_x = w->cx;
        w->saved_y = w->cy;
        w->saved_w = w->cw;
        w->saved_h = w->ch;
    }
    const int done = plat_native_window_fullscreen(*w, mode);
    if (!done)
        return 0;
    if (mode) {
        w->fullscreen = true;
        w->fs_mode = *mode;
        // The masks follow from the depth and replace those in the caller's mode.
        plat_display_masks(mode->bpp, &w->fs_mode.red_mask, &w->fs_mode.green_mask,
                           &w->fs_mode.blue_mask);
        // Until the window system says otherwise the window covers the screen.
        if (done != 2) {
            w->cx = 0;
            w->cy = 0;
            w->cw = mode->width;
            w->ch = mode->height;
        }
    } else if (w->fullscreen) {
        w->fullscreen = false;
        w->cx = w->saved_x;
        w->cy = w->saved_y;
        w->cw = w->saved_w;
        w->ch = w->saved_h;
        plat_native_window_geometry(*w, true, true);
    }
    // Runs after either branch has set the geometry, so the events this change causes are taken
    // for its echo.
    remember_geometry(*w);
    plat_native_screensaver(w->fullscreen || plat_screensaver_is_running());
    plat_input_fullscreen_changed(*w);
    return 1;
}

int plat_window_is_fullscreen(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    return w && w->fullscreen;
}

void plat_cursor_show(int show) {
    plat_native_cursor(show != 0);
}

// The screen is asked about before any window exists (the first window is placed from it):
// the window system is started for the question, as for a window.
void plat_desktop_size(int32_t *width, int32_t *height) {
    if (!g.started)
        plat_init();
    plat_native_desktop(width, height);
}

void plat_work_area(PlatRect *out) {
    if (!g.started)
        plat_init();
    if (out)
        plat_native_work_area(out);
}

// ---- messages ----
int plat_post_message(plat_window_t id, uint32_t message, plat_wparam wparam, plat_lparam lparam) {
    if (is_remote(id)) {
        // Only closing and restoring can be passed to another instance. Any other message is
        // dropped, and the result just says whether that instance runs.
        if (message == PLAT_WM_CLOSE)
            return plat_instance_send(g.remote_name.c_str(), "-stop");
        // The low four bits of a system command are reserved on Windows and masked off before
        // comparing: 0xF123 counts as 0xF120.
        if (message == PLAT_WM_SYSCOMMAND && (wparam & 0xFFF0) == PLAT_SC_RESTORE)
            return plat_instance_send(g.remote_name.c_str(), "activate");
        return plat_instance_running(g.remote_name.c_str());
    }
    // Id 0 posts a message for no window: the program's loop sees it, but dispatching it calls no
    // procedure.
    if (id != 0) {
        std::lock_guard<std::mutex> lk(g.win_lock);
        if (!g.wins.count(id))
            return 0;
    }
    plat_queue_push({id, message, wparam, lparam, 0});
    return 1;
}

// A second call before the quit is taken replaces the exit code.
void plat_post_quit(int exit_code) {
    std::lock_guard<std::mutex> lk(g.queue_lock);
    g.quit_pending = true;
    g.quit_code = exit_code;
}

// Calls the window procedure directly, on the caller's thread and ahead of everything queued. A
// window without a procedure gets the default one.
plat_lresult plat_send_message(plat_window_t id, uint32_t message, plat_wparam wparam,
                               plat_lparam lparam) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return 0;
    PlatWndProc proc = w->proc ? w->proc : plat_def_window_proc;
    return proc(id, message, wparam, lparam);
}

// Pumps native events into the queue, then takes the first message that is not input, or else the
// oldest input: key A, posted P, key B come out as P, A, B. Returns 0 when there is nothing.
int plat_peek_message(PlatMsg *msg, int remove) {
    if (g.started) {
        plat_native_pump();
        plat_events_settle();
    }
    for (;;) {
        PlatMsg m{};
        {
            std::lock_guard<std::mutex> lk(g.queue_lock);
            if (g.queue.empty()) {
                if (!g.quit_pending)
                    return 0;
                if (msg)
                    *msg = {0, PLAT_WM_QUIT, plat_wparam(g.quit_code), 0, plat_tick_count()};
                // Taking WM_QUIT clears the flag, so it is reported once; with remove 0 it stays
                // for the next call.
                if (remove)
                    g.quit_pending = false;
                return 1;
            }
            auto next = std::find_if(g.queue.begin(), g.queue.end(),
                                     [](const Queued &q) { return !q.input; });
            if (next == g.queue.end())
                next = g.queue.begin();
            m = next->msg;
            if (m.message == PLAT_WM_INTERNAL_ACTIVATE) {
                // A second start asked this instance to come to the front: a minimised
                // window is restored through the system command, in the queue's order.
                PlatWin *w = plat_win_get(m.window);
                if (w && w->iconic) {
                    // Rewritten in place so it keeps its turn. The next pass finds the same entry
                    // and returns it like any other message, obeying remove.
                    next->msg.message = PLAT_WM_SYSCOMMAND;
                    next->msg.wparam = PLAT_SC_RESTORE;
                    continue;
                }
                // Handled here and never returned to the caller, so it is erased even when remove
                // is 0.
                g.queue.erase(next);
            } else {
                if (remove)
                    g.queue.erase(next);
                if (msg)
                    *msg = m;
                return 1;
            }
        }
        // Done after the lock is released, because activating the window queues messages and takes
        // queue_lock again. The loop then looks for a message to return.
        if (plat_win_get(m.window))
            plat_window_raise(m.window);
    }
}

// Returns 1 when a message or a quit waits, without taking it, and 0 on timeout. A timeout of 0
// pumps and checks once.
int plat_wait_message(uint32_t timeout_ms) {
    uint32_t start = plat_tick_count();
    for (;;) {
        if (g.started) {
            plat_native_pump();
            plat_events_settle();
        }
        {
            std::unique_lock<std::mutex> lk(g.queue_lock);
            if (!g.queue.empty() || g.quit_pending)
                return 1;
        }
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        uint32_t spent = plat_tick_count() - start;
        if (spent >= timeout_ms)
            return 0;
        // Short slices, so messages posted by other threads are noticed soon: a timeout of 12 ms
        // waits 5, 5 and 2 if each slice takes its exact time.
        uint32_t slice = std::min<uint32_t>(timeout_ms - spent, 5);
        // Both ways pass the time on the clock the timeout is measured with (the scripted
        // backend's manual clock included, which a wait on the real clock would never move).
        if (g.started)
            plat_native_wait(slice);
        else
            plat_sleep(slice);
    }
}

plat_lresult plat_dispatch_message(const PlatMsg *msg) {
    // WM_QUIT only ends the caller's loop and is not meant for a procedure.
    if (!msg || msg->message == PLAT_WM_QUIT)
        return 0;
    return plat_send_message(msg->window, msg->message, msg->wparam, msg->lparam);
}

plat_lresult plat_def_window_proc(plat_window_t id, uint32_t message, plat_wparam wparam,
                                  plat_lparam lparam) {
    (void)lparam;
    switch (message) {
    // A window that handles WM_CLOSE itself and does not pass it on stays open.
    case PLAT_WM_CLOSE:
        plat_window_destroy(id);
        return 0;
    case PLAT_WM_SYSKEYDOWN:
        // Bit 29 of lparam says Alt is held. Alt+F4 becomes SC_CLOSE and then WM_CLOSE, each sent
        // through the window's own procedure, so the program can stop it at either step.
        if (wparam == PLAT_VK_F4 && (uint32_t(lparam) & (1u << 29)))
            return plat_send_message(id, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
        return 0;
    case PLAT_WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case PLAT_SC_CLOSE:
            return plat_send_message(id, PLAT_WM_CLOSE, 0, 0);
        case PLAT_SC_MINIMIZE:
            plat_window_minimize(id);
            return 0;
        case PLAT_SC_RESTORE:
            plat_window_restore(id);
            return 0;
        case PLAT_SC_MAXIMIZE:
            if (PlatWin *w = plat_win_get(id)) {
                // Recorded at once, unlike minimising, which waits for the window system's word.
                w->maximized = true;
                plat_native_window_maximize(*w);
            }
            return 0;
        default:
            return 0;
        }
    default:
        return 0;
    }
}
