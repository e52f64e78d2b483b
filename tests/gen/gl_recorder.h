// A recording OpenGL table for the OpenGL layer's tests: every call the layer makes lands in a
// list of lines such as "glBindTexture(3553,1)", floats printed with %g.
#pragma once
#include <string>
#include <vector>

#include "gen_gl.h"

struct GlRecorder {
    std::vector<std::string> calls;
    std::string vendor = "Velmo Test";
    std::string renderer = "Test Renderer";
    bool null_strings = false;
    unsigned next_texture = 1;
    // glReadPixels writes this value into red, green and blue of every pixel of row y.
    unsigned char (*row_value)(int y) = nullptr;

    // The lines that start with the prefix.
    std::vector<std::string> with(const std::string &prefix) const;
    int count(const std::string &prefix) const { return int(with(prefix).size()); }
    void clear() { calls.clear(); }
};

// Installs the recorder into gen_gl_fn (the other entries stay stand-ins) and returns it.
GlRecorder &gl_recorder_install(void);
GlRecorder &gl_recorder(void);

// A line written the way the recorder writes its calls, for the lines a test expects.
std::string gl_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
