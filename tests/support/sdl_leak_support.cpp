// Linked into every test program that runs the real SDL backend under a display.
#include <dlfcn.h>

// The display libraries under SDL (the session bus, X, Mesa) keep a few allocations until the
// process ends; they are not ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n"
           "leak:libLLVM\nleak:libxcb.so\nleak:libGL.so\nleak:libGLX.so\nleak:libXi.so\n"
           "leak:libXcursor.so\nleak:libXrandr.so\nleak:libXext.so\nleak:libXss.so\n"
           "leak:libXinerama.so\nleak:libXfixes.so\nleak:libxkbcommon.so\n";
}

namespace {
// SDL unloads the X extension and OpenGL driver libraries it opened when it shuts down; the leak
// report at exit could then no longer tell their allocations from ours, so they stay loaded.
struct KeepLibrariesLoaded {
    KeepLibrariesLoaded() {
        const char *libs[] = {"libX11.so.6",
                              "libXext.so.6",
                              "libXcursor.so.1",
                              "libXinerama.so.1",
                              "libXi.so.6",
                              "libXrandr.so.2",
                              "libXss.so.1",
                              "libXfixes.so.3",
                              "libxkbcommon.so.0",
                              "libXxf86vm.so.1",
                              "libGL.so.1",
                              "libGLX_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                              "libLLVM-15.so.1",
                              "libLLVM-14.so.1"};
        for (const char *l : libs)
            dlopen(l, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} g_keep;
} // namespace
