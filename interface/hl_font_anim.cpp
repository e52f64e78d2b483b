// Bitmap fonts: characters cut from the frames of an FLI or FLC animation (types 4-7). Every
// frame of the animation becomes one more frame of each character of a row.
#include "hl_font_internal.h"

#include <cstdio>
#include <cstring>

#include "hl_anim.h"
#include "hl_mem.h"

namespace {

constexpr int32_t kPathSize = 260;
constexpr int32_t kValueSize = 1024;

struct Area {
    int32_t x, y, w, h;
};

// The box of the non-zero pixels over every frame (the animation is played through once);
// false when every frame is blank.
bool ink_box(ANIM *anim, Area *out) {
    int32_t x0 = anim->width, y0 = anim->height, x1 = -1, y1 = -1;
    anim_rewind(anim);
    for (int32_t f = 0; f < anim->frame_count; f++) {
        anim_next_frame(anim, 1);
        for (int32_t y = 0; y < anim->height; y++) {
            const uint8_t *row = anim->pixels + size_t(y) * anim->width;
            for (int32_t x = 0; x < anim->width; x++)
                if (row[x]) {
                    if (x < x0)
                        x0 = x;
                    if (x > x1)
                        x1 = x;
                    if (y < y0)
                        y0 = y;
                    if (y > y1)
                        y1 = y;
                }
        }
    }
    if (x1 < 0)
        return false;
    *out = Area{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

// The area cut to the frame; false when nothing is left.
bool clip(const ANIM *anim, Area *a) {
    if (a->x < 0) {
        a->w += a->x;
        a->x = 0;
    }
    if (a->y < 0) {
        a->h += a->y;
        a->y = 0;
    }
    if (a->x + int64_t(a->w) > anim->width)
        a->w = anim->width - a->x;
    if (a->y + int64_t(a->h) > anim->height)
        a->h = anim->height - a->y;
    return a->w > 0 && a->h > 0 && a->x < anim->width && a->y < anim->height;
}

// One row's characters in every frame: 1, or -1 when memory runs out. The first frame adds the
// row's characters as any row does; each later frame adds one more frame to the characters
// that the row itself defined (and, with load flag 4, to those defined before).
int add_row(HL_FONT *font, ANIM *anim, const Area &area, int32_t row, int32_t row_height,
            const uint32_t *codes, int32_t n, int32_t flags, HL_PALETTE **palette) {
    uint8_t *fresh = static_cast<uint8_t *>(hl_mem_calloc(n, 1));
    if (!fresh)
        return -1;
    for (int32_t i = 0; i < n; i++) {
        fresh[i] = hl_font_char_find(font, int32_t(codes[i])) == 0;
        for (int32_t j = 0; j < i && fresh[i]; j++)
            fresh[i] = codes[j] != codes[i];
    }
    anim_rewind(anim);
    // The row's characters share its width: each gets its own slice of the area.
    const int32_t width = area.w / n > 0 ? area.w / n : 1;
    int result = 1;
    for (int32_t f = 0; f < anim->frame_count && result > 0; f++) {
        anim_next_frame(anim, 1);
        if (!*palette || anim->palette_changed) {
            HL_PALETTE *p = hl_pal_alloc(anim->palette, 256, HL_PAL_ALLOC_RGB);
            if (!p) {
                result = -1;
                break;
            }
            if (*palette)
                hl_pal_free(*palette);
            *palette = p;
            anim->palette_changed = 0;
        }
        HL_BITMAP *b = static_cast<HL_BITMAP *>(hl_mem_calloc(1, sizeof(HL_BITMAP)));
        const HL_RECT r = {0, 0, uint16_t(area.w), uint16_t(area.h)};
        if (!b || !hl_bit_alloc(b, &r, 8)) {
            if (b)
                hl_mem_free(b);
            result = -1;
            break;
        }
        for (int32_t y = 0; y < area.h; y++)
            std::memcpy(b->pixels + size_t(y) * area.w,
                        anim->pixels + size_t(area.y + y) * anim->width + area.x, size_t(area.w));
        b->palette = *palette;
        (*palette)->refs++;
        b->flags |= HL_BITMAP_HAS_KEY;
        if (hl_font_reporting())
            hl_mem_name(b, "HL_BITMAP animated character");
        hl_font_state().owner_next = 1;
        // The cells are in the frame bitmap's own coordinates: it holds only the area.
        if (f == 0) {
            if (!hl_font_chars_add(font, b, HL_FONT_CELL{0, row * row_height, width, row_height},
                                   codes, n, flags))
                result = -1;
        } else {
            for (int32_t i = 0; i < n && result > 0; i++) {
                if (!fresh[i] && !(flags & HL_FONT_LOAD_ADD_FRAMES))
                    continue;
                const HL_FONT_CELL cell = {i * width, row * row_height, width, row_height};
                if (!hl_font_chars_add(font, b, cell, &codes[i], 1,
                                       flags | HL_FONT_LOAD_ADD_FRAMES))
                    result = -1;
            }
        }
        // Only the first character added owns the frame; a frame that no character took is
        // freed here, once.
        if (hl_font_state().owner_next) {
            hl_font_state().owner_next = 0;
            hl_bit_free(b);
            hl_mem_free(b);
        }
    }
    hl_mem_free(fresh);
    return result;
}

} // namespace

int hl_font_anim_section(HL_FONT *font, const HL_STRFILE *sf, const char *section,
                         const char *folder, int32_t type, int32_t lines, int32_t flags) {
    char *value = static_cast<char *>(hl_mem_malloc(kValueSize));
    if (!value)
        return -1;
    char path[kPathSize];
    hl_strfile_string(sf, section, "Name", value, kValueSize);
    std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", value);
    ANIM anim;
    std::memset(&anim, 0, sizeof anim);
    if (!anim_open(&anim, path, 2)) {
        hl_mem_free(value);
        return 0;
    }
    Area area = {0, 0, font->cell_width, int32_t(font->cell_height) * lines};
    bool usable = true;
    if (type == 5 || type == 7) {
        area = Area{0, 0, 0, 0};
        hl_strfile_int(sf, section, "X", &area.x);
        hl_strfile_int(sf, section, "Y", &area.y);
        hl_strfile_int(sf, section, "Width", &area.w);
        hl_strfile_int(sf, section, "Height", &area.h);
        if (area.w == 0 && area.h == 0)
            usable = ink_box(&anim, &area);
    }
    usable = usable && clip(&anim, &area) && area.h / lines > 0;
    int result = usable ? 1 : 0;
    HL_PALETTE *palette = nullptr;
    const int32_t row_height = usable ? area.h / lines : 0;
    for (int32_t n = 1; usable && n <= lines && result >= 0; n++) {
        char key[16];
        std::snprintf(key, sizeof key, "Line%03d", int(n));
        if (hl_strfile_string(sf, section, key, value, kValueSize) < 0) {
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
        uint32_t *codes =
            static_cast<uint32_t *>(hl_mem_malloc(int32_t((count + 1) * sizeof(uint32_t))));
        if (!codes) {
            result = -1;
            break;
        }
        std::memcpy(codes, hl_font_state().codes, size_t(count) * sizeof(uint32_t));
        if (add_row(font, &anim, area, n - 1, row_height, codes, count, flags, &palette) < 0)
            result = -1;
        hl_mem_free(codes);
    }
    if (palette)
        hl_pal_free(palette);
    anim_close(&anim);
    hl_mem_free(value);
    return result;
}
