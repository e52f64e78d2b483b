// Split bitmaps: OpenGL textures here have sides that are powers of two of at most 256 pixels.
// A bitmap that does not fit becomes, at its first OpenGL draw, either one padded copy (when
// the next powers of two waste at most a tenth of each side) or a grid of power-of-two pieces.
// The split bitmap is the bitmap's 3D handle; the bitmap's own pixels are freed and its pixel
// pointer holds HL_BIT_SPLIT_PIXELS.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"

struct GEN_SPLIT_BITMAP;

// One piece: its bitmap and the part of the source bitmap it holds (x, y, and the width and
// height of that part inside the source).
struct GEN_SPLIT_PIECE {
    HL_BITMAP bitmap;
    HL_RECT rect;
};

typedef int (*GEN_SPLIT_DRAW_FN)(GEN_SPLIT_BITMAP *split, HL_BITMAP *dst, HL_RECT *dst_rect,
                                 HL_RECT *src_rect, int flags);
typedef int (*GEN_SPLIT_RELEASE_FN)(GEN_SPLIT_BITMAP *split);
typedef HL_BITMAP *(*GEN_SPLIT_PIECE_FN)(GEN_SPLIT_BITMAP *split, int index);

struct GEN_SPLIT_BITMAP {
    GEN_SPLIT_DRAW_FN draw;
    GEN_SPLIT_RELEASE_FN release;
    GEN_SPLIT_PIECE_FN piece;
    int32_t grid;            // 0: one padded copy; 1: a grid
    int32_t count;           // pieces (1 for the padded copy)
    int32_t across;          // pieces in a row
    int32_t down;            // rows of pieces
    HL_RECT whole;           // (0, 0, source width, source height)
    GEN_SPLIT_PIECE *pieces; // count pieces, row by row, in the same block
};

// Splits the bitmap with constructor 0 (opaque drawing) or 1 (translucent drawing). Null for
// another index, a null bitmap, one without pixels, a side above 32767 pixels (piece places are
// int16), or when the split cannot be allocated: the bitmap is then left as it was.
GEN_SPLIT_BITMAP *gen_split_create(HL_BITMAP *bitmap, int index);
GEN_SPLIT_BITMAP *gen_split_new(HL_BITMAP *bitmap);
GEN_SPLIT_BITMAP *gen_split_new_transp(HL_BITMAP *bitmap);
typedef GEN_SPLIT_BITMAP *(*GEN_SPLIT_CONSTRUCTOR)(HL_BITMAP *bitmap);
extern const GEN_SPLIT_CONSTRUCTOR gen_split_constructors[2];
// Releases the pieces, frees the split bitmap and clears the handle.
void gen_split_destroy(intptr_t *handle);
// The split bitmap a bitmap's handle holds, or null when it holds none.
GEN_SPLIT_BITMAP *gen_split_of(const HL_BITMAP *bitmap);

// The bitmap itself (its own rectangle) for an unsplit bitmap; a piece (with its rectangle)
// for a split one; null past the last piece.
HL_BITMAP *gen_bit_get_piece(HL_BITMAP *bitmap, HL_RECT *rect, int index);
int gen_split_get_pixel(HL_BITMAP *bitmap, int x, int y);
int gen_bit_put_pixel(HL_BITMAP *bitmap, int x, int y, int value);

// Keyed software copy between two bitmaps of which at most one is split (piece by piece into or
// out of the pieces that overlap), each rectangle clipped to its bitmap first; the source is
// converted to the destination's depth when they differ. Written bitmaps and pieces are marked
// for upload. 1, or 0 when nothing was copied (empty rectangles, both split).
int gen_split_copy(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect,
                   const HL_RECT *src_rect);

int gen_next_power_of_two(int n);
// Pieces of one side: greedy powers of two from 256 down to 8, a rest below 8 gets a piece of
// 8; a side of 1, 2, 4 or 8 is one piece of that length, and one of 3, 5, 6 or 7 a piece of 8.
int gen_split_count_pieces(int side);
int gen_split_piece_sizes(int side, int *sizes);
// The intersection of a and b with its x and y relative to a; 0 when any argument is null, b
// is empty or they do not meet.
int gen_rect_clip(const HL_RECT *a, const HL_RECT *b, HL_RECT *out);

// Per-depth pixel entries, indexed by bits per pixel / 8 (15-bit bitmaps use the 16-bit ones).
typedef int (*GEN_GET_PIXEL_FN)(const HL_BITMAP *bitmap, int x, int y);
typedef void (*GEN_DRAW_PIXEL_FN)(HL_BITMAP *bitmap, int x, int y, int value);
extern const GEN_GET_PIXEL_FN gen_get_pixel_table[5];
extern const GEN_DRAW_PIXEL_FN gen_draw_pixel_table[5];
int gen_get_pixel(const HL_BITMAP *bitmap, int x, int y);
void gen_draw_pixel(HL_BITMAP *bitmap, int x, int y, int value);
