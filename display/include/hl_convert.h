// Depth conversions of bitmaps and the native 16-bit packing.
#pragma once
#include <cstdint>
#include "hl_bitmap.h"

// Conversion target option: key pixels get alpha 0 when converting to 32 bits, and the native
// magenta when converting 8 to 16 bits.
enum : int { HL_BIT_CONVERT_KEY = 0x40 };

// Changes the bitmap's depth in place to the target's depth (4, 8, 16, 24 or 32 in its low
// byte, with HL_BIT_CONVERT_KEY). 1 converted or already there; 0 refused or failed, the bitmap
// unchanged but for its released 3D counterpart.
int hl_bit_convert(HL_BITMAP *bitmap, int target);
int hl_bit_convert_dbg(const char *file, int line, HL_BITMAP *bitmap, int target);

// (r, g, b) packed into the display's native 16-bit layout.
uint16_t hl_dsp_rgb_to_pixel(uint8_t r, uint8_t g, uint8_t b);
// A native 16-bit pixel unpacked to 8-bit components (the low bits of each are 0).
void hl_dsp_pixel_to_rgb(uint16_t pixel, uint8_t *r, uint8_t *g, uint8_t *b);
