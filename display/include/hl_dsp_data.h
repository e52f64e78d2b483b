// The display module's shared record: what the bitmap, palette, conversion and copy code reads
// of the running display. Later parts of the display (mode set, virtual screen, 3D interface)
// fill it; until then its defaults work without any display: a 5-6-5 native layout, no palette
// callbacks, no 3D interface installed.
#pragma once
#include <cstdint>
#include "hl_bitmap.h"

struct HL_VIDEO_MODE;

// The native 16-bit layout: per component a bit count n (0 to 8) and a signed shift s; the
// component's top n bits, moved left by s (right by -s), land on its mask. All counts 0 means
// the layout is not known yet.
struct HL_DSP_PIXEL_LAYOUT {
    int8_t red_bits, green_bits, blue_bits;
    int8_t red_shift, green_shift, blue_shift;
};
inline constexpr HL_DSP_PIXEL_LAYOUT HL_DSP_LAYOUT_565 = {5, 6, 5, 8, 3, -3};
inline constexpr HL_DSP_PIXEL_LAYOUT HL_DSP_LAYOUT_555 = {5, 5, 5, 7, 2, -3};

// The 3D interface: 15 operations that the OpenGL layer installs. A null slot is never called;
// the callers fall back on the slot's default report.
struct HL_DSP_3D_INTERFACE {
    int (*hl_dsp_3d_init)(void *window, HL_RECT *place, const char **renderer, const char **vendor);
    int (*hl_dsp_3d_deinit)(void);
    int (*hl_dsp_3d_video_mode_set)(HL_VIDEO_MODE *mode, int full_screen);
    int (*hl_dsp_3d_resize)(HL_RECT *place);
    int (*hl_dsp_3d_flush)(void);
    int (*hl_bit_3d_put)(HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect, int flags);
    int (*hl_bit_3d_save)(const char *name, HL_RECT *rect, int unused);
    int (*hl_bit_3d_free)(HL_BITMAP *bitmap);
    int (*hl_dsp_3d_screen_clear)(void);
    int (*hl_dsp_3d_display_update)(void);
    int (*hl_bit_3d_draw_pixel)(HL_BITMAP *bitmap, int x, int y, int colour);
    int (*hl_bit_3d__draw_line)(HL_BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour);
    int (*hl_bit_3d__draw_rectangle)(HL_BITMAP *bitmap, HL_RECT *rect, int colour);
    int (*hl_bit_3d__draw_circle)(HL_BITMAP *bitmap, int x, int y, int radius, int colour);
    int (*hl_bit_3d_get_pixel)(HL_BITMAP *bitmap, int x, int y);
};

// A bitmap copy entry point (destination, source, destination rectangle, source rectangle,
// copy flags).
typedef int (*HL_BIT_COPY_FN)(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                              int flags);

struct HL_DSP_DATA {
    // Native 16-bit layout and its packing of (255, 0, 255).
    HL_DSP_PIXEL_LAYOUT layout;
    uint16_t native_magenta;

    // Depth of the display surface: 8, 16, 24 or 32.
    int depth;
    // Application record's debug flag (names buffers) and the display configuration's log flag.
    int debug;
    int log;
    // Display ready, and the 3D path active.
    int ready;
    int active_3d;

    // The display palette (256 RGB colours, created by the display; null before) and the flag
    // that makes the next present apply it.
    HL_PALETTE *palette;
    int palette_changed;
    // Lookup tables of the software display, rebuilt from the palette: 0x00RRGGBB words for 32
    // and 24 bits, native pixels for 16 bits.
    uint32_t lut32[256];
    uint32_t lut24[256];
    uint16_t lut16[256];
    // Palette callbacks of the running display (null: none).
    void (*palette_cb)(const HL_PALETTE *palette);
    void (*palette_entry_cb)(int index, int r, int g, int b);

    // The 3D interface and whether one was installed.
    HL_DSP_3D_INTERFACE iface_3d;
    int iface_3d_installed;

    // The display-wide translucency level, 0..100.
    int translucency;

    // The virtual screen (an 8-bit one converts through the display palette).
    HL_BITMAP *virtual_screen;

    // The installed bitmap copy pair (opaque and keyed).
    HL_BIT_COPY_FN bit_copy;
    HL_BIT_COPY_FN bit_copy_transp;

    // The blitter pair of the virtual screen's depth (null: the dispatch by source depth).
    HL_BIT_COPY_FN bit_copy_soft_depth;
    HL_BIT_COPY_FN bit_copy_transp_soft_depth;
    // The keyed blitters' scale line buffer (null until first needed; it only grows) and its
    // size in bytes. Freed with hl_bit_scale_line_free.
    uint8_t *scale_line;
    int32_t scale_line_size;
};

// The display's record.
HL_DSP_DATA *hl_dsp_data(void);
// Sets the native 16-bit layout and recomputes the native magenta.
void hl_dsp_layout_set(const HL_DSP_PIXEL_LAYOUT &layout);
// Back to the defaults (tests, and the display's shutdown).
void hl_dsp_data_reset(void);
// Releases a bitmap's 3D counterpart through slot 7 (or its default report) and clears handle.
void hl_dsp_3d_release(HL_BITMAP *bitmap);
