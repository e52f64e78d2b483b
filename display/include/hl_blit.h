// Bitmap copies: the public entry points, their dispatch, the eight software blitters and the 3D
// copy front end.
//
// Every copy takes (destination, source, destination rectangle or null, source rectangle or
// null, HL_BIT_* flags). A null rectangle means the whole bitmap. The software blitters clip
// against the destination and clamp the source rectangle to the source picture; the 16- and
// 32-bit members convert operands of another depth in place, for good.
//
// On the 3D display without HL_BIT_SOFTWARE a copy is drawn on the screen through the 3D
// interface's put: the destination bitmap then only gives the bounds the rectangles are clipped
// to, and needs no pixels. Window thread only; nothing here locks.
//
// The results are 1 when something was copied or handed to the 3D put, else 0; callers are free
// to ignore them.
#pragma once
#include "hl_bitmap.h"
#include "hl_dsp_data.h"

// ---- Public entry points ----

// Opaque copy. Nothing for a null bitmap or a source without pixels. Display ready and no
// HL_BIT_SOFTWARE: the installed entry (the 3D front end or the blitter of the virtual screen's
// depth); otherwise the software dispatch by the source's depth, which needs pixels in both.
int hl_bit_copy(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, const HL_RECT *src_rect,
                int flags);
// Keyed copy: as hl_bit_copy, leaving out the key colour of the source's depth.
int hl_bit_copy_transp(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect,
                       const HL_RECT *src_rect, int flags);
// The same, noting the caller's file and line in the error module's detail text first.
int hl_bit_copy_dbg(const char *file, int line, HL_BITMAP *dst, HL_BITMAP *src,
                    const HL_RECT *dst_rect, const HL_RECT *src_rect, int flags);
int hl_bit_copy_transp_dbg(const char *file, int line, HL_BITMAP *dst, HL_BITMAP *src,
                           const HL_RECT *dst_rect, const HL_RECT *src_rect, int flags);

// ---- Software dispatch by the source's depth ----

// 8: the 8-bit blitter; 15 or 16: the 16-bit one; 24; 32. A 4-bit source or an unknown depth
// shows a message and copies nothing.
int hl_bit_copy_soft_bitmap(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                            int flags);
int hl_bit_copy_transp_soft_bitmap(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect,
                                   HL_RECT *src_rect, int flags);

// ---- The software blitters ----
//
// Modes (HL_BIT_SCALE wins over HL_BIT_DOUBLE, which wins over a plain copy): plain (with
// HL_BIT_CENTER), double size (with HL_BIT_CENTER), scaled in 16.16 steps (HL_BIT_SCALE_UNIFORM:
// the horizontal step is the vertical one); HL_BIT_SCANLINES writes only every second row of a
// doubled or scaled copy. Other flags pass without effect.
//
// Key rules: 8 bits index 0 is never written; 16 bits the native magenta is never written;
// 24 bits (255, 0, 255) is left out of plain copies only (doubled and scaled keyed copies write
// every pixel); 32 bits every pixel is written, key pixels carrying the alpha 0 that the keyed
// conversion gave them.
//
// The 8- and 24-bit members copy nothing unless both bitmaps have their depth. The 16- and
// 32-bit members hand a copy between two 8-bit bitmaps to the 8-bit member and otherwise convert
// each operand of another depth in place (the 16-bit members only while the display's native
// layout is known); an operand that keeps another depth stops the copy.
int hl_bit_copy_soft_8(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                       int flags);
int hl_bit_copy_transp_soft_8(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                              int flags);
int hl_bit_copy_soft_16(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags);
int hl_bit_copy_transp_soft_16(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags);
int hl_bit_copy_soft_24(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags);
int hl_bit_copy_transp_soft_24(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags);
int hl_bit_copy_soft_32(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                        int flags);
int hl_bit_copy_transp_soft_32(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                               int flags);

// ---- The 3D front end ----

// Clips both rectangles against the destination's width and height and hands the source with
// them to the 3D interface's hl_bit_3d_put (the keyed one adds HL_BIT_TRANSPARENT). Draws
// nothing for HL_BIT_TRANSLUCENT at translucency level 100.
int hl_bit_copy_3d(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect, int flags);
int hl_bit_copy_transp_3d(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                          int flags);

// ---- Installing the entries (the display's video-mode set and 3D start) ----

// The blitter pair of a virtual-screen depth (8, 16, 24, 32; any other value gives the software
// dispatch pair) into the display record's depth pair.
void hl_bit_copy_soft_depth_set(int depth);
// The entries that a ready display calls: the 3D front ends when 3D is active, else the depth
// pair.
void hl_bit_copy_entries_set(int active_3d);

// Frees the scale line buffer of the keyed blitters (display shutdown).
void hl_bit_scale_line_free(void);
