// Linked into every SDL-backend test program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>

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
