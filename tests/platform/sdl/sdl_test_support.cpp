// Linked into every SDL-backend test program.

// The system's display libraries under SDL (the session bus, X, Mesa) keep a few allocations
// until the process ends; they are not ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n"
           "leak:libLLVM\nleak:libxcb.so\n";
}
