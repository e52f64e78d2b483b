// The start-up benchmark's anchor: the least a program does to show a frame with OpenGL over
// SDL (through the platform layer): open a window with an OpenGL context, swap once, close.
#include <cstdint>

#include "plat_gl.h"
#include "plat_window.h"

int main() {
    if (!plat_init())
        return 1;
    PlatWindowDesc d{"VelmoStartupAnchor", "Velmo", 0, 0, 0, 640, 480, nullptr, 1};
    plat_window_t window = plat_window_create(&d);
    if (!window)
        return 1;
    plat_window_show(window);
    PlatPixelFormat want{1, 32, 16, 0}, got{};
    plat_gl_context context = plat_gl_create_context(window, &want, &got);
    if (!context)
        return 1;
    plat_gl_swap(window);
    plat_gl_delete_context(context);
    plat_window_destroy(window);
    plat_shutdown();
    return 0;
}
