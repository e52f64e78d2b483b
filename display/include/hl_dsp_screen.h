// The virtual screen and presenting it.
//
// Every frame is drawn into the virtual screen, an HL_BITMAP of the base size at the virtual
// depth; the game's screen bitmap is kept equal to its record (same pixels). On the 2D path a
// present copies the virtual screen into the locked back surface through the display callbacks
// of the surface depth and then runs the after-present hook (flip, blit to the window); on the
// 3D path the callbacks do nothing and the hook ends the OpenGL frame.
//
// Window thread only.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"
#include "plat_video.h"
#include "plat_window.h"

// ---- Display callbacks (installed by the mode set, by virtual and surface depth) ----

typedef void (*HL_DSP_PUT_PIXEL_FN)(PlatSurfaceDesc *surface, int x, int y, int index);
typedef void (*HL_DSP_CLEAR_FN)(PlatSurfaceDesc *surface, uint8_t value);
typedef void (*HL_DSP_BLIT_FN)(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
typedef void (*HL_DSP_PALETTE_FN)(const HL_PALETTE *palette);
typedef void (*HL_DSP_PALETTE_ENTRY_FN)(int index, int r, int g, int b);

// The put-pixel, clear and blit slots (the two palette slots live in HL_DSP_DATA, where the
// palette code calls them). Null slots are skipped.
struct HL_DSP_CALLBACKS {
    HL_DSP_PUT_PIXEL_FN put_pixel;
    HL_DSP_CLEAR_FN clear;
    HL_DSP_BLIT_FN blit;
};
HL_DSP_CALLBACKS *hl_dsp_callbacks(void);

// Installs the callbacks of a depth pair (virtual 8 on 8, 16, 24, 32; virtual 16 on 16, 24,
// 32): 1, or 0 for any other pair (nothing installed).
int hl_dsp_callbacks_set(int virtual_depth, int surface_depth);
// The empty callbacks of the 3D path.
void hl_dsp_callbacks_3d_set(void);

// Put pixel: palette index through the lookup table of the surface depth. Every write is
// clipped to the surface.
void hl_dsp_soft_put_pixel_8(PlatSurfaceDesc *surface, int x, int y, int index);
void hl_dsp_soft_put_pixel_16(PlatSurfaceDesc *surface, int x, int y, int index);
void hl_dsp_soft_put_pixel_24(PlatSurfaceDesc *surface, int x, int y, int index);
void hl_dsp_soft_put_pixel_32(PlatSurfaceDesc *surface, int x, int y, int index);
// Fills pitch x height bytes with the value.
void hl_dsp_soft_clear(PlatSurfaceDesc *surface, uint8_t value);
// Palette: the surface palette (8 bits) or the lookup table of the depth.
void hl_dsp_soft_palette_set_8(const HL_PALETTE *palette);
void hl_dsp_soft_palette_set_8_system(const HL_PALETTE *palette); // keeps entries 0-9, 246-255
void hl_dsp_soft_palette_set_16(const HL_PALETTE *palette);
void hl_dsp_soft_palette_set_24(const HL_PALETTE *palette);
void hl_dsp_soft_palette_set_32(const HL_PALETTE *palette);
void hl_dsp_soft_palette_entry_8(int index, int r, int g, int b);
void hl_dsp_soft_palette_entry_16(int index, int r, int g, int b);
void hl_dsp_soft_palette_entry_24(int index, int r, int g, int b);
void hl_dsp_soft_palette_entry_32(int index, int r, int g, int b);
// Blits by virtual depth and surface depth: the bitmap's pixels go to its own x, y on the
// surface, clipped to the surface (a window smaller than the picture, or a picture placed
// partly off the surface, writes only inside the buffer).
void hl_dsp_soft_blit_8_8(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_8_16(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_8_24(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_8_32(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_16_16(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_16_24(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);
void hl_dsp_soft_blit_16_32(PlatSurfaceDesc *surface, const HL_BITMAP *bitmap);

// After-present hooks (the argument is ignored). The 3D one ends the OpenGL frame and returns
// 1; the others present the back surface: flip (Mode X), the FullPosition rectangle (other
// full-screen modes) or the client rectangle (window mode); 1 when the last try succeeded.
int hl_dsp_after_present_3d(int unused);
int hl_dsp_after_present_flip(int unused);
int hl_dsp_after_present_rect(int unused);
int hl_dsp_after_present_window(int unused);

// ---- Display data and the virtual screen ----

// Creates the display data (mode table of 100 entries, display palette, virtual screen at the
// base size and depth 8, scale line buffer, resize lists): 1, or 0 on any allocation failure.
int hl_dsp_data_init(void);
// Frees it all (the virtual screen's pixels, the lists, the grey palettes, the display palette).
void hl_dsp_data_deinit(void);
// The display's virtual screen record (pixels null before hl_dsp_data_init and in 3D).
HL_BITMAP *hl_dsp_virtual_screen(void);

// Resizes the virtual screen by (dw, dh) within the mode, keeping the base aspect when the
// configuration asks, and centres it in full screen; out (when given) receives its place.
void hl_dsp_virtual_resize(HL_BITMAP *bitmap, int dw, int dh, PlatRect *out);

// ---- Presenting ----

// Presents one frame; the after-present hook's result (0 when none is installed).
int hl_dsp_update(void);
// Copies a bitmap onto the back surface (flags bit 0: centre it first). 0 when task-switched,
// else the unlock's PLAT_SURF_* code (PLAT_SURF_FAILED when the lock failed).
int hl_dsp_present_bitmap(HL_BITMAP *bitmap, int flags);
// Copies the virtual screen straight onto the primary surface; 1.
int hl_dsp_present_primary(void);
// Redraws the whole screen from the virtual screen; 1, or 0 when a window-mode lock fails.
int hl_dsp_refresh(void);
// Full screen: runs the after-present hook with n (its result); window mode: 0, nothing done.
int hl_dsp_flip(int n);

// The splash picture that full-screen refreshes draw centred on a black screen (null: none),
// and whether its 24-bit pixels are in blue-first order now (the splash window's DIB wants
// that). A refresh puts them back into R, G, B order once, not on every call.
void hl_dsp_splash_bitmap_set(HL_BITMAP *bitmap, int blue_first);
HL_BITMAP *hl_dsp_splash_bitmap(void);
// Puts a 24-bit splash picture into the requested order (1 blue first, 0 R, G, B), exchanging
// red and blue only when it is in the other order.
void hl_dsp_splash_order_set(int blue_first);
