// The OpenGL layer's bitmap toolbox (loading with an 8.3 check, alpha maps, colour scaling,
// resizing, grey conversion, copying one bitmap into another, TGA files and snapshots) and its
// two batching facilities: per-texture-slot draw lists of quads drawn as vertex arrays at the
// end of each frame, and a batch of rotated, coloured quads kept in float buffers. Every
// argument or format error is fatal through gen_error.
#pragma once
#include <cstdint>

struct HL_BITMAP;
struct HL_RECT;

int gen_bit_load_file(HL_BITMAP *bitmap, const char *path, int unused);
void gen_bit_free(HL_BITMAP *bitmap);
int gen_bit_alloc(HL_BITMAP *bitmap, int width, int height, int depth);
// Alpha of pixel i = trunc(factor x map byte i).
int gen_bit_modify_alpha(HL_BITMAP *bitmap, const HL_BITMAP *map, float factor);
int gen_bit_load_with_alpha(HL_BITMAP *bitmap, const char *path, const char *alpha_path);
// 8 bits: the palette's colours (a palette shared with other bitmaps is copied first); 24 and
// 32 bits: every pixel. Values become trunc(factor x value), kept to 8 bits.
void gen_bit_scale_colors(HL_BITMAP *bitmap, float red, float green, float blue, float alpha);
void gen_bit_resize(HL_BITMAP *bitmap, int width, int height);
// Indexes become (R + G + B) / 3 of their colour; the bitmap gets a grey ramp of its own.
void gen_bit_convert_to_grey_scale(HL_BITMAP *bitmap);
void gen_bit_fit_into_bitmap(HL_BITMAP *dest, const HL_BITMAP *source, int x, int y);
int gen_bit_tga_save(const HL_BITMAP *bitmap, const char *name, const HL_RECT *rect);
int gen_bit_snap_save(const HL_BITMAP *bitmap);
[[noreturn]] void gen_bit_snapshot(void);

// ---- Draw lists ----

struct GEN_BIT_DRAW_LIST {
    int16_t first; // -1 = empty
    int16_t last;
};
struct GEN_BIT_DRAW_QUAD {
    int16_t next;                  // -1 = end of the list
    float s, t, tw, th;            // source rectangle in texture coordinates
    float x, y, w, h;              // destination in clip coordinates (y upwards)
    float depth;
};

// Appends a quad (destination x, y, w, h; source s, t, w, h) to slot n's list; switching
// slots draws the current slot's list first.
void gen_bit_add_to_list(int n, const float dst[4], const float src[4]);
void gen_bit_flush_list(void);
// Flush, switch to the other buffer half, empty every list: run at every end of frame.
void gen_bit_end_frame(void);
void gen_bit_draw_list_clear(void);
void gen_bit_draw_texture_list(int slot);
void gen_bit_draw_arrays(void);
int gen_bit_vertex_buffer_next(void);
void gen_bit_vertex_buffer_free(void);
void gen_bit_draw_list_free(void);
// Counts 0, and the end of frame of the OpenGL layer runs gen_bit_end_frame.
void gen_bit_draw_list_init(void);

// The lists as they stand (tests): the current slot, the quads in use, one list.
int gen_bit_current_slot(void);
int gen_bit_quad_count(void);
GEN_BIT_DRAW_LIST gen_bit_list(int slot);

// ---- Quad batch ----

void gen_draw_bitmap_start(void);
// options: red, green, blue, alpha, two more, the angle in degrees; null: white, 0 degrees.
void gen_draw_bitmap(const HL_BITMAP *texture, const HL_RECT *dst, const HL_RECT *src,
                     const float *options);
void gen_draw_bitmap_end(void);
void gen_draw_bitmap_free(void);
// The batch (tests): floats written, and the position, colour and texture buffers.
int gen_draw_bitmap_count(void);
const float *gen_draw_bitmap_buffer(int which);
