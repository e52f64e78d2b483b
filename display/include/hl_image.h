// Picture files: loading by extension (PCX, TGA, PNG, JPEG), the TGA and PCX readers, saving a
// bitmap as PCX (4 and 8 bits) or uncompressed TGA (16, 24 and 32 bits), F9 snapshots, and the
// baseline JPEG decoder.
//
// Every file goes through the file module, so a name is found in the resource archive first and
// a bare name that is written lands in the per-user folder. Readers clear the bitmap record
// first and leave it cleared (no pixels, no palette) whenever they fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include "hl_bitmap.h"

// Load options (third argument of every reader): keep the file's palette.
enum : int { HL_BIT_LOAD_PALETTE = 0x01 };

// Chooses the reader from the upper-cased path: the first of ".PCX"/".PCC", ".PNG", ".TGA",
// ".JPG"/".JPE"/".JPEG" found anywhere in it decides. 1 loaded; 0 failed or unknown extension
// (no message). Paths longer than 255 characters are refused.
int hl_bit_load(HL_BITMAP *bitmap, const char *path, int options);
// As hl_bit_load; on success the pixel block is named after the path, the file and the line.
int hl_bit_load_dbg(const char *file, int line, HL_BITMAP *bitmap, const char *path, int options);
#define HL_BIT_LOAD_DBG(bitmap, path, options)                                                     \
    hl_bit_load_dbg(__FILE__, __LINE__, (bitmap), (path), (options))

// The two readers of this module (types 1, 2 and 10 at 8, 15, 16, 24 and 32 bits; PCX 1 x 8,
// 4 x 1 and 3 x 8 planes). 1 or 0.
int hl_bit_load_tga(HL_BITMAP *bitmap, const char *path, int options);
int hl_bit_load_pcx(HL_BITMAP *bitmap, const char *path, int options);
// The same readers on a file already in memory (size bytes, the header included): the same checks
// and result. name, when given, is the name the "not supported" message shows and, in debug mode,
// the name of the blocks.
int hl_bit_load_tga_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                           const char *name);
int hl_bit_load_pcx_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                           const char *name);

// Writes the bitmap, or the rectangle of it (null: all), as PCX (4 and 8 bits) or uncompressed
// TGA (16 bits turned into 5-5-5 words, 24 and 32 bits; 15-bit pictures are not written). On the 3D
// display the save goes to the 3D interface unless flags holds HL_BIT_SOFTWARE. 1 on success; 0 for
// an empty or outside rectangle, a depth it cannot write, or a failed write (the file is then
// removed).
int hl_bit_save(HL_BITMAP *bitmap, const char *name, const HL_RECT *rect, int flags);

// Saves the virtual screen under the first free name Snap0000 .. Snap9999 (.tga on the 3D
// display or above 8 bits, else .pcx): the save's result, or 0.
int hl_dsp_snapshot(void);

// ---- Baseline JPEG decoder -------------------------------------------------------------------

// Decodes a baseline JPEG file (Huffman-coded, 8-bit samples, one scan, up to three components)
// into a 24-bit R, G, B bitmap without palette. options are ignored. 1 or 0.
int jpeg_load(HL_BITMAP *bitmap, const char *path, int options);
// jpeg_load on a file already in memory (size bytes from file; the same decode and result). The
// bitmap is cleared first and stays cleared on failure.
int jpeg_load_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options);
