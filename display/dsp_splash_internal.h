// The splash screen's state, shared by its two files only.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"
#include "plat_video.h"
#include "plat_window.h"

struct HL_DSP_SPLASH {
    HL_BITMAP bitmap;
    plat_window_t window;
    int16_t x, y;          // where the window was last placed
    int32_t width, height; // the window as created
    PlatSurface *dib;      // the picture as the window shows it
    PlatSurface *primary;  // the window's screen surface
    int32_t dib_ready;
    uint8_t *bitmapinfo;
    uint8_t *logpalette; // 8-bit pictures only
    char *text;
    int32_t pos_x, pos_y;
    uint32_t color; // r | g << 8 | b << 16
};

HL_DSP_SPLASH *hl_dsp_splash_state(void);
