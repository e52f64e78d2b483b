// Helpers of the display tests that run under a display on the real SDL backend.
//
// Include it after every other header: Xlib defines macros (None, Bool, Status) that other
// headers use as names.
#pragma once
#include <cstdint>

#include "dsp_core.h"
#include "hl_io.h"
#include "plat_sys.h"
#include "plat_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct Rgb {
    int r, g, b;
};

// The core modules as the game starts them (once per process), with the config ini in the
// per-user folder.
inline void xvfb_core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    dsp_core_start();
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
}

// Dispatches the window messages that arrive for the given time; a quit is dropped.
inline void xvfb_pump(uint32_t ms) {
    const uint32_t start = plat_tick_count();
    while (plat_tick_count() - start < ms) {
        plat_wait_message(10);
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            if (m.message != PLAT_WM_QUIT)
                plat_dispatch_message(&m);
    }
}

// A pixel of an image read from the X server, each channel scaled to 0..255.
inline Rgb xvfb_image_rgb(XImage *img, int x, int y) {
    const unsigned long p = XGetPixel(img, x, y);
    const auto channel = [p](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return int((p >> shift) & mask) * 255 / int(mask ? mask : 1);
    };
    return Rgb{channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask)};
}
