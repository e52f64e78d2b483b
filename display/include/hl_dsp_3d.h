// The 3D interface table: the display calls 15 operations through it, and the OpenGL layer
// fills it at start-up. A slot the installed record leaves empty holds a default that only
// reports (a box without caption) that no interface was installed.
#pragma once
#include "hl_dsp_data.h"

// Installs the record into the display's 15 slots (a null pointer, or a null record, installs
// the slot's default). The display copies the pointers; the record may go afterwards.
void hl_dsp_3d_interface_set(const HL_DSP_3D_INTERFACE *record);
// The display's slots, every one filled (defaults before the first installation).
HL_DSP_3D_INTERFACE *hl_dsp_3d(void);

// The defaults. Those of slots with a result return 0; the others the message box's result.
int hl_dsp_3d_init_default(void *window, HL_RECT *place, const char **renderer,
                           const char **vendor);
int hl_dsp_3d_deinit_default(void);
int hl_dsp_3d_video_mode_set_default(HL_VIDEO_MODE *mode, int full_screen);
int hl_dsp_3d_resize_default(HL_RECT *place);
int hl_dsp_3d_flush_default(void);
int hl_bit_3d_put_default(HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect, int flags);
int hl_bit_3d_save_default(const char *name, HL_RECT *rect, int unused);
int hl_bit_3d_free_default(HL_BITMAP *bitmap);
int hl_dsp_3d_screen_clear_default(void);
int hl_dsp_3d_display_update_default(void);
int hl_bit_3d_draw_pixel_default(HL_BITMAP *bitmap, int x, int y, int colour);
int hl_bit_3d__draw_line_default(HL_BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour);
int hl_bit_3d__draw_rectangle_default(HL_BITMAP *bitmap, HL_RECT *rect, int colour);
int hl_bit_3d__draw_circle_default(HL_BITMAP *bitmap, int x, int y, int radius, int colour);
int hl_bit_3d_get_pixel_default(HL_BITMAP *bitmap, int x, int y);

// Drawing primitives under the bitmap module's names: each hands its arguments to slot 10 to
// 14 and returns that slot's result (the software path has no such primitives).
int hl_bit_draw_pixel(HL_BITMAP *bitmap, int x, int y, int colour);
int hl_bit_draw_line(HL_BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour);
int hl_bit_draw_rectangle(HL_BITMAP *bitmap, HL_RECT *rect, int colour);
int hl_bit_draw_circle(HL_BITMAP *bitmap, int x, int y, int radius, int colour);
int hl_bit_get_pixel(HL_BITMAP *bitmap, int x, int y);
