// Resize lists: rectangles and points laid out for the base size of the virtual screen that
// follow it when it changes size.
//
// A caller registers an HL_RECT (or two floats) that it keeps and reads; the base values are
// its values at registration, and the live values are the base values scaled by the virtual
// screen's size over the base size. The caller removes it before that storage goes away.
//
// Window thread only.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"

struct HL_RESIZE_RECT {
    HL_RECT *rect;      // the live rectangle (the caller's)
    int16_t x, y, w, h; // base values
};

struct HL_RESIZE_POINT_FLOAT {
    float *point; // the live point: x, y (the caller's)
    float x, y;   // base values
};

// Creates the two lists (display start); 1, or 0 when they cannot be allocated.
int hl_dsp_resize_lists_create(void);
// Frees every entry and both lists (display shutdown).
void hl_dsp_resize_lists_destroy(void);

// Scale factors: virtual screen size over base size, as floats; 0 when there is no virtual
// screen size or no application record (nothing is scaled then).
int hl_dsp_resize_factors(float *sx, float *sy);

// 1, or 0 when the lists do not exist or no entry can be allocated. Registering a rectangle
// twice makes two entries.
int hl_dsp_rect_add(HL_RECT *rect);
int hl_dsp_rect_add_dbg(const char *file, int line, HL_RECT *rect);
// 1 removed (the first entry of that rectangle), 0 not in the list.
int hl_dsp_rect_remove(HL_RECT *rect);
int hl_dsp_rect_remove_dbg(const char *file, int line, HL_RECT *rect);
// Takes the rectangle's present values as base values; flags bit 0 set: scales it from
// them; clear: derives the base values back from the scaled rectangle. 0 when not listed.
int hl_dsp_rect_modify(HL_RECT *rect, int flags);
int hl_dsp_rect_modify_dbg(const char *file, int line, HL_RECT *rect, int flags);
void hl_dsp_rect_rescale_all(void);
void hl_dsp_rect_free_all(void);

// The same for points (pointers to two floats).
int hl_dsp_point_float_add(float *point);
int hl_dsp_point_float_add_dbg(const char *file, int line, float *point);
int hl_dsp_point_float_remove(float *point);
int hl_dsp_point_float_remove_dbg(const char *file, int line, float *point);
int hl_dsp_point_float_modify(float *point, int flags);
int hl_dsp_point_float_modify_dbg(const char *file, int line, float *point, int flags);
void hl_dsp_point_float_rescale_all(void);
void hl_dsp_point_float_free_all(void);
