// The window system over SDL2: windows, events, modes, presenting, joysticks, OpenGL.
#include "plat_internal.h"
#include "plat_sdl_events.h"
#include "plat_sys.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

// Last: Xlib defines macros (None, Bool, Status) that would clash with names above.
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define VELMO_X11 1
#endif

namespace {
// The backend's state: whether video is up, the open joysticks, the window manager's frame.
struct SdlState {
    bool video = false;
    SDL_Joystick *joys[PLAT_JOY_MAX] = {};
    uint32_t joy_ids[PLAT_JOY_MAX] = {}; // SDL's instance id + 1; 0 for an empty slot
    int joy_count = 0;
    int32_t frame[4] = {0, 0, 0, 0};
    bool frame_known = false;
    // OpenGL contexts by handle. Handles are numbers never given out twice: the contexts go
    // with the video subsystem at shutdown, and a handle kept from before then names none.
    std::map<plat_gl_context, SDL_GLContext> contexts;
    plat_gl_context next_context = 1;
    // Windows that cover the screen by their own geometry instead of SDL's full-screen state
    // (see plat_native_window_fullscreen).
    std::set<SDL_Window *> covering;
};
SdlState g;

SDL_GLContext context_of(plat_gl_context handle) {
    auto it = g.contexts.find(handle);
    return it == g.contexts.end() ? nullptr : it->second;
}

SDL_Window *sdl(const PlatWin &w) {
    return static_cast<SDL_Window *>(w.native);
}

bool decorated(uint32_t style) {
    return plat_style_framed(style);
}

// Brings the slots up to date with the attached joysticks: one pulled out leaves its slot
// empty (the others keep their numbers), one not yet open takes the first empty slot.
void sync_joysticks() {
    for (int i = 0; i < PLAT_JOY_MAX; i++)
        if (g.joys[i] && !SDL_JoystickGetAttached(g.joys[i])) {
            SDL_JoystickClose(g.joys[i]);
            g.joys[i] = nullptr;
            g.joy_ids[i] = 0;
        }
    g.joy_count = SDL_NumJoysticks();
    if (g.joy_count < 0)
        g.joy_count = 0;
    for (int d = 0; d < g.joy_count; d++) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        if (id < 0)
            continue;
        int free_slot = -1;
        bool open = false;
        for (int i = 0; i < PLAT_JOY_MAX; i++) {
            if (g.joys[i] && g.joy_ids[i] == uint32_t(id) + 1)
                open = true;
            if (!g.joys[i] && free_slot < 0)
                free_slot = i;
        }
        if (open || free_slot < 0)
            continue;
        SDL_Joystick *j = SDL_JoystickOpen(d);
        if (!j)
            continue;
        g.joys[free_slot] = j;
        g.joy_ids[free_slot] = uint32_t(SDL_JoystickInstanceID(j)) + 1;
    }
}

void close_joysticks() {
    for (int i = 0; i < PLAT_JOY_MAX; i++) {
        if (g.joys[i])
            SDL_JoystickClose(g.joys[i]);
        g.joys[i] = nullptr;
        g.joy_ids[i] = 0;
    }
    g.joy_count = 0;
}

#if VELMO_X11
// The X connection and window of a window on the X11 driver.
bool x11_of(SDL_Window *win, Display **display, Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return *display != nullptr;
}

// Whether a window manager runs: one that follows the desktop conventions names its own
// window on the root window.
bool x11_managed(Display *display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool named =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return named;
}
#endif

// Without a window manager nobody carries out a full-screen request: the window keeps its
// place and size while the screen takes the mode. Then the window is moved over the screen
// here, as the manager would have done, and the client area it really has goes into w's
// place and size (false when it is the window manager's to do, or not known).
bool cover_screen_unmanaged(PlatWin &w, int display_index, int width, int height) {
#if VELMO_X11
    Display *x = nullptr;
    Window xw = 0;
    if (!x11_of(sdl(w), &x, &xw) || x11_managed(x))
        return false;
    SDL_Rect b{0, 0, width, height};
    if (SDL_GetDisplayBounds(display_index, &b) != 0)
        b = SDL_Rect{0, 0, width, height};
    XMoveResizeWindow(x, xw, b.x, b.y, unsigned(width), unsigned(height));
    XRaiseWindow(x, xw);
    XSync(x, False);
    XWindowAttributes a{};
    Window child = 0;
    int rx = 0, ry = 0;
    if (!XGetWindowAttributes(x, xw, &a) ||
        !XTranslateCoordinates(x, xw, DefaultRootWindow(x), 0, 0, &rx, &ry, &child))
        return false;
    w.cx = rx;
    w.cy = ry;
    w.cw = a.width;
    w.ch = a.height;
    return true;
#else
    (void)w;
    (void)display_index;
    (void)width;
    (void)height;
    return false;
#endif
}

// The frame a window manager puts around decorated windows, learned from the first decorated
// window it has framed.
void learn_frame(SDL_Window *win) {
    int t = 0, l = 0, b = 0, r = 0;
    if (SDL_GetWindowBordersSize(win, &t, &l, &b, &r) == 0 && (t || l || b || r)) {
        g.frame[0] = l;
        g.frame[1] = t;
        g.frame[2] = r;
        g.frame[3] = b;
        g.frame_known = true;
    }
}
} // namespace

int plat_native_init(void) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Losing the focus minimises nothing by itself: the program decides (and does).
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // 2D presents go through the window system's own framebuffer: left to choose, SDL probes
    // for an accelerated OpenGL driver with a window and a context of its own at the first
    // present, which costs most of a second on a software renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With an X display named, a connection refused for a moment (a server busy with clients
    // coming and going) would quietly leave SDL on its off-screen driver: try again first.
    const char *display = getenv("DISPLAY");
    bool want_x11 = display && *display && !getenv("SDL_VIDEODRIVER");
    for (int attempt = 0;; attempt++) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            fprintf(stderr, "velmo: no display: %s\n", SDL_GetError());
            return 0;
        }
        const char *driver = SDL_GetCurrentVideoDriver();
        if (!want_x11 || attempt >= 10 || (driver && strcmp(driver, "x11") == 0))
            break;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        SDL_Delay(20);
    }
    g.video = true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
        sync_joysticks();
    SDL_EnableScreenSaver();
    return 1;
}

void plat_native_shutdown(void) {
    close_joysticks();
    if (!g.contexts.empty()) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        for (auto &c : g.contexts)
            SDL_GL_DeleteContext(c.second);
        g.contexts.clear();
    }
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (g.video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g.video = false;
    g.frame_known = false;
}

int plat_native_window_create(PlatWin &w) {
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (!decorated(w.style))
        flags |= SDL_WINDOW_BORDERLESS;
    if (w.style & PLAT_WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window *win = nullptr;
    if (w.opengl) {
        // The window's visual is chosen here, so the buffers the OpenGL layer will ask for are
        // asked for now; a driver without them gets the next best.
        const int depths[][3] = {{24, 8, 8}, {16, 0, 8}, {16, 0, 0}};
        for (const auto &d : depths) {
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, d[2]);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, d[0]);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, d[1]);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            win = SDL_CreateWindow(w.title.c_str(), w.cx, w.cy, w.cw, w.ch,
                                   flags | SDL_WINDOW_OPENGL);
            if (win)
                break;
        }
    } else {
        win = SDL_CreateWindow(w.title.c_str(), w.cx, w.cy, w.cw, w.ch, flags);
    }
    if (!win) {
        fprintf(stderr, "velmo: window: %s\n", SDL_GetError());
        return 0;
    }
    w.native = win;
    w.native_id = SDL_GetWindowID(win);
    return 1;
}

void plat_native_window_destroy(PlatWin &w) {
    g.covering.erase(sdl(w));
    if (sdl(w))
        SDL_DestroyWindow(sdl(w));
    w.native = nullptr;
    w.native_id = 0;
}

void plat_native_window_show(PlatWin &w, bool show) {
    if (show) {
        SDL_ShowWindow(sdl(w));
        if (decorated(w.style))
            learn_frame(sdl(w));
    } else {
        SDL_HideWindow(sdl(w));
    }
}

void plat_native_window_minimize(PlatWin &w) {
    SDL_MinimizeWindow(sdl(w));
}
void plat_native_window_maximize(PlatWin &w) {
    SDL_MaximizeWindow(sdl(w));
}
void plat_native_window_restore(PlatWin &w) {
    SDL_RestoreWindow(sdl(w));
}

void plat_native_window_raise(PlatWin &w) {
    SDL_RaiseWindow(sdl(w));
    SDL_SetWindowInputFocus(sdl(w)); // refused by some window managers; the raise is enough
    SDL_ClearError();
}

void plat_native_window_geometry(PlatWin &w, bool move, bool size) {
    if (size)
        SDL_SetWindowSize(sdl(w), w.cw, w.ch);
    if (move)
        SDL_SetWindowPosition(sdl(w), w.cx, w.cy);
}

void plat_native_window_style(PlatWin &w) {
    // SDL puts a window back where it last heard it was when its frame or resizing changes;
    // a covering window takes its style when it leaves the screen (as a full-screen one does).
    if (g.covering.count(sdl(w)))
        return;
    SDL_SetWindowBordered(sdl(w), decorated(w.style) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(sdl(w), (w.style & PLAT_WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(sdl(w), w.topmost ? SDL_TRUE : SDL_FALSE);
}

void plat_native_window_title(PlatWin &w) {
    SDL_SetWindowTitle(sdl(w), w.title.c_str());
}

int plat_native_window_icon(PlatWin &w, const uint8_t *rgba, int width, int height) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(rgba), width, height,
                                                        32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s)
        return 0;
    SDL_SetWindowIcon(sdl(w), s);
    SDL_FreeSurface(s);
    return 1;
}

int plat_native_window_fullscreen(PlatWin &w, const PlatDisplayMode *mode) {
    if (!mode) {
        // A covering window takes the style it was given meanwhile and goes back to its
        // place through the caller's geometry.
        if (g.covering.erase(sdl(w))) {
            plat_native_window_style(w);
            return 1;
        }
        return SDL_SetWindowFullscreen(sdl(w), 0) == 0;
    }
    int display = SDL_GetWindowDisplayIndex(sdl(w));
    if (display < 0)
        display = 0;
    SDL_DisplayMode want{0, mode->width, mode->height, mode->refresh, nullptr};
    SDL_DisplayMode got{};
    if (!SDL_GetClosestDisplayMode(display, &want, &got) || got.w != mode->width ||
        got.h != mode->height)
        return 0;
    // Without a window manager, SDL's full-screen state waits a tenth of a second on every
    // change (entering, showing the window, leaving) for a manager that never answers. When
    // the screen already has the mode there is nothing for SDL to switch: the window just
    // covers the screen. (A covering window asked for a mode again starts from scratch.)
    g.covering.erase(sdl(w));
    SDL_DisplayMode now{};
    if (!(SDL_GetWindowFlags(sdl(w)) & SDL_WINDOW_FULLSCREEN) &&
        SDL_GetCurrentDisplayMode(display, &now) == 0 && now.w == got.w && now.h == got.h &&
        (now.refresh_rate == got.refresh_rate || !now.refresh_rate || !got.refresh_rate) &&
        cover_screen_unmanaged(w, display, mode->width, mode->height)) {
        g.covering.insert(sdl(w));
        return 2;
    }
    if (SDL_SetWindowDisplayMode(sdl(w), &got) != 0)
        return 0;
    if (SDL_SetWindowFullscreen(sdl(w), SDL_WINDOW_FULLSCREEN) != 0)
        return 0;
    return cover_screen_unmanaged(w, display, mode->width, mode->height) ? 2 : 1;
}

void plat_native_frame(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
    *left = g.frame_known ? g.frame[0] : 0;
    *top = g.frame_known ? g.frame[1] : 0;
    *right = g.frame_known ? g.frame[2] : 0;
    *bottom = g.frame_known ? g.frame[3] : 0;
}

void plat_native_cursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void plat_native_mouse_grab(PlatWin *, bool on) {
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void plat_native_desktop(int32_t *width, int32_t *height) {
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0)
        m.w = m.h = 0;
    if (width)
        *width = m.w;
    if (height)
        *height = m.h;
}

void plat_native_work_area(PlatRect *out) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) {
        int32_t w = 0, h = 0;
        plat_native_desktop(&w, &h);
        r = {0, 0, w, h};
    }
    *out = {r.x, r.y, r.x + r.w, r.y + r.h};
}

void plat_native_pump(void) {
    if (!g.video)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED)
            sync_joysticks();
        PlatEvent evs[4];
        int n = plat_sdl_events(e, evs, 4);
        for (int i = 0; i < n; i++)
            plat_event_feed(evs[i]);
    }
}

void plat_native_wait(uint32_t timeout_ms) {
    if (g.video)
        SDL_WaitEventTimeout(nullptr, int(timeout_ms));
    else
        plat_sleep(timeout_ms);
}

int plat_native_modes(std::vector<PlatDisplayMode> &out) {
    out.clear();
    if (!g.video)
        return 0;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            out.push_back(
                {m.w, m.h, int32_t(SDL_BYTESPERPIXEL(m.format)) * 8, m.refresh_rate, 0, 0, 0});
    }
    return int(out.size());
}

int plat_native_desktop_mode(PlatDisplayMode *out) {
    SDL_DisplayMode m{};
    if (!g.video || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return 0;
    int bpp = int(SDL_BYTESPERPIXEL(m.format)) * 8;
    *out = {m.w, m.h, bpp == 8 || bpp == 16 || bpp == 24 ? bpp : 32, m.refresh_rate, 0, 0, 0};
    return 1;
}

void plat_native_present(PlatWin &w, const uint8_t *rgb, int width, int height) {
    SDL_Surface *dst = SDL_GetWindowSurface(sdl(w));
    if (!dst)
        return;
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(rgb), width, height,
                                                          24, width * 3, SDL_PIXELFORMAT_RGB24);
    if (!src)
        return;
    if (src->w == dst->w && src->h == dst->h)
        SDL_BlitSurface(src, nullptr, dst, nullptr);
    else
        SDL_BlitScaled(src, nullptr, dst, nullptr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(sdl(w));
}

void plat_native_screensaver(bool inhibit) {
    if (!g.video)
        return;
    if (inhibit)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

int plat_native_joy_count(void) {
    return g.joy_count;
}

int plat_native_joy_caps(int i, int *axes, int *buttons, char *name, int name_size) {
    if (i < 0 || i >= PLAT_JOY_MAX || !g.joys[i])
        return 0;
    if (axes)
        *axes = SDL_JoystickNumAxes(g.joys[i]);
    if (buttons)
        *buttons = SDL_JoystickNumButtons(g.joys[i]);
    if (name && name_size > 0) {
        const char *n = SDL_JoystickName(g.joys[i]);
        snprintf(name, size_t(name_size), "%s", n ? n : "Joystick");
    }
    return 1;
}

int plat_native_joy_raw(int i, int32_t axes[4], uint8_t buttons[32]) {
    if (i < 0 || i >= PLAT_JOY_MAX || !g.joys[i])
        return 0;
    SDL_JoystickUpdate();
    int na = SDL_JoystickNumAxes(g.joys[i]), nb = SDL_JoystickNumButtons(g.joys[i]);
    for (int a = 0; a < 4; a++)
        axes[a] = a < na ? SDL_JoystickGetAxis(g.joys[i], a) : 0;
    for (int b = 0; b < 32; b++)
        buttons[b] = b < nb ? SDL_JoystickGetButton(g.joys[i], b) : 0;
    return 1;
}

uint32_t plat_native_joy_id(int i) {
    return i < 0 || i >= PLAT_JOY_MAX || !g.joys[i] ? 0 : g.joy_ids[i];
}

int plat_native_joy_rest(int i, int32_t axes[4]) {
    if (i < 0 || i >= PLAT_JOY_MAX || !g.joys[i])
        return 0;
    const int na = SDL_JoystickNumAxes(g.joys[i]);
    for (int a = 0; a < 4; a++) {
        Sint16 v = 0;
        axes[a] = a < na && SDL_JoystickGetAxisInitialState(g.joys[i], a, &v) ? v : 0;
    }
    return 1;
}

uint32_t plat_native_time(void) {
    return plat_tick_count();
}

int plat_clipboard_text(char *out, int size) {
    if (!out || size <= 0 || !g.video || !SDL_HasClipboardText())
        return 0;
    char *t = SDL_GetClipboardText();
    if (!t)
        return 0;
    snprintf(out, size_t(size), "%s", t);
    SDL_free(t);
    return 1;
}

// ---- OpenGL ----
plat_gl_context plat_gl_create_context(plat_window_t id, const PlatPixelFormat *want,
                                       PlatPixelFormat *got) {
    PlatWin *w = plat_win_get(id);
    if (!w || !w->opengl)
        return 0;
    (void)want; // the visual was chosen with the window (see plat_native_window_create)
    SDL_GLContext ctx = SDL_GL_CreateContext(sdl(*w));
    if (!ctx) {
        fprintf(stderr, "velmo: OpenGL context: %s\n", SDL_GetError());
        return 0;
    }
    if (got) {
        int r = 0, g = 0, b = 0, a = 0, d = 0, s = 0, db = 0;
        SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
        SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
        SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
        SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &d);
        SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &s);
        SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &db);
        *got = {db, r + g + b + a, d, s};
    }
    const plat_gl_context handle = g.next_context++;
    g.contexts[handle] = ctx;
    return handle;
}

int plat_gl_make_current(plat_window_t id, plat_gl_context ctx) {
    PlatWin *w = plat_win_get(id);
    SDL_GLContext native = context_of(ctx);
    if (ctx && (!w || !native))
        return 0;
    return SDL_GL_MakeCurrent(w ? sdl(*w) : nullptr, native) == 0;
}

void plat_gl_delete_context(plat_gl_context ctx) {
    auto it = g.contexts.find(ctx);
    if (it == g.contexts.end())
        return;
    if (SDL_GL_GetCurrentContext() == it->second)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(it->second);
    g.contexts.erase(it);
}

int plat_gl_swap(plat_window_t id) {
    PlatWin *w = plat_win_get(id);
    if (!w)
        return 0;
    SDL_GL_SwapWindow(sdl(*w));
    return 1;
}

void *plat_gl_proc(const char *name) {
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

const char *plat_gl_string(int which) {
    static const unsigned names[] = {0x1F00, 0x1F01, 0x1F02, 0x1F03}; // vendor .. extensions
    if (which < 0 || which > 3 || !SDL_GL_GetCurrentContext())
        return "";
    using GetString = const unsigned char *(*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *s = get ? get(names[which]) : nullptr;
    return s ? reinterpret_cast<const char *>(s) : "";
}
