// Palettes: allocation with reference counts, the shared grey ramps, palette files, the display
// palette, fades and range copies.
#include "hl_bitmap.h"

#include "bitmap_internal.h"
#include "hl_dsp_data.h"
#include "hl_convert.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstdio>
#include <cstring>

// Creates, shares, loads and edits palettes, and passes the display palette on to the drawing
// side. A palette is a record plus a separate colour block, both built by alloc with one
// reference; hl_pal_free drops a reference and releases the two blocks together with the last one.
// hl_pal_set and hl_pal_entry_set write the display palette in HL_DSP_DATA, then call a palette
// callback at depth 8 or refill the lookup tables at other depths. The fades and range functions
// change a caller's palette in place, so a changed palette reaches the display through a later
// hl_pal_set.
const HL_PALETTE_RANGE hl_pal_range_all = {0, 255, 0, 0, 0, 0};

namespace {

// Grey ramps handed to image readers, each holding one reference of its own.
HL_LIST *g_grey_cache = nullptr;

// Size of one colour entry. The 0 for an unknown type doubles as a validity test in hl_pal_free
// and hl_pal_range_copy.
int entry_bytes(uint8_t type) {
    return type == HL_PALETTE_TYPE_RGB ? 3 : (type == HL_PALETTE_TYPE_RGBA ? 4 : 0);
}

// Builds a palette in the layout that flags ask for, converting the source's entries one by one
// when its type differs. A source takes precedence over HL_PAL_ALLOC_GREY. Entries that neither
// fills stay zero, which in the RGBA layout means alpha 0 too. The caller owns the single
// reference of the result.
HL_PALETTE *alloc(const HL_PALETTE *source, int count, int flags) {
    // The record's count is 16 bits; a palette of no colours has nothing to hold.
    if (count < 1 || count > INT16_MAX)
        return nullptr;
    const bool debug = hl_dsp_data()->debug != 0;
    HL_PALETTE *p = static_cast<HL_PALETTE *>(hl_mem_malloc(int32_t(sizeof(HL_PALETTE))));
    if (!p)
        return nullptr;
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    if (debug)
        hl_mem_name(p, "HL_DSP pal_alloc mypalette buffer");
    const bool rgb = (flags & HL_PAL_ALLOC_RGB) != 0;
    // The type must match the block allocated below: rgb, rgba and colors all reach the same
    // memory, and the type alone tells later code how wide an entry is.
    p->type = rgb ? HL_PALETTE_TYPE_RGB : HL_PALETTE_TYPE_RGBA;
    const int32_t bytes = int32_t(entry_bytes(p->type) * count);
    p->colors = hl_mem_malloc(bytes);
    if (!p->colors) {
        // Callers only test the result: a record without colours is no palette.
        hl_mem_free(p);
        return nullptr;
    }
    if (debug)
        hl_mem_name(p->colors, rgb ? "HL_DSP pal_alloc mypalette->color buffer"
                                   : "HL_DSP pal_alloc mypalette->color_alpha buffer");
    std::memset(p->colors, 0, size_t(bytes));

    if (source) {
        // Copies no more than the shorter palette holds: a 16-colour source in a 256-colour
        // palette leaves entries 16 to 255 zero.
        int n = source->count < count ? source->count : count;
        if (!source->colors)
            n = 0;
        for (int i = 0; i < n; ++i) {
            if (source->type == HL_PALETTE_TYPE_RGB && rgb) {
                p->rgb[i] = source->rgb[i];
            } else if (source->type == HL_PALETTE_TYPE_RGB) {
                const HL_PALETTE_RGB &c = source->rgb[i];
                // RGB sources carry no alpha, so their colours become fully opaque.
                p->rgba[i] = HL_PALETTE_RGBA{c.r, c.g, c.b, 255};
            } else if (source->type == HL_PALETTE_TYPE_RGBA && rgb) {
                const HL_PALETTE_RGBA &c = source->rgba[i];
                p->rgb[i] = HL_PALETTE_RGB{c.r, c.g, c.b};
            } else if (source->type == HL_PALETTE_TYPE_RGBA) {
                p->rgba[i] = source->rgba[i];
            } else {
                break; // unknown source type: nothing to copy
            }
        }
    } else if (flags & HL_PAL_ALLOC_GREY) {
        // A ramp of one colour is black alone (there is no step to divide by).
        const int step = count >= 2 ? 256 / (count - 1) : 0;
        for (int i = 0; i < count; ++i) {
            const int v = i * step;
            // The step is a whole number, so the last entry can pass 255 and is clamped. 16
            // colours give step 17 and end at 15 * 17 = 255; 2 colours give step 256, and entry 1
            // is cut from 256 to 255.
            const uint8_t g = uint8_t(v > 255 ? 255 : v);
            if (rgb)
                p->rgb[i] = HL_PALETTE_RGB{g, g, g};
            else
                p->rgba[i] = HL_PALETTE_RGBA{g, g, g, 255};
        }
    }
    p->count = int16_t(count);
    p->refs = 1;
    return p;
}

// Reads the last 768 bytes of a file as 256 RGB entries, so it takes a bare palette file as well
// as one that ends in a palette, as a 256-colour PCX does. Null means no name, no file or no
// memory; a failed seek or a short file still gives a palette, with the unread entries black.
HL_PALETTE *load(const char *name) {
    if (!name)
        return nullptr;
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return nullptr;
    // Sizes and positions are the file's or, for an archive member, the member's own, so a
    // short member never reaches into its neighbours.
    int32_t size = 0;
    if (hl_io_fseek(f, 0, SEEK_END) == 0)
        size = hl_io_ftell(f);
    if (size < 0)
        size = 0;
    // 768 is 256 entries of 3 bytes. A file of 1000 bytes is read from offset 232; one of 300
    // bytes is read whole and fills entries 0 to 99.
    const int32_t take = size < 768 ? size : 768;
    HL_PALETTE *p = alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    if (!p) {
        hl_io_fclose(f);
        return nullptr;
    }
    if (hl_dsp_data()->debug) {
        char label[300];
        std::snprintf(label, sizeof label, "(hl_pal_load (%s)", name);
        hl_mem_name(p, label);
    }
    if (take > 0 && hl_io_fseek(f, size - take, SEEK_SET) == 0)
        hl_io_fread(p->colors, 1, take, f);
    hl_io_fclose(f);
    return p;
}

// Keeps the three lookup tables in step for one palette index. The 24 and 32-bit tables hold the
// same word with red on top: 255, 128, 0 gives 0xFF8000. The index is not checked here, so callers
// keep it within 0 to 255.
void lut_entry_set(HL_DSP_DATA *d, int i, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t word = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    d->lut32[i] = word;
    d->lut24[i] = word;
    d->lut16[i] = hl_dsp_rgb_to_pixel(r, g, b);
}

// One fade step of a component; true when it moved.
bool fade(uint8_t &c, uint8_t target, uint8_t step) {
    if (c == target)
        return false;
    const uint8_t before = c;
    // The distance is compared with the step before moving, so a component lands on its target and
    // never wraps: 250 towards 255 with step 10 becomes 255. A step of 0 moves nothing and reports
    // no change.
    if (c < target)
        c = (target - c < step) ? target : uint8_t(c + step);
    else
        c = (c - target < step) ? target : uint8_t(c - step);
    return c != before;
}

// Entries first .. first + count - 1 of the palette, cut to its count; false when none.
bool fade_span(const HL_PALETTE *p, uint8_t first, uint8_t count, int *end) {
    if (!p || p->type != HL_PALETTE_TYPE_RGB || !p->colors)
        return false;
    // The sum is taken as int because two bytes can exceed 255: first 250 with count 10 gives 260,
    // cut to 256 for a full palette. The end is exclusive.
    int e = int(first) + int(count);
    if (e > p->count)
        e = p->count;
    *end = e;
    return e > first;
}

} // namespace

// Flattens either palette type to plain RGB and drops alpha. All n entries of out are written:
// those past the palette's count, or of a missing palette, are black. n must not be negative,
// since it sizes the memset.
void hl_pal_read_rgb(const HL_PALETTE *palette, HL_PALETTE_RGB *out, int n) {
    std::memset(out, 0, sizeof(HL_PALETTE_RGB) * size_t(n));
    if (!palette || !palette->colors)
        return;
    const int m = palette->count < n ? palette->count : n;
    for (int i = 0; i < m; ++i) {
        if (palette->type == HL_PALETTE_TYPE_RGB)
            out[i] = palette->rgb[i];
        else if (palette->type == HL_PALETTE_TYPE_RGBA)
            out[i] = HL_PALETTE_RGB{palette->rgba[i].r, palette->rgba[i].g, palette->rgba[i].b};
    }
}

HL_PALETTE *hl_pal_alloc(const HL_PALETTE *source, int count, int flags) {
    return alloc(source, count, flags);
}

// Same result as hl_pal_alloc, with both blocks named after the caller's file and line.
HL_PALETTE *hl_pal_alloc_dbg(const char *file, int line, const HL_PALETTE *source, int count,
                             int flags) {
    HL_PALETTE *p = alloc(source, count, flags);
    if (p) {
        hl_mem_name_file_line(p, "hl_pal_alloc (HL_PALETTE *)", file, line);
        hl_mem_name_file_line(p->colors,
                              p->type == HL_PALETTE_TYPE_RGB ? "hl_pal_alloc (HL_PALETTE_RGB *)"
                                                             : "hl_pal_alloc (HL_PALETTE_RGBA *)",
                              file, line);
    }
    return p;
}

// Returns the references left, so 0 means the palette is gone (or was null) and the pointer must
// be dropped. A count of 1 or less frees both blocks.
int hl_pal_free(HL_PALETTE *palette) {
    if (!palette)
        return 0;
    if (palette->refs > 1)
        return --palette->refs;
    palette->refs = 0;
    if (!entry_bytes(palette->type))
        hl_dsp_report("Wrong palette type");
    // The colours go with the record whatever its type says.
    if (palette->colors)
        hl_mem_free(palette->colors);
    palette->colors = nullptr;
    hl_mem_free(palette);
    return 0;
}

// Returns a shared ramp with exactly that many colours, creating it on first request. Each call
// gives the caller one reference to release with hl_pal_free. Callers asking for the same count
// get the same record, so writing to its colours changes it for all of them.
HL_PALETTE *hl_pal_grayscale_get(int count) {
    // Without a list the function still works: each call then builds a ramp that belongs to the
    // caller alone.
    if (!g_grey_cache && !hl_list_create(&g_grey_cache))
        g_grey_cache = nullptr;
    if (g_grey_cache) {
        hl_list_rewind(g_grey_cache);
        while (hl_list_has_more(g_grey_cache)) {
            HL_PALETTE *p = static_cast<HL_PALETTE *>(hl_list_next(g_grey_cache));
            if (p && p->count == count) {
                ++p->refs;
                return p;
            }
        }
    }
    HL_PALETTE *p = alloc(nullptr, count, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    if (!p)
        return nullptr;
    if (hl_dsp_data()->log)
        hl_mem_name(p, "hl_pal_grayscale_get");
    // The cache keeps a reference of its own only when it holds the palette.
    if (g_grey_cache && hl_list_append(g_grey_cache, p))
        ++p->refs;
    return p;
}

void hl_pal_grayscale_free_all(void) {
    if (!g_grey_cache)
        return;
    // Only the cache's references go: a holder still using a ramp keeps it alive, and a ramp
    // nobody frees shows in the leak report.
    while (hl_list_count(g_grey_cache) > 0) {
        // The list itself stays, now empty, and a later hl_pal_grayscale_get fills it again.
        HL_PALETTE *p = static_cast<HL_PALETTE *>(hl_list_pop_back(g_grey_cache));
        hl_pal_free(p);
    }
}

HL_PALETTE *hl_pal_load(const char *name) {
    return load(name);
}

HL_PALETTE *hl_pal_load_dbg(const char *file, int line, const char *name) {
    HL_PALETTE *p = load(name);
    if (p)
        hl_mem_name_file_line(p, name, file, line);
    return p;
}

// Makes the palette the display's by copying its colours; no reference is taken, so the caller
// keeps ownership. Passing the display palette itself merely copies each entry onto itself.
void hl_pal_set(const HL_PALETTE *palette) {
    if (!palette)
        return;
    HL_DSP_DATA *d = hl_dsp_data();
    // The fixed range covers entries 0 to 255, so those past a shorter palette's end turn black
    // instead of keeping old colours.
    hl_pal_range_copy(d->palette, palette, &hl_pal_range_all);
    if (d->depth == 8) {
        if (d->palette_cb)
            d->palette_cb(palette);
    } else {
        HL_PALETTE_RGB c[256];
        // Goes through a plain RGB copy so that the tables get 256 entries whatever the palette's
        // type or count.
        hl_pal_read_rgb(palette, c, 256);
        for (int i = 0; i < 256; ++i)
            lut_entry_set(d, i, c[i].r, c[i].g, c[i].b);
    }
    d->palette_changed = 1;
}

void hl_pal_entry_set(unsigned index, int r, int g, int b) {
    // The index is unsigned, so a negative argument wraps to a large value and is refused here as
    // well.
    if (index > 255)
        return;
    HL_DSP_DATA *d = hl_dsp_data();
    HL_PALETTE *p = d->palette;
    if (p && p->colors && int(index) < p->count) {
        if (p->type == HL_PALETTE_TYPE_RGB) {
            p->rgb[index] = HL_PALETTE_RGB{uint8_t(r), uint8_t(g), uint8_t(b)};
        } else if (p->type == HL_PALETTE_TYPE_RGBA) {
            // Translucency is a percentage scaled to a byte: 50 gives 50 * 255 / 100 = 127.
            p->rgba[index] = HL_PALETTE_RGBA{uint8_t(r), uint8_t(g), uint8_t(b),
                                             uint8_t(d->translucency * 255 / 100)};
        }
    }
    if (d->depth == 8) {
        if (d->palette_entry_cb)
            d->palette_entry_cb(int(index), r, g, b);
    } else {
        lut_entry_set(d, int(index), uint8_t(r), uint8_t(g), uint8_t(b));
    }
}

// Moves the entries one step towards a single colour and returns how many changed. With a non-zero
// step, repeating the call until it returns 0 completes the fade. An RGBA palette is refused with
// 0 too.
int hl_pal_fade_step(HL_PALETTE *palette, uint8_t first, uint8_t count, const uint8_t *rgb,
                     uint8_t step) {
    int end = 0;
    if (!rgb || !fade_span(palette, first, count, &end))
        return 0;
    int changed = 0;
    for (int i = first; i < end; ++i) {
        HL_PALETTE_RGB &c = palette->rgb[i];
        // Combining with |= runs the fade for all three components; a short-circuit || would skip
        // the others once one had moved.
        bool moved = fade(c.r, rgb[0], step);
        moved |= fade(c.g, rgb[1], step);
        moved |= fade(c.b, rgb[2], step);
        changed += moved;
    }
    return changed;
}

// Like hl_pal_fade_step, but each entry heads for the target's entry at the same index. Both
// palettes must be RGB.
int hl_pal_fade_step_pal(HL_PALETTE *palette, uint8_t first, uint8_t count,
                         const HL_PALETTE *target, uint8_t step) {
    int end = 0, target_end = 0;
    if (!fade_span(palette, first, count, &end) || !fade_span(target, first, count, &target_end))
        return 0;
    // Entries the target does not have are left as they are.
    if (target_end < end)
        end = target_end;
    int changed = 0;
    for (int i = first; i < end; ++i) {
        HL_PALETTE_RGB &c = palette->rgb[i];
        const HL_PALETTE_RGB &t = target->rgb[i];
        bool moved = fade(c.r, t.r, step);
        moved |= fade(c.g, t.g, step);
        moved |= fade(c.b, t.b, step);
        changed += moved;
    }
    return changed;
}

// Gives one colour to entries first to last, both included. The range is cut at the palette's end:
// 250 to 300 in 256 colours fills 250 to 255. A first equal to the count passes the check but
// fills nothing.
void hl_pal_range_fill(HL_PALETTE *palette, const HL_PALETTE_RANGE *range) {
    if (!palette || !range || !palette->colors || range->first < 0 || range->last < range->first ||
        range->first > palette->count)
        return;
    const int end = range->last < palette->count - 1 ? range->last : palette->count - 1;
    for (int i = range->first; i <= end; ++i) {
        if (palette->type == HL_PALETTE_TYPE_RGB)
            palette->rgb[i] = HL_PALETTE_RGB{range->r, range->g, range->b};
        else if (palette->type == HL_PALETTE_TYPE_RGBA)
            palette->rgba[i] = HL_PALETTE_RGBA{range->r, range->g, range->b, range->a};
    }
}

// Copies entries index by index, converting between RGB and RGBA. The range supplies the bounds
// and also the colour for entries the source lacks. Returns 0 for an unusable destination or
// range, else 1, even when no entry fell inside.
int hl_pal_range_copy(HL_PALETTE *dst, const HL_PALETTE *src, const HL_PALETTE_RANGE *range) {
    if (!dst || !dst->colors || !entry_bytes(dst->type))
        return 0;
    HL_PALETTE_RANGE r;
    if (range) {
        if (range->first < 0 || range->last < range->first || range->first > dst->count)
            return 0;
        r = *range;
    } else {
        r = HL_PALETTE_RANGE{
            0, int16_t(dst->count - 1), 0, 0, 0, uint8_t(hl_dsp_data()->translucency * 255 / 100)};
    }
    // An unusable source counts as none, which turns the copy into a fill with the range's colour.
    if (src && (!src->colors || !entry_bytes(src->type)))
        src = nullptr;
    const int end = r.last < dst->count - 1 ? r.last : dst->count - 1;
    const bool to_rgba = dst->type == HL_PALETTE_TYPE_RGBA;
    for (int i = r.first; i <= end; ++i) {
        // Starts from the range's colour, and the source overwrites what it has. An RGB source
        // leaves c[3] alone, so its entries take the range's alpha. With a null range, 16 source
        // colours and 256 destination entries, 16 to 255 become black.
        uint8_t c[4] = {r.r, r.g, r.b, r.a};
        if (src && i < src->count) {
            if (src->type == HL_PALETTE_TYPE_RGB) {
                c[0] = src->rgb[i].r;
                c[1] = src->rgb[i].g;
                c[2] = src->rgb[i].b;
            } else {
                c[0] = src->rgba[i].r;
                c[1] = src->rgba[i].g;
                c[2] = src->rgba[i].b;
                c[3] = src->rgba[i].a;
            }
        }
        if (to_rgba)
            dst->rgba[i] = HL_PALETTE_RGBA{c[0], c[1], c[2], c[3]};
        else
            dst->rgb[i] = HL_PALETTE_RGB{c[0], c[1], c[2]};
    }
    return 1;
}
