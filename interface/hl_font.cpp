// Bitmap fonts: module start, loading a font file, lookups, frames and the text conversion.
#include "hl_font.h"
#include "hl_font_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"

// Loads bitmap fonts described by a text file, finds their characters by code and turns text into
// codes. load_core reads the properties, lets the picture sections feed hl_font_chars_add, then
// adds a space and the aliases and sorts the table. The single g_font record holds the load in
// progress, the pending ownership of a picture and the code buffer, so two loads or conversions
// must not overlap. Lookups depend on that record: a missing code gives 0 while its font is
// loading and the default character afterwards.
const char *const hl_font_messages[] = {
    "Invalid font pointer",
    "Couldn't find the font file",
    "Invalid font file format",
    "Not enough free memory to load the font",
    "Couldn't load the font palette",
    "Some characters couldn't be loaded. The text might be displayed incorrectly",
    "A character is defined more than once in the font",
    "Couldn't reallocate the memory to load an animated character",
    "The size of the bitmap is smaller than the size of the character",
    "The string isn't UTF-8 compliant",
    "The text is longer than the print buffer and was cut",
    nullptr,
};

namespace {

HL_FONT_STATE g_font = {nullptr, -1, 0, nullptr, 0, 0, nullptr, nullptr, 0, 0};

constexpr int32_t kPathSize = 260;
constexpr int32_t kValueSize = 1024;
// Rows of a picture section ("Line%03d") and picture sections ("File%03d" / "File%06d").
constexpr int32_t kMaxLines = 999;
constexpr int32_t kMaxFilesV1 = 999;
constexpr int32_t kMaxFilesV2 = 999999;
// Also the largest position that fits the int16_t values which clamp_cell stores.
constexpr int32_t kMaxCell = 32767;
constexpr int32_t kTableStep = 10;

void name_block(const void *p, const char *name) {
    if (p && hl_font_reporting())
        hl_mem_name(p, name);
}

// folder + name into out (cut to fit).
void join(char *out, const char *folder, const char *name) {
    std::snprintf(out, kPathSize, "%s%s", folder ? folder : "", name ? name : "");
}

// The largest n of the headers "[File<n>]" in the text: no section numbered above it exists,
// so a NumFiles past it need not be walked.
int32_t last_file_section(const HL_STRFILE *sf) {
    int32_t best = 0, pos = 0;
    while (pos < sf->size) {
        const char *line = sf->text + pos;
        int32_t n = 0;
        while (pos + n < sf->size && line[n] != '\n')
            n++;
        pos += n + 1;
        // The shortest header, such as [File1], has 7 characters. Leading zeros do not matter:
        // [File012] gives 12.
        if (n > 6 && std::memcmp(line, "[File", 5) == 0) {
            int64_t v = 0;
            int32_t i = 5;
            // The bound on v stops the digits long before the int32_t result could overflow; a
            // number with digits left over then fails the test for the closing bracket.
            while (i < n && line[i] >= '0' && line[i] <= '9' && v < kMaxFilesV2)
                v = v * 10 + (line[i++] - '0');
            if (i > 5 && i < n && line[i] == ']' && v > best)
                best = int32_t(v);
        }
    }
    return best;
}

HL_CHAR *entry_at(HL_FONT *font, int32_t index) {
    // Indexes count from 1, so the 0 of a failed hl_font_char_find gives null here.
    return (font && index >= 1 && index <= font->count) ? &font->chars[index - 1] : nullptr;
}

int compare_codes(const void *a, const void *b) {
    // Compared and not subtracted, because the difference of two int32_t codes can overflow.
    const int32_t x = static_cast<const HL_CHAR *>(a)->code;
    const int32_t y = static_cast<const HL_CHAR *>(b)->code;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Grows the table being loaded by one entry: the new entry (zeroed), or null.
HL_CHAR *table_append(HL_FONT *font) {
    HL_FONT_STATE &s = g_font;
    // The capacity is kept in g_font for the font being loaded, not in the font, so entries can be
    // appended only during its load. The table grows by ten: the 11th character takes it from 10
    // entries to 20.
    if (font->count >= s.loading_capacity) {
        const int32_t cap = s.loading_capacity + kTableStep;
        if (int64_t(cap) * int64_t(sizeof(HL_CHAR)) > INT32_MAX)
            return nullptr;
        void *p = hl_mem_realloc(font->chars, int32_t(cap * sizeof(HL_CHAR)));
        if (!p)
            return nullptr;
        // The table may have moved, so an HL_CHAR pointer taken before this call must not be used
        // after it.
        font->chars = static_cast<HL_CHAR *>(p);
        std::memset(font->chars + s.loading_capacity, 0,
                    size_t(cap - s.loading_capacity) * sizeof(HL_CHAR));
        s.loading_capacity = cap;
        name_block(font->chars, "HL_FONT characters");
    }
    return &font->chars[font->count++];
}

void clamp_cell(const HL_BITMAP *bitmap, HL_FONT_CELL c, HL_RECT *out) {
    // The cell is clipped to the picture. In one 100 pixels wide, x 90 with w 16 becomes x 90 with
    // w 10, and x 110 becomes an empty cell at x 100. A negative start loses the part before 0: x
    // -5 with w 16 leaves w 11.
    const int32_t bw = uint16_t(bitmap->width), bh = uint16_t(bitmap->height);
    int32_t x0 = c.x < 0 ? 0 : c.x, y0 = c.y < 0 ? 0 : c.y;
    int32_t x1 = c.x + c.w, y1 = c.y + c.h;
    if (x0 > bw)
        x0 = bw;
    if (y0 > bh)
        y0 = bh;
    if (x1 > bw)
        x1 = bw;
    if (y1 > bh)
        y1 = bh;
    // The start has to fit int16_t as well, which a picture up to 65535 pixels wide could exceed.
    if (x0 > kMaxCell)
        x0 = kMaxCell;
    if (y0 > kMaxCell)
        y0 = kMaxCell;
    out->x = int16_t(x0);
    out->y = int16_t(y0);
    out->w = uint16_t(x1 > x0 ? x1 - x0 : 0);
    out->h = uint16_t(y1 > y0 ? y1 - y0 : 0);
}

bool inside(const HL_RECT &box, const HL_RECT &cell) {
    return box.x >= cell.x && box.y >= cell.y && box.x + box.w <= cell.x + cell.w &&
           box.y + box.h <= cell.y + cell.h;
}

// The boxes of a proportional glyph. The space, and a cell without any non-key pixel, is a
// blank half a cell wide at the cell's own origin.
void glyph_boxes(HL_BITMAP *bitmap, HL_CHAR_DATA *d, int32_t code) {
    // The whole cell is the answer that stands when the cell is empty or the boxes cannot be
    // computed.
    d->column_box = d->cell;
    d->row_box = d->cell;
    if (d->cell.w == 0 || d->cell.h == 0)
        return;
    // The half is rounded down: a cell 17 wide gives a blank 8 wide.
    const HL_RECT half = {d->cell.x, d->cell.y, uint16_t(d->cell.w / 2), d->cell.h};
    if (code == 32) {
        d->column_box = d->row_box = half;
        return;
    }
    if (!hl_bit_boxes_compute(bitmap, &d->cell))
        return;
    // The box of a region without opaque pixels is the whole picture: not this glyph's.
    if (!inside(bitmap->box, d->cell)) {
        d->column_box = d->row_box = half;
        return;
    }
    // The results lie in the bitmap, which is shared by many glyphs, so they are copied into the
    // frame before the next glyph's computation replaces them.
    d->column_box = bitmap->box_full_height;
    d->row_box = bitmap->box_full_width;
}

void free_frames(HL_CHAR_FRAMES *frames) {
    if (!frames)
        return;
    for (int32_t i = 0; i < frames->count; i++) {
        HL_CHAR_DATA &d = frames->frames[i];
        // Several frames can point to one picture. Only the frame that took ownership frees it, so
        // that it is released once.
        if (d.owns_bitmap && d.bitmap) {
            hl_bit_free(d.bitmap);
            hl_mem_free(d.bitmap);
        }
    }
    if (frames->frames)
        hl_mem_free(frames->frames);
    hl_mem_free(frames);
}

// The key value of a depth written over every pixel, so that a keyed copy leaves it out.
void fill_key(HL_BITMAP *b) {
    // Width and height are read as unsigned 16-bit values, and the rows are taken as packed
    // without padding.
    const size_t n = size_t(uint16_t(b->width)) * uint16_t(b->height);
    switch (b->bpp) {
    case 15:
    case 16: {
        const uint16_t key = b->bpp == 15 ? uint16_t(HL_KEY_15) : hl_bit_key_16();
        uint16_t *p = reinterpret_cast<uint16_t *>(b->pixels);
        for (size_t i = 0; i < n; i++)
            p[i] = key;
        break;
    }
    case 24:
        for (size_t i = 0; i < n; i++) {
            b->pixels[3 * i] = HL_KEY_R;
            b->pixels[3 * i + 1] = HL_KEY_G;
            b->pixels[3 * i + 2] = HL_KEY_B;
        }
        break;
    case 32:
        for (size_t i = 0; i < n; i++) {
            b->pixels[4 * i] = HL_KEY_R;
            b->pixels[4 * i + 1] = HL_KEY_G;
            b->pixels[4 * i + 2] = HL_KEY_B;
            b->pixels[4 * i + 3] = 0;
        }
        break;
    default: // 4 and 8 bits: index 0, as allocated
        break;
    }
    b->flags |= HL_BITMAP_HAS_KEY;
}

// Adds the space that a font without one gets: a blank picture of one cell in the depth of the
// first character's picture.
int add_space(HL_FONT *font, int32_t flags) {
    // The depth falls back to 8 bits when the first character has no frame, as happens when the
    // memory for its frame ran out.
    HL_BITMAP *first = font->chars[0].frames && font->chars[0].frames->count
                           ? font->chars[0].frames->frames[0].bitmap
                           : nullptr;
    HL_BITMAP *b = static_cast<HL_BITMAP *>(hl_mem_calloc(1, sizeof(HL_BITMAP)));
    if (!b)
        return 0;
    const HL_RECT r = {0, 0, font->cell_width, font->cell_height};
    if (!hl_bit_alloc(b, &r, first ? first->bpp : 8)) {
        hl_mem_free(b);
        return 0;
    }
    fill_key(b);
    if (font->palette) {
        b->palette = font->palette;
        // The bitmap becomes another holder of the font's palette. Without the extra reference the
        // palette could be freed while one of the two still points to it.
        font->palette->refs++;
    }
    name_block(b, "HL_BITMAP Space Character");
    g_font.owner_next = 1;
    const uint32_t space = 32;
    if (!hl_font_chars_add(font, b, HL_FONT_CELL{0, 0, r.w, r.h}, &space, 1, flags))
        return 0;
    const int32_t i = hl_font_char_find(font, 32);
    HL_CHAR *c = entry_at(font, i);
    // hl_font_chars_add also returns 1 when it left a character out for lack of memory. The blank
    // picture then has no frame to own it, so it is freed here and the load goes on without a
    // space.
    if (!c || !c->frames || c->frames->count == 0 || c->frames->frames[0].bitmap != b) {
        g_font.owner_next = 0;
        hl_bit_free(b);
        hl_mem_free(b);
        return 1;
    }
    name_block(c->frames, "HL_CHAR Space Character");
    name_block(c->frames->frames, "HL_CHAR_DATA Space Character");
    HL_CHAR_DATA &d = c->frames->frames[0];
    if (flags & HL_FONT_LOAD_PROPORTIONAL)
        d.column_box = d.row_box = HL_RECT{0, 0, uint16_t(r.w / 2), r.h};
    return 1;
}

// One row of codes as its own copy (the code buffer is reused by the next conversion).
uint32_t *codes_copy(int32_t n) {
    // One more than n, to take along the closing 0 that the conversion stores.
    uint32_t *p = static_cast<uint32_t *>(hl_mem_malloc(int32_t((n + 1) * sizeof(uint32_t))));
    if (p)
        std::memcpy(p, g_font.codes, size_t(n + 1) * sizeof(uint32_t));
    return p;
}

// Aliases of MapSrc for the MapDst characters that exist. 0 when the table cannot grow.
int map_aliases(HL_FONT *font, const HL_STRFILE *sf) {
    char *src = static_cast<char *>(hl_mem_malloc(kValueSize));
    char *dst = static_cast<char *>(hl_mem_malloc(kValueSize));
    int ok = 1;
    if (src && dst &&
        hl_strfile_string(sf, "Character Properties", "MapSrc", src, kValueSize) >= 0 &&
        hl_strfile_string(sf, "Character Properties", "MapDst", dst, kValueSize) >= 0) {
        // Both conversions write into the one shared buffer, so the codes of MapSrc are copied
        // before those of MapDst replace them.
        const int32_t ns = hl_font_convert(font, src);
        uint32_t *from = ns > 0 ? codes_copy(ns) : nullptr;
        const int32_t nd = from ? hl_font_convert(font, dst) : 0;
        // The two strings pair up by position, and the shorter one ends the walk. With MapSrc "ab"
        // and MapDst "AB", a missing 'a' gets the frames of 'A', while an 'a' that the font
        // defines is kept.
        for (int32_t i = 0; from && i < ns && i < nd; i++) {
            const int32_t code = int32_t(g_font.codes[i]);
            // Zero means missing here because the font is still loading; afterwards a lookup falls
            // back to the default character.
            if (hl_font_char_find(font, int32_t(from[i])) != 0)
                continue;
            HL_CHAR *target = entry_at(font, hl_font_char_find(font, code));
            if (!target)
                continue;
            // Read before table_append, which may move the table and leave target pointing at the
            // old block.
            HL_CHAR_FRAMES *frames = target->frames;
            HL_CHAR *alias = table_append(font);
            if (!alias) {
                hl_font_raise(HL_FONT_ERR_MEMORY);
                ok = 0;
                break;
            }
            alias->code = int32_t(from[i]);
            // An alias borrows its frames, and owner 0 keeps hl_font_free from freeing them a
            // second time.
            alias->owner = 0;
            alias->frames = frames;
        }
        if (from)
            hl_mem_free(from);
    }
    if (src)
        hl_mem_free(src);
    if (dst)
        hl_mem_free(dst);
    return ok;
}

// A picture section of type 1 or 2: 1, 0 for missing characters, -1 when the load fails.
int picture_section(HL_FONT *font, const HL_STRFILE *sf, const char *section, const char *folder,
                    const char *fname, int32_t type, int32_t lines, int32_t flags, char *value) {
    int32_t cw = font->cell_width, ch = font->cell_height;
    // Type 1 uses the font's cell, while type 2 reads its own Width and Height over it.
    if (type == 2) {
        hl_strfile_int(sf, section, "Width", &cw);
        hl_strfile_int(sf, section, "Height", &ch);
        if (cw < 1 || ch < 1 || cw > kMaxCell || ch > kMaxCell)
            return 0;
    }
    char path[kPathSize];
    hl_strfile_string(sf, section, "Name", value, kValueSize);
    join(path, folder, value);
    HL_BITMAP *b = static_cast<HL_BITMAP *>(hl_mem_calloc(1, sizeof(HL_BITMAP)));
    if (!b) {
        hl_font_raisef(HL_FONT_ERR_MEMORY, "%s", fname);
        return -1;
    }
    if (!hl_bit_load(b, path, flags & HL_FONT_LOAD_PALETTE)) {
        hl_mem_free(b);
        return 0;
    }
    name_block(b, path);
    // Offers the picture to the next frame created. hl_font_chars_add hands the flag to that frame
    // and clears it, so one frame owns the picture however many share it.
    g_font.owner_next = 1;
    int result = 1;
    for (int32_t n = 1; n <= lines; n++) {
        char key[16];
        std::snprintf(key, sizeof key, "Line%03d", int(n));
        if (hl_strfile_string(sf, section, key, value, kValueSize) < 0) {
            // A missing row marks the section as incomplete, but the rows after it are still
            // loaded.
            result = 0;
            continue;
        }
        const int32_t count = hl_font_convert(font, value);
        if (count < 0) {
            result = -1;
            break;
        }
        if (count == 0)
            continue;
        // The band follows from the row's number, so a missing or empty row does not shift the
        // others: with cells 24 high, Line003 starts at y 48.
        const HL_FONT_CELL cell = {0, (n - 1) * ch, cw, ch};
        const int64_t need_w = int64_t(count) * cw;
        // A picture that is too small is only reported; clamp_cell clips the characters that reach
        // past its edge.
        if (hl_font_reporting() &&
            (uint16_t(b->width) < need_w || uint16_t(b->height) < int64_t(cell.y) + ch))
            hl_font_raisef(HL_FONT_ERR_BITMAP_SMALL,
                           "Bitmap %s [%s] is %dx%d, and characters \"%s\" are %lldx%d", path,
                           fname, int(uint16_t(b->width)), int(uint16_t(b->height)), value,
                           (long long)need_w, int(ch));
        uint32_t *codes = codes_copy(count);
        if (!codes || !hl_font_chars_add(font, b, cell, codes, count, flags)) {
            if (codes)
                hl_mem_free(codes);
            result = -1;
            break;
        }
        hl_mem_free(codes);
    }
    // No frame took the picture (every row missing or already defined): it is freed here.
    if (g_font.owner_next) {
        g_font.owner_next = 0;
        hl_bit_free(b);
        hl_mem_free(b);
    }
    return result;
}

int load_core(HL_FONT *font, const HL_STRFILE *sf, const char *folder, const char *fname,
              int32_t flags) {
    HL_FONT_STATE &s = g_font;
    char *value = static_cast<char *>(hl_mem_malloc(kValueSize));
    if (!value) {
        hl_font_raisef(HL_FONT_ERR_MEMORY, "%s", fname);
        return 0;
    }
    // Ends the load and returns the record to zeros, so that a caller gets either a whole font or
    // an empty one. The name, palette and characters hang from the font as soon as they exist,
    // which lets hl_font_free undo a load at any stage.
    auto fail = [&](int32_t code, const char *detail) {
        hl_font_raise(code, detail);
        s.loading = nullptr;
        s.owner_next = 0;
        hl_font_free(font);
        std::memset(font, 0, sizeof *font);
        hl_mem_free(value);
        return 0;
    };

    const char *props = "Font Properties";
    if (hl_strfile_string(sf, props, "Name", value, 256) < 0)
        return fail(HL_FONT_ERR_FORMAT, fname);
    const size_t name_len = std::strlen(value);
    font->name = static_cast<char *>(hl_mem_malloc(int32_t(name_len + 1)));
    if (!font->name)
        return fail(HL_FONT_ERR_MEMORY, fname);
    std::memcpy(font->name, value, name_len + 1);
    name_block(font->name, "HL_FONT name");

    int32_t version = 1, width = 0, height = 0, files = 0;
    hl_strfile_int(sf, props, "Version", &version);
    // Version 2 selects six-digit section names and UTF-8 text; any other number counts as version
    // 1.
    font->version = version == 2 ? 2 : 1;
    if (!hl_strfile_int(sf, props, "Width", &width) ||
        !hl_strfile_int(sf, props, "Height", &height) ||
        !(hl_strfile_int(sf, props, "NumFiles", &files) ||
          hl_strfile_int(sf, props, "NbFiles", &files)))
        return fail(HL_FONT_ERR_FORMAT, fname);
    // A cell of no pixels would make every measure and layout divide by zero.
    if (width < 1 || height < 1 || width > kMaxCell || height > kMaxCell)
        return fail(HL_FONT_ERR_FORMAT, fname);
    font->cell_width = uint16_t(width);
    font->cell_height = uint16_t(height);

    if (hl_strfile_string(sf, props, "Palette", value, kValueSize) > 0) {
        char path[kPathSize];
        join(path, folder, value);
        font->palette = hl_pal_load(path);
        if (!font->palette)
            return fail(HL_FONT_ERR_PALETTE, path);
    }

    // From here until loading is cleared, lookups in this font walk the unsorted table and answer
    // 0 for a missing code. hl_font_chars_add and map_aliases depend on that 0 to tell new
    // characters from known ones.
    s.loading = font;
    s.loading_capacity = 0;
    s.owner_next = 0;
    int missing = 0;
    const int32_t max_files = font->version == 2 ? kMaxFilesV2 : kMaxFilesV1;
    if (files > max_files)
        files = max_files;
    const int32_t last = last_file_section(sf);
    // A file that announces 5 sections but has headers only up to 3 is walked up to 3 and counts
    // as having missing characters.
    if (files > last) {
        missing = files > 0;
        files = last;
    }
    for (int32_t k = 1; k <= files; k++) {
        char section[16];
        std::snprintf(section, sizeof section, font->version == 2 ? "File%06d" : "File%03d",
                      int(k));
        int32_t type = 0, lines = 0;
        if (hl_strfile_string(sf, section, "Name", value, kValueSize) < 0 ||
            !hl_strfile_int(sf, section, "Type", &type) ||
            !(hl_strfile_int(sf, section, "NumLines", &lines) ||
              hl_strfile_int(sf, section, "NbLines", &lines)) ||
            lines < 1) {
            // An incomplete section costs only its own characters; the gap is reported once, after
            // the whole file has been read.
            missing = 1;
            continue;
        }
        if (lines > kMaxLines)
            lines = kMaxLines;
        // Stays 0 for a type that neither branch handles, so such a section counts as missing too.
        int r = 0;
        if (type == 1 || type == 2)
            r = picture_section(font, sf, section, folder, fname, type, lines, flags, value);
        else if (type >= 4 && type <= 7)
            r = hl_font_anim_section(font, sf, section, folder, type, lines, flags);
        // Only a negative result gives up the whole font.
        if (r < 0)
            return fail(HL_FONT_ERR_MEMORY, fname);
        if (r == 0)
            missing = 1;
    }

    // Without any character there is nothing to print, and no picture to take a space from.
    if (font->count == 0) {
        char detail[kPathSize + 64];
        std::snprintf(detail, sizeof detail, "%s defines no character", fname);
        return fail(HL_FONT_ERR_FORMAT, detail);
    }
    // The space comes before the aliases, so MapDst may name it even when the file defines none.
    if (hl_font_char_find(font, 32) == 0 && !add_space(font, flags))
        return fail(HL_FONT_ERR_MEMORY, fname);
    if (!map_aliases(font, sf))
        return fail(HL_FONT_ERR_MEMORY, fname);
    if (missing)
        hl_font_raise(HL_FONT_ERR_MISSING_CHARS, fname);

    // Shrink to what is defined, sort by code; the space is the default character.
    if (font->count < s.loading_capacity) {
        // Shrinking only saves memory: when it fails, the larger table is kept.
        void *p = hl_mem_realloc(font->chars, int32_t(font->count * sizeof(HL_CHAR)));
        if (p)
            font->chars = static_cast<HL_CHAR *>(p);
    }
    // Sorting has to come before loading is cleared, because from then on lookups in tables of ten
    // or more characters use a binary search. It also changes the indexes, so default_char is
    // looked up after it.
    std::qsort(font->chars, size_t(font->count), sizeof(HL_CHAR), compare_codes);
    s.loading = nullptr;
    s.loading_capacity = 0;
    // default_char is still 0 at this point, so a font without a space gets 0 here and falls back
    // to entry 1, its lowest code.
    const int32_t space = hl_font_char_find(font, 32);
    font->default_char = space ? space : 1;
    hl_mem_free(value);
    return 1;
}

} // namespace

HL_FONT_STATE &hl_font_state(void) {
    return g_font;
}

bool hl_font_reporting(void) {
    // Either the module's own setting or the global one is enough. The answer also decides whether
    // memory blocks are given names.
    return (g_font.config && g_font.config->report) || hl_error_report_all;
}

void hl_font_raise(int32_t code, const char *detail) {
    hl_error_raise(g_font.module, code, g_font.config, detail);
}

void hl_font_raisef(int32_t code, const char *format, ...) {
    char text[HL_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut, not refused.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hl_font_raise(code, text);
}

int hl_font_init(HL_MODULE_CONFIG *config) {
    HL_FONT_STATE &s = g_font;
    // A second start is refused and leaves the running configuration and buffers as they are.
    if (s.inited)
        return 0;
    s.config = config;
    s.module = hl_error_register("Font", hl_font_messages);
    s.print = static_cast<char *>(hl_mem_malloc(HL_FONT_PRINT_BUFFER));
    // inited is still 0 here, so a later call can try again.
    if (!s.print)
        return 0;
    s.print[0] = 0;
    name_block(s.print, "hl_font print buffer");
    s.inited = 1;
    return 1;
}

void hl_font_deinit(void) {
    // Frees only the module's own buffers. Fonts that are still loaded stay with their callers,
    // who free them with hl_font_free, and the configuration and module id are kept.
    HL_FONT_STATE &s = g_font;
    if (s.codes)
        hl_mem_free(s.codes);
    if (s.print)
        hl_mem_free(s.print);
    s.codes = nullptr;
    s.capacity = s.count = 0;
    s.print = nullptr;
    s.inited = 0;
    s.loading = nullptr;
    hl_error_text[0] = 0;
}

int hl_font_load(HL_FONT *font, const char *file, int32_t flags) {
    if (!font) {
        hl_font_raise(HL_FONT_ERR_POINTER);
        return 0;
    }
    // The record is wiped without being read: it may be uninitialised, but a font already loaded
    // into it has to be freed first.
    std::memset(font, 0, sizeof *font);
    if (!file || !hl_io_file_exists(file, 3)) {
        hl_font_raise(HL_FONT_ERR_FILE, file);
        return 0;
    }
    char folder[kPathSize];
    // The folder is put in front of the palette and picture names in the file; without one they
    // are used as written.
    if (hl_io_fgetdir(file, folder, kPathSize) < 0)
        folder[0] = 0;
    int32_t size = 0;
    char *text = static_cast<char *>(hl_io_file_load(file, &size));
    if (!text) {
        hl_font_raise(HL_FONT_ERR_FILE, file);
        return 0;
    }
    HL_STRFILE sf;
    hl_strfile_open(&sf, text, size);
    const int r = load_core(font, &sf, folder, file, flags);
    // The text goes on success and failure alike, so nothing in the font may point into it.
    hl_mem_free(text);
    return r;
}

int hl_font_load_text(HL_FONT *font, const char *text, int32_t size, const char *folder,
                      const char *name, int32_t flags) {
    if (!font) {
        hl_font_raise(HL_FONT_ERR_POINTER);
        return 0;
    }
    std::memset(font, 0, sizeof *font);
    HL_STRFILE sf;
    // The text stays the caller's, and a failed load leaves the record zeroed as in hl_font_load.
    hl_strfile_open(&sf, text, size);
    return load_core(font, &sf, folder ? folder : "", name ? name : "", flags);
}

int hl_font_free(HL_FONT *font) {
    if (!font)
        return 0;
    // Taken before the wipe. A loaded font has a width of at least 1, so 0 marks a record that is
    // empty or already freed; a second call therefore returns 0 and frees nothing.
    const int loaded = font->cell_width != 0;
    if (font->name)
        hl_mem_free(font->name);
    if (font->palette)
        hl_pal_free(font->palette);
    for (int32_t i = 0; font->chars && i < font->count; i++)
        if (font->chars[i].owner)
            free_frames(font->chars[i].frames);
    if (font->chars)
        hl_mem_free(font->chars);
    std::memset(font, 0, sizeof *font);
    return loaded;
}

int hl_font_chars_add(HL_FONT *font, HL_BITMAP *bitmap, HL_FONT_CELL cell, const uint32_t *codes,
                      int32_t n, int32_t flags) {
    // The cell moves on even past a character that is left out: with cells 16 wide and the codes
    // A, B and C, a refused B still leaves C at x 32.
    for (int32_t i = 0; i < n; i++, cell.x += cell.w) {
        const int32_t code = int32_t(codes[i]);
        HL_CHAR *c = entry_at(font, hl_font_char_find(font, code));
        if (!c) {
            c = table_append(font);
            if (!c) {
                hl_font_raise(HL_FONT_ERR_MEMORY);
                // Only a table that cannot grow ends the call with 0; the other failures drop one
                // character and go on with the next.
                return 0;
            }
            c->frames = static_cast<HL_CHAR_FRAMES *>(hl_mem_calloc(1, sizeof(HL_CHAR_FRAMES)));
            if (!c->frames) {
                // Takes back the entry just appended, so that the table keeps no character without
                // a frame record; the next append uses the place again.
                font->count--;
                hl_font_raise(HL_FONT_ERR_MEMORY);
                continue;
            }
            if (hl_font_reporting()) {
                char name[48];
                std::snprintf(name, sizeof name, "HL_CHAR %04x", unsigned(code));
                hl_mem_name(c->frames, name);
            }
            c->code = code;
            c->owner = 1;
        } else if (!(flags & HL_FONT_LOAD_ADD_FRAMES) || !c->owner) {
            // A known code is refused unless frames are being added. An alias is refused even
            // then, because its frames belong to another character.
            char detail[16];
            if (code >= 256 || code < 0)
                std::snprintf(detail, sizeof detail, "%04x", unsigned(code));
            else
                std::snprintf(detail, sizeof detail, "%c", char(code));
            hl_font_raise(HL_FONT_ERR_DEFINED_TWICE, detail);
            continue;
        }
        HL_CHAR_FRAMES *f = c->frames;
        // hl_font_char_frame takes the frame number as int16_t, so a frame beyond this could not
        // be asked for by its number.
        if (f->count >= INT16_MAX) {
            hl_font_raise(HL_FONT_ERR_ANIM_MEMORY);
            continue;
        }
        void *p = hl_mem_realloc(f->frames, int32_t((f->count + 1) * sizeof(HL_CHAR_DATA)));
        if (!p) {
            hl_font_raise(HL_FONT_ERR_ANIM_MEMORY);
            continue;
        }
        f->frames = static_cast<HL_CHAR_DATA *>(p);
        HL_CHAR_DATA &d = f->frames[f->count++];
        std::memset(&d, 0, sizeof d);
        // When the flag is 0 and no earlier frame owns the bitmap, it stays with the caller and
        // has to outlive the font.
        d.owns_bitmap = g_font.owner_next;
        g_font.owner_next = 0;
        d.bitmap = bitmap;
        clamp_cell(bitmap, cell, &d.cell);
        // When the file names no palette, the first picture that has one supplies it, with one
        // more reference for the font as a holder.
        if (!font->palette && bitmap->palette) {
            font->palette = bitmap->palette;
            font->palette->refs++;
        }
        if (flags & HL_FONT_LOAD_PROPORTIONAL) {
            glyph_boxes(bitmap, &d, code);
        } else {
            d.column_box = d.cell;
            d.row_box = d.cell;
        }
    }
    return 1;
}

int32_t hl_font_char_find(HL_FONT *font, int32_t code) {
    if (!font || !font->chars)
        return 0;
    const bool loading = g_font.loading == font;
    // A table being loaded is in no order, so it is searched in full; short tables are searched
    // the same way later.
    if (loading || font->count < 10) {
        for (int32_t i = 0; i < font->count; i++)
            if (font->chars[i].code == code && font->chars[i].frames)
                return i + 1;
    } else {
        int32_t lo = 0, hi = font->count - 1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int32_t c = font->chars[mid].code;
            // Answers count from 1: a match at position 5 of the array returns 6.
            if (c == code)
                return font->chars[mid].frames ? mid + 1 : font->default_char;
            if (c < code)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    return loading ? 0 : font->default_char;
}

HL_CHAR_FRAMES *hl_font_char_frames(HL_FONT *font, int32_t code) {
    // Once the font is loaded, an unknown code gives the frames of the default character and not
    // null.
    HL_CHAR *c = entry_at(font, hl_font_char_find(font, code));
    return c ? c->frames : nullptr;
}

int32_t hl_font_char_frame_count(HL_FONT *font, int32_t code) {
    HL_CHAR_FRAMES *f = hl_font_char_frames(font, code);
    return f ? f->count : 0;
}

HL_BITMAP *hl_font_char_frame(HL_FONT *font, int32_t code, int16_t frame, HL_RECT *cell,
                              HL_RECT *column_box, HL_RECT *row_box) {
    HL_CHAR_FRAMES *f = hl_font_char_frames(font, code);
    if (!f || f->count <= 0 || !f->frames)
        return nullptr;
    int32_t i = 0;
    // Frames count from 1 and wrap after the last. With 4 frames, 4 gives index 3, 5 gives index 0
    // and 7 gives index 2; zero and negative numbers give the first frame.
    if (frame > f->count)
        i = (frame - 1) % f->count;
    else if (frame >= 1)
        i = frame - 1;
    const HL_CHAR_DATA &d = f->frames[i];
    if (cell)
        *cell = d.cell;
    if (column_box)
        *column_box = d.column_box;
    if (row_box)
        *row_box = d.row_box;
    // The bitmap still belongs to the font and may hold many characters, so the cell is what tells
    // the caller which part to draw.
    return d.bitmap;
}

// Without HL_FONT_CONVERT_UTF8 each byte becomes one code. The result is the number of codes
// stored, not counting the closing 0.
int32_t hl_font_utf_8_to_unicode(uint32_t **buffer, int32_t *capacity, const char *text,
                                 int32_t flags) {
    if (!buffer || !capacity)
        return 0;
    if (!text)
        text = "";
    const size_t len = std::strlen(text);
    if (flags & HL_FONT_CONVERT_GROW) {
        // Never more codes than bytes.
        if (len + 1 > size_t(INT32_MAX / 4)) {
            hl_font_raise(HL_FONT_ERR_MEMORY);
            return 0;
        }
        const int32_t need = int32_t(len + 1);
        // The buffer is resized where it is, so it has to be null or come from hl_mem; the
        // caller's pointer and capacity are updated together.
        if (!*buffer || *capacity < need) {
            void *p = hl_mem_realloc(*buffer, need * int32_t(sizeof(uint32_t)));
            if (!p) {
                hl_font_raise(HL_FONT_ERR_MEMORY);
                return 0;
            }
            *buffer = static_cast<uint32_t *>(p);
            *capacity = need;
            if (hl_font_reporting()) {
                char name[64];
                std::snprintf(name, sizeof name, "hl_font_utf_8_to_unicode buffer [%d]", int(need));
                hl_mem_name(p, name);
            }
        }
    } else if (!*buffer || *capacity <= 0) {
        return 0;
    }
    uint32_t *out = *buffer;
    // One place is kept for the closing 0. A fixed buffer cuts a longer text at this limit; a
    // grown one never runs out, since no code takes less than one byte.
    const int32_t room = *capacity - 1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int32_t n = 0;
    const bool utf8 = (flags & HL_FONT_CONVERT_UTF8) != 0;
    while (*p && n < room) {
        const unsigned c = *p;
        if (!utf8 || c < 0x80) {
            out[n++] = c;
            p++;
            continue;
        }
        int length;
        uint32_t code;
        // The lead byte gives the length and the top bits, and each following byte adds six more.
        // C3 A9 starts with 3, and (3 << 6) | 0x29 makes 0xE9; E2 82 AC makes 0x20AC in the same
        // way.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            p++; // a byte that cannot lead a sequence stands alone and gives no code
            continue;
        }
        bool valid = true, cut = false;
        for (int k = 1; k < length; k++) {
            // Tested byte by byte, so that no read here or in the messages below goes past the end
            // of the text.
            if (p[k] == 0) {
                cut = true;
                break;
            }
            if ((p[k] & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        // A sequence cut off by the end of the text ends it.
        if (cut)
            break;
        // A malformed sequence is at most reported: its code is stored all the same and all its
        // bytes are passed over.
        if (!valid && hl_font_reporting()) {
            if (length == 2)
                hl_font_raisef(HL_FONT_ERR_UTF8, "In %s, %c is an invalid UTF-8 code", text, p[0]);
            else if (length == 3)
                hl_font_raisef(HL_FONT_ERR_UTF8, "In %s, %c%c%c is an invalid UTF-8 code", text,
                               p[0], p[1], p[2]);
            else
                hl_font_raisef(HL_FONT_ERR_UTF8, "In %s, %c%c%c%c is an invalid UTF-8 code", text,
                               p[0], p[1], p[2], p[3]);
        }
        out[n++] = code;
        p += length;
    }
    out[n] = 0;
    return n;
}

// Leaves the codes in g_font.codes, where the next call overwrites them, and returns their number:
// 0 for an empty or null text, -1 when the buffer cannot grow. The buffer keeps its largest size
// until hl_font_deinit.
int32_t hl_font_convert(const HL_FONT *font, const char *text) {
    HL_FONT_STATE &s = g_font;
    const size_t len = text ? std::strlen(text) : 0;
    // Grown here first, so that a failure is told apart from an empty text.
    if (!s.codes || size_t(s.capacity) < len + 1) {
        // At 4 bytes a code, the size in bytes has to fit int32_t.
        if (len + 1 > size_t(INT32_MAX / 4))
            return -1;
        void *p = hl_mem_realloc(s.codes, int32_t((len + 1) * sizeof(uint32_t)));
        if (!p) {
            hl_font_raise(HL_FONT_ERR_MEMORY);
            return -1;
        }
        s.codes = static_cast<uint32_t *>(p);
        s.capacity = int32_t(len + 1);
    }
    // A null font is converted byte by byte, like a font of version 1.
    const int32_t flags =
        HL_FONT_CONVERT_GROW | (font && font->version == 2 ? HL_FONT_CONVERT_UTF8 : 0);
    s.count = hl_font_utf_8_to_unicode(&s.codes, &s.capacity, text, flags);
    return s.count;
}
