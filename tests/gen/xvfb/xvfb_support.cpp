// Linked into every test program of this folder.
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
// SDL unloads the OpenGL driver when it shuts down, after which the leak report at exit could no
// longer tell the driver's allocations from ours: it stays loaded.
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
