// The texture slot table.
#include "gen_tex.h"

#include <cstring>

#include "gen_mem.h"
#include "hl_bitmap.h"

namespace {
// Here count is the allocated length of the table, free slots included, not the number of
// textures. The uploads counter is not reset by gen_tex_deinit().
struct GenTex {
    GEN_TEX_SLOT *slots;
    int count;
    int started;
    uint32_t uploads;
};
GenTex g_tex;

// The tests run left to right, so the table is indexed only after the range check. It also fails
// while the GL layer is not ready, which turns the operations guarded by it into refusals.
bool valid(int slot) {
    return g_tex.started && gen_gl_is_ready() && slot >= 0 && slot < g_tex.count &&
           g_tex.slots[slot].in_use;
}
} // namespace

void gen_tex_init(void) {
    if (g_tex.started)
        return;
    g_tex.started = 1;
}

int gen_tex_started(void) {
    return g_tex.started;
}

// Takes the lowest free slot and lengthens the table by GEN_TEX_GROW when none is left. Growth can
// move the table, so a slot pointer obtained earlier must not be used after this call.
int gen_tex_alloc(void) {
    if (!gen_gl_is_ready() || !g_tex.started)
        return GEN_TEX_NONE;
    int slot = 0;
    while (slot < g_tex.count && g_tex.slots[slot].in_use)
        slot++;
    if (slot == g_tex.count) {
        int count = g_tex.count;
        g_tex.slots = static_cast<GEN_TEX_SLOT *>(
            gen_mem_resize(__FILE__, __LINE__, g_tex.slots, &count, g_tex.count + GEN_TEX_GROW,
                           int(sizeof(GEN_TEX_SLOT)), "gen_tex slots"));
        g_tex.count = count;
    }
    GEN_TEX_SLOT &s = g_tex.slots[slot];
    // A reused slot still carries its last holder's size, owner and other fields; they are wiped
    // before the new texture name and first reference go in.
    s = GEN_TEX_SLOT{};
    s.in_use = 1;
    s.texture = int32_t(gen_gl_new_texture());
    s.references = 1;
    return slot;
}

// Fills the texture that is currently bound, so the caller binds first. A depth other than 24 or
// 32 sends nothing and leaves the upload counter as it was.
void gen_tex_image(int width, int height, int depth, int level, const void *pixels) {
    if (depth == 24)
        gen_gl_fn.glTexImage2D(GL_TEXTURE_2D, level, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                               pixels);
    else if (depth == 32)
        gen_gl_fn.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA,
                               GL_UNSIGNED_BYTE, pixels);
    else
        return;
    g_tex.uploads++;
}

void gen_tex_unpack_packed_rows(void) {
    // Rows follow each other without padding. A 24-bit image 3 pixels wide has 9-byte rows, while
    // OpenGL's default alignment of 4 would step 12 bytes and skew the picture.
    gen_gl_fn.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gen_gl_fn.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gen_gl_fn.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gen_gl_fn.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

int gen_tex_upload(int slot, const HL_BITMAP *bitmap) {
    if (!valid(slot) || !hl_bit_has_pixels(bitmap))
        return 0;
    GEN_TEX_SLOT &s = g_tex.slots[slot];
    s.width = uint16_t(bitmap->width);
    s.height = uint16_t(bitmap->height);
    s.depth = uint8_t(bitmap->bpp);
    // The parameter and image calls below act on the bound texture, so the bind has to come first.
    gen_gl_fn.glBindTexture(GL_TEXTURE_2D, GLuint(s.texture));
    // The direct bind changed what is bound: the cache must say so.
    gen_gl_bind_cache_note(GL_TEXTURE_2D, GLuint(s.texture));
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL's default minifying filter expects mipmaps. With just level 0 supplied, the texture
    // would count as incomplete without this setting.
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gen_tex_unpack_packed_rows();
    gen_tex_image(s.width, s.height, s.depth, 0, bitmap->pixels);
    return 1;
}

int gen_tex_bind(const char *, int, GLenum target, int slot) {
    if (!valid(slot))
        return 0;
    gen_gl_bind_texture(target, GLuint(g_tex.slots[slot].texture));
    return 1;
}

// Detaches the slot from its shared block. While other users remain the count just drops by one;
// the last user frees data first, because its pointer is read from the block itself.
void gen_tex_drop_shared(int slot) {
    if (slot < 0 || slot >= g_tex.count)
        return;
    GEN_TEX_SLOT &s = g_tex.slots[slot];
    if (!s.shared)
        return;
    if (s.shared->count > 1) {
        s.shared->count--;
    } else {
        GEN_FREE(s.shared->data);
        GEN_FREE(s.shared);
    }
    s.shared = nullptr;
}

int gen_tex_release(int slot) {
    if (!valid(slot))
        return 0;
    GEN_TEX_SLOT &s = g_tex.slots[slot];
    // After gen_tex_alloc() and one gen_tex_add_ref() the count is 2: the first release leaves 1
    // and keeps the texture, the second reaches 0 and goes on to delete it.
    if (--s.references > 0)
        return 1;
    gen_gl_delete_texture(GLuint(s.texture));
    gen_tex_drop_shared(slot);
    GEN_FREE(s.owned2);
    s.owned2 = nullptr;
    s.in_use = 0;
    GEN_FREE(s.owned);
    s.owned = nullptr;
    return 1;
}

void gen_tex_release_all(void) {
    for (int i = 0; i < g_tex.count; i++) {
        if (g_tex.slots[i].in_use) {
            // Outstanding references are overridden, so that the single release below reaches zero
            // and deletes the texture.
            g_tex.slots[i].references = 1;
            gen_tex_release(i);
        }
    }
}

// A number outside the table counts as free. Unlike valid(), this does not ask whether the table
// is started or the GL layer is ready.
int gen_tex_is_free(int slot) {
    return slot < 0 || slot >= g_tex.count || !g_tex.slots[slot].in_use;
}

void gen_tex_deinit(void) {
    if (g_tex.count) {
        // This must run before started is cleared: gen_tex_release() checks valid(), which refuses
        // every slot once started is 0.
        gen_tex_release_all();
        GEN_FREE(g_tex.slots);
        g_tex.slots = nullptr;
        g_tex.count = 0;
    }
    g_tex.started = 0;
}

int gen_tex_slot_count(void) {
    return g_tex.count;
}

// Free slots are returned as well, so callers check in_use. The pointer lasts until the table
// grows or is freed.
const GEN_TEX_SLOT *gen_tex_slot(int slot) {
    return (slot >= 0 && slot < g_tex.count) ? &g_tex.slots[slot] : nullptr;
}

int gen_tex_add_ref(int slot) {
    if (!valid(slot))
        return 0;
    g_tex.slots[slot].references++;
    return 1;
}

uint32_t gen_tex_upload_count(void) {
    return g_tex.uploads;
}

// The owner is kept as a bare pointer and is not dereferenced here; it serves callers as an
// identity to compare.
void gen_tex_owner_set(int slot, const void *owner) {
    if (valid(slot))
        g_tex.slots[slot].owner = owner;
}

const void *gen_tex_owner(int slot) {
    return valid(slot) ? g_tex.slots[slot].owner : nullptr;
}
