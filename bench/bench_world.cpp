// draw_world against bare textured quads: a 10 x 12 world (a floor, blocks with walls) with 179
// objects (the game's board of 88 blocks, 88 flashes and a piece of 3) drawn by draw_world, and
// in the same run the very quads it drew (recorded from one frame) straight through the OpenGL
// table, binding the same textures in the same order. The two sides run interleaved, each round ending with glFinish;
// the median of each and the median ratio are printed, with the texture uploads per frame once
// the level is loaded (0).
//
// bench_world_sdl draws with the real driver (run it under xvfb-run for Mesa's llvmpipe);
// bench_world, linked with the scripted platform, has no driver behind the table and measures
// only the engine's own work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "gen_gl.h"
#include "gen_wrap.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "plat_window.h"

namespace {

constexpr int W = 640, H = 480;

// Textures made from generated pixels (no files): 32 x 32, 32 x 64 for walls.
int make_texture(void *, const char *file, int, Engine_Texture_Info *out) {
    const int h = file[0] == 'w' ? 64 : 32, w = 32;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = uint8_t(i * 13 + size_t(file[0]));
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    GLuint t = gen_gl_new_texture();
    gen_gl_fn.glBindTexture(GL_TEXTURE_2D, t);
    gen_gl_fn.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                           px.data());
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gen_gl_reset_bind_cache();
    *out = Engine_Texture_Info{int32_t(t), h, w, h, w};
    return 1;
}

const char kLevel[] = "@a 10\r\n@b 12\r\n@c 6\r\n@d 32\r\n@e 32\r\n@f 64\r\n"
                      "#FL = fl\r\n#TOP = top\r\n$WA = wall\r\n^BLOCK = block\r\n^FLASH = flash\r\n"
                      "%1 = FL, NULL, NULL, NULL, NULL, NULL\r\n%2 = TOP, FL, WA, WA, WA, WA\r\n"
                      "&1 = BLOCK, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"
                      "&2 = FLASH, 6, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0\r\n";

// The engine frame recorded once to build the bare side: per polygon its texture and its
// four vertices (texture coordinates and homogeneous positions) as the engine gave them.
struct Vertex {
    float u, v, x, y, z, w;
};
struct Quad {
    GLuint texture;
    std::vector<Vertex> vertices;
};
std::vector<Quad> g_quads;
GLuint g_bound = 0;
float g_u = 0, g_v = 0;
uint32_t g_uploads = 0;
void (*g_bind)(GLenum, GLuint) = nullptr;
void (*g_begin)(GLenum) = nullptr;
void (*g_texcoord)(GLfloat, GLfloat) = nullptr;
void (*g_vertex)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
void (*g_image)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);

void RecordBind(GLenum target, GLuint texture) {
    g_bound = texture;
    g_bind(target, texture);
}
void RecordBegin(GLenum mode) {
    g_quads.push_back(Quad{g_bound, {}});
    g_begin(mode);
}
void RecordTexCoord(GLfloat u, GLfloat v) {
    g_u = u;
    g_v = v;
    g_texcoord(u, v);
}
void RecordVertex(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    if (!g_quads.empty())
        g_quads.back().vertices.push_back(Vertex{g_u, g_v, x, y, z, w});
    g_vertex(x, y, z, w);
}
void CountImage(GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h,
                const void *p) {
    g_uploads++;
    g_image(a, b, c, d, e, f, g, h, p);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_WorldAgainstBareQuads(benchmark::State &state) {
    if (!plat_init()) {
        state.SkipWithError("no display");
        return;
    }
    PlatWindowDesc d{"VelmoBenchWorld", "Velmo", 0, 0, 0, W, H, nullptr, 1};
    plat_window_t window = plat_window_create(&d);
    plat_window_show(window);
    HL_RECT area{0, 0, W, H};
    const char *renderer = nullptr, *vendor = nullptr;
    gen_wrap_init(reinterpret_cast<void *>(uintptr_t(window)), &area, &renderer, &vendor);
    if (!gen_gl_is_ready()) {
        state.SkipWithError("no OpenGL context");
        plat_shutdown();
        return;
    }
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    hl_dsp_data()->ready = 1;
    hl_dsp_data()->active_3d = 1;

    engine_reset();
    init_3d_engine();
    set_screen_size(H - 1, W - 1);
    const Engine_Level_Services services{make_texture, nullptr, nullptr, nullptr};
    char fatal[600];
    if (engine_level_load_memory(reinterpret_cast<const uint8_t *>(kLevel), sizeof kLevel - 1,
                                 nullptr, 0, 0, "bench.def", nullptr, 1, &services, fatal,
                                 sizeof fatal) != 0) {
        state.SkipWithError(fatal);
        return;
    }
    Engine_Level &l = engine_level;
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 10; c++) {
            World_Cell &cell = l.world[r * 10 + c];
            const bool wall = c == 0 || c == 9 || r == 11;
            cell.tile = wall ? 2 : 1;
            for (int i = 0; i < 4; i++) {
                cell.up[i] = wall ? 12 : 0;
                cell.down[i] = wall ? 0 : -2;
            }
        }
    // The game's board: the piece, then per place a block and its flash.
    for (int k = 0; k < 3; k++)
        create_object(1, 15 + 3 * 6, k * 6, 9);
    for (int r = 0; r < 11; r++)
        for (int c = 0; c < 8; c++) {
            const double x = 9 + c * 6, z = 3 + r * 6;
            create_object(1, x, r > 4 ? 0 : 9999, z);
            create_object(2, x, r > 8 ? 0 : 9999, z + 1);
        }
    engine_state.view_depth = 20;
    engine_state.pitch_percent = -80;
    const double cx = 30, cy = 50, cz = 110;

    // One engine frame recorded: its binds and its polygons.
    g_quads.clear();
    g_uploads = 0;
    GEN_GL_TABLE &gl = gen_gl_fn;
    g_bind = gl.glBindTexture;
    g_begin = gl.glBegin;
    g_texcoord = gl.glTexCoord2f;
    g_vertex = gl.glVertex4f;
    gl.glBindTexture = RecordBind;
    gl.glBegin = RecordBegin;
    gl.glTexCoord2f = RecordTexCoord;
    gl.glVertex4f = RecordVertex;
    draw_world(cx, cy, cz, 0);
    gl.glBindTexture = g_bind;
    gl.glBegin = g_begin;
    gl.glTexCoord2f = g_texcoord;
    gl.glVertex4f = g_vertex;
    const std::vector<Quad> quads = g_quads;
    g_image = gl.glTexImage2D;
    gl.glTexImage2D = CountImage;

    using clock = std::chrono::steady_clock;
    std::vector<double> engine_ms, bare_ms, ratios;
    for (auto _ : state) {
        const auto t0 = clock::now();
        draw_world(cx, cy, cz, 0);
        gen_gl_fn.glFinish();
        const auto t1 = clock::now();
        // The same textured quads, the same textures in the same order, straight through the
        // table with the same blending.
        gl.glMatrixMode(GL_PROJECTION);
        gl.glPushMatrix();
        gl.glLoadIdentity();
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glEnable(GL_BLEND);
        gl.glEnable(GL_TEXTURE_2D);
        gl.glColor4f(1, 1, 1, 1);
        for (const Quad &q : quads) {
            gl.glBindTexture(GL_TEXTURE_2D, q.texture);
            gl.glBegin(GL_POLYGON);
            for (const Vertex &v : q.vertices) {
                gl.glTexCoord2f(v.u, v.v);
                gl.glVertex4f(v.x, v.y, v.z, v.w);
            }
            gl.glEnd();
        }
        gl.glDisable(GL_TEXTURE_2D);
        gl.glDisable(GL_BLEND);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glPopMatrix();
        gl.glFinish();
        const auto t2 = clock::now();
        const double e = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
        engine_ms.push_back(e);
        bare_ms.push_back(b);
        ratios.push_back(b > 0 ? e / b : 0);
        gen_wrap_end_frame();
    }
    gen_gl_fn.glTexImage2D = g_image;
    state.counters["world_ms"] = median(engine_ms);
    state.counters["bare_ms"] = median(bare_ms);
    state.counters["ratio"] = median(ratios);
    state.counters["quads"] = double(quads.size());
    state.counters["uploads_per_frame"] = double(g_uploads) / double(state.iterations());
    state.SetLabel(renderer && renderer[0] ? renderer : "no driver");

    engine_reset();
    gen_wrap_deinit();
    gen_gl_destroy_context();
    hl_dsp_data_reset();
    plat_shutdown();
}
BENCHMARK(BM_WorldAgainstBareQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
