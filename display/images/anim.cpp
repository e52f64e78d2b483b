// The animation player's FLI and FLC type: opening, stepping through the chunks, drawing,
// rewinding and closing. The Ogg Theora type is in anim_theora.cpp.
#include <cstring>

#include "anim_internal.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

namespace {
uint32_t le16(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
int32_t le32(const uint8_t *p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}

char *copy_name(const char *name) {
    const char *n = name ? name : "";
    const size_t len = strlen(n);
    if (len > 4096)
        return nullptr;
    char *c = static_cast<char *>(hl_mem_malloc(int32_t(len + 1)));
    if (c)
        memcpy(c, n, len + 1);
    return c;
}

// Decodes the sub-chunks of a frame chunk (its bytes after the 6-byte chunk head). A sub-chunk
// whose size is below its own head or runs past the frame chunk ends the frame.
void decode_frame(ANIM *a, const uint8_t *p, int32_t size) {
    if (size < 10)
        return;
    const int32_t subs = int32_t(le16(p));
    int32_t pos = 10; // count word and 8 reserved bytes
    for (int32_t i = 0; i < subs; i++) {
        if (pos > size - 6)
            return;
        const int32_t sub = le32(p + pos);
        const uint32_t type = le16(p + pos + 4);
        if (sub < 6 || sub > size - pos)
            return;
        AnimReader r{p + pos + 6, sub - 6, 0, false};
        switch (type) {
        case ANIM_COLOR_256:
            anim_decode_color(a, r, 0);
            break;
        case ANIM_COLOR_64:
            anim_decode_color(a, r, 2);
            break;
        case ANIM_DELTA_FLC:
            anim_decode_delta_flc(a, r);
            break;
        case ANIM_DELTA_FLI:
            anim_decode_delta_fli(a, r);
            break;
        case ANIM_BLACK:
            AnimOut(a).fill(0, 0, a->frame_bytes);
            break;
        case ANIM_BYTE_RUN:
            anim_decode_byte_run(a, r);
            break;
        case ANIM_FLI_COPY:
            anim_decode_copy(a, r);
            break;
        default:
            break;
        }
        pos += sub;
    }
}
// A 16-bit pixel in memory order, as the bitmaps keep them.
inline void store16(uint8_t *p, uint16_t v) {
    memcpy(p, &v, 2);
}

// The part of a frame that an unscaled, centred copy puts into a target: cw x ch pixels from
// (sx, sy) of the frame to (dx, dy) of the target.
struct Placement {
    int sx, sy, dx, dy, cw, ch;
};
Placement centred(const ANIM *a, const HL_BITMAP *t) {
    const int tw = uint16_t(t->width), th = uint16_t(t->height);
    const int w = a->width, h = a->height;
    Placement p{0, 0, 0, 0, w, h};
    if (tw < w) {
        p.sx = (w - tw) / 2;
        p.cw = tw;
    } else {
        p.dx = (tw - w) / 2;
    }
    if (th < h) {
        p.sy = (h - th) / 2;
        p.ch = th;
    } else {
        p.dy = (th - h) / 2;
    }
    return p;
}

// The colours an 8-bit frame is drawn in: the palette's, black past its count.
void frame_colours(const ANIM *a, HL_PALETTE_RGB *rgb) {
    for (int i = 0; i < 256; i++)
        rgb[i] = a->palette && a->palette->rgb && i < a->palette->count ? a->palette->rgb[i]
                                                                        : HL_PALETTE_RGB{0, 0, 0};
}

bool same_layout(const HL_DSP_PIXEL_LAYOUT &x, const HL_DSP_PIXEL_LAYOUT &y) {
    return x.red_bits == y.red_bits && x.green_bits == y.green_bits && x.blue_bits == y.blue_bits &&
           x.red_shift == y.red_shift && x.green_shift == y.green_shift &&
           x.blue_shift == y.blue_shift;
}

// The 16-bit copy of an 8-bit frame, made on first use and converted again whenever the
// colours or the display's layout are not those its table was made from. Null when there is
// no memory for it (the caller then converts the frame as it draws).
ANIM_FRAME16 *frame16(ANIM *a) {
    ANIM_FRAME16 *f = a->frame16;
    const bool fresh = !f;
    if (!f && !(f = anim_frame16_alloc(a)))
        return nullptr;
    HL_PALETTE_RGB rgb[256];
    frame_colours(a, rgb);
    const HL_DSP_PIXEL_LAYOUT layout = hl_dsp_data()->layout;
    if (fresh || !same_layout(layout, f->layout) || memcmp(rgb, f->rgb, sizeof rgb) != 0) {
        memcpy(f->rgb, rgb, sizeof rgb);
        f->layout = layout;
        for (int i = 0; i < 256; i++)
            f->table[i] = hl_dsp_rgb_to_pixel(rgb[i].r, rgb[i].g, rgb[i].b);
        AnimOut::convert(f->pixels, a->pixels, f->table, a->frame_bytes);
    }
    return f;
}

// Shows an 8-bit frame's 16-bit copy in a 16-bit bitmap: one copy a line, or one for the whole
// frame when it fills the bitmap.
void copy_frame16(const ANIM *a, const ANIM_FRAME16 *f, HL_BITMAP *t) {
    const Placement p = centred(a, t);
    const int tw = uint16_t(t->width);
    const uint16_t *s = f->pixels + int64_t(p.sy) * a->width + p.sx;
    uint8_t *d = t->pixels + (int64_t(p.dy) * tw + p.dx) * 2;
    if (p.cw == a->width && p.cw == tw) {
        memcpy(d, s, size_t(p.cw) * size_t(p.ch) * 2);
        return;
    }
    for (int y = 0; y < p.ch; y++, s += a->width, d += int64_t(tw) * 2)
        memcpy(d, s, size_t(p.cw) * 2);
}

// Draws an unscaled 8- or 32-bit frame straight into a 16-bit bitmap, centred as the copy
// would centre it, through a table of the display's 16-bit packing: what a temporary converted
// and copied would give, without making one every frame.
void draw_into_16(const ANIM *a, HL_BITMAP *t) {
    const int tw = uint16_t(t->width);
    const int w = a->width;
    const Placement p = centred(a, t);
    const int sx = p.sx, sy = p.sy, dx = p.dx, dy = p.dy, cw = p.cw, ch = p.ch;
    uint16_t table[256];
    if (a->bpp == 8) {
        HL_PALETTE_RGB rgb[256];
        frame_colours(a, rgb);
        for (int i = 0; i < 256; i++)
            table[i] = hl_dsp_rgb_to_pixel(rgb[i].r, rgb[i].g, rgb[i].b);
        for (int y = 0; y < ch; y++) {
            const uint8_t *s = a->pixels + int64_t(sy + y) * w + sx;
            uint8_t *d = t->pixels + (int64_t(dy + y) * tw + dx) * 2;
            for (int x = 0; x < cw; x++, d += 2)
                store16(d, table[s[x]]);
        }
        return;
    }
    // 32 bits: the packing is a sum of one term a component.
    uint16_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) {
        red[i] = hl_dsp_rgb_to_pixel(uint8_t(i), 0, 0);
        green[i] = hl_dsp_rgb_to_pixel(0, uint8_t(i), 0);
        blue[i] = hl_dsp_rgb_to_pixel(0, 0, uint8_t(i));
    }
    for (int y = 0; y < ch; y++) {
        const uint8_t *s = a->pixels + (int64_t(sy + y) * w + sx) * 4;
        uint8_t *d = t->pixels + (int64_t(dy + y) * tw + dx) * 2;
        for (int x = 0; x < cw; x++, s += 4, d += 2)
            store16(d, uint16_t(red[s[0]] | green[s[1]] | blue[s[2]]));
    }
}
} // namespace

ANIM_FRAME16 *anim_frame16_alloc(ANIM *anim) {
    if (anim->frame16)
        return anim->frame16;
    ANIM_FRAME16 *f = static_cast<ANIM_FRAME16 *>(hl_mem_calloc(1, int32_t(sizeof(ANIM_FRAME16))));
    if (!f)
        return nullptr;
    f->pixels = static_cast<uint16_t *>(hl_mem_calloc(int32_t(anim->width) * anim->height, 2));
    if (!f->pixels) {
        hl_mem_free(f);
        return nullptr;
    }
    anim->frame16 = f;
    return f;
}

void anim_frame16_free(ANIM *anim) {
    if (!anim->frame16)
        return;
    hl_mem_free(anim->frame16->pixels);
    hl_mem_free(anim->frame16);
    anim->frame16 = nullptr;
}

int anim_open_memory(ANIM *anim, const uint8_t *data, int32_t size, const char *name) {
    if (!anim)
        return 0;
    memset(anim, 0, sizeof *anim);
    if (!data || size < ANIM_HEADER_BYTES)
        return 0;
    const uint32_t magic = le16(data + 4);
    if (magic != 0xAF11 && magic != 0xAF12)
        return 0;
    const uint32_t w = le16(data + 8), h = le16(data + 10);
    if (w == 0 || h == 0 || w > uint32_t(ANIM_MAX_SIDE) || h > uint32_t(ANIM_MAX_SIDE))
        return 0;
    anim->width = uint16_t(w);
    anim->height = uint16_t(h);
    anim->frame_bytes = int32_t(w * h);
    anim->frame_count = uint16_t(le16(data + 6));
    anim->type = magic == 0xAF11 ? ANIM_FLI : ANIM_FLC;
    anim->bpp = 8;
    uint32_t speed = le16(data + 16);
    if (speed == 0)
        speed = 1;
    anim->frame_ms = anim->type == ANIM_FLI ? int32_t(speed * 1000 / 70) : int32_t(speed);
    anim->pixels = static_cast<uint8_t *>(hl_mem_calloc(anim->frame_bytes, 1));
    anim->palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    anim->image_size = size - ANIM_HEADER_BYTES;
    anim->image =
        static_cast<uint8_t *>(hl_mem_malloc(anim->image_size > 0 ? anim->image_size : 1));
    anim->name = copy_name(name);
    if (!anim->pixels || !anim->palette || !anim->image || !anim->name) {
        anim_close(anim);
        return 0;
    }
    if (anim->palette->rgb)
        memset(anim->palette->rgb, 0, 256 * sizeof(HL_PALETTE_RGB));
    memcpy(anim->image, data + ANIM_HEADER_BYTES, size_t(anim->image_size));
    anim->data_start = anim->chunk = anim->loop_chunk = 0;
    return 1;
}

int anim_open(ANIM *anim, const char *name, int type) {
    if (!anim)
        return 0;
    memset(anim, 0, sizeof *anim);
    if (type == ANIM_THEORA_TYPE)
        return anim_theora_open(anim, name);
    if (type != ANIM_FLI && type != ANIM_FLC)
        return 0;
    int32_t size = 0;
    uint8_t *data = name ? static_cast<uint8_t *>(hl_io_file_load(name, &size)) : nullptr;
    if (!data)
        return 0;
    const int ok = anim_open_memory(anim, data, size, name);
    hl_mem_free(data);
    return ok;
}

int anim_next_frame(ANIM *anim, int force) {
    if (!anim)
        return 0;
    if (anim->type == ANIM_THEORA_TYPE)
        return anim_theora_next_frame(anim);
    if (!anim->image || !anim->pixels)
        return 0;
    const uint32_t now = plat_tick_count();
    if (force != 1 && anim->frame && int32_t(now - uint32_t(anim->tick)) < anim->frame_ms)
        return -1;
    if (anim->frame < anim->frame_count) {
        anim->frame++;
    } else {
        anim->frame = 1;
        anim->chunk = anim->loop_chunk;
    }
    int result = 0;
    bool wrapped = false;
    for (;;) {
        // Past the last chunk (a header counting more frames than the file holds) playback
        // starts again at the first, once.
        if (anim->chunk > anim->image_size - 6) {
            if (wrapped || anim->chunk == anim->loop_chunk)
                break;
            anim->chunk = anim->loop_chunk;
            anim->frame = 1;
            wrapped = true;
            continue;
        }
        const uint8_t *c = anim->image + anim->chunk;
        const int32_t size = le32(c);
        const uint32_t type = le16(c + 4);
        if (size < 6 || size > anim->image_size - anim->chunk) {
            // A chunk that cannot be stepped over ends the file here.
            anim->chunk = anim->image_size;
            break;
        }
        anim->chunk += size;
        if (type == ANIM_PREFIX)
            continue; // no frame: the chunk after it is read
        if (type == ANIM_FRAME) {
            decode_frame(anim, c + 6, size - 6);
            result = 1;
        }
        break;
    }
    anim->tick = int32_t(now);
    return result;
}

void anim_draw(ANIM *anim, HL_BITMAP *target, int mode) {
    if (!anim || !target || !anim->pixels || !anim->width || !anim->height)
        return;
    const bool scale = mode == 2 && (anim->width != uint16_t(target->width) ||
                                     anim->height != uint16_t(target->height));
    const bool onto_pixels = hl_bit_has_pixels(target) != 0;
    // Into a bitmap with pixels the copy is made in software; a target without them is the
    // screen on the 3D display, drawn through the 3D put.
    const int flags = (scale ? HL_BIT_SCALE : HL_BIT_CENTER) | (onto_pixels ? HL_BIT_SOFTWARE : 0);
    const int16_t tx = int16_t(anim->x + target->x), ty = int16_t(anim->y + target->y);
    if (onto_pixels && !scale && target->bpp == 16 && (anim->bpp == 8 || anim->bpp == 32)) {
        if (anim->type != ANIM_THEORA_TYPE) {
            if (const ANIM_FRAME16 *f = frame16(anim)) {
                copy_frame16(anim, f, target);
                return;
            }
        } else if (const ANIM_FRAME16 *f = anim->frame16) {
            if (f->current && same_layout(f->layout, hl_dsp_data()->layout)) {
                copy_frame16(anim, f, target);
                return;
            }
        } else {
            // From the next frame on the conversion writes the 16-bit frame as well.
            anim_frame16_alloc(anim);
        }
        draw_into_16(anim, target);
        return;
    }
    if (onto_pixels && target->bpp == int16_t(anim->bpp)) {
        // Same depth in software: the frame is read as it is, nothing converts it.
        HL_BITMAP view{};
        view.x = tx;
        view.y = ty;
        view.width = int16_t(anim->width);
        view.height = int16_t(anim->height);
        view.bpp = int16_t(anim->bpp);
        view.palette = anim->palette;
        view.pixels = anim->pixels;
        hl_bit_copy(target, &view, nullptr, nullptr, flags);
        return;
    }
    // Any other depth, or the 3D put: a temporary of the frame's own, freed afterwards (the
    // 3D side may keep a texture of it until then). In software it is first converted to the
    // target's depth, so that the copy meets two bitmaps of one depth.
    HL_BITMAP temp{};
    const HL_RECT r{tx, ty, anim->width, anim->height};
    if (!hl_bit_alloc(&temp, &r, anim->bpp))
        return;
    memcpy(temp.pixels, anim->pixels, size_t(anim->width) * anim->height * (anim->bpp / 8));
    if (anim->bpp <= 8 && anim->palette)
        temp.palette = hl_pal_alloc(anim->palette, 256, HL_PAL_ALLOC_RGB);
    if (!onto_pixels || hl_bit_convert(&temp, target->bpp))
        hl_bit_copy(target, &temp, nullptr, nullptr, flags);
    hl_bit_free(&temp);
}

void anim_rewind(ANIM *anim) {
    if (!anim)
        return;
    anim->chunk = anim->data_start;
    anim->frame = 0;
}

void anim_clear(ANIM *anim) {
    if (!anim || !anim->pixels)
        return;
    if (anim->type == ANIM_THEORA_TYPE) {
        memset(anim->pixels, 0, size_t(anim->buffer_w) * anim->buffer_h * 4);
        if (anim->frame16)
            anim->frame16->current = 0;
        return;
    }
    AnimOut(anim).fill(0, 0, int32_t(anim->width) * anim->height);
}

void anim_close(ANIM *anim) {
    if (!anim)
        return;
    if (anim->type == ANIM_THEORA_TYPE) {
        anim_theora_close(anim);
        return;
    }
    if (anim->name)
        hl_mem_free(anim->name);
    if (anim->pixels)
        hl_mem_free(anim->pixels);
    if (anim->palette)
        hl_pal_free(anim->palette);
    if (anim->image)
        hl_mem_free(anim->image);
    anim_frame16_free(anim);
    anim->name = nullptr;
    anim->pixels = nullptr;
    anim->palette = nullptr;
    anim->image = nullptr;
    anim->image_size = 0;
}
