// The OpenGL layer's access to OpenGL: one table of function pointers through which every
// OpenGL and GLU call of the program goes (this layer, the cell engine, the draw lists), and the
// context set-up, buffer swap, extension look-up and texture-name helpers of gen_gl.
//
// The table is filled from the driver when the context is made (gen_gl_table_load); until
// then, and for any entry the driver lacks, an entry does nothing and returns zero (a null
// string for glGetString). Tests put a recorder into gen_gl_fn instead.
#pragma once
#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdint>

#ifndef GL_RGBA8
#define GL_RGBA8 0x8058
#endif

// Entry points of GL_EXT_vertex_array (loaded by gen_gl_init_vertex_array).
typedef void (*GEN_PFN_VERTEX_POINTER_EXT)(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                           const void *pointer);
typedef void (*GEN_PFN_NORMAL_POINTER_EXT)(GLenum type, GLsizei stride, GLsizei count,
                                           const void *pointer);
typedef void (*GEN_PFN_COLOR_POINTER_EXT)(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                          const void *pointer);
typedef void (*GEN_PFN_TEXCOORD_POINTER_EXT)(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                             const void *pointer);
typedef void (*GEN_PFN_DRAW_ARRAYS_EXT)(GLenum mode, GLint first, GLsizei count);

// X(return type, name, parameter list): every OpenGL 1.1 entry point the program calls.
#define GEN_GL_FUNCTIONS(X)                                                                        \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref))                                              \
    X(void, glBegin, (GLenum mode))                                                                \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                        \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                         \
    X(void, glClear, (GLbitfield mask))                                                            \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                        \
    X(void, glClearDepth, (GLclampd depth))                                                        \
    X(void, glClearIndex, (GLfloat c))                                                             \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b))                                          \
    X(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b))                                         \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                               \
    X(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a))                              \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))        \
    X(void, glCullFace, (GLenum mode))                                                             \
    X(void, glDeleteTextures, (GLsizei n, const GLuint *textures))                                 \
    X(void, glDepthFunc, (GLenum func))                                                            \
    X(void, glDepthMask, (GLboolean flag))                                                         \
    X(void, glDisable, (GLenum cap))                                                               \
    X(void, glDisableClientState, (GLenum array))                                                  \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                               \
    X(void, glEnable, (GLenum cap))                                                                \
    X(void, glEnableClientState, (GLenum array))                                                   \
    X(void, glEnd, (void))                                                                         \
    X(void, glFinish, (void))                                                                      \
    X(void, glFlush, (void))                                                                       \
    X(void, glFogf, (GLenum pname, GLfloat param))                                                 \
    X(void, glFogfv, (GLenum pname, const GLfloat *params))                                        \
    X(void, glFogi, (GLenum pname, GLint param))                                                   \
    X(void, glFrontFace, (GLenum mode))                                                            \
    X(void, glFrustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))   \
    X(void, glGenTextures, (GLsizei n, GLuint * textures))                                         \
    X(GLenum, glGetError, (void))                                                                  \
    X(void, glGetFloatv, (GLenum pname, GLfloat * params))                                         \
    X(void, glGetIntegerv, (GLenum pname, GLint * params))                                         \
    X(const GLubyte *, glGetString, (GLenum name))                                                 \
    X(void, glHint, (GLenum target, GLenum mode))                                                  \
    X(void, glLineWidth, (GLfloat width))                                                          \
    X(void, glLoadIdentity, (void))                                                                \
    X(void, glLoadMatrixf, (const GLfloat *m))                                                     \
    X(void, glMatrixMode, (GLenum mode))                                                           \
    X(void, glMultMatrixf, (const GLfloat *m))                                                     \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))     \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                            \
    X(void, glPointSize, (GLfloat size))                                                           \
    X(void, glPolygonMode, (GLenum face, GLenum mode))                                             \
    X(void, glPopMatrix, (void))                                                                   \
    X(void, glPushMatrix, (void))                                                                  \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *pixels))          \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                           \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z))                                           \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                   \
    X(void, glShadeModel, (GLenum mode))                                                           \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t))                                                  \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))     \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param))                                 \
    X(void, glTexImage2D,                                                                          \
      (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,             \
       GLenum format, GLenum type, const void *pixels))                                            \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                           \
    X(void, glTexSubImage2D,                                                                       \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,          \
       GLenum type, const void *pixels))                                                           \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z))                                       \
    X(void, glVertex2f, (GLfloat x, GLfloat y))                                                    \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w))                              \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))       \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h))

// GLU has no driver look-up; these come from the linked GLU library.
#define GEN_GLU_FUNCTIONS(X)                                                                       \
    X(const GLubyte *, gluGetString, (GLenum name))                                                \
    X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble znear, GLdouble zfar))

struct GEN_GL_TABLE {
#define GEN_GL_FIELD(ret, name, params) ret(*name) params;
    GEN_GL_FUNCTIONS(GEN_GL_FIELD)
    GEN_GLU_FUNCTIONS(GEN_GL_FIELD)
#undef GEN_GL_FIELD
    // GL_EXT_vertex_array: null until gen_gl_init_vertex_array loads them.
    GEN_PFN_VERTEX_POINTER_EXT glVertexPointerEXT;
    GEN_PFN_NORMAL_POINTER_EXT glNormalPointerEXT;
    GEN_PFN_COLOR_POINTER_EXT glColorPointerEXT;
    GEN_PFN_TEXCOORD_POINTER_EXT glTexCoordPointerEXT;
    GEN_PFN_DRAW_ARRAYS_EXT glDrawArraysEXT;
};

// The table every OpenGL call of the program goes through.
extern GEN_GL_TABLE gen_gl_fn;

// Every entry back to its do-nothing stand-in (the extension entries to null).
void gen_gl_table_reset(void);
// Fills the table from the driver (the GL entries through plat_gl_proc, GLU from its library).
// Entries the driver lacks keep their stand-ins; returns how many were missing.
int gen_gl_table_load(void);
// While set, making a context keeps the table as installed (a test's recorder) instead of
// loading the driver's entries.
void gen_gl_table_keep(int keep);
// glGetString through the table, "" where the driver gives none (no context).
const char *gen_gl_string(GLenum name);
const char *gen_glu_string(GLenum name);

// ---- gen_gl: context, swap, texture names, bind cache ----

// Makes the OpenGL context on the window (double buffer, 32-bit colour, 32-bit depth, 1 bit of
// stencil), loads the table, writes the GL and GLU strings to history.txt and sets the ready
// flag. When no context can be made: the box "SetPixelFormat failed" titled "Error", a quit
// message for the message loop, and 0 (nothing is drawn afterwards).
int gen_gl_create_context(uint32_t window);
// Releases the context (shutdown of tests and tools; the game keeps it for the whole run).
void gen_gl_destroy_context(void);
void gen_gl_log_info(void);
int gen_gl_swap_buffers(void);
int gen_gl_is_ready(void);
// Sets the ready flag without a context (tests with a recording table).
void gen_gl_ready_set(int ready);
int gen_gl_color_bits(void);
// The window that carries the context (0 before).
uint32_t gen_gl_window(void);

GLuint gen_gl_new_texture(void);
// Deletes a texture name; when it was the cached one the cache forgets it (the name may come
// back from glGenTextures while OpenGL has bound texture 0 in its place).
void gen_gl_delete_texture(GLuint name);
// Binds through a one-entry cache: 0 when target and texture are the cached ones (no call),
// else glBindTexture and 1.
int gen_gl_bind_texture(GLenum target, GLuint texture);
// Forgets the cached bind; whoever binds textures with glBindTexture itself calls this after.
int gen_gl_reset_bind_cache(void);
// Notes a bind made directly, so the cache stays true.
void gen_gl_bind_cache_note(GLenum target, GLuint texture);

// The address of an entry point, stored into *entry; a missing one is fatal.
void *gen_gl_init_extension(void **entry, const char *name);
// Loads the five GL_EXT_vertex_array entry points; fatal without the extension.
void gen_gl_init_vertex_array(void);

// Starts the 3D display when it is not active yet, then clears colour and depth (depth 500).
void gen_gl_start(void);

// Debug shapes (uncalled by the game).
void gen_gl_draw_wire_sphere(float x, float y, float z, float radius);
void gen_gl_draw_wire_cylinder(float x, float y, float z, float radius, float height);
void gen_gl_draw_axes(float x, float y, float z);
void gen_gl_draw_wire_box(float x1, float y1, float z1, float x2, float y2, float z2);
void gen_gl_perspective(float fovy, float aspect, float znear, float zfar);
