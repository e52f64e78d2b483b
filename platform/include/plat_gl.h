// OpenGL on a window: a context with the pixel format the caller asks for, swap, entry points
// and the driver's strings.
#pragma once
#include "plat_window.h"

#include <cstdint>

typedef uintptr_t plat_gl_context;

struct PlatPixelFormat {
    int double_buffer; // 1
    int color_bits;    // 32: 8 bits each for red, green, blue and alpha (24 asks for no alpha)
    int depth_bits;    // 32, 24 or 16
    int stencil_bits;
};

// Creates a context for a window made with opengl set and makes it current. The format asked
// for is granted as closely as the driver can (a depth buffer of fewer bits when 32 is not
// offered); *got receives what was granted. 0 on failure.
plat_gl_context plat_gl_create_context(plat_window_t w, const PlatPixelFormat *want,
                                       PlatPixelFormat *got);
int plat_gl_make_current(plat_window_t w, plat_gl_context ctx); // ctx 0 releases the current one
void plat_gl_delete_context(plat_gl_context ctx);
int plat_gl_swap(plat_window_t w);
// An OpenGL entry point by name (GetProcAddress), null when the driver knows none. Some drivers
// hand out an address for any name: test the extension string before using an extension.
void *plat_gl_proc(const char *name);

inline constexpr int PLAT_GL_VENDOR = 0;
inline constexpr int PLAT_GL_RENDERER = 1;
inline constexpr int PLAT_GL_VERSION = 2;
inline constexpr int PLAT_GL_EXTENSIONS = 3;

// One of the driver's strings for the current context; "" when there is none.
const char *plat_gl_string(int which);
