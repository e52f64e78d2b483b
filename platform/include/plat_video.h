// Display modes and 2D surfaces.
//
// Modes: every size the screen offers, each at 8, 16, 24 and 32 bits per pixel (the surfaces
// live in memory and are converted when presented, so each depth works at every size).
//
// Surfaces: pictures in memory with a pitch and channel masks. 16-bit pixels use the native
// 16-bit layout (5-6-5 unless a test sets another), 24-bit pixels are bytes blue, green, red,
// 32-bit pixels bytes blue, green, red, unused; 8-bit pixels index the surface's palette. A
// primary surface belongs to a window: writing into it (unlock, blit, fill) shows it there, and
// it may carry one back surface that plat_surface_flip exchanges with it.
#pragma once
#include "plat_window.h"

#include <cstdint>

struct PlatDisplayMode {
    int32_t width, height;
    int32_t bpp;     // 8, 16, 24 or 32
    int32_t refresh; // Hz, 0 when unknown
    uint32_t red_mask, green_mask, blue_mask;
};

// The modes, at most max of them, ordered by width, height, depth, refresh; returns the count.
int plat_display_modes(PlatDisplayMode *out, int max);
// The desktop's mode as it was at plat_init (32 bits on a true-colour desktop).
int plat_display_desktop_mode(PlatDisplayMode *out);
// The mode now in force (the desktop's unless a full-screen window changed it).
int plat_display_current_mode(PlatDisplayMode *out);
// Sets a full-screen mode for the program's main window (the first window created with
// opengl or the first window); 0 when the size is not offered. plat_display_mode_restore goes
// back to the desktop mode (and a window).
int plat_display_mode_set(const PlatDisplayMode *mode);
int plat_display_mode_restore(void);
// Channel masks of a depth (16: the native layout; 24 and 32: 0xFF0000, 0xFF00, 0xFF).
void plat_display_masks(int bpp, uint32_t *red, uint32_t *green, uint32_t *blue);

// ---- Surfaces ----
typedef struct PlatSurface PlatSurface;

inline constexpr int PLAT_SURF_OK = 0;
inline constexpr int PLAT_SURF_FAILED = 1;
inline constexpr int PLAT_SURF_LOST =
    2; // restore the surface (its pixels are gone), then try again
inline constexpr int PLAT_SURF_STILL_DRAWING =
    3; // never returned here; kept for the callers' loops

struct PlatSurfaceDesc {
    int32_t width, height;
    int32_t pitch; // bytes from one row to the next
    int32_t bpp;
    uint32_t red_mask, green_mask, blue_mask;
    uint8_t *pixels; // while locked, else null
};

// A surface in memory (bpp 8, 16, 24, 32); null on failure.
PlatSurface *plat_surface_create(int32_t width, int32_t height, int32_t bpp);
// The primary surface of a window at the current mode's size and the given depth, with
// back_buffers 0 or 1 back surfaces.
PlatSurface *plat_surface_create_primary(plat_window_t w, int32_t bpp, int back_buffers);
void plat_surface_release(PlatSurface *s); // a primary's back surface goes with it
PlatSurface *plat_surface_back(PlatSurface *primary);
int plat_surface_describe(PlatSurface *s, PlatSurfaceDesc *out);

int plat_surface_lock(PlatSurface *s, PlatSurfaceDesc *out);
int plat_surface_unlock(PlatSurface *s);
int plat_surface_is_lost(PlatSurface *s);
int plat_surface_restore(PlatSurface *s);

// Copies src_rect of src (null: all of it) to dst_rect of dst (null: all of it), scaled by
// nearest pixel when the sizes differ, clipped to both surfaces. Both must have one depth.
int plat_surface_blit(PlatSurface *dst, const PlatRect *dst_rect, PlatSurface *src,
                      const PlatRect *src_rect);
// Fills a rectangle (null: all) with a pixel value of the surface's depth.
int plat_surface_fill(PlatSurface *dst, const PlatRect *rect, uint32_t value);
// Swaps a primary with its back surface and shows the new front.
int plat_surface_flip(PlatSurface *primary);
// Palette of an 8-bit surface (for a primary, also of its back surface): count entries from
// first, 3 bytes each (red, green, blue).
int plat_surface_set_palette(PlatSurface *s, int first, int count, const uint8_t *rgb);
int plat_surface_get_palette(PlatSurface *s, uint8_t rgb[768]);

// Presents the window's primary surface again (after an expose); also done by unlock, blit,
// fill and flip on a primary.
int plat_surface_present(PlatSurface *primary);

// Draws text (printable ASCII; other bytes show as '?') in an 8 x 16 cell font from x, y (the
// cell's top left) in the colour r, g, b, leaving the background as it is (an 8-bit surface
// takes the nearest colour of its palette). Clipped to the surface; returns the width drawn.
int plat_surface_draw_text(PlatSurface *s, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b,
                           const char *text);

// Converts a surface rectangle into bytes R, G, B (3 bytes a pixel, rows packed); the way every
// surface is shown. out holds w x h x 3 bytes.
int plat_surface_to_rgb(PlatSurface *s, const PlatRect *rect, uint8_t *out);
