// The OpenGL function table, the context on the game window, the buffer swap, texture names and
// the one-entry bind cache.
#include "gen_gl.h"

#include <cmath>
#include <initializer_list>
#include <type_traits>

#include "gen_info.h"
#include "gen_str.h"
#include "hl_dsp.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "plat_gl.h"
#include "plat_window.h"

namespace {

// A stand-in for an entry the driver did not give: it does nothing and answers zero.
template <typename F> struct Stub;
// The parameter list is deduced from the table member's own pointer type, so each stub has exactly
// the signature of the entry it fills and no cast is needed.
template <typename R, typename... A> struct Stub<R (*)(A...)> {
    static R call(A...) {
        // R{} gives 0 for a number and null for a pointer. That is why gen_gl_string and
        // gen_glu_string have to test for null.
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// State of the single context. The ready flag and the bind cache describe that context, so code
// that replaces or drops it has to reset them too. The window number stays set after the context
// is destroyed.
struct GenGl {
    uint32_t window;
    plat_gl_context context;
    PlatPixelFormat format; // after creation: what the driver granted
    int ready;
    // Signed 64 bits, so that -1 lies outside the range of GLuint. Every 32-bit name, including 0
    // for the default texture, can be told from "nothing known".
    int64_t bound_texture; // -1: nothing known
    int64_t bound_target;
};
GenGl g_gl = {0, 0, {}, 0, -1, -1};
// Non-zero makes gen_gl_create_context skip the load and gen_gl_destroy_context skip the reset, so
// entries put into the table by hand stay there.
int g_keep_table = 0;

} // namespace

// Filled during static initialisation, so a GL call made before a context exists lands in a stub
// instead of jumping through null. Entries that neither list names start as null through t{}.
GEN_GL_TABLE gen_gl_fn = [] {
    GEN_GL_TABLE t{};
#define GEN_GL_STUB(ret, name, params) t.name = &Stub<decltype(t.name)>::call;
    GEN_GL_FUNCTIONS(GEN_GL_STUB)
    GEN_GLU_FUNCTIONS(GEN_GL_STUB)
#undef GEN_GL_STUB
    return t;
}();

// Puts the table back to its state before a load. The five vertex array entries become null
// instead of stubs, so they may be called only after gen_gl_init_vertex_array.
void gen_gl_table_reset(void) {
#define GEN_GL_STUB(ret, name, params) gen_gl_fn.name = &Stub<decltype(gen_gl_fn.name)>::call;
    GEN_GL_FUNCTIONS(GEN_GL_STUB)
    GEN_GLU_FUNCTIONS(GEN_GL_STUB)
#undef GEN_GL_STUB
    gen_gl_fn.glVertexPointerEXT = nullptr;
    gen_gl_fn.glNormalPointerEXT = nullptr;
    gen_gl_fn.glColorPointerEXT = nullptr;
    gen_gl_fn.glTexCoordPointerEXT = nullptr;
    gen_gl_fn.glDrawArraysEXT = nullptr;
}

// Returns the number of entries of the GL list that were not found. Such an entry keeps what it
// held, which is the stub on a fresh or reset table, so a missing function does not stop the load.
// The two GLU functions are linked directly and are not counted.
int gen_gl_table_load(void) {
    int missing = 0;
// #name makes the lookup string from the same token as the member, so the two cannot drift apart.
#define GEN_GL_LOAD(ret, name, params)                                                             \
    if (void *p = plat_gl_proc(#name))                                                             \
        gen_gl_fn.name = reinterpret_cast<decltype(gen_gl_fn.name)>(p);                            \
    else                                                                                           \
        missing++;
    GEN_GL_FUNCTIONS(GEN_GL_LOAD)
#undef GEN_GL_LOAD
    gen_gl_fn.gluGetString = &::gluGetString;
    gen_gl_fn.gluPerspective = &::gluPerspective;
    return missing;
}

// Takes effect at the next context creation or destruction; the table itself is not touched here.
void gen_gl_table_keep(int keep) {
    g_keep_table = keep;
}

// Null comes back from the stub, and from GL when no context is current. It is turned into an
// empty string so that callers can pass the result to %s or gen_str_find unchecked.
const char *gen_gl_string(GLenum name) {
    const GLubyte *s = gen_gl_fn.glGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "";
}

const char *gen_glu_string(GLenum name) {
    const GLubyte *s = gen_gl_fn.gluGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "";
}

// Returns 1 with the context current and the table loaded, or 0 after a message box and a posted
// quit. The context must be current before the table is loaded and the info is logged, as both ask
// the driver.
int gen_gl_create_context(uint32_t window) {
    // The context lives for the run: a second start of the 3D display on the same window takes
    // it up again rather than leaving it behind.
    if (g_gl.context && g_gl.window != window)
        gen_gl_destroy_context();
    const PlatPixelFormat want = {1, 32, 32, 1};
    // Set only after the destroy above, which still needs the old window to detach the old
    // context.
    g_gl.window = window;
    // A kept context that cannot be made current went with the platform's shutdown (the new
    // window may carry the old one's number): it is forgotten and a new one made.
    if (g_gl.context && !plat_gl_make_current(window, g_gl.context)) {
        plat_gl_delete_context(g_gl.context);
        g_gl.context = 0;
    }
    // Skipped for a kept context, whose granted format therefore stays in g_gl.format.
    if (!g_gl.context)
        g_gl.context = plat_gl_create_context(window, &want, &g_gl.format);
    // One test covers both a failed creation and a new context that cannot be made current; only
    // in the second case is there something to delete. A kept context is made current a second
    // time here.
    if (!g_gl.context || !plat_gl_make_current(window, g_gl.context)) {
        hl_error_message_box("SetPixelFormat failed", "Error", HL_MB_OK);
        plat_post_quit(0);
        if (g_gl.context)
            plat_gl_delete_context(g_gl.context);
        g_gl.context = 0;
        g_gl.ready = 0;
        return 0;
    }
    // With a kept table nothing is looked up, so nothing can be reported as missing.
    const int missing = g_keep_table ? 0 : gen_gl_table_load();
    gen_gl_fn.glClearDepth(1.0);
    gen_gl_log_info();
    if (missing)
        gen_history("gl info: %i entry points missing\n", missing);
    g_gl.ready = 1;
    // A kept context may still have a texture bound, so the first bind has to reach the driver.
    g_gl.bound_texture = g_gl.bound_target = -1;
    return 1;
}

// May be called without a context: the flag, the cache and the table are reset all the same.
void gen_gl_destroy_context(void) {
    if (g_gl.context) {
        // Detached first, so that the context is not current while it is being deleted.
        plat_gl_make_current(g_gl.window, 0);
        plat_gl_delete_context(g_gl.context);
    }
    g_gl.context = 0;
    g_gl.ready = 0;
    g_gl.bound_texture = g_gl.bound_target = -1;
    // The loaded pointers came from the context that is now gone. Back on stubs, a late call to a
    // listed function does nothing.
    if (!g_keep_table)
        gen_gl_table_reset();
}

// Needs a current context and a loaded table, otherwise the strings are empty. The extension list
// can be very long; gen_history grows its buffer to hold it.
void gen_gl_log_info(void) {
    gen_history("gl info:\n");
    gen_history("vendor: %s\n", gen_gl_string(GL_VENDOR));
    gen_history("renderer: %s\n", gen_gl_string(GL_RENDERER));
    gen_history("version: %s\n", gen_gl_string(GL_VERSION));
    gen_history("extensions: %s\n", gen_gl_string(GL_EXTENSIONS));
    gen_history("glu info:\n");
    gen_history("version: %s\n", gen_glu_string(GLU_VERSION));
    gen_history("extensions: %s\n", gen_glu_string(GLU_EXTENSIONS));
}

int gen_gl_swap_buffers(void) {
    return g_gl.window ? plat_gl_swap(g_gl.window) : 0;
}

int gen_gl_is_ready(void) {
    return g_gl.ready;
}

// Either value also drops the bind cache, so the next gen_gl_bind_texture goes to the driver.
void gen_gl_ready_set(int ready) {
    g_gl.ready = ready;
    g_gl.bound_texture = g_gl.bound_target = -1;
}

// The depth the driver granted, not the one asked for; 0 before the first context.
int gen_gl_color_bits(void) {
    return g_gl.format.color_bits;
}

uint32_t gen_gl_window(void) {
    return g_gl.window;
}

// Returns 0 when the stub is in place, because name is then left unwritten. GL does not hand out 0
// as a generated name.
GLuint gen_gl_new_texture(void) {
    GLuint name = 0;
    gen_gl_fn.glGenTextures(1, &name);
    return name;
}

// GL may give a deleted name out again. If texture 5 is bound, deleted and generated anew as 5, a
// cache still holding 5 would skip the bind the new texture needs.
void gen_gl_delete_texture(GLuint name) {
    gen_gl_fn.glDeleteTextures(1, &name);
    if (g_gl.bound_texture == int64_t(name))
        g_gl.bound_texture = g_gl.bound_target = -1;
}

// Returns 1 when the bind went to the driver and 0 when it was skipped. There is one entry for all
// targets, so alternating between two textures calls the driver each time. Code that calls
// glBindTexture directly must follow it with gen_gl_bind_cache_note or gen_gl_reset_bind_cache, or
// a later bind may be skipped wrongly.
int gen_gl_bind_texture(GLenum target, GLuint texture) {
    if (g_gl.bound_texture == int64_t(texture) && g_gl.bound_target == int64_t(target))
        return 0;
    g_gl.bound_texture = texture;
    g_gl.bound_target = target;
    gen_gl_fn.glBindTexture(target, texture);
    return 1;
}

int gen_gl_reset_bind_cache(void) {
    g_gl.bound_texture = g_gl.bound_target = -1;
    return -1;
}

// Only records the pair and calls no GL; it is for code that has already made the bind itself.
void gen_gl_bind_cache_note(GLenum target, GLuint texture) {
    g_gl.bound_texture = texture;
    g_gl.bound_target = target;
}

// A null name counts as a failed lookup. Failure goes to gen_error, which ends the program, so
// callers do not test the result.
void *gen_gl_init_extension(void **entry, const char *name) {
    void *p = name ? plat_gl_proc(name) : nullptr;
    if (!p)
        gen_error("gen_gl_init_extension: failed to init %s", name ? name : "");
    if (entry)
        *entry = p;
    return p;
}

// Call it with the context current and the table loaded, since it reads the extension string
// through the table. A missing extension or entry is fatal.
void gen_gl_init_vertex_array(void) {
    if (gen_str_find(gen_gl_string(GL_EXTENSIONS), "GL_EXT_vertex_array") < 0)
        gen_error("GL_EXT_vertex_array extension not supported by the driver");
    gen_gl_fn.glVertexPointerEXT = reinterpret_cast<GEN_PFN_VERTEX_POINTER_EXT>(
        gen_gl_init_extension(nullptr, "glVertexPointerEXT"));
    gen_gl_fn.glNormalPointerEXT = reinterpret_cast<GEN_PFN_NORMAL_POINTER_EXT>(
        gen_gl_init_extension(nullptr, "glNormalPointerEXT"));
    gen_gl_fn.glColorPointerEXT = reinterpret_cast<GEN_PFN_COLOR_POINTER_EXT>(
        gen_gl_init_extension(nullptr, "glColorPointerEXT"));
    gen_gl_fn.glTexCoordPointerEXT = reinterpret_cast<GEN_PFN_TEXCOORD_POINTER_EXT>(
        gen_gl_init_extension(nullptr, "glTexCoordPointerEXT"));
    gen_gl_fn.glDrawArraysEXT = reinterpret_cast<GEN_PFN_DRAW_ARRAYS_EXT>(
        gen_gl_init_extension(nullptr, "glDrawArraysEXT"));
}

void gen_gl_start(void) {
    // The display's 3D start makes the context on the main window and sets its 3D-active and
    // hardware flags (and the mode's 3D flag and the card identification on hardware).
    if (!hl_dsp_data()->active_3d)
        hl_dsp_3d_start();
    gen_gl_fn.glClearColor(0, 0, 0, 0);
    // glClearDepth clamps its value to the range 0 to 1, so 500.0 acts as 1.0, the far end.
    gen_gl_fn.glClearDepth(500.0);
    gen_gl_fn.glClearIndex(0);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// ---- Debug shapes ----

namespace {
// Texturing and blending are left off afterwards; a caller that needs them must enable them again.
void shapes_begin(void) {
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
    gen_gl_fn.glDisable(GL_BLEND);
}
} // namespace

// Draws 11 level rings, from latitude -1.37 to 1.37 radians in steps of 0.274. Ring 5 is the
// equator with the full radius; the outermost rings have about a fifth of it and lie at 0.98 of
// the radius above and below the centre, so the poles stay open.
void gen_gl_draw_wire_sphere(float x, float y, float z, float radius) {
    shapes_begin();
    for (int i = 0; i <= 10; i++) {
        const float lat = -1.37f + 0.274f * float(i);
        const float ring = radius * std::cos(lat);
        const float height = y + radius * std::sin(lat);
        gen_gl_fn.glBegin(GL_LINE_STRIP);
        for (float lon = 0.0f; lon < 6.28f; lon += 0.3925f)
            gen_gl_fn.glVertex3f(x + ring * std::cos(lon), height, z + ring * std::sin(lon));
        gen_gl_fn.glEnd();
    }
}

void gen_gl_draw_wire_cylinder(float x, float y, float z, float radius, float height) {
    shapes_begin();
    gen_gl_fn.glBegin(GL_LINES);
    for (int a = 0; a <= 324; a += 18) {
        const float px = x + radius * std::cos(float(a));
        const float pz = z + radius * std::sin(float(a));
        // GL_LINES takes vertices in pairs, so the lower and upper end of an upright must follow
        // one another.
        gen_gl_fn.glVertex3f(px, y, pz);
        gen_gl_fn.glVertex3f(px, y + height, pz);
    }
    gen_gl_fn.glEnd();
}

// Three lines cross at the point; each holds two coordinates fixed and runs along the third.
void gen_gl_draw_axes(float x, float y, float z) {
    gen_gl_fn.glBegin(GL_LINES);
    gen_gl_fn.glVertex3f(x, y, -999999.0f);
    gen_gl_fn.glVertex3f(x, y, 999999.0f);
    gen_gl_fn.glVertex3f(x, -999999.0f, z);
    gen_gl_fn.glVertex3f(x, 999999.0f, z);
    gen_gl_fn.glVertex3f(-999999.0f, y, z);
    gen_gl_fn.glVertex3f(999999.0f, y, z);
    gen_gl_fn.glEnd();
}

// Draws the faces at z1 and z2 as outlines, then the four edges between them. The corners may be
// given in either order.
void gen_gl_draw_wire_box(float x1, float y1, float z1, float x2, float y2, float z2) {
    shapes_begin();
    for (float z : {z1, z2}) {
        gen_gl_fn.glBegin(GL_LINE_STRIP);
        gen_gl_fn.glVertex3f(x1, y1, z);
        gen_gl_fn.glVertex3f(x2, y1, z);
        gen_gl_fn.glVertex3f(x2, y2, z);
        gen_gl_fn.glVertex3f(x1, y2, z);
        // GL_LINE_STRIP does not close itself, so the first corner is repeated.
        gen_gl_fn.glVertex3f(x1, y1, z);
        gen_gl_fn.glEnd();
    }
    gen_gl_fn.glBegin(GL_LINES);
    // Read in step, the two arrays go round the face: (x1,y1), (x2,y1), (x2,y2), (x1,y2).
    const float xs[4] = {x1, x2, x2, x1};
    const float ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; i++) {
        gen_gl_fn.glVertex3f(xs[i], ys[i], z1);
        gen_gl_fn.glVertex3f(xs[i], ys[i], z2);
    }
    gen_gl_fn.glEnd();
}

// gluPerspective takes the vertical angle in degrees and multiplies onto the current matrix, so
// the caller has to select the projection matrix and load the identity first.
void gen_gl_perspective(float fovy, float aspect, float znear, float zfar) {
    gen_gl_fn.gluPerspective(fovy, aspect, znear, zfar);
}
