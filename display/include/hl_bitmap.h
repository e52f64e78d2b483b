// Pictures, rectangles and palettes of the display library.
//
// Every drawing, loading, converting and presenting call passes HL_BITMAP records, cuts them with
// HL_RECT rectangles and colours indexed pixels through reference-counted HL_PALETTE tables.
// Window thread only; nothing here locks.
#pragma once
#include <cstddef>
#include <cstdint>

// A rectangle. x and y may be negative before clipping; w and h are read as unsigned. Wherever
// an operation takes an HL_RECT pointer, null means the whole bitmap.
struct HL_RECT {
    int16_t x;
    int16_t y;
    uint16_t w;
    uint16_t h;
};

// Colour entries of the two palette types.
struct HL_PALETTE_RGB {
    uint8_t r, g, b;
};
struct HL_PALETTE_RGBA {
    uint8_t r, g, b, a;
};

// HL_PALETTE::type values. The colour records above carry the names HL_PALETTE_RGB and
// HL_PALETTE_RGBA, so the type numbers get their own names.
enum : uint8_t {
    HL_PALETTE_TYPE_RGB = 1,  // 3 bytes a colour
    HL_PALETTE_TYPE_RGBA = 2, // 4 bytes a colour
};

// A colour table shared by reference count between bitmaps, fonts and the display.
struct HL_PALETTE {
    int32_t refs;  // 1 after allocation
    int16_t count; // number of colours
    uint8_t type;  // HL_PALETTE_TYPE_RGB or HL_PALETTE_TYPE_RGBA
    union {
        void *colors;
        HL_PALETTE_RGB *rgb;   // type RGB
        HL_PALETTE_RGBA *rgba; // type RGBA
    };
};

// A run of palette entries (first .. last inclusive) with a fill colour.
struct HL_PALETTE_RANGE {
    int16_t first;
    int16_t last;
    uint8_t r, g, b, a;
};

// {0, 255, 0, 0, 0, 0}: the whole of a 256-colour palette, black.
extern const HL_PALETTE_RANGE hl_pal_range_all;

// hl_pal_alloc flags.
enum : int {
    HL_PAL_ALLOC_RGB = 0x01,  // RGB colours (clear: RGBA)
    HL_PAL_ALLOC_GREY = 0x04, // without a source: a grey ramp
};

// HL_BITMAP::flags bits.
enum : uint16_t {
    HL_BITMAP_GREY_PALETTE = 0x01, // the palette is a shared grey ramp given by an image reader
    HL_BITMAP_HAS_KEY = 0x02,      // the pixels hold key-coloured pixels
    HL_BITMAP_SPLIT = 0x04,        // split into texture pieces on the 3D side
    HL_BITMAP_DIRTY = 0x08,        // pixels changed since the last texture upload
};

// One picture. The caller owns the record; the bitmap module owns the pixel buffer that
// hl_bit_alloc or an image reader puts into it.
//
// Pixel layouts by bpp (rows top first, packed):
//   4   palette indexes, high nibble first; ceil(width / 2) bytes a row
//   8   one palette index a byte
//   15  16-bit words x-R5-G5-B5
//   16  16-bit words in the display's native layout (5-6-5 unless the display says otherwise)
//   24  bytes R, G, B
//   32  bytes R, G, B, A (255 opaque)
struct HL_BITMAP {
    int16_t x, y;          // where the picture is presented
    int16_t width, height; // read as unsigned
    int16_t bpp;           // 4, 8, 15, 16, 24 or 32
    uint16_t flags;        // HL_BITMAP_* bits
    uint8_t key_index;     // key palette index of 4- and 8-bit pictures when converted
    // Counterpart on the 3D side: 0 none, a texture slot number + 1, or a split bitmap. Pointer
    // wide so that a split bitmap fits on 64-bit; it is never saved.
    intptr_t handle;
    HL_RECT box;             // tight box of the non-key pixels
    HL_RECT box_full_height; // the box's columns over the examined rows
    HL_RECT box_full_width;  // the box's rows over the examined columns
    HL_PALETTE *palette;     // one counted reference; null means the display palette
    uint8_t *pixels;
};

// A split bitmap (the OpenGL layer's form of a picture too large for one texture) keeps this
// placeholder in `pixels`: non-null so that callers see a picture, but it points at nothing. It
// is never read, written or freed.
inline uint8_t *const HL_BIT_SPLIT_PIXELS = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(1));

// 1 when the bitmap has a pixel buffer of its own that may be read and written.
inline int hl_bit_has_pixels(const HL_BITMAP *bitmap) {
    return bitmap && bitmap->pixels && bitmap->pixels != HL_BIT_SPLIT_PIXELS;
}

// Copy flags: the flags word of every bitmap copy, of the 3D interface's put and of font
// printing.
enum : int {
    HL_BIT_CENTER = 0x01,
    HL_BIT_SCALE = 0x02,
    HL_BIT_SCANLINES = 0x04,
    HL_BIT_DOUBLE = 0x08,
    HL_BIT_SCALE_UNIFORM = 0x10,
    HL_BIT_TRANSLUCENT = 0x40,
    HL_BIT_SOFTWARE = 0x80,
    HL_BIT_TRANSPARENT = 0x100,
    HL_BIT_MIRROR_X = 0x200,
    HL_BIT_MIRROR_Y = 0x400,
};

// Key (transparent) colours by depth. 8 bits: index 0 for keyed copies; 15 bits 0x7C1F; 16 bits
// the native magenta (hl_bit_key_16); 24 bits (255, 0, 255); 32 bits (255, 0, 255) with any
// alpha, or alpha 0.
enum : uint32_t {
    HL_KEY_8 = 0,
    HL_KEY_15 = 0x7C1F,
    HL_KEY_R = 255,
    HL_KEY_G = 0,
    HL_KEY_B = 255,
};
// The display's packing of (255, 0, 255), recomputed at every video-mode set.
uint16_t hl_bit_key_16(void);
// Key tests on one pixel; p points at the pixel's first byte.
inline bool hl_bit_is_key_24(const uint8_t *p) {
    return p[0] == HL_KEY_R && p[1] == HL_KEY_G && p[2] == HL_KEY_B;
}
inline bool hl_bit_is_key_32(const uint8_t *p) {
    return hl_bit_is_key_24(p) || p[3] == 0;
}

// ---- Bitmaps (1 success, 0 failure unless stated) ----

// Allocates zeroed pixels for rect's w x h at the depth `type` (0 means 8; 4, 8, 15, 16, 24, 32).
// The record is zeroed first; x, y, width, height come from the rectangle. A 0-pixel rectangle
// gives 0 with the record left zeroed. Sizes above INT32_MAX bytes are refused.
int hl_bit_alloc(HL_BITMAP *bitmap, const HL_RECT *rect, int type);
int hl_bit_alloc_dbg(const char *file, int line, HL_BITMAP *bitmap, const HL_RECT *rect, int type);
// Releases the 3D counterpart, the palette reference and the pixels; the record stays with
// handle, palette and pixels 0.
void hl_bit_free(HL_BITMAP *bitmap);
// Fills the (clipped) rectangle, or the whole bitmap, with palette index `index` (low 8 bits),
// coloured by the display palette at 15 and 24 bits and by its lookup tables at 16 and 32.
void hl_bit_fill(HL_BITMAP *bitmap, const HL_RECT *rect, int index);
// Tight box of the non-key pixels of the (clipped) rectangle, in bitmap coordinates; the whole
// bitmap when the region holds none. 0 for null arguments, no pixels, an unsupported depth or a
// rectangle wholly outside.
int hl_bit_opaque_box(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect);
int hl_bit_opaque_box_8(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect);
int hl_bit_opaque_box_16(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect);
int hl_bit_opaque_box_24(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect);
int hl_bit_opaque_box_32(const HL_BITMAP *bitmap, HL_RECT *out, const HL_RECT *rect);
// Fills box, box_full_height and box_full_width.
int hl_bit_boxes_compute(HL_BITMAP *bitmap, const HL_RECT *rect);
// Rescales in place: the source rectangle (or all) is copied scaled into a new picture of the
// destination rectangle's size (or the source's), which replaces the old one.
int hl_bit_resize(HL_BITMAP *bitmap, const HL_RECT *dst, const HL_RECT *src);
// Exchanges red and blue of every 24- or 32-bit pixel; other depths are left alone.
void hl_bit_swap_rb(HL_BITMAP *bitmap);
// The display-wide translucency level, clamped to 0..100.
void hl_bit_translucency_set(int level);
int hl_bit_translucency_get(void);

// ---- Palettes ----

// New palette with refs 1 (null on failure): RGB with HL_PAL_ALLOC_RGB, else RGBA. The first
// min(count, source count) colours come from the source; without a source, HL_PAL_ALLOC_GREY
// makes a grey ramp. count must be at least 1 (2 for a ramp).
HL_PALETTE *hl_pal_alloc(const HL_PALETTE *source, int count, int flags);
HL_PALETTE *hl_pal_alloc_dbg(const char *file, int line, const HL_PALETTE *source, int count,
                             int flags);
// Drops one reference (null does nothing). Returns the references left; 0 once freed.
int hl_pal_free(HL_PALETTE *palette);
// The shared grey-ramp RGB palette of `count` colours, with one reference more for the caller.
HL_PALETTE *hl_pal_grayscale_get(int count);
// Empties the grey palette cache, dropping only the cache's own references.
void hl_pal_grayscale_free_all(void);
// New 256-colour RGB palette from the last 768 bytes of a file (all of a shorter one; the
// entries not read stay black), or null when it does not open.
HL_PALETTE *hl_pal_load(const char *name);
HL_PALETTE *hl_pal_load_dbg(const char *file, int line, const char *name);
// Makes a 256-colour RGB palette the display palette (null does nothing).
void hl_pal_set(const HL_PALETTE *palette);
// Sets one display palette entry and hands it to the display (index above 255 does nothing).
void hl_pal_entry_set(unsigned index, int r, int g, int b);
// Moves entries first .. first + count - 1 of an RGB palette one step towards a colour (rgb
// points at r, g, b) or towards the same entries of another RGB palette. Entries outside the
// palette are left out. Returns the number of entries changed; 0 for null or RGBA palettes.
int hl_pal_fade_step(HL_PALETTE *palette, uint8_t first, uint8_t count, const uint8_t *rgb,
                     uint8_t step);
int hl_pal_fade_step_pal(HL_PALETTE *palette, uint8_t first, uint8_t count,
                         const HL_PALETTE *target, uint8_t step);
// Sets every entry of the range (cut to the palette) to the range colour.
void hl_pal_range_fill(HL_PALETTE *palette, const HL_PALETTE_RANGE *range);
// Copies the source's colours over the range (null: all entries, black) and pads the rest of
// the range with the range colour. 0 for a null destination or a refused range.
int hl_pal_range_copy(HL_PALETTE *dst, const HL_PALETTE *src, const HL_PALETTE_RANGE *range);

// ---- PNG reader ----

// png_load options: keep the PLTE palette, or give grey pictures the shared grey palette.
enum : int { PNG_LOAD_PALETTE = 0x01 };
// Loads a PNG file into a cleared bitmap, samples as the file stores them (bpp = bit depth x
// channels). 1 loaded, 0 failed with the record left cleared.
int png_load(HL_BITMAP *bitmap, const char *path, int options);
// png_load on a file already in memory (the same walk, checks and result); name, when given,
// names the buffers in debug mode.
int png_load_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                    const char *name);
