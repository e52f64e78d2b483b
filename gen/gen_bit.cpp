// Bitmap utilities of the OpenGL layer, the per-texture-slot draw lists and the quad batch.
#include "gen_bit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gen_gl.h"
#include "gen_info.h"
#include "gen_mem.h"
#include "gen_tex.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_convert.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"

namespace {

// Works on bitmaps in memory and gathers textured rectangles for OpenGL. The bitmap part loads,
// recolours, converts, copies and saves pixels. The draw lists take quads through
// gen_bit_add_to_list, chain them by texture slot and turn them into vertices when the slot
// changes, the quad numbers run out or the frame ends; the shared state is g_lists, and
// gen_bit_draw_list_init has to run first so that the end of a frame reaches gen_bit_end_frame.
// The quad batch in g_batch is separate: between its start and end calls it only fills arrays,
// which other code reads through the accessors.
int bytes_per_pixel(int bpp) {
    return (bpp + 7) / 8;
}

// Bytes from one row to the next, with no padding between rows. At 4 bits two pixels share a byte
// and an odd width rounds up: 5 pixels take 3 bytes. At 24 bits 5 pixels take 15.
int64_t row_bytes(const HL_BITMAP *b) {
    const int w = uint16_t(b->width);
    return b->bpp == 4 ? (w + 1) / 2 : int64_t(w) * bytes_per_pixel(b->bpp);
}

// A palette of the bitmap's own: one shared with other bitmaps is copied, so that changing
// its colours changes only this bitmap.
HL_PALETTE *own_palette(HL_BITMAP *b) {
    HL_PALETTE *p = b->palette;
    if (p && p->refs > 1) {
        HL_PALETTE *copy =
            hl_pal_alloc(p, p->count, p->type == HL_PALETTE_TYPE_RGB ? HL_PAL_ALLOC_RGB : 0);
        if (!copy)
            gen_error("gen_bit: no memory for a palette");
        // Gives up this bitmap's hold on the shared palette, only after the copy has been made
        // from it.
        hl_pal_free(p);
        b->palette = copy;
        p = copy;
    }
    return p;
}

// The product loses its fraction and then keeps its low 8 bits, with no clamping: 0.5 on 255 gives
// 127, but 2.0 on 200 gives 400 and so 144. Factors from 0 to 1 stay in range.
uint8_t scale(float factor, int value) {
    return uint8_t(int(factor * float(value)) & 0xFF);
}

// ---- Draw lists ----

constexpr int kVertexFloats = 230400 / 4; // each buffer
// The second place where a frame may begin writing, counted in floats: 7200 floats are 1800
// vertices, or 300 quads of 24 floats.
constexpr int kHalf = 7200;

// The lists are indexed by texture slot and hold the first and last quad number of a chain, -1
// when empty. The quads of all slots lie in one array and are linked by number, not by pointer, so
// the array may move when it grows. A current of -1 means that no slot is being gathered. The
// range from start to write is what has been turned into vertices but not yet drawn.
struct GenBitLists {
    GEN_BIT_DRAW_LIST *lists;
    int list_count;
    GEN_BIT_DRAW_QUAD *quads;
    int quad_capacity;
    int quad_count;
    int current;
    float depth;
    float *vertices;
    float *colours;
    float *tex_coords;
    int start;     // first float not drawn yet
    int write;     // next float written
    int half;      // 0 or kHalf: where this frame's half begins
    int switch_half;
};
GenBitLists g_lists = {nullptr, 0, nullptr, 0, 0, -1, -0.001f, nullptr, nullptr, nullptr, 0, 0, 0, 0};

// Three arrays filled in step: the same offset in each belongs to the same vertex, four floats
// apiece. The count is in floats too, so one quad adds 24.
struct GenBitBatch {
    float *position;
    float *colour;
    float *tex;
    int capacity; // floats in each buffer
    int count;
    int started;
    const HL_BITMAP *last_texture;
    float last_alpha;
};
GenBitBatch g_batch;

void ensure_vertex_buffers(void) {
    // The three buffers are allocated and freed together, so one pointer answers for all of them.
    if (g_lists.vertices)
        return;
    g_lists.vertices = static_cast<float *>(
        GEN_MALLOC(kVertexFloats * int(sizeof(float)), "gen_bit_vertex_buffer"));
    g_lists.colours = static_cast<float *>(
        GEN_MALLOC(kVertexFloats * int(sizeof(float)), "gen_bit_color_buffer"));
    g_lists.tex_coords = static_cast<float *>(
        GEN_MALLOC(kVertexFloats * int(sizeof(float)), "gen_bit_tex_coord_buffer"));
}

void put4(float *buffer, int at, float a, float b, float c, float d) {
    buffer[at] = a;
    buffer[at + 1] = b;
    buffer[at + 2] = c;
    buffer[at + 3] = d;
}

GLint enabled(GLenum cap) {
    // OpenGL leaves the variable alone when a query fails, so a failed query reads as disabled.
    GLint v = 0;
    gen_gl_fn.glGetIntegerv(cap, &v);
    return v;
}

} // namespace

// ---- Bitmap utilities ----

int gen_bit_load_file(HL_BITMAP *bitmap, const char *path, int) {
    gen_test_if_filename_is_8_3(path);
    // A failed load goes to gen_error, so the result is 1 whenever the function returns. The
    // checks in these functions count on gen_error not coming back: the lines after them use the
    // tested values without another guard.
    if (!hl_bit_load(bitmap, path, HL_BIT_LOAD_PALETTE))
        gen_error("gen_bit_load_file: error while loading %s (maybe not found)", path);
    return 1;
}

void gen_bit_free(HL_BITMAP *bitmap) {
    if (bitmap)
        hl_bit_free(bitmap);
}

int gen_bit_alloc(HL_BITMAP *bitmap, int width, int height, int depth) {
    // Sizes are cut to 16 bits, so a side can be at most 65535.
    const HL_RECT r{0, 0, uint16_t(width), uint16_t(height)};
    return hl_bit_alloc(bitmap, &r, depth);
}

// Replaces the alpha of a 32-bit bitmap by the bytes of an 8-bit map times the factor; the old
// alpha plays no part. The map's bytes are taken as levels without a look at its palette. Returns
// 0, with nothing changed, when either bitmap has no pixels.
int gen_bit_modify_alpha(HL_BITMAP *bitmap, const HL_BITMAP *map, float factor) {
    if (!bitmap || bitmap->bpp != 32)
        gen_error("gen_bit_modify_alpha: source bitmap must be in 32 bits format");
    if (!map || map->bpp != 8)
        gen_error("gen_bit_modify_alpha: alpha bitmap must be in 8 bits format");
    if (map->width != bitmap->width || map->height != bitmap->height)
        gen_error("gen_bit_modify_alpha: width and height of the alpha map should be the same "
                  "that the texture");
    if (!hl_bit_has_pixels(bitmap) || !hl_bit_has_pixels(map))
        return 0;
    const int64_t n = int64_t(uint16_t(bitmap->width)) * uint16_t(bitmap->height);
    // One index serves both bitmaps because their sizes are equal and their rows unpadded. Alpha
    // is the fourth byte of a pixel: a factor of 0.5 on a map byte of 200 stores 100.
    for (int64_t i = 0; i < n; i++)
        bitmap->pixels[i * 4 + 3] = uint8_t(int(factor * float(map->pixels[i])));
    bitmap->flags |= HL_BITMAP_DIRTY;
    return 1;
}

int gen_bit_load_with_alpha(HL_BITMAP *bitmap, const char *path, const char *alpha_path) {
    gen_test_if_filename_is_8_3(path);
    gen_bit_load_file(bitmap, path, 0);
    // Without an alpha file the bitmap stays in the depth it was loaded with.
    if (!alpha_path)
        return 1;
    gen_test_if_filename_is_8_3(alpha_path);
    // Alpha needs a fourth byte per pixel, and gen_bit_modify_alpha accepts nothing else.
    if (bitmap->bpp != 32)
        hl_bit_convert(bitmap, 32);
    HL_BITMAP map{};
    gen_bit_load_file(&map, alpha_path, 0);
    // The depth is settled before the grey test below, so that the test looks at the palette of
    // the converted map.
    if (map.bpp != 8) {
        gen_history("CONVERTING ALPHA MAP TO 8 bits!!\n");
        hl_bit_convert(&map, 8);
        if (map.bpp != 8)
            gen_error("gen_bit_load_with_alpha: the alpha map file should be 256 colors (8 bits) "
                      "and GREY SCALE -> %s.. bpp %i",
                      alpha_path, map.bpp);
    }
    // The map's pixel values become alpha directly, which is right only when palette index and
    // grey level are the same number.
    if (!(map.flags & HL_BITMAP_GREY_PALETTE))
        gen_error("gen_bit_load_with_alpha: the alpha map file should not have a palette, it "
                  "should be GREY SCALE -> %s",
                  alpha_path);
    // gen_bit_modify_alpha tests the sizes as well, but here the message can name both files.
    if (map.width != bitmap->width || map.height != bitmap->height)
        gen_error("gen_bit_load_with_alpha: width and height of the alpha map should be the same "
                  "that the texture %s %s",
                  path, alpha_path);
    // A factor of 1.0 carries the map's bytes over unchanged. The map is needed only for this call
    // and is freed after it.
    const int r = gen_bit_modify_alpha(bitmap, &map, 1.0f);
    hl_bit_free(&map);
    return r;
}

// An 8-bit bitmap is changed through its palette and its pixels stay as they are; the alpha factor
// is not used there. At 24 and 32 bits the pixels themselves are scaled, and alpha applies only to
// 32 bits.
void gen_bit_scale_colors(HL_BITMAP *bitmap, float red, float green, float blue, float alpha) {
    if (!bitmap)
        gen_error("gen_bit_scale_colors: only 8, 24 and 32 bits support for now");
    if (bitmap->bpp == 8) {
        if (!bitmap->palette)
            gen_error("gen_bit_scale_colors: no palette");
        const int type = bitmap->palette->type;
        if (type != HL_PALETTE_TYPE_RGB && type != HL_PALETTE_TYPE_RGBA)
            gen_error("gen_bit_scale_colors: wrong palette type -> %i", type);
        // This may put a new palette in the bitmap, so the colour pointer is taken from the result
        // and not from the palette tested above.
        HL_PALETTE *p = own_palette(bitmap);
        const int size = type == HL_PALETTE_TYPE_RGB ? 3 : 4;
        uint8_t *colours = static_cast<uint8_t *>(p->colors);
        for (int i = 0; i < p->count; i++) {
            uint8_t *c = colours + i * size;
            c[0] = scale(red, c[0]);
            c[1] = scale(green, c[1]);
            c[2] = scale(blue, c[2]);
        }
        return;
    }
    if (bitmap->bpp != 24 && bitmap->bpp != 32)
        gen_error("gen_bit_scale_colors: only 8, 24 and 32 bits support for now");
    if (!hl_bit_has_pixels(bitmap))
        return;
    const int step = bitmap->bpp / 8;
    const int64_t n = int64_t(uint16_t(bitmap->width)) * uint16_t(bitmap->height);
    for (int64_t i = 0; i < n; i++) {
        uint8_t *p = bitmap->pixels + i * step;
        p[0] = scale(red, p[0]);
        p[1] = scale(green, p[1]);
        p[2] = scale(blue, p[2]);
        if (step == 4)
            p[3] = scale(alpha, p[3]);
    }
    bitmap->flags |= HL_BITMAP_DIRTY;
}

void gen_bit_resize(HL_BITMAP *bitmap, int width, int height) {
    // Tested before the sizes are cut to unsigned 16 bits, where -1 would turn into 65535.
    if (width <= 0 || height <= 0)
        gen_error("gen_bit_resize: wrong height (%i) or width (%i)", height, width);
    const HL_RECT r{0, 0, uint16_t(width), uint16_t(height)};
    hl_bit_resize(bitmap, &r, nullptr);
}

// Works out a grey level for each palette colour, rewrites the pixels with those levels and then
// installs a grey ramp, so that a pixel's value is its own brightness. A bitmap without pixels
// still gets the ramp.
void gen_bit_convert_to_grey_scale(HL_BITMAP *bitmap) {
    if (!bitmap || bitmap->bpp != 8)
        gen_error("gen_bit_convert_to_grey_scale: only 256 color bitmaps suported");
    const HL_PALETTE *p = bitmap->palette;
    if (!p)
        gen_error("gen_bit_convert_to_grey_scale: no palette");
    if (p->type != HL_PALETTE_TYPE_RGB && p->type != HL_PALETTE_TYPE_RGBA)
        gen_error("gen_bit_convert_to_grey_scale: only 256 color bitmaps suported");
    // Indices past the end of a short palette keep the 0 set here and turn black.
    uint8_t grey[256] = {};
    const int size = p->type == HL_PALETTE_TYPE_RGB ? 3 : 4;
    const uint8_t *colours = static_cast<const uint8_t *>(p->colors);
    for (int i = 0; i < 256 && i < p->count; i++) {
        const uint8_t *c = colours + i * size;
        // A plain average, rounded down: 200, 100 and 30 give 110. A fourth palette byte is
        // ignored.
        grey[i] = uint8_t((c[0] + c[1] + c[2]) / 3);
    }
    if (hl_bit_has_pixels(bitmap)) {
        const int64_t n = int64_t(uint16_t(bitmap->width)) * uint16_t(bitmap->height);
        for (int64_t i = 0; i < n; i++)
            bitmap->pixels[i] = grey[bitmap->pixels[i]];
    }
    // The bitmap's own ramp: a palette shared with other bitmaps keeps its colours.
    HL_PALETTE *ramp = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    if (!ramp)
        gen_error("gen_bit: no memory for a palette");
    // The old palette is let go only now, when its colours have been read and the ramp exists.
    hl_pal_free(bitmap->palette);
    bitmap->palette = ramp;
    bitmap->flags |= HL_BITMAP_DIRTY;
}

// Copies the whole source to (x, y) with no clipping and no blending: a source that sticks out on
// any side is an error. At 8 bits palette indices are copied, not colours, so the result looks the
// same only if both palettes agree.
void gen_bit_fit_into_bitmap(HL_BITMAP *dest, const HL_BITMAP *source, int x, int y) {
    if (!dest || !source || dest->bpp != source->bpp)
        gen_error("gen_bit_fit_into_bitmap: dest and source has to be the same bpp");
    const int sw = uint16_t(source->width), sh = uint16_t(source->height);
    if (x < 0 || y < 0 || y + sh > uint16_t(dest->height) || x + sw > uint16_t(dest->width))
        gen_error("gen_bit_fit_into_bitmap: source bitmap cant fit on dest bitmap");
    // Below 8 bits a pixel may start in the middle of a byte, which a copy of whole bytes cannot
    // place.
    if (source->bpp < 8)
        gen_error("gen_bit_fit_into_bitmap: dest and source has to be the same bpp");
    if (!hl_bit_has_pixels(dest) || !hl_bit_has_pixels(source))
        return;
    const int bpp = bytes_per_pixel(source->bpp);
    const int64_t dst_row = row_bytes(dest), src_row = row_bytes(source);
    // The target advances by the destination's row and the length copied is the source's. In a
    // 24-bit destination 10 pixels wide, (3, 2) starts at byte 2 * 30 + 9 = 69.
    for (int r = 0; r < sh; r++)
        std::memcpy(dest->pixels + (int64_t(y) + r) * dst_row + int64_t(x) * bpp,
                    source->pixels + int64_t(r) * src_row, size_t(src_row));
    dest->flags |= HL_BITMAP_DIRTY;
}

// Writes a 24-bit bitmap, or the part of it inside rect, as an uncompressed TGA. A null rect means
// the whole bitmap. Returns 0 when nothing of the rect lies inside, when there are no pixels, or
// when the file or the row buffer cannot be had.
int gen_bit_tga_save(const HL_BITMAP *bitmap, const char *name, const HL_RECT *rect) {
    if (!bitmap || bitmap->bpp != 24)
        gen_error("gen_bit_tga_save: bitmap has to be 24 bits");
    const int bw = uint16_t(bitmap->width), bh = uint16_t(bitmap->height);
    int x = 0, y = 0, w = bw, h = bh;
    if (rect) {
        x = rect->x;
        y = rect->y;
        w = rect->w;
        h = rect->h;
        if (w == 0 || h == 0 || x > bw || y > bh || x + w <= 0 || y + h <= 0)
            return 0;
        // A part off the left or top edge is cut from the size before the origin moves to 0: x =
        // -5 with w = 20 becomes x = 0 with w = 15.
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        // The right and bottom edges come after the origin is settled: in a bitmap 100 wide, x =
        // 90 with w = 20 leaves w = 10.
        if (x + w > bw)
            w = bw - x;
        if (y + h > bh)
            h = bh - y;
        if (w <= 0 || h <= 0)
            return 0;
    }
    if (!hl_bit_has_pixels(bitmap))
        return 0;
    HL_FILE *f = hl_io_fopen(name, "wb");
    if (!f)
        return 0;
    uint8_t *row = static_cast<uint8_t *>(hl_mem_malloc(w * 3));
    if (!row) {
        hl_io_fclose(f);
        return 0;
    }
    // Type 2 is uncompressed true colour, and the sizes are stored low byte first. The last byte,
    // 0, puts the origin at the bottom left, which is why the rows below are written from the last
    // to the first.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                                uint8_t(h), uint8_t(h >> 8), 24, 0};
    hl_io_fwrite(header, 1, 18, f);
    for (int r = y + h - 1; r >= y; r--) {
        // Rows are stepped by the full bitmap width, even when a narrower part is saved.
        const uint8_t *src = bitmap->pixels + (int64_t(r) * bw + x) * 3;
        for (int i = 0; i < w; i++) {
            // TGA stores blue, green, red while the bitmap holds red first, so the outer two bytes
            // change places.
            row[i * 3] = src[i * 3 + 2];
            row[i * 3 + 1] = src[i * 3 + 1];
            row[i * 3 + 2] = src[i * 3];
        }
        hl_io_fwrite(row, 1, w * 3, f);
    }
    hl_mem_free(row);
    hl_io_fclose(f);
    return 1;
}

// Saves under the lowest number from 0000 to 9999 whose file does not open for reading, so a gap
// left by a deleted snapshot is filled first. Returns 0 when all the numbers are taken or the save
// fails.
int gen_bit_snap_save(const HL_BITMAP *bitmap) {
    if (!bitmap || bitmap->bpp != 24)
        gen_error("gen_bit_tga_save: bitmap has to be 24 bits");
    char name[16];
    for (int i = 0; i <= 9999; i++) {
        std::snprintf(name, sizeof name, "Snap%04d.tga", i);
        HL_FILE *f = hl_io_fopen(name, "rb");
        if (f) {
            hl_io_fclose(f);
            continue;
        }
        return gen_bit_tga_save(bitmap, name, nullptr);
    }
    return 0;
}

void gen_bit_snapshot(void) {
    gen_error("gen_bit_snapshot: only ps2 version avaliable");
}

// ---- Draw lists ----

void gen_bit_draw_list_init(void) {
    g_lists.list_count = 0;
    g_lists.quad_count = 0;
    g_lists.current = -1;
    g_lists.depth = -0.001f;
    // The end of a frame draws the slot still being gathered: a change of slot draws only the one
    // before it.
    gen_wrap_end_frame_hook_set(gen_bit_end_frame);
}

// Empties the chains but keeps the arrays for the next frame. Quads not yet drawn are lost, so a
// flush has to come first.
void gen_bit_draw_list_clear(void) {
    for (int i = 0; i < g_lists.list_count; i++)
        g_lists.lists[i] = GEN_BIT_DRAW_LIST{-1, -1};
    g_lists.quad_count = 0;
    g_lists.depth = -0.001f;
    g_lists.current = -1;
}

// Releases the lists and quads without drawing them. The vertex buffers have their own release in
// gen_bit_vertex_buffer_free.
void gen_bit_draw_list_free(void) {
    if (g_lists.lists)
        GEN_FREE(g_lists.lists);
    if (g_lists.quads)
        GEN_FREE(g_lists.quads);
    g_lists.lists = nullptr;
    g_lists.quads = nullptr;
    g_lists.list_count = g_lists.quad_capacity = g_lists.quad_count = 0;
    g_lists.current = -1;
}

// Queues one rectangle for texture slot n: dst is its place and size on the screen, src its place
// and size in the texture. Nothing is drawn until a flush.
void gen_bit_add_to_list(int n, const float dst[4], const float src[4]) {
    if (n < 0)
        gen_error("gen_bit_add_to_list: out of range %i", n);
    // Only one slot is gathered at a time. Drawing the former slot before another begins keeps the
    // quads of different textures in the order of the calls.
    if (g_lists.current >= 0 && g_lists.current != n)
        gen_bit_flush_list();
    // Quads are chained by int16 numbers: a frame that reaches the bound draws what it has and
    // starts the lists again.
    if (g_lists.quad_count >= INT16_MAX) {
        gen_bit_flush_list();
        gen_bit_draw_list_clear();
    }
    // Set after the steps above, since clearing the lists puts it back to -1.
    g_lists.current = n;
    // Grows past the slot asked for, so that nearby slots need no further growth: a first use of
    // slot 10 asks for 60 lists.
    if (n >= g_lists.list_count) {
        int count = g_lists.list_count;
        g_lists.lists = static_cast<GEN_BIT_DRAW_LIST *>(
            gen_mem_resize(__FILE__, __LINE__, g_lists.lists, &count, n + 50,
                           int(sizeof(GEN_BIT_DRAW_LIST)), "gen_bit_draw_list"));
        // New lists must start at -1: a 0 would point to quad 0.
        for (int i = g_lists.list_count; i < count; i++)
            g_lists.lists[i] = GEN_BIT_DRAW_LIST{-1, -1};
        g_lists.list_count = count;
    }
    if (g_lists.quad_count >= g_lists.quad_capacity) {
        int count = g_lists.quad_capacity;
        g_lists.quads = static_cast<GEN_BIT_DRAW_QUAD *>(gen_mem_resize(
            __FILE__, __LINE__, g_lists.quads, &count, g_lists.quad_capacity + 100,
            int(sizeof(GEN_BIT_DRAW_QUAD)), "gen_bit_draw_list_group"));
        g_lists.quad_capacity = count;
    }
    // The number is taken and the reference formed only after the growth above, which may move the
    // array.
    const int q = g_lists.quad_count++;
    GEN_BIT_DRAW_QUAD &quad = g_lists.quads[q];
    quad = GEN_BIT_DRAW_QUAD{-1, src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3],
                             g_lists.depth};
    GEN_BIT_DRAW_LIST &list = g_lists.lists[n];
    // Quads join at the tail, so a slot is drawn in the order of the calls. With quads 0 and 1 in
    // an empty list, first is 0, the next of quad 0 is 1 and last is 1.
    if (list.first < 0)
        list.first = int16_t(q);
    else
        g_lists.quads[list.last].next = int16_t(q);
    list.last = int16_t(q);
}

// Draws the current slot with its own OpenGL state and then puts back the matrices and the four
// switches read here. The drawing colour, the alpha function and GL_TEXTURE_2D stay as set below,
// and the matrix mode ends as GL_MODELVIEW. The lists are not emptied.
void gen_bit_flush_list(void) {
    const GLint lighting = enabled(GL_LIGHTING), alpha_test = enabled(GL_ALPHA_TEST);
    const GLint blend = enabled(GL_BLEND), depth_test = enabled(GL_DEPTH_TEST);
    if (g_lists.current < 0)
        return;
    // With the depth test off, later quads cover earlier ones.
    gen_gl_fn.glDisable(GL_DEPTH_TEST);
    gen_gl_fn.glDisable(GL_BLEND);
    gen_gl_fn.glDisable(GL_LIGHTING);
    gen_gl_fn.glColor3f(1, 1, 1);
    gen_gl_fn.glMatrixMode(GL_MODELVIEW);
    gen_gl_fn.glPushMatrix();
    // Both matrices become the identity, so quad coordinates are view coordinates from -1 to 1
    // with y upward.
    gen_gl_fn.glLoadIdentity();
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPushMatrix();
    gen_gl_fn.glLoadIdentity();
    gen_gl_fn.glEnable(GL_TEXTURE_2D);
    // With blending off, a texel is either drawn whole or dropped: alpha below 0.5 leaves no mark.
    gen_gl_fn.glAlphaFunc(GL_GEQUAL, 0.5f);
    gen_gl_fn.glEnable(GL_ALPHA_TEST);
    gen_gl_fn.glMatrixMode(GL_MODELVIEW);
    // The switch asked for at the end of the last frame happens at the first flush that has
    // something to draw, before its vertices are written.
    if (g_lists.switch_half) {
        gen_bit_vertex_buffer_next();
        g_lists.switch_half = 0;
    }
    gen_bit_draw_texture_list(g_lists.current);
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPopMatrix();
    gen_gl_fn.glMatrixMode(GL_MODELVIEW);
    gen_gl_fn.glPopMatrix();
    // Depth test, lighting and blending were turned off above, so they need a call only if they
    // had been on; the alpha test was turned on and is the reverse.
    if (depth_test)
        gen_gl_fn.glEnable(GL_DEPTH_TEST);
    if (lighting)
        gen_gl_fn.glEnable(GL_LIGHTING);
    if (blend)
        gen_gl_fn.glEnable(GL_BLEND);
    if (!alpha_test)
        gen_gl_fn.glDisable(GL_ALPHA_TEST);
}

// The order matters: the flush still uses this frame's part of the buffers, the switch is then
// left for the next frame, and the lists are cleared last because the flush walks them.
void gen_bit_end_frame(void) {
    gen_bit_flush_list();
    g_lists.switch_half = 1;
    gen_bit_draw_list_clear();
}

void gen_bit_draw_texture_list(int slot) {
    ensure_vertex_buffers();
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, slot);
    if (slot < 0 || slot >= g_lists.list_count)
        return;
    for (int q = g_lists.lists[slot].first; q >= 0; q = g_lists.quads[q].next) {
        // The buffers end: what is written is drawn and writing starts again.
        if (g_lists.write + 24 > kVertexFloats) {
            gen_bit_draw_arrays();
            g_lists.start = g_lists.write = g_lists.half;
        }
        const GEN_BIT_DRAW_QUAD &d = g_lists.quads[q];
        // Two triangles, from the bottom left through the bottom right to the top right, then by
        // the top left back to the start. (x, y) is the top left corner and the height goes down:
        // x = -1, y = 1 with width and height 2 fills the view.
        const float xs[6] = {d.x, d.x + d.w, d.x + d.w, d.x + d.w, d.x, d.x};
        const float ys[6] = {d.y - d.h, d.y - d.h, d.y, d.y, d.y, d.y - d.h};
        const float ss[6] = {d.s, d.s + d.tw, d.s + d.tw, d.s + d.tw, d.s, d.s};
        const float ts[6] = {d.t + d.th, d.t + d.th, d.t, d.t, d.t, d.t + d.th};
        for (int i = 0; i < 6; i++) {
            put4(g_lists.vertices, g_lists.write, xs[i], ys[i], d.depth, 1);
            put4(g_lists.tex_coords, g_lists.write, ss[i], ts[i], 1, 0);
            g_lists.write += 4;
        }
    }
    gen_bit_draw_arrays();
}

// Draws the vertices from start to write and then moves start up to write, so that none is drawn
// twice. It does nothing when no new ones are waiting. The four client arrays it handles are left
// disabled.
void gen_bit_draw_arrays(void) {
    if (!g_lists.vertices || g_lists.write == g_lists.start)
        return;
    GEN_GL_TABLE &gl = gen_gl_fn;
    gl.glDisableClientState(GL_NORMAL_ARRAY);
    gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    const int n = (g_lists.write - g_lists.start) / 4;
    const float *v = g_lists.vertices + g_lists.start;
    const float *t = g_lists.tex_coords + g_lists.start;
    // The extension's entry points when loaded, else the same calls of OpenGL 1.1.
    if (gl.glVertexPointerEXT)
        gl.glVertexPointerEXT(3, GL_FLOAT, 16, n, v);
    else
        gl.glVertexPointer(3, GL_FLOAT, 16, v);
    if (enabled(GL_TEXTURE_2D)) {
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (gl.glTexCoordPointerEXT)
            gl.glTexCoordPointerEXT(2, GL_FLOAT, 16, n, t);
        else
            gl.glTexCoordPointer(2, GL_FLOAT, 16, t);
    }
    if (gl.glDrawArraysEXT)
        gl.glDrawArraysEXT(GL_TRIANGLES, 0, n);
    else
        gl.glDrawArrays(GL_TRIANGLES, 0, n);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_NORMAL_ARRAY);
    g_lists.start = g_lists.write;
}

// Moves writing to the other start, 0 or 7200, and returns it as a float offset. Vertices written
// but not drawn are dropped; gen_bit_draw_texture_list leaves none behind.
int gen_bit_vertex_buffer_next(void) {
    ensure_vertex_buffers();
    g_lists.half = g_lists.half == 0 ? kHalf : 0;
    g_lists.start = g_lists.write = g_lists.half;
    return g_lists.start;
}

void gen_bit_vertex_buffer_free(void) {
    if (g_lists.vertices) {
        GEN_FREE(g_lists.vertices);
        GEN_FREE(g_lists.colours);
        GEN_FREE(g_lists.tex_coords);
    }
    g_lists.vertices = g_lists.colours = g_lists.tex_coords = nullptr;
    g_lists.start = g_lists.write = g_lists.half = 0;
}

int gen_bit_current_slot(void) {
    return g_lists.current;
}

int gen_bit_quad_count(void) {
    return g_lists.quad_count;
}

// A slot outside the array reads like an unused one, as an empty chain. The result is a copy, so
// growth of the lists does not disturb it.
GEN_BIT_DRAW_LIST gen_bit_list(int slot) {
    if (slot < 0 || slot >= g_lists.list_count)
        return GEN_BIT_DRAW_LIST{-1, -1};
    return g_lists.lists[slot];
}

// ---- Quad batch ----

void gen_draw_bitmap_start(void) {
    if (g_batch.started)
        gen_error("gen_draw_bitmap_start: already started (and no end)");
    g_batch.started = 1;
    gen_gl_fn.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!g_batch.position) {
        // Room for 24000 floats, or 1000 quads, made at the first start and kept for later
        // batches.
        g_batch.capacity = 96000 / 4;
        g_batch.position = static_cast<float *>(GEN_MALLOC(96000, "kjk"));
        g_batch.colour = static_cast<float *>(GEN_MALLOC(96000, "kjk"));
        g_batch.tex = static_cast<float *>(GEN_MALLOC(96000, "kjk"));
    }
    // Emptied here and not at the end call, so the finished batch can be read until the next
    // start.
    g_batch.count = 0;
}

void gen_draw_bitmap(const HL_BITMAP *texture, const HL_RECT *dst, const HL_RECT *src,
                     const float *options) {
    if (!g_batch.started)
        gen_error("gen_draw_bitmap: you have to use it between a call to gen_draw_bitmap_start "
                  "and gen_draw_bitmap_end");
    if (!dst)
        return;
    // A full batch grows by another thousand quads.
    if (g_batch.count + 24 > g_batch.capacity) {
        // The count is passed by address and may be changed by the call, so it is set again before
        // each array: all three must grow from the same old size.
        int c = g_batch.capacity;
        g_batch.position = static_cast<float *>(gen_mem_resize(
            __FILE__, __LINE__, g_batch.position, &c, g_batch.capacity + 24000, 4, "kjk"));
        c = g_batch.capacity;
        g_batch.colour = static_cast<float *>(gen_mem_resize(
            __FILE__, __LINE__, g_batch.colour, &c, g_batch.capacity + 24000, 4, "kjk"));
        c = g_batch.capacity;
        g_batch.tex = static_cast<float *>(gen_mem_resize(
            __FILE__, __LINE__, g_batch.tex, &c, g_batch.capacity + 24000, 4, "kjk"));
        g_batch.capacity = c;
    }
    const float r = options ? options[0] : 1, g = options ? options[1] : 1;
    const float b = options ? options[2] : 1, a = options ? options[3] : 1;
    const float angle = options ? options[6] : 0;
    const float X0 = dst->x, Y0 = dst->y, W0 = dst->w, H0 = dst->h;
    float cx[4], cy[4]; // top-left, top-right, bottom-right, bottom-left
    if (angle == 0) {
        const float xs[4] = {X0, X0 + W0, X0 + W0, X0};
        const float ys[4] = {Y0, Y0, Y0 + H0, Y0 + H0};
        std::memcpy(cx, xs, sizeof cx);
        std::memcpy(cy, ys, sizeof cy);
    } else {
        const float t = angle * 0.01745278f, c = std::cos(t), s = std::sin(t);
        // The corners are laid out around the middle of the rectangle, which therefore stays in
        // place at any angle.
        const float W = W0 / 2, H = H0 / 2, X = X0 + W, Y = Y0 + H;
        const float xs[4] = {X - W * c - W * s, X + W * c - W * s, X + W * c + W * s,
                             X - W * c + W * s};
        const float ys[4] = {Y - H * c + H * s, Y - H * c - H * s, Y + H * c - H * s,
                             Y + H * c + H * s};
        std::memcpy(cx, xs, sizeof cx);
        std::memcpy(cy, ys, sizeof cy);
    }
    float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    // Pixels become fractions of the texture: in one 256 wide, x = 64 with w = 128 runs from 0.25
    // to 0.75. Without a source rectangle, or with a texture of no size, the whole range 0 to 1
    // stays.
    if (texture && src && texture->width && texture->height) {
        const float tw = uint16_t(texture->width), th = uint16_t(texture->height);
        u0 = src->x / tw;
        u1 = (src->x + src->w) / tw;
        v0 = src->y / th;
        v1 = (src->y + src->h) / th;
    }
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Corners 0 and 2 appear in both triangles: they are the ends of the shared diagonal.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) {
        const int k = order[i];
        const int at = g_batch.count + i * 4;
        put4(g_batch.position, at, cx[k] + 1728, cy[k] + 1824, 999999, 1);
        put4(g_batch.colour, at, r, g, b, 1.0f);
        // Without a texture these floats keep what they held before, but the count below still
        // moves on, so the three arrays stay in step.
        if (texture)
            put4(g_batch.tex, at, us[k], vs[k], 1, 0);
    }
    g_batch.last_texture = texture;
    g_batch.last_alpha = a;
    g_batch.count += 24;
}

void gen_draw_bitmap_end(void) {
    g_batch.started = 0;
}

void gen_draw_bitmap_free(void) {
    if (g_batch.position) {
        GEN_FREE(g_batch.position);
        GEN_FREE(g_batch.colour);
        GEN_FREE(g_batch.tex);
    }
    // Zeroing everything also ends a batch in progress, and the next start allocates the arrays
    // again.
    g_batch = GenBitBatch{};
}

int gen_draw_bitmap_count(void) {
    return g_batch.count;
}

// 0 gives positions, 1 colours and any other number texture coordinates. The pointer is null
// before the first start, and growth in gen_draw_bitmap may move the array, so it should be
// fetched after the last quad.
const float *gen_draw_bitmap_buffer(int which) {
    return which == 0 ? g_batch.position : which == 1 ? g_batch.colour : g_batch.tex;
}
