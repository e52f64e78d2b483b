// Depth conversions of bitmaps, and packing colours into the native 16-bit layout.
#include "hl_convert.h"

#include "bitmap_internal.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_mem.h"

#include <cstdio>
#include <cstring>

namespace {

// A negative s shifts right, so one signed field can place a component either way: 0xF8 with s =
// -3 gives 0x1F.
int shifted(int v, int s) {
    return s >= 0 ? v << s : v >> -s;
}

// Keeps the top n bits of a byte: 5 gives 0xF8, 6 gives 0xFC, and anything above 8 is held to
// 0xFF. Zero or a negative count gives 0, so that component adds nothing to a pixel.
uint8_t component_mask(int n) {
    return n <= 0 ? 0 : uint8_t(0xFF << (8 - (n > 8 ? 8 : n)));
}

// All three components must match exactly; a near-magenta palette entry is not a key.
bool is_magenta(const HL_PALETTE_RGB &c) {
    return c.r == HL_KEY_R && c.g == HL_KEY_G && c.b == HL_KEY_B;
}

// The x-R5-G5-B5 layout, in which a 15-bit source needs no repacking.
bool layout_is_555(const HL_DSP_PIXEL_LAYOUT &l) {
    // Shifts are counted from an 8-bit component whose kept bits sit at the top. Red bits 3-7 move
    // up 7 to bits 10-14, green moves up 2 to bits 5-9, and blue moves down 3 to bits 0-4.
    return l.red_bits == 5 && l.green_bits == 5 && l.blue_bits == 5 && l.red_shift == 7 &&
           l.green_shift == 2 && l.blue_shift == -3;
}

const char kNoMemory[] = "Not enough memory to allocate the bitmap conversion buffer.";

// What a conversion works with: the source, its pixel count and the new buffer.
struct Job {
    // Borrowed from the caller. Its pixels and depth stay as they were until finish(), so the
    // loops can still read the old picture.
    HL_BITMAP *b;
    uint32_t w, h;
    uint8_t *out; // null when the bitmap holds no pixels of its own
    bool key;     // HL_BIT_CONVERT_KEY
};

// Allocates the target buffer and names it; false (message shown) when it cannot be had.
bool begin(Job &j, HL_BITMAP *b, int target_bpp, int target, const char *name) {
    j.b = b;
    j.w = hl_bit_w(b);
    j.h = hl_bit_h(b);
    j.key = (target & HL_BIT_CONVERT_KEY) != 0;
    j.out = nullptr;
    // Returns true with out still null. The converters then skip their pixel loops, and finish()
    // changes only the depth and, from 16 bits up, the palette.
    if (!hl_bit_has_pixels(b) || j.w == 0 || j.h == 0)
        return true; // nothing to convert but the depth
    // The size is held in 64 bits and refused above INT32_MAX because hl_mem_malloc is handed an
    // int32_t; a larger value would change in the cast.
    const uint64_t size = hl_bit_row_bytes(target_bpp, j.w) * j.h;
    if (size > INT32_MAX || !(j.out = static_cast<uint8_t *>(hl_mem_malloc(int32_t(size))))) {
        hl_dsp_report(kNoMemory);
        return false;
    }
    if (hl_dsp_data()->debug)
        hl_mem_name(j.out, name);
    return true;
}

// Puts the new buffer and depth in place; a conversion to 16 bits or more drops the palette.
void finish(Job &j, int target_bpp) {
    // The old pixels are freed only here, after the loop has read them. A conversion that fails in
    // begin() therefore leaves the bitmap with its old buffer and depth.
    if (j.out) {
        hl_mem_free(j.b->pixels);
        j.b->pixels = j.out;
    }
    j.b->bpp = int16_t(target_bpp);
    // The pointer is cleared along with the palette so nothing reaches freed memory. An 8-bit
    // result skips this, and convert_4 swaps the palette itself.
    if (target_bpp >= 16) {
        hl_pal_free(j.b->palette);
        j.b->palette = nullptr;
    }
}

// The colours a 4- or 8-bit bitmap's indexes stand for: its palette, or the display palette.
void source_colours(const HL_BITMAP *b, HL_PALETTE_RGB *c) {
    // Asks for 256 entries whatever the depth, so c must have room for them. Call it before
    // finish(), which may free the palette being read.
    hl_pal_read_rgb(b->palette ? b->palette : hl_dsp_data()->palette, c, 256);
}

// Index of pixel x of a 4-bit row.
inline uint8_t nibble(const uint8_t *row, uint32_t x) {
    // Two pixels share a byte, the left one in the high half: 0x3A gives 3 for x = 0 and 10 for x
    // = 1.
    const uint8_t v = row[x >> 1];
    return (x & 1) ? (v & 0x0F) : (v >> 4);
}

// ---- from 4 bits ----

int convert_4(HL_BITMAP *b, int target, int to_bpp) {
    static const char *const names[] = {"Bitmap 4->8 BPP Conversion", "Bitmap 4->24 BPP Conversion",
                                        "Bitmap 4->32 BPP Conversion"};
    const int which = to_bpp == 8 ? 0 : (to_bpp == 24 ? 1 : 2);
    HL_PALETTE *grown = nullptr;
    if (to_bpp == 8) {
        // The 8-bit picture gets a full 256-colour copy of the palette.
        grown = hl_pal_alloc(b->palette, 256, HL_PAL_ALLOC_RGB);
        if (!grown) {
            hl_dsp_report(kNoMemory);
            return 0;
        }
    }
    Job j;
    if (!begin(j, b, to_bpp, target, names[which])) {
        // The new palette does not belong to the bitmap yet, so it has to be released here or it
        // would leak.
        hl_pal_free(grown);
        return 0;
    }
    HL_PALETTE_RGB c[256];
    source_colours(b, c);
    bool keyed = false;
    if (j.out) {
        // Each source row starts on a whole byte, so rows are addressed by stride. The output
        // pointer simply runs on from one row to the next.
        const size_t src_stride = size_t(hl_bit_row_bytes(4, j.w));
        uint8_t *o = j.out;
        for (uint32_t y = 0; y < j.h; ++y) {
            const uint8_t *row = b->pixels + y * src_stride;
            for (uint32_t x = 0; x < j.w; ++x) {
                const uint8_t i = nibble(row, x);
                // A pixel counts as key either by its index or by a palette colour equal to the
                // key colour.
                const bool key = i == b->key_index || is_magenta(c[i]);
                // Going to 8 bits the index itself is kept, one per byte, since the grown palette
                // is built from the old one.
                if (to_bpp == 8) {
                    *o++ = i;
                    keyed |= key;
                } else {
                    *o++ = c[i].r;
                    *o++ = c[i].g;
                    *o++ = c[i].b;
                    if (to_bpp == 24) {
                        keyed |= key;
                    } else {
                        // At 32 bits a key pixel becomes transparent only if the caller passed
                        // HL_BIT_CONVERT_KEY. The bitmap is then flagged only for pixels really
                        // given alpha 0, while 8 and 24 bits flag it for any key pixel.
                        const bool transparent = key && j.key;
                        *o++ = transparent ? 0 : 255;
                        keyed |= transparent;
                    }
                }
            }
        }
    }
    // The converters only ever add this flag. One already set on the bitmap survives even if no
    // key pixel is found here.
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, to_bpp);
    // finish() leaves the palette alone at 8 bits, so the old one is still there to free before
    // the grown one takes its place.
    if (grown) {
        hl_pal_free(b->palette);
        b->palette = grown;
    }
    return 1;
}

// ---- from 8 bits ----

int convert_8_16(HL_BITMAP *b, int target, bool keyed_copy) {
    Job j;
    if (!begin(j, b, 16, target, "Bitmap 8->16 BPP Conversion"))
        return 0;
    HL_PALETTE_RGB c[256];
    source_colours(b, c);
    const uint16_t magenta = hl_bit_key_16();
    uint16_t table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = hl_dsp_rgb_to_pixel(c[i].r, c[i].g, c[i].b);
        // Indexes are lost at 16 bits, so with keyed_copy both the key index and any magenta entry
        // are turned into the native magenta word, which convert_16_wide later recognises as the
        // key.
        if (keyed_copy && (i == b->key_index || is_magenta(c[i])))
            table[i] = magenta;
    }
    bool keyed = false;
    if (j.out) {
        // The 8-bit source is read as w * h consecutive bytes, with no gap between rows.
        const size_t n = size_t(j.w) * j.h;
        const uint8_t *s = b->pixels;
        uint8_t *o = j.out;
        const uint8_t k = b->key_index;
        for (size_t p = 0; p < n; ++p, o += 2) {
            const uint8_t i = s[p];
            hl_bit_store16(o, table[i]);
            // A pixel with the key index raises the flag with or without keyed_copy; a magenta
            // palette colour counts only with it.
            keyed |= i == k || (keyed_copy && is_magenta(c[i]));
        }
    }
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, 16);
    return 1;
}

// Looks each index up in the palette and writes three colour bytes, plus an alpha byte at 32 bits.
int convert_8_wide(HL_BITMAP *b, int target, int to_bpp) {
    Job j;
    if (!begin(j, b, to_bpp, target,
               to_bpp == 24 ? "Bitmap 8->24 BPP Conversion" : "Bitmap 8->32 BPP Conversion"))
        return 0;
    HL_PALETTE_RGB c[256];
    source_colours(b, c);
    bool keyed = false;
    if (j.out) {
        const size_t n = size_t(j.w) * j.h;
        const uint8_t *s = b->pixels;
        uint8_t *o = j.out;
        for (size_t p = 0; p < n; ++p) {
            const uint8_t i = s[p];
            const bool key = i == b->key_index || is_magenta(c[i]);
            if (to_bpp == 24) {
                *o++ = c[i].r;
                *o++ = c[i].g;
                *o++ = c[i].b;
                keyed |= key;
            } else if (key && j.key) {
                *o++ = 127;
                *o++ = 127;
                *o++ = 127;
                *o++ = 0;
                keyed = true;
            } else {
                *o++ = c[i].r;
                *o++ = c[i].g;
                *o++ = c[i].b;
                *o++ = 255;
            }
        }
    }
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, to_bpp);
    return 1;
}

// ---- from 15 and 16 bits ----

int convert_15_16(HL_BITMAP *b, int target) {
    // With this native layout the words already have the right form, so only the depth changes and
    // the buffer stays in place.
    if (layout_is_555(hl_dsp_data()->layout)) {
        b->bpp = 16;
        return 1;
    }
    Job j;
    if (!begin(j, b, 16, target, "Bitmap 15->16 BPP Conversion"))
        return 0;
    if (j.out) {
        const size_t n = size_t(j.w) * j.h;
        for (size_t p = 0; p < n; ++p) {
            // The fields are widened to bytes with zero low bits, then packed again. 0x7C1F gives
            // 248, 0, 248; in a 5-6-5 layout with shifts 8, 3 and -3 that becomes 0xF81F. The top
            // bit of the source word is dropped.
            const uint16_t w = hl_bit_load16(b->pixels + 2 * p);
            hl_bit_store16(j.out + 2 * p,
                           hl_dsp_rgb_to_pixel(uint8_t((w >> 7) & 0xF8), uint8_t((w >> 2) & 0xF8),
                                               uint8_t((w & 0x1F) << 3)));
        }
    }
    finish(j, 16);
    return 1;
}

// Serves both 15- and 16-bit sources, telling them apart by b->bpp. That works because the depth
// is not changed until finish().
int convert_16_wide(HL_BITMAP *b, int target, int to_bpp) {
    Job j;
    if (!begin(j, b, to_bpp, target,
               to_bpp == 24 ? "Bitmap 15->24 BPP Conversion" : "Bitmap 15->32 BPP Conversion"))
        return 0;
    bool keyed = false;
    if (j.out) {
        // A 15-bit word is x-R5-G5-B5; a 16-bit one is in the native layout, with the native
        // magenta as its key.
        const bool native = b->bpp == 16;
        const uint16_t magenta = hl_bit_key_16();
        const size_t n = size_t(j.w) * j.h;
        uint8_t *o = j.out;
        for (size_t p = 0; p < n; ++p) {
            const uint16_t w = hl_bit_load16(b->pixels + 2 * p);
            uint8_t r, g, bl;
            bool key;
            if (native) {
                hl_dsp_pixel_to_rgb(w, &r, &g, &bl);
                key = w == magenta;
            } else {
                r = uint8_t((w >> 7) & 0xF8);
                g = uint8_t((w >> 2) & 0xF8);
                bl = uint8_t((w << 3) & 0xF8);
                // A full 5-bit component widens to 31 * 8 = 248, not 255, so magenta in a 15-bit
                // word has to be tested against 248.
                key = r == 248 && g == 0 && bl == 248;
            }
            // The key is rewritten with the exact HL_KEY values, since the widened components may
            // fall short of them and would no longer compare equal.
            if (key) {
                r = HL_KEY_R;
                g = HL_KEY_G;
                bl = HL_KEY_B;
            }
            *o++ = r;
            *o++ = g;
            *o++ = bl;
            if (to_bpp == 24) {
                keyed |= key;
            } else {
                // As in the other 32-bit conversions, alpha 0 needs both a key pixel and
                // HL_BIT_CONVERT_KEY.
                const bool transparent = key && j.key;
                *o++ = transparent ? 0 : 255;
                keyed |= transparent;
            }
        }
    }
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, to_bpp);
    return 1;
}

// ---- from 24 and 32 bits ----

int convert_packed_16(HL_BITMAP *b, int target, int from_bytes) {
    Job j;
    if (!begin(j, b, 16, target,
               from_bytes == 3 ? "Bitmap 24->16 BPP Conversion" : "Bitmap 32->16 BPP Conversion"))
        return 0;
    if (j.out) {
        const size_t n = size_t(j.w) * j.h;
        const uint8_t *s = b->pixels;
        for (size_t p = 0; p < n; ++p, s += from_bytes)
            hl_bit_store16(j.out + 2 * p, hl_dsp_rgb_to_pixel(s[0], s[1], s[2]));
    }
    finish(j, 16);
    return 1;
}

int convert_24_32(HL_BITMAP *b, int target) {
    Job j;
    if (!begin(j, b, 32, target, "Bitmap 24->32 BPP Conversion"))
        return 0;
    bool keyed = false;
    if (j.out) {
        const size_t n = size_t(j.w) * j.h;
        const uint8_t *s = b->pixels;
        uint8_t *o = j.out;
        for (size_t p = 0; p < n; ++p, s += 3, o += 4) {
            o[0] = s[0];
            o[1] = s[1];
            o[2] = s[2];
            // Colour bytes are copied even for a transparent pixel; only the alpha tells it apart.
            const bool transparent = j.key && hl_bit_is_key_24(s);
            o[3] = transparent ? 0 : 255;
            keyed |= transparent;
        }
    }
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, 32);
    return 1;
}

int convert_32_24(HL_BITMAP *b, int target) {
    Job j;
    if (!begin(j, b, 24, target, "Bitmap 32->24 BPP Conversion"))
        return 0;
    bool keyed = false;
    if (j.out) {
        const size_t n = size_t(j.w) * j.h;
        const uint8_t *s = b->pixels;
        uint8_t *o = j.out;
        for (size_t p = 0; p < n; ++p, s += 4, o += 3) {
            o[0] = s[0];
            o[1] = s[1];
            o[2] = s[2];
            // The alpha byte is not copied, so the key is looked for in the source pixel and noted
            // in the flag.
            keyed |= hl_bit_is_key_24(s);
        }
    }
    if (keyed)
        b->flags |= HL_BITMAP_HAS_KEY;
    finish(j, 24);
    return 1;
}

const char kInvalid[] = "Invalid BPP conversion parameter in function hl_bit_convert.";

// Returns 0 so a switch arm can report and fail in one statement.
int refuse(const char *text) {
    hl_dsp_report(text);
    return 0;
}

bool is_virtual_screen(const HL_BITMAP *b) {
    const HL_BITMAP *v = hl_dsp_data()->virtual_screen;
    // The game's screen bitmap is a copy of the virtual screen's record sharing its pixels.
    return v && (b == v || (b->pixels && b->pixels == v->pixels));
}

// Picks the converter from the source depth and the masked target. Returns 1 when the bitmap ends
// up converted or needs no work, 0 when the request is refused or memory runs out.
int convert(HL_BITMAP *b, int target) {
    if (!b)
        return 0;
    // Compared under a mask, so target bits outside it do not count. A match returns before the 3D
    // release, leaving the bitmap wholly untouched.
    if (b->bpp == (target & 0x3D))
        return 1;
    // Comes before the switch, so a request that is then refused has already gone through the
    // release.
    hl_dsp_3d_release(b);
    const int src = b->bpp;
    switch (src) {
    case 1:
        switch (target & 0x3C) {
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return refuse("1->4, 8, 16, 24, 32 BPP conversion parameter in function "
                          "hl_bit_convert isn't supported yet.");
        default:
            return refuse(kInvalid);
        }
    case 4: {
        // 0x3C drops the two lowest bits and keeps 4, 8, 16, 24 and 32 intact. The wider sources
        // use 0x38, which drops the 4 as well.
        const int to = target & 0x3C;
        if (to == 4)
            return 1;
        if (to == 16)
            return refuse(
                "4->16 BPP conversion parameter in function hl_bit_convert isn't supported yet.");
        if (to != 8 && to != 24 && to != 32)
            return refuse(kInvalid);
        if (!b->palette)
            return refuse("Can't convert from 4 bpp without a palette");
        return convert_4(b, target, to);
    }
    case 8: {
        const int to = target & 0x38;
        if (to == 8)
            return 1;
        if (to != 16 && to != 24 && to != 32)
            return refuse(kInvalid);
        // The virtual screen may lack a palette of its own because source_colours() falls back on
        // the display palette. A 4-bit bitmap gets no such exception.
        if (!b->palette && !is_virtual_screen(b))
            return refuse("Can't convert from 8 bpp without a palette");
        if (to == 16)
            return convert_8_16(b, target, (target & HL_BIT_CONVERT_KEY) != 0);
        return convert_8_wide(b, target, to);
    }
    case 15:
    case 16:
        switch (target & 0x38) {
        case 8:
            return refuse("15->8 BPP conversion parameter in function hl_bit_convert isn't "
                          "supported yet.");
        case 16:
            return src == 16 ? 1 : convert_15_16(b, target);
        case 24:
        case 32:
            return convert_16_wide(b, target, target & 0x38);
        default:
            return refuse(kInvalid);
        }
    case 24:
        switch (target & 0x38) {
        case 8:
            return refuse("24->8 BPP conversion parameter in function hl_bit_convert isn't "
                          "supported yet.");
        case 16:
            return convert_packed_16(b, target, 3);
        case 24:
            return 1;
        case 32:
            return convert_24_32(b, target);
        default:
            return refuse(kInvalid);
        }
    case 32:
        switch (target & 0x38) {
        case 8:
            return refuse("32 -> 8 BPP conversion parameter in function hl_bit_convert isn't "
                          "supported yet.");
        case 16:
            return convert_packed_16(b, target, 4);
        case 24:
            return convert_32_24(b, target);
        case 32:
            return 1;
        default:
            return refuse(kInvalid);
        }
    default:
        // This message carries numbers, so it is built in the shared hl_error_text buffer,
        // overwriting whatever was there.
        std::snprintf(hl_error_text, sizeof hl_error_text,
                      "Invalid conversion from %d to %d BPP in function hl_bit_convert.", src,
                      target & 0x3F);
        return refuse(hl_error_text);
    }
}

} // namespace

// Cuts each component to its layout width, shifts it into place and adds the parts. With 5-6-5 and
// shifts 8, 3 and -3, the colour 200, 100, 50 gives 51200 + 800 + 6 = 52006, or 0xCB26.
uint16_t hl_dsp_rgb_to_pixel(uint8_t r, uint8_t g, uint8_t b) {
    const HL_DSP_PIXEL_LAYOUT &l = hl_dsp_data()->layout;
    const int v = shifted(r & component_mask(l.red_bits), l.red_shift) +
                  shifted(g & component_mask(l.green_bits), l.green_shift) +
                  shifted(b & component_mask(l.blue_bits), l.blue_shift);
    return uint16_t(v);
}

// Runs the same shifts backwards, then masks off the neighbouring fields. Bits lost in packing
// come back as zero: 0xCB26 in that 5-6-5 layout gives 200, 100, 48.
void hl_dsp_pixel_to_rgb(uint16_t pixel, uint8_t *r, uint8_t *g, uint8_t *b) {
    const HL_DSP_PIXEL_LAYOUT &l = hl_dsp_data()->layout;
    *r = uint8_t(shifted(pixel, -l.red_shift) & component_mask(l.red_bits));
    *g = uint8_t(shifted(pixel, -l.green_shift) & component_mask(l.green_bits));
    *b = uint8_t(shifted(pixel, -l.blue_shift) & component_mask(l.blue_bits));
}

int hl_bit_convert(HL_BITMAP *bitmap, int target) {
    return convert(bitmap, target);
}

int hl_bit_convert_dbg(const char *file, int line, HL_BITMAP *bitmap, int target) {
    const int ok = convert(bitmap, target);
    // Success implies a non-null bitmap, since convert() returns 0 for null. The pixels are
    // renamed even if the depth already matched and no new buffer was made.
    if (ok && hl_bit_has_pixels(bitmap)) {
        char name[512];
        std::snprintf(name, sizeof name, "hl_bit_convert () from %s, line %d\n", file, line);
        hl_mem_name(bitmap->pixels, name);
    }
    return ok;
}
