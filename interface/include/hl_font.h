// Bitmap fonts: characters cut from pictures (or from the frames of an FLI/FLC animation) in
// rows of cells, named by a font file (a string file, usually .fnt). Texts are 8-bit (version 1
// fonts) or UTF-8 (version 2) and become 32-bit character codes. The module measures and prints
// formatted text into bitmaps, in fixed cells or proportional widths, optionally scaled into a
// rectangle.
//
// Window thread only. The code buffer and the 256-byte print buffer are shared by all fonts.
//
// Font file keys:
//   [Font Properties]  Name (required, at most 255 characters), Version (1 or 2; else 1),
//                      Width, Height (required; the cell size, 1 to 32767),
//                      NumFiles or NbFiles (required), Palette (optional palette file)
//   [File%03d] (version 1) or [File%06d] (version 2), numbered from 1:
//                      Name (picture or animation), Type (1 picture in the font's cell size;
//                      2 picture with its own Width and Height keys; 4 and 6 animation in rows
//                      of one cell; 5 and 7 animation with an area X, Y, Width, Height),
//                      NumLines or NbLines (rows, at most 999), Line%03d (the row's characters)
//   [Character Properties]  MapSrc, MapDst (the n-th MapSrc character becomes another name of
//                      the n-th MapDst character when it has no picture of its own)
// File names are relative to the font file's folder.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"
#include "hl_error.h"

// One frame of a character.
struct HL_CHAR_DATA {
    int32_t owns_bitmap; // 1: the bitmap is freed with this frame
    HL_BITMAP *bitmap;   // the picture holding the glyph
    HL_RECT cell;        // the character's cell in the bitmap
    HL_RECT column_box;  // the cell narrowed to its non-key columns, full cell height
    HL_RECT row_box;     // the cell narrowed to its non-key rows, full cell width
};

struct HL_CHAR_FRAMES {
    int16_t count;
    HL_CHAR_DATA *frames; // one per animation frame; one for a still character
};

struct HL_CHAR {
    int32_t code;  // Unicode code point (version 2) or byte value (version 1)
    int32_t owner; // 1: the frames belong to this entry; 0: an alias sharing another's frames
    HL_CHAR_FRAMES *frames;
};

// A loaded font. The caller owns the record; hl_font_load fills it and hl_font_free empties it.
struct HL_FONT {
    uint32_t version; // 1: 8-bit texts; 2: UTF-8 texts
    char *name;
    uint16_t cell_width; // 0: the font is not loaded
    uint16_t cell_height;
    int32_t default_char; // 1-based index of the character used for missing codes
    HL_CHAR *chars;       // sorted by code after loading
    int32_t count;
    HL_PALETTE *palette; // one counted reference
};

// Codes of the module "Font".
enum : int32_t {
    HL_FONT_ERR_POINTER = 0,
    HL_FONT_ERR_FILE = 1,
    HL_FONT_ERR_FORMAT = 2,
    HL_FONT_ERR_MEMORY = 3,
    HL_FONT_ERR_PALETTE = 4,
    HL_FONT_ERR_MISSING_CHARS = 5,
    HL_FONT_ERR_DEFINED_TWICE = 6,
    HL_FONT_ERR_ANIM_MEMORY = 7,
    HL_FONT_ERR_BITMAP_SMALL = 8,
    HL_FONT_ERR_UTF8 = 9,
    HL_FONT_ERR_TEXT_LONG = 10,
};
extern const char *const hl_font_messages[];

// Load flags.
enum : int32_t {
    HL_FONT_LOAD_PALETTE = 1,      // keep the pictures' own palettes
    HL_FONT_LOAD_PROPORTIONAL = 2, // compute the column and row boxes
    HL_FONT_LOAD_ADD_FRAMES = 4,   // a character defined again gets another frame
};

// Print and measure flags.
enum : int32_t {
    HL_FONT_CENTER = 0x002,
    HL_FONT_SCALE = 0x004,
    HL_FONT_PROPORTIONAL = 0x008,
    HL_FONT_SCANLINES = 0x020,
    HL_FONT_KEEP_ASPECT = 0x040,
    HL_FONT_TRANSPARENT = 0x100,
    HL_FONT_NO_GAP = 0x200,
};

// Conversion flags.
enum : int32_t {
    HL_FONT_CONVERT_GROW = 1,
    HL_FONT_CONVERT_UTF8 = 2,
};

// Size of the print buffer (a formatted text is cut to 255 characters).
inline constexpr int32_t HL_FONT_PRINT_BUFFER = 256;

// Registers "Font" and allocates the print buffer: 1; 0 for a second call.
int hl_font_init(HL_MODULE_CONFIG *config);
void hl_font_deinit(void);

// Loads a font file: 1, or 0 with a Font error (codes 0-4, or 2 for a file that defines no
// character). Codes 5-8 leave a usable font with some characters missing.
int hl_font_load(HL_FONT *font, const char *file, int32_t flags);
// The same from a font file's text in memory; pictures are found in folder (Windows form with
// its trailing backslash; null or empty: the current folder). name is used in messages.
int hl_font_load_text(HL_FONT *font, const char *text, int32_t size, const char *folder,
                      const char *name, int32_t flags);
// Frees everything the font owns and zeroes the record; 0 for a null or unloaded font, else 1.
int hl_font_free(HL_FONT *font);

// 1-based index of the character, or the default character (0 during loading or for null).
int32_t hl_font_char_find(HL_FONT *font, int32_t code);
// The bitmap of one frame (frame 0 or less: the first; past the count it wraps), with its cell,
// column box and row box (each may be null), or null.
HL_BITMAP *hl_font_char_frame(HL_FONT *font, int32_t code, int16_t frame, HL_RECT *cell,
                              HL_RECT *column_box, HL_RECT *row_box);
HL_CHAR_FRAMES *hl_font_char_frames(HL_FONT *font, int32_t code);
int32_t hl_font_char_frame_count(HL_FONT *font, int32_t code);

// Converts a text into 32-bit codes in *buffer (capacity entries, the terminating 0 included):
// the number of codes. HL_FONT_CONVERT_GROW lets the buffer grow (0 when it cannot);
// HL_FONT_CONVERT_UTF8 decodes UTF-8, else each byte is a code. A sequence cut off by the end of
// the text ends the conversion.
int32_t hl_font_utf_8_to_unicode(uint32_t **buffer, int32_t *capacity, const char *text,
                                 int32_t flags);

// Width of the text in pixels; out (may be null) gets the width and height.
int32_t hl_font_text_size(HL_FONT *font, const char *text, HL_RECT *out, int32_t flags);
// Formats and draws the text into target within area (null: the target's full width from
// (0, 0), one cell high): the width drawn. The format is a printf format: callers printing a
// text from a file pass "%s" and the text.
int32_t hl_font_print(HL_FONT *font, HL_BITMAP *target, HL_RECT *area, int32_t flags,
                      const char *format, ...) __attribute__((format(printf, 5, 6)));
// Draws one frame of one character into area with the keyed copy, scaled and fitted by the
// print flags: the width used.
int32_t hl_font_char_draw(HL_FONT *font, int32_t code, int16_t frame, HL_BITMAP *target,
                          HL_RECT *area, int32_t flags);
