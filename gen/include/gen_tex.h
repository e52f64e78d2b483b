// Texture slots: a growable table in which each slot pairs one OpenGL texture name with the
// size and depth of the bitmap uploaded into it and a reference count. Slot numbers are table
// indexes from 0; every call does nothing before the context exists or while the module is not
// started.
#pragma once
#include <cstdint>

#include "gen_gl.h"

struct HL_BITMAP;

// A reference-counted record that a slot may share with others (count first, its data after).
struct GEN_TEX_SHARED {
    int32_t count;
    void *data;
};

struct GEN_TEX_SLOT {
    uint8_t in_use;
    int32_t texture;
    void *owned;            // freed at release
    GEN_TEX_SHARED *shared; // dropped at release
    int32_t height;
    int32_t width;
    uint8_t depth; // 24 or 32
    void *owned2;  // freed at release
    int32_t references;
    // The pixels of the bitmap whose texture this is: a handle kept from before the slots were
    // released may name a slot that another bitmap has taken since.
    const void *owner;
};

// The table grows by this many slots at a time.
inline constexpr int GEN_TEX_GROW = 100;
// gen_tex_alloc's answer when no slot could be taken.
inline constexpr int GEN_TEX_NONE = -1;

void gen_tex_init(void);
void gen_tex_deinit(void);
int gen_tex_started(void);
// A free slot (the table grows when none is), holding a new texture name and one reference;
// GEN_TEX_NONE when OpenGL is not ready or the module not started.
int gen_tex_alloc(void);
// Uploads a 24- or 32-bit bitmap into the slot's texture (nearest filtering, repeat). 1 or 0.
// Sets the unpacking of the pixels that uploads read: tightly packed rows from the start of the
// buffer. Other users of the context (the window system's own drawing of a 2D surface) may
// have left another row length or skip behind, with which the driver reads past a bitmap.
void gen_tex_unpack_packed_rows(void);
int gen_tex_upload(int slot, const HL_BITMAP *bitmap);
void gen_tex_image(int width, int height, int depth, int level, const void *pixels);
// Binds the slot's texture through the bind cache when the slot is valid and in use.
int gen_tex_bind(const char *file, int line, GLenum target, int slot);
// Drops one reference; at 0 the texture is deleted and the slot is free again. 1 when the slot
// was valid and in use.
int gen_tex_release(int slot);
void gen_tex_release_all(void);
void gen_tex_drop_shared(int slot);
int gen_tex_is_free(int slot);

// The table (tests and diagnostics): number of slots and one slot (null out of range).
int gen_tex_slot_count(void);
const GEN_TEX_SLOT *gen_tex_slot(int slot);
// Extra reference on a slot in use (a second owner of the same texture).
int gen_tex_add_ref(int slot);
// The bitmap pixels a slot's texture was made from (null for a free or unknown slot).
void gen_tex_owner_set(int slot, const void *owner);
const void *gen_tex_owner(int slot);
// Texture uploads since start (counted by gen_tex_image).
uint32_t gen_tex_upload_count(void);
