#include "engine_fixture.h"

#include <cstdarg>
#include <cstdio>

#include "gen_gl.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_scripted.h"

namespace {
// vsnprintf keeps room for the closing zero, so a call longer than 255 characters is recorded cut
// short.
void rec_line(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gl_recorder().calls.push_back(line);
}
void Vertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    rec_line("glVertex4f(%g,%g,%g,%g)", x, y, z, w);
}
void Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    rec_line("glVertex3f(%g,%g,%g)", x, y, z);
}
void PushMatrix() {
    rec_line("glPushMatrix()");
}
void PopMatrix() {
    rec_line("glPopMatrix()");
}

void core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 64 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
}

int fake_load(void *user, const char *file, int, Engine_Texture_Info *out) {
    FakeTextures &t = *static_cast<FakeTextures *>(user);
    t.loaded.push_back(file);
    auto it = t.sizes.find(file);
    const int h = it == t.sizes.end() ? 32 : it->second.first;
    const int w = it == t.sizes.end() ? 32 : it->second.second;
    // Rounds up to a power of two: 40 gives 64, 10 gives 16, and 32 stays 32.
    auto pow2 = [](int n) {
        int p = 1;
        while (p < n)
            p <<= 1;
        return p;
    };
    *out = Engine_Texture_Info{t.next++, h, w, pow2(h), pow2(w)};
    return 1;
}
void fake_background(void *user, const char *file) {
    static_cast<FakeTextures *>(user)->backgrounds.push_back(file);
}
void fake_message(void *user, const char *text) {
    static_cast<FakeTextures *>(user)->messages.push_back(text);
}
} // namespace

GlRecorder &engine_recorder_install(void) {
    GlRecorder &r = gl_recorder_install();
    gen_gl_fn.glVertex4f = Vertex4f;
    gen_gl_fn.glVertex3f = Vertex3f;
    gen_gl_fn.glPushMatrix = PushMatrix;
    gen_gl_fn.glPopMatrix = PopMatrix;
    return r;
}

void Engine::SetUp() {
    core_start();
    rec = &engine_recorder_install();
    gen_gl_ready_set(1);
    engine_reset();
    plat_scripted_boxes_reset();
    services = Engine_Level_Services{fake_load, fake_background, fake_message, &tex};
}

void Engine::TearDown() {
    engine_reset();
    gen_gl_ready_set(0);
    gen_gl_table_reset();
}

int Engine::load(const std::string &def, const std::vector<uint8_t> *map, int flag) {
    // Without a map the map's name is null as well, which is why many expected messages contain
    // "(null)". The buffer starts empty, so fatal is empty after a load that writes no message.
    char text[600] = "";
    const int r = engine_level_load_memory(
        reinterpret_cast<const uint8_t *>(def.data()), def.size(), map ? map->data() : nullptr,
        map ? map->size() : 0, map != nullptr, "lvl.def", map ? "lvl.map" : nullptr, flag,
        &services, text, sizeof text);
    fatal = text;
    return r;
}

std::string Engine::lines(const std::vector<std::string> &l) {
    // The last line gets its CR LF too, so results can be joined without a separator.
    std::string out;
    for (const std::string &s : l)
        out += s + "\r\n";
    return out;
}

std::vector<std::string> Engine::boxes() const {
    std::vector<std::string> out;
    for (const PlatBoxRecord &b : plat_scripted_boxes())
        out.push_back(b.caption + ": " + b.text);
    return out;
}

std::string small_level(const std::string &extra) {
    return Engine::lines({"; a small level", "@a 8", "@b 6", "@c 12", "@d 32", "@e 32", "@f 64",
                          "#FL = fl.png", "$WA = wa.png", "^SPR = spr.png",
                          "%1 = FL, FL, WA, WA, WA, WA", "%2 = FL, NULL, NULL, NULL, NULL, NULL",
                          "&1 = SPR, 12, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0"}) +
           extra;
}
