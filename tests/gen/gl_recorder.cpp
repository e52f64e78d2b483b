/*
 * Replaces OpenGL entries with functions that write each call as a text line into one shared
 * recorder, so tests can compare what was drawn without a driver. The layer under test calls
 * through gen_gl_fn, the functions here append to the recorder's calls, and tests read them back
 * by prefix. Queries and texture names are answered from the recorder's fields, which a test may
 * change after installing. Installing again starts from defaults.
 */
#include "gl_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// The table holds plain function pointers, which carry no object, so the recorder has to be a
// global.
GlRecorder g_rec;

// Both the recorded calls and the expected lines of gl_line pass through here, so their formatting
// cannot differ. Text beyond 255 characters is cut off. With %g a float keeps six significant
// digits: 999999 prints whole, 1000000 prints as 1e+06.
std::string vline(const char *format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    return line;
}

void rec(const char *format, ...) {
    va_list args;
    va_start(args, format);
    g_rec.calls.push_back(vline(format, args));
    va_end(args);
}

void AlphaFunc(GLenum f, GLclampf r) {
    rec("glAlphaFunc(%u,%g)", f, r);
}
void Begin(GLenum m) {
    rec("glBegin(%u)", m);
}
void BindTexture(GLenum t, GLuint n) {
    rec("glBindTexture(%u,%u)", t, n);
}
void BlendFunc(GLenum s, GLenum d) {
    rec("glBlendFunc(%u,%u)", s, d);
}
void Clear(GLbitfield m) {
    rec("glClear(%u)", m);
}
void ClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    rec("glClearColor(%g,%g,%g,%g)", r, g, b, a);
}
void ClearDepth(GLclampd d) {
    rec("glClearDepth(%g)", d);
}
void ClearIndex(GLfloat c) {
    rec("glClearIndex(%g)", c);
}
void Color3f(GLfloat r, GLfloat g, GLfloat b) {
    rec("glColor3f(%g,%g,%g)", r, g, b);
}
void Color3ub(GLubyte r, GLubyte g, GLubyte b) {
    rec("glColor3ub(%u,%u,%u)", r, g, b);
}
void Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    rec("glColor4f(%g,%g,%g,%g)", r, g, b, a);
}
// Only the first name is written, so n must be at least 1; deleting names 4 and 5 together gives
// glDeleteTextures(2,4).
void DeleteTextures(GLsizei n, const GLuint *t) {
    rec("glDeleteTextures(%d,%u)", n, t[0]);
}
void Disable(GLenum c) {
    rec("glDisable(%u)", c);
}
void Enable(GLenum c) {
    rec("glEnable(%u)", c);
}
void End() {
    rec("glEnd()");
}
void Finish() {
    rec("glFinish()");
}
void GenTextures(GLsizei n, GLuint *t) {
    // Names count up from 1 after an install and are not reused after a delete, so a test can
    // predict them and tell a new texture from an old one. Name 0 stays free, as OpenGL keeps it
    // for the default texture.
    for (GLsizei i = 0; i < n; i++)
        t[i] = g_rec.next_texture++;
    rec("glGenTextures(%d)", n);
}
const GLubyte *GetString(GLenum name) {
    if (g_rec.null_strings)
        return nullptr;
    // Vendor and renderer come from the recorder, so a test can pose as another driver. A name
    // other than these two and GL_VERSION gets the extension string. String queries are not
    // recorded.
    const std::string *s = name == GL_VENDOR     ? &g_rec.vendor
                           : name == GL_RENDERER ? &g_rec.renderer
                                                 : nullptr;
    static const char version[] = "1.1 test";
    static const char extensions[] = "GL_EXT_vertex_array";
    if (s)
        return reinterpret_cast<const GLubyte *>(s->c_str());
    return reinterpret_cast<const GLubyte *>(name == GL_VERSION ? version : extensions);
}
const GLubyte *GluGetString(GLenum name) {
    if (g_rec.null_strings)
        return nullptr;
    return reinterpret_cast<const GLubyte *>(name == GLU_VERSION ? "1.3" : "");
}
void LoadIdentity() {
    rec("glLoadIdentity()");
}
void MatrixMode(GLenum m) {
    rec("glMatrixMode(%u)", m);
}
void Ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    rec("glOrtho(%g,%g,%g,%g,%g,%g)", l, r, b, t, n, f);
}
void PixelStorei(GLenum p, GLint v) {
    rec("glPixelStorei(%u,%d)", p, v);
}
void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void *p) {
    rec("glReadPixels(%d,%d,%d,%d,%u,%u)", x, y, w, h, f, t);
    // Asked once, for the first row y, and the value fills the whole block: a read of several rows
    // gets the same value in each. The size assumes three bytes a pixel and rows without padding.
    const unsigned char v = g_rec.row_value ? g_rec.row_value(y) : 0;
    std::memset(p, v, size_t(w) * size_t(h) * 3);
}
void Scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    rec("glScissor(%d,%d,%d,%d)", x, y, w, h);
}
void TexCoord2f(GLfloat s, GLfloat t) {
    rec("glTexCoord2f(%g,%g)", s, t);
}
// The pixel pointer is ignored, so the line shows an upload's size and format but not its picture.
void TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                GLenum format, GLenum type, const void *) {
    rec("glTexImage2D(%u,%d,%d,%d,%d,%d,%u,%u)", target, level, internal, w, h, border, format,
        type);
}
void TexParameteri(GLenum t, GLenum p, GLint v) {
    rec("glTexParameteri(%u,%u,%d)", t, p, v);
}
void Translatef(GLfloat x, GLfloat y, GLfloat z) {
    rec("glTranslatef(%g,%g,%g)", x, y, z);
}
void Vertex2f(GLfloat x, GLfloat y) {
    rec("glVertex2f(%g,%g)", x, y);
}
void Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    rec("glViewport(%d,%d,%d,%d)", x, y, w, h);
}
} // namespace

// A prefix also matches longer names: "glClear" finds glClearColor and glClearDepth too. End it
// with the bracket, or give the whole line, to match one call.
std::vector<std::string> GlRecorder::with(const std::string &prefix) const {
    std::vector<std::string> out;
    for (const std::string &c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

GlRecorder &gl_recorder(void) {
    return g_rec;
}

GlRecorder &gl_recorder_install(void) {
    // Assigned in place, so references handed out earlier stay valid but see the emptied log and
    // default answers.
    g_rec = GlRecorder{};
    // The reset comes before the assignments below, which lay the recording functions over a fresh
    // table.
    gen_gl_table_reset();
    gen_gl_table_keep(1);
    GEN_GL_TABLE &t = gen_gl_fn;
    t.glAlphaFunc = AlphaFunc;
    t.glBegin = Begin;
    t.glBindTexture = BindTexture;
    t.glBlendFunc = BlendFunc;
    t.glClear = Clear;
    t.glClearColor = ClearColor;
    t.glClearDepth = ClearDepth;
    t.glClearIndex = ClearIndex;
    t.glColor3f = Color3f;
    t.glColor3ub = Color3ub;
    t.glColor4f = Color4f;
    t.glDeleteTextures = DeleteTextures;
    t.glDisable = Disable;
    t.glEnable = Enable;
    t.glEnd = End;
    t.glFinish = Finish;
    t.glGenTextures = GenTextures;
    t.glGetString = GetString;
    t.gluGetString = GluGetString;
    t.glLoadIdentity = LoadIdentity;
    t.glMatrixMode = MatrixMode;
    t.glOrtho = Ortho;
    t.glPixelStorei = PixelStorei;
    t.glReadPixels = ReadPixels;
    t.glScissor = Scissor;
    t.glTexCoord2f = TexCoord2f;
    t.glTexImage2D = TexImage2D;
    t.glTexParameteri = TexParameteri;
    t.glTranslatef = Translatef;
    t.glVertex2f = Vertex2f;
    t.glViewport = Viewport;
    return g_rec;
}

std::string gl_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = vline(format, args);
    va_end(args);
    return line;
}
