// The display in a window on a desktop as a player has it: an X server with a screen larger than
// the mode, once with a window manager (openbox) and once with none. In both the picture must
// fill the window's real client area (read back from the X server) after the window is placed,
// moved, resized, loses the focus and gets it back, and goes to full screen and back.
//
// Each run starts its own X server (and window manager) and runs the display in a child
// process, so that runs side by side or after each other share nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "hl_dsp.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_sys.h"
#include "plat_window.h"

// Last: it brings in Xlib.
#include "xvfb_support.h"
#include <X11/Xatom.h>

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

// ---- the X server and the window manager ----

struct Desktop {
    pid_t server = 0, manager = 0;
    std::string display;
};

bool has_program(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void stop(pid_t &pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; i++)
        usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = 0;
}

bool manager_named(Display *x) {
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    const bool ok = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                       &type, &format, &n, &after, &data) == Success &&
                    type == XA_WINDOW && n == 1;
    if (data)
        XFree(data);
    return ok;
}

// Starts Xvfb on a free display (it names it through a pipe) and, when asked, openbox on it;
// false when either does not come up.
bool desktop_start(Desktop &d, bool with_manager) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    d.server = fork();
    if (d.server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen =
            std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    size_t got = 0;
    for (int i = 0; i < 1000 && got < sizeof buf - 1; i++) {
        const ssize_t r = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (r <= 0)
            break;
        got += size_t(r);
        if (std::strchr(buf, '\n'))
            break;
    }
    close(fds[0]);
    const int number = std::atoi(buf);
    if (got == 0 || number < 0)
        return false;
    d.display = ":" + std::to_string(number);
    if (!with_manager)
        return true;
    d.manager = fork();
    if (d.manager == 0) {
        setenv("DISPLAY", d.display.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    Display *x = XOpenDisplay(d.display.c_str());
    if (!x)
        return false;
    bool named = false;
    for (int i = 0; i < 1000 && !named; i++) {
        named = manager_named(x);
        if (!named)
            usleep(10000);
    }
    XCloseDisplay(x);
    return named;
}

void desktop_stop(Desktop &d) {
    stop(d.manager);
    stop(d.server);
}

// ---- the run in the child ----

struct Area {
    int x, y, w, h;
    bool viewable;
};

// Where the X server has the window named title: its client area on the root window.
bool find_window(Display *x, Window w, const char *title, Window *out) {
    char *name = nullptr;
    if (XFetchName(x, w, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        if (same) {
            *out = w;
            return true;
        }
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; i++)
        found = find_window(x, children[i], title, out);
    if (children)
        XFree(children);
    return found;
}

Area area_of(Display *x, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(x, w, &a);
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    return Area{rx, ry, a.width, a.height, a.map_state == IsViewable};
}

const Rgb kQuadrant[4] = {{0xF8, 0, 0}, {0, 0xF8, 0}, {0, 0, 0xF8}, {0xF8, 0xF8, 0xF8}};

uint16_t rgb565(const Rgb &c) {
    return uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// The picture: four quadrants of their own colour, whatever the virtual screen's size.
void draw(HL_BITMAP *vs) {
    const int w = uint16_t(vs->width), h = uint16_t(vs->height);
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const uint16_t p = rgb565(kQuadrant[(yy >= h / 2 ? 2 : 0) + (xx >= w / 2 ? 1 : 0)]);
            std::memcpy(vs->pixels + (size_t(yy) * w + xx) * 2, &p, 2);
        }
}

bool near(const Rgb &a, const Rgb &b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

Rgb root_pixel(Display *x, int px, int py) {
    XImage *img = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return Rgb{-1, -1, -1};
    const Rgb c = xvfb_image_rgb(img, 0, 0);
    XDestroyImage(img);
    return c;
}

// The four corners of the picture, 6 pixels in, seen on the screen at (left, top).
bool corners_at(Display *x, int left, int top, int w, int h, std::string *why) {
    const int px[4] = {left + 6, left + w - 7, left + 6, left + w - 7};
    const int py[4] = {top + 6, top + 6, top + h - 7, top + h - 7};
    for (int i = 0; i < 4; i++) {
        const Rgb c = root_pixel(x, px[i], py[i]);
        if (!near(c, kQuadrant[i])) {
            char text[160];
            snprintf(text, sizeof text, "corner %d at %d,%d shows %d,%d,%d", i, px[i], py[i], c.r,
                     c.g, c.b);
            *why = text;
            return false;
        }
    }
    return true;
}

struct Run {
    Display *x = nullptr;
    Window client = 0;
    std::string failures;
    std::atomic<int32_t> active{0}, ready{0};
    int32_t fullscreen = 0, lowres = 0, highres = 0;
    HL_VIDEO_MODE mode{};
    HL_BITMAP screen{};

    HL_BITMAP *vs() { return hl_dsp_data()->virtual_screen; }

    // Passes of the main loop (draw, present, messages) until ok holds or 8 s are over.
    template <class Ok> bool until(Ok ok, const char *step) {
        std::string why;
        const uint32_t start = plat_tick_count();
        while (plat_tick_count() - start < 8000) {
            if (HL_BITMAP *v = vs(); v && v->pixels)
                draw(v);
            hl_dsp_update();
            xvfb_pump(20);
            XSync(x, False);
            why.clear();
            if (ok(&why))
                return true;
        }
        failures += std::string(step) + ": " + why + "\n";
        return false;
    }

    // The picture fills the window's client area as the X server has it.
    bool fills_window(std::string *why, int want_w = 0, int want_h = 0) {
        const Area a = area_of(x, client);
        HL_BITMAP *v = vs();
        char text[200];
        if (!a.viewable || !v || uint16_t(v->width) != a.w || uint16_t(v->height) != a.h ||
            (want_w && (a.w != want_w || a.h != want_h))) {
            snprintf(text, sizeof text, "window %d,%d %dx%d%s, picture %dx%d", a.x, a.y, a.w, a.h,
                     a.viewable ? "" : " (not shown)", v ? uint16_t(v->width) : 0,
                     v ? uint16_t(v->height) : 0);
            *why = text;
            return false;
        }
        return corners_at(x, a.x, a.y, a.w, a.h, why);
    }
};

void send_active(Display *x, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // from a pager or task bar: the player's own request
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(x);
}

// Focusing a window that the manager has not mapped yet is an error of the moment, tried again.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

std::string desktop_run(bool with_manager) {
    XSetErrorHandler(ignore_x_error);
    Run r;
    r.x = XOpenDisplay(nullptr);
    if (!r.x)
        return "cannot open the display\n";
    xvfb_core_start();
    // A fresh config ini: the window is placed from the screen's size alone.
    std::string ini = hl_io_config_path();
    for (char &c : ini)
        if (c == '\\')
            c = '/';
    std::remove(ini.c_str());

    // The X server offers its screen's size as its only mode: that is the high-res preset,
    // which F4 switches to.
    static HL_WINDOW_SIZE sizes[] = {{640, 480, 1}, {kScreenW, kScreenH, 2}, {0, 0, 0}};
    static char cls[] = "VelmoDesktop", menu[] = "VELMO", cmd[] = "", name[] = "English";
    static char title[64];
    snprintf(title, sizeof title, "Velmo desktop %d", int(getpid()));
    static HL_LANGUAGE english{name, nullptr, nullptr, nullptr, 1, 1};
    static HL_LANGUAGE *entries[] = {&english};
    static HL_LANGUAGES languages{1, 0, 0, entries};
    static HL_DSP_APP app{};
    app.debug = 1; // the next run does not start in full screen
    app.class_name = cls;
    app.title = title;
    app.menu_name = app.spare_name = app.icon_name = menu;
    app.sizes = sizes;
    app.x = app.y = -1;
    app.virtual_w = app.min_w = 640;
    app.virtual_h = app.min_h = 480;
    app.display_menu_pos = 1;
    app.size_menu_pos = 7;
    app.mode_menu_first = 2;
    app.languages = &languages;
    app.active_out = &r.active;
    app.ready_out = &r.ready;
    app.fullscreen_out = &r.fullscreen;
    app.lowres_out = &r.lowres;
    app.highres_out = &r.highres;
    app.command_line = cmd;
    app.window_proc = hl_dsp_wnd_proc;
    // The 2D path in a window, the toggle allowed, the aspect kept.
    static HL_DSP_CONFIG config{0, &r.mode, &r.screen, nullptr, 1, 0, 16};

    // As the game without a splash screen: nothing has started the window system yet.
    if (hl_dsp_start(&app) != 1)
        return "display start\n";
    if (hl_dsp_init(&config) != 1 || r.ready != 1 || r.fullscreen != 0)
        return "display init\n";
    plat_window_show(app.window_out);
    XSync(r.x, False);
    if (!find_window(r.x, DefaultRootWindow(r.x), title, &r.client))
        return "the X server has no window of that title\n";

    // Placed on the screen (centred without a manager), the picture filling the client area.
    r.until([&](std::string *why) { return r.fills_window(why, 640, 480); }, "first placement");
    const Area placed = area_of(r.x, r.client);
    if (!with_manager && (placed.x != (kScreenW - 640) / 2 || placed.y != (kScreenH - 480) / 2))
        r.failures +=
            "not centred: " + std::to_string(placed.x) + "," + std::to_string(placed.y) + "\n";
    if (placed.x < 0 || placed.y < 0)
        r.failures += "placed off the screen\n";

    // The player moves the window, then makes it larger.
    XMoveWindow(r.x, r.client, 300, 200);
    XFlush(r.x);
    r.until(
        [&](std::string *why) {
            const Area a = area_of(r.x, r.client);
            if (a.x == placed.x && a.y == placed.y) {
                *why = "not moved";
                return false;
            }
            return r.fills_window(why, 640, 480);
        },
        "move");
    XResizeWindow(r.x, r.client, 800, 600);
    XFlush(r.x);
    r.until([&](std::string *why) { return r.fills_window(why, 800, 600); }, "resize");
    const Area windowed = area_of(r.x, r.client);

    // Another window takes the focus; then the player comes back to the game.
    const Window other = XCreateSimpleWindow(r.x, DefaultRootWindow(r.x), 0, 0, 100, 100, 0, 0, 0);
    XMapRaised(r.x, other);
    XSync(r.x, False);
    // With a window manager the deactivated game is minimised (unmapped); without one it stays.
    r.until(
        [&](std::string *why) {
            XSetInputFocus(r.x, other, RevertToParent, CurrentTime);
            *why = "still active";
            if (r.active != 0)
                return false;
            *why = "not minimised";
            return !with_manager || !area_of(r.x, r.client).viewable;
        },
        "focus loss");
    r.until(
        [&](std::string *why) {
            if (r.active != 1) {
                // The task bar's activation, or (without a manager) the focus set back.
                if (with_manager)
                    send_active(r.x, r.client);
                else
                    XSetInputFocus(r.x, r.client, RevertToParent, CurrentTime);
                *why = "not active again";
                return false;
            }
            return r.fills_window(why, 800, 600);
        },
        "focus return");
    XDestroyWindow(r.x, other);

    // Full screen (F4) covers the screen with the picture centred, and F4 again comes back.
    plat_post_message(app.window_out, PLAT_WM_KEYDOWN, PLAT_VK_F4, 0);
    r.until(
        [&](std::string *why) {
            const Area a = area_of(r.x, r.client);
            HL_BITMAP *v = r.vs();
            if (r.fullscreen != 1 || a.x != 0 || a.y != 0 || a.w != kScreenW || a.h != kScreenH ||
                !v) {
                *why = "full screen " + std::to_string(r.fullscreen) + " mode " +
                       std::to_string(r.mode.width) + "x" + std::to_string(r.mode.height) + "x" +
                       std::to_string(r.mode.bpp) + ", window " + std::to_string(a.x) + "," +
                       std::to_string(a.y) + " " + std::to_string(a.w) + "x" + std::to_string(a.h);
                return false;
            }
            return corners_at(r.x, v->x, v->y, uint16_t(v->width), uint16_t(v->height), why);
        },
        "full screen");
    plat_post_message(app.window_out, PLAT_WM_KEYDOWN, PLAT_VK_F4, 0);
    r.until(
        [&](std::string *why) {
            const Area a = area_of(r.x, r.client);
            if (r.fullscreen != 0 || a.x != windowed.x || a.y != windowed.y) {
                *why = "back at " + std::to_string(a.x) + "," + std::to_string(a.y);
                return false;
            }
            return r.fills_window(why, 800, 600);
        },
        "back from full screen");

    hl_dsp_deinit();
    plat_shutdown();
    XCloseDisplay(r.x);
    return r.failures;
}

// Runs the display in a child on its own X server: what failed, "" when nothing did.
std::string run_on_desktop(bool with_manager) {
    Desktop d;
    if (!desktop_start(d, with_manager)) {
        desktop_stop(d);
        return "the X server or the window manager did not start\n";
    }
    int fds[2];
    if (pipe(fds) != 0) {
        desktop_stop(d);
        return "pipe\n";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("DISPLAY", d.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VELMO_TEST", "1", 1); // boxes go to the log, nobody is there to press them
        const std::string out = desktop_run(with_manager);
        const ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        close(fds[1]);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    desktop_stop(d);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "the run ended with status " + std::to_string(status) + "\n";
    return out;
}

class DesktopSet : public ::testing::TestWithParam<bool> {};

TEST_P(DesktopSet, ThePictureFollowsTheWindow) {
    if (!has_program("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    if (GetParam() && !has_program("openbox"))
        GTEST_SKIP() << "openbox is not installed";
    EXPECT_EQ("", run_on_desktop(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopSet, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "WithWindowManager"
                                                        : "WithoutWindowManager");
                         });

} // namespace
