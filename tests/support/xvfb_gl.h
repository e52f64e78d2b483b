// For the tests that draw through the OpenGL layer with the real driver: a window of exactly the
// game area's size with OpenGL behind it, and the layer started on it and stopped again. Header
// only, so that only the tests that include it need the platform and the OpenGL layer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "gen_gl.h"
#include "gen_info.h"
#include "gen_wrap.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "plat_gl.h"
#include "plat_sys.h"
#include "plat_window.h"

// Starts the platform and opens a shown window whose client area is w x h, and makes sure an
// OpenGL context can be had on it (without one the layer would show its box). "" when it is
// ready, else why not, for the test to skip with.
inline std::string xvfb_gl_window(const char *class_name, int w, int h, plat_window_t *window) {
    *window = 0;
    if (!std::getenv("DISPLAY") || !plat_init())
        return "no display";
    PlatWindowDesc d{class_name, "Velmo", 0, 0, 0, w, h, nullptr, 1};
    *window = plat_window_create(&d);
    if (!*window)
        return "no window";
    plat_window_show(*window);
    PlatRect client{};
    plat_window_client_rect(*window, &client);
    if (client.right - client.left != w || client.bottom - client.top != h)
        return "window of " + std::to_string(client.right - client.left) + "x" +
               std::to_string(client.bottom - client.top);
    PlatPixelFormat want{1, 32, 32, 1}, got{};
    plat_gl_context probe = plat_gl_create_context(*window, &want, &got);
    if (!probe)
        return "no OpenGL on this display";
    plat_gl_delete_context(probe);
    return "";
}

// The OpenGL layer started on the window over a w x h game area and made the display's 3D
// interface, as the display starts it. 1 when the layer is ready.
inline int xvfb_gl_start(plat_window_t window, int w, int h, const char **renderer,
                         const char **vendor) {
    gen_wrap_reset();
    gen_info_reset();
    HL_RECT area{0, 0, uint16_t(w), uint16_t(h)};
    *renderer = nullptr;
    *vendor = nullptr;
    gen_wrap_init(reinterpret_cast<void *>(uintptr_t(window)), &area, renderer, vendor);
    if (gen_gl_is_ready() != 1)
        return 0;
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    return 1;
}

// The layer's counterpart of xvfb_gl_start, and the display's data back to its start.
inline void xvfb_gl_stop() {
    gen_wrap_deinit();
    gen_gl_destroy_context();
    hl_dsp_data_reset();
    gen_deinit(); // the draw lists and vertex buffers, then the driver's texts
}
