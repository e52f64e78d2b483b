// Linked into every SDL-backend test program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>
#include <dlfcn.h>

// The system's display libraries under SDL (the session bus, X, Mesa) keep a few allocations
// until the process ends; they are not ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n"
           "leak:libLLVM\nleak:libxcb.so\nleak:libGL.so\nleak:libGLX.so\n";
}

namespace {
// The OpenGL driver is unloaded when SDL shuts down, and the leak report at exit could then no
// longer tell its allocations from ours: it stays loaded.
struct KeepDriverLoaded {
    KeepDriverLoaded() {
        const char *libs[] = {"libGL.so.1", "libGLX_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1",
                              "libLLVM-14.so.1"};
        for (const char *l : libs)
            dlopen(l, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} g_keep;
} // namespace

// What the X server shows at a screen position (0x00RRGGBB); all ones when it cannot tell.
uint32_t plat_test_screen_pixel(int32_t x, int32_t y) {
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 0xFFFFFFFFu;
    uint32_t px = 0xFFFFFFFFu;
    if (XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap)) {
        px = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
    }
    XCloseDisplay(dpy);
    return px;
}
