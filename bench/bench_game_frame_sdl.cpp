// A frame of the game against bare textured quads, on the real driver (run it under xvfb-run
// for Mesa's llvmpipe). The program starts in-process from the data pack (language chosen in
// the config ini), a player's game is started as the main menu starts one and played for a
// moment without input, so the board holds fallen pieces. Then each round draws the game's
// frame as a pass does (background, world, next-piece preview, state texts, then the score,
// round and blocks-left messages and the 2D lists' end of frame), and in the same round the
// very primitives that frame drew, recorded once: each with its texture, its vertices
// already through the projection and model-view matrices it was drawn with, its texturing
// and blending as they were, straight through the OpenGL table with identity matrices and no
// depth test. Both sides end with glFinish; the swap comes after
// the round, outside both timings. The medians of each side and the median ratio are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "game_app.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_rules.h"
#include "gen_bit.h"
#include "gen_gl.h"
#include "gen_wrap.h"
#include "hl_demos.h"
#include "hl_dsp.h"
#include "plat_window.h"

namespace {

const std::string kBin = VELMO_BINARY_DIR;

struct Vertex {
    float u, v, x, y, z, w;
};
struct Primitive {
    GLenum mode;
    GLuint texture;
    bool textured;
    bool blended;
    std::vector<Vertex> vertices;
};

// ---- Recording one frame ----
struct Recorder {
    GEN_GL_TABLE saved{};
    std::vector<Primitive> prims;
    GLuint bound = 0;
    bool texturing = false;
    bool blending = false;
    float u = 0, v = 0;
    float mvp[16] = {};
    bool open = false;
    // The vertex arrays as last set.
    GLint vsize = 3, tsize = 2;
    GLsizei vstride = 0, tstride = 0;
    const float *vptr = nullptr, *tptr = nullptr;
} rec;

void load_mvp() {
    float p[16], m[16];
    rec.saved.glGetFloatv(GL_PROJECTION_MATRIX, p);
    rec.saved.glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Column-major: mvp = p * m.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += p[k * 4 + r] * m[c * 4 + k];
            rec.mvp[c * 4 + r] = s;
        }
}

void push_vertex(float x, float y, float z, float w) {
    const float *a = rec.mvp;
    rec.prims.back().vertices.push_back(Vertex{
        rec.u, rec.v, a[0] * x + a[4] * y + a[8] * z + a[12] * w,
        a[1] * x + a[5] * y + a[9] * z + a[13] * w, a[2] * x + a[6] * y + a[10] * z + a[14] * w,
        a[3] * x + a[7] * y + a[11] * z + a[15] * w});
}

void RecBind(GLenum t, GLuint texture) {
    rec.bound = texture;
    rec.saved.glBindTexture(t, texture);
}
void RecEnable(GLenum cap) {
    if (cap == GL_TEXTURE_2D)
        rec.texturing = true;
    if (cap == GL_BLEND)
        rec.blending = true;
    rec.saved.glEnable(cap);
}
void RecDisable(GLenum cap) {
    if (cap == GL_TEXTURE_2D)
        rec.texturing = false;
    if (cap == GL_BLEND)
        rec.blending = false;
    rec.saved.glDisable(cap);
}
void RecBegin(GLenum mode) {
    load_mvp();
    rec.prims.push_back(Primitive{mode, rec.bound, rec.texturing, rec.blending, {}});
    rec.open = true;
    rec.saved.glBegin(mode);
}
void RecEnd() {
    rec.open = false;
    rec.saved.glEnd();
}
void RecTexCoord(GLfloat s, GLfloat t) {
    rec.u = s;
    rec.v = t;
    rec.saved.glTexCoord2f(s, t);
}
void RecVertex2(GLfloat x, GLfloat y) {
    if (rec.open)
        push_vertex(x, y, 0, 1);
    rec.saved.glVertex2f(x, y);
}
void RecVertex3(GLfloat x, GLfloat y, GLfloat z) {
    if (rec.open)
        push_vertex(x, y, z, 1);
    rec.saved.glVertex3f(x, y, z);
}
void RecVertex4(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    if (rec.open)
        push_vertex(x, y, z, w);
    rec.saved.glVertex4f(x, y, z, w);
}
void RecVertexPointer(GLint size, GLenum type, GLsizei stride, const void *p) {
    rec.vsize = size;
    rec.vstride = stride;
    rec.vptr = type == GL_FLOAT ? static_cast<const float *>(p) : nullptr;
    rec.saved.glVertexPointer(size, type, stride, p);
}
void RecVertexPointerExt(GLint size, GLenum type, GLsizei stride, GLsizei count, const void *p) {
    rec.vsize = size;
    rec.vstride = stride;
    rec.vptr = type == GL_FLOAT ? static_cast<const float *>(p) : nullptr;
    rec.saved.glVertexPointerEXT(size, type, stride, count, p);
}
void RecTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void *p) {
    rec.tsize = size;
    rec.tstride = stride;
    rec.tptr = type == GL_FLOAT ? static_cast<const float *>(p) : nullptr;
    rec.saved.glTexCoordPointer(size, type, stride, p);
}
void RecTexCoordPointerExt(GLint size, GLenum type, GLsizei stride, GLsizei count, const void *p) {
    rec.tsize = size;
    rec.tstride = stride;
    rec.tptr = type == GL_FLOAT ? static_cast<const float *>(p) : nullptr;
    rec.saved.glTexCoordPointerEXT(size, type, stride, count, p);
}
void record_arrays(GLenum mode, GLint first, GLsizei count) {
    if (!rec.vptr)
        return;
    load_mvp();
    rec.prims.push_back(Primitive{mode, rec.bound, rec.texturing && rec.tptr, rec.blending, {}});
    const int vs = rec.vstride ? rec.vstride / 4 : rec.vsize;
    const int ts = rec.tstride ? rec.tstride / 4 : rec.tsize;
    for (GLsizei i = first; i < first + count; i++) {
        const float *p = rec.vptr + i * vs;
        if (rec.tptr) {
            rec.u = rec.tptr[i * ts];
            rec.v = rec.tptr[i * ts + 1];
        }
        push_vertex(p[0], p[1], rec.vsize > 2 ? p[2] : 0, rec.vsize > 3 ? p[3] : 1);
    }
}
void RecDrawArrays(GLenum mode, GLint first, GLsizei count) {
    record_arrays(mode, first, count);
    rec.saved.glDrawArrays(mode, first, count);
}
void RecDrawArraysExt(GLenum mode, GLint first, GLsizei count) {
    record_arrays(mode, first, count);
    rec.saved.glDrawArraysEXT(mode, first, count);
}

void recorder_install() {
    GEN_GL_TABLE &gl = gen_gl_fn;
    rec.saved = gl;
    rec.prims.clear();
    GLint on = 0;
    gl.glGetIntegerv(GL_TEXTURE_2D, &on);
    rec.texturing = on != 0;
    on = 0;
    gl.glGetIntegerv(GL_BLEND, &on);
    rec.blending = on != 0;
    gl.glBindTexture = RecBind;
    gl.glEnable = RecEnable;
    gl.glDisable = RecDisable;
    gl.glBegin = RecBegin;
    gl.glEnd = RecEnd;
    gl.glTexCoord2f = RecTexCoord;
    gl.glVertex2f = RecVertex2;
    gl.glVertex3f = RecVertex3;
    gl.glVertex4f = RecVertex4;
    gl.glVertexPointer = RecVertexPointer;
    gl.glTexCoordPointer = RecTexCoordPointer;
    gl.glDrawArrays = RecDrawArrays;
    if (gl.glVertexPointerEXT)
        gl.glVertexPointerEXT = RecVertexPointerExt;
    if (gl.glTexCoordPointerEXT)
        gl.glTexCoordPointerEXT = RecTexCoordPointerExt;
    if (gl.glDrawArraysEXT)
        gl.glDrawArraysEXT = RecDrawArraysExt;
}

void recorder_remove() {
    gen_gl_fn = rec.saved;
}

// Quads' worth of what was drawn: a polygon or a strip of four corners is one, six corners of
// triangles are one.
double quad_count(const std::vector<Primitive> &prims) {
    double n = 0;
    for (const Primitive &p : prims)
        n += p.mode == GL_TRIANGLES ? double(p.vertices.size()) / 6.0
                                    : (p.vertices.size() >= 3 ? 1.0 : 0.0);
    return n;
}

// ---- The two sides ----
void game_frame_pass() {
    game_frame();
    if (!game_paused) {
        game_message_show(game_messages, 3);
        game_message_show(game_messages, 12);
        game_message_show(game_messages, 13);
    }
    gen_bit_end_frame();
}

void bare_quads(const std::vector<Primitive> &prims) {
    GEN_GL_TABLE &gl = gen_gl_fn;
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glColor4f(1, 1, 1, 1);
    bool texturing = false, blending = false;
    for (const Primitive &p : prims) {
        if (p.blended != blending) {
            blending = p.blended;
            if (blending)
                gl.glEnable(GL_BLEND);
            else
                gl.glDisable(GL_BLEND);
        }
        if (p.textured != texturing) {
            texturing = p.textured;
            if (texturing)
                gl.glEnable(GL_TEXTURE_2D);
            else
                gl.glDisable(GL_TEXTURE_2D);
        }
        if (texturing)
            gl.glBindTexture(GL_TEXTURE_2D, p.texture);
        gl.glBegin(p.mode);
        for (const Vertex &v : p.vertices) {
            gl.glTexCoord2f(v.u, v.v);
            gl.glVertex4f(v.x, v.y, v.z, v.w);
        }
        gl.glEnd();
    }
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDisable(GL_BLEND);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gen_gl_reset_bind_cache();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A run folder beside the data pack, and a per-user folder whose config ini has the language.
bool prepare_folders(std::string *dir) {
    char root[] = "/tmp/velmo-bench-frame-XXXXXX";
    if (!mkdtemp(root))
        return false;
    *dir = root;
    const std::string cmd = "mkdir -p '" + *dir + "/run' '" + *dir +
                            "/xdg/Harlund/Velmo' && ln -s '" + kBin + "/run/resource.dat' '" +
                            *dir + "/run/resource.dat' && cp '" + kBin + "/run/Default.ini' '" +
                            *dir + "/run/' && printf '[Application]\\r\\nLanguage=1\\r\\n' > '" +
                            *dir + "/xdg/Harlund/Velmo/Velmo.ini'";
    if (std::system(cmd.c_str()) != 0)
        return false;
    setenv("XDG_DATA_HOME", (*dir + "/xdg").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return chdir((*dir + "/run").c_str()) == 0;
}

void BM_GameFrameAgainstBareQuads(benchmark::State &state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    if (!exists(kBin + "/run/resource.dat")) {
        state.SkipWithError("the data pack is not built");
        return;
    }
    std::string dir;
    if (!prepare_folders(&dir) || !game_app_start("-seed 7")) {
        state.SkipWithError("the program did not start");
        return;
    }
    // A player's game, started as the main menu starts one, left to run for a moment.
    if (game_playlist)
        hl_demos_stop(game_playlist, 0);
    game_paused = 0;
    game_attract_mode = 0;
    game_score = 0;
    game_round = 1;
    game_level_unload();
    game_load_level(game_level_def, game_level_map);
    game_start_level();
    // Past the round's introduction, and two seconds of falling pieces (15 s at most).
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::seconds(15);
    auto until = give_up;
    int code = 0;
    while (clock::now() < until && game_loop_turn(&code)) {
        if (game_state == GAME_STATE_PLAY && until == give_up)
            until = std::min(give_up, clock::now() + std::chrono::seconds(2));
    }

    recorder_install();
    game_frame_pass();
    recorder_remove();
    const std::vector<Primitive> prims = rec.prims;
    gen_wrap_end_frame();

    std::vector<double> game_ms, bare_ms, ratios;
    for (auto _ : state) {
        const auto t0 = clock::now();
        game_frame_pass();
        gen_gl_fn.glFinish();
        const auto t1 = clock::now();
        bare_quads(prims);
        gen_gl_fn.glFinish();
        const auto t2 = clock::now();
        const double g = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
        game_ms.push_back(g);
        bare_ms.push_back(b);
        ratios.push_back(b > 0 ? g / b : 0);
        gen_wrap_end_frame();
    }
    state.counters["game_ms"] = median(game_ms);
    state.counters["bare_ms"] = median(bare_ms);
    state.counters["ratio"] = median(ratios);
    state.counters["quads"] = quad_count(prims);
    state.counters["primitives"] = double(prims.size());
    std::printf("game frame: %.2f ms, %.0f bare textured quads %.2f ms, median ratio %.2f "
                "(target at most 1.5)\n",
                median(game_ms), quad_count(prims), median(bare_ms), median(ratios));
    std::fflush(stdout);

    plat_post_message(game_dsp_app()->window_out, PLAT_WM_CLOSE, 0, 0);
    while (game_loop_turn(&code)) {
    }
    if (chdir("/") == 0)
        std::system(("rm -rf '" + dir + "'").c_str());
}
// One start of the program per run: a fixed number of rounds.
BENCHMARK(BM_GameFrameAgainstBareQuads)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
