// The display's 3D interface made with OpenGL: start-up on the game window, mode changes, a
// pixel-space projection of the game area, bitmaps drawn as textured quads (one texture slot
// for a power-of-two bitmap of at most 256 x 256, a split bitmap otherwise), texture release,
// clear, present, screenshots at the next frame and simple lines and points.
//
// Drawing coordinates are game-area pixels with the origin at the area's top left, y downwards.
// Window thread only, with the context current.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"
#include "hl_dsp_data.h"

struct HL_VIDEO_MODE;

// The record that the display start installs.
HL_DSP_3D_INTERFACE *gen_wrap_get_interface(void);

// 0 for a software renderer (its name holds "Generic"), 8 for hardware 3D. The strings are the
// driver's ("" when it gives none) and stay valid while the context lives.
int gen_wrap_init(void *window, HL_RECT *area, const char **renderer, const char **vendor);
int gen_wrap_init_quiet(void *window, HL_RECT *area, const char **renderer, const char **vendor);
// Writes Vendor, Renderer, TextureRamMax and TextureRamCurrent to [System] of the config ini
// and releases every texture.
int gen_wrap_deinit(void);
int gen_wrap_video_mode_set(HL_VIDEO_MODE *mode, int full_screen);
int gen_wrap_resize(HL_RECT *area);
int gen_wrap_flush(void);
// Draws the source rectangle of the bitmap into the destination rectangle (both clipped by the
// 3D copy front end). 1, or 0 when nothing could be drawn (no texture, no split bitmap).
int gen_wrap_bit_put(HL_BITMAP *bitmap, HL_RECT *dst, HL_RECT *src, int flags);
// Asks for a screenshot of the rectangle (game-area pixels) at the next display update; a
// second request before that is dropped. 1.
int gen_wrap_bit_save(const char *name, HL_RECT *rect, int unused);
int gen_wrap_bit_free(HL_BITMAP *bitmap);
int gen_wrap_screen_clear(void);
int gen_wrap_display_update(void);
int gen_wrap_draw_pixel(HL_BITMAP *bitmap, int x, int y, int colour);
int gen_wrap_draw_line(HL_BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour);
int gen_wrap_draw_rectangle(HL_BITMAP *bitmap, HL_RECT *rect, int colour);
int gen_wrap_draw_circle(HL_BITMAP *bitmap, int x, int y, int radius, int colour);
int gen_wrap_get_pixel(HL_BITMAP *bitmap, int x, int y);

// Flushes the draw lists (through the hook below), swaps, clears colour and depth.
void gen_wrap_end_frame(void);
// Pending screenshot, swap, clear to opaque black (no draw-list flush).
void gen_wrap_swap_clear(void);
// Reads the pending screenshot's rectangle back and saves it as a 24-bit TGA. 1 or 0.
int gen_wrap_capture_screen(void);
// What gen_wrap_end_frame runs before the swap (the draw lists' end of frame); null: nothing.
void gen_wrap_end_frame_hook_set(void (*hook)(void));
// The gen library's shutdown: frees gen_info's buffer.
void gen_deinit(void);

// The texture memory counters (bytes of bitmap textures in use, and the peak).
uint32_t gen_wrap_texture_ram_current(void);
uint32_t gen_wrap_texture_ram_max(void);
// The screen record (game-area size, placeholder pixels) and the game area.
HL_BITMAP *gen_wrap_screen(void);
HL_RECT gen_wrap_area(void);
// 1 while a screenshot is pending; its name.
int gen_wrap_snapshot_pending(void);
const char *gen_wrap_snapshot_name(void);
// Back to the state before the first init: counters, area, screenshot (tests).
void gen_wrap_reset(void);
