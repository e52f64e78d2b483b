// Bitmap fonts: measuring and printing.
#include "hl_font.h"
#include "hl_font_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hl_blit.h"

namespace {

using CopyFn = int (*)(HL_BITMAP *, HL_BITMAP *, const HL_RECT *, const HL_RECT *, int);

// Holds what stays the same for one call while its glyphs are drawn; x, widths and scale flags
// that vary go to draw() as arguments.
struct Printer {
    HL_FONT *font;
    HL_BITMAP *target;
    CopyFn copy;
    int blit;    // copy flags
    int32_t gap; // pixels between characters
};

// Coordinates past what the 16-bit rectangle holds draw nothing.
bool fits16(int64_t x) {
    return x >= INT16_MIN && x <= INT16_MAX;
}

// Skips a null bitmap, so callers may pass on a failed lookup, and an empty or negative size,
// which the cutting at the right edge can produce. Sizes above 65535 are capped because the
// rectangle's fields are 16 bits wide; extra adds the scale flags to those of the print.
void draw(const Printer &p, HL_BITMAP *bitmap, int64_t x, int64_t y, int64_t w, int64_t h,
          const HL_RECT &src, int extra) {
    if (!bitmap || w <= 0 || h <= 0 || src.w == 0 || src.h == 0 || !fits16(x) || !fits16(y))
        return;
    const HL_RECT d = {int16_t(x), int16_t(y), uint16_t(w > 65535 ? 65535 : w),
                       uint16_t(h > 65535 ? 65535 : h)};
    p.copy(p.target, bitmap, &d, &src, p.blit | extra);
}

// Width of the codes in the code buffer (see hl_font_text_size); out gets width and height.
int32_t measure(HL_FONT *font, int32_t n, HL_RECT *out, int32_t flags) {
    // The codes must already be in the shared buffer: hl_font_convert has to run before this, with
    // no other conversion in between.
    const uint32_t *codes = hl_font_state().codes;
    const int64_t gap = (flags & HL_FONT_NO_GAP) ? 0 : 1;
    int64_t w = 0, h = 0;
    if (flags & HL_FONT_PROPORTIONAL) {
        for (int32_t i = 0; i < n; i++) {
            HL_RECT col;
            if (hl_font_char_frame(font, int32_t(codes[i]), 1, nullptr, &col, nullptr)) {
                // The gap follows the last glyph too, unlike in the fixed branch: three glyphs 5
                // wide give 18 here, three cells of 5 give 17 there. A character without a bitmap
                // adds nothing.
                w += col.w + gap;
                if (col.h > h)
                    h = col.h;
            }
        }
    } else if (n > 0) {
        w = int64_t(font->cell_width) * n + gap * (n - 1);
        h = font->cell_height;
    }
    if (w > INT32_MAX)
        w = INT32_MAX;
    if (out) {
        out->x = out->y = 0;
        // Only the rectangle is capped at 65535; the return value keeps the larger width, so
        // callers that calculate use that.
        out->w = uint16_t(w > 65535 ? 65535 : w);
        out->h = uint16_t(h);
    }
    return int32_t(w);
}

// Spreads a correction of r pixels over n characters: each gets r / n, and the rest goes one
// pixel to every P-th character (P = n / |rest|) until it is used up. A text enlarged to many
// times its width needs more than one pixel a character.
void spread(int32_t r, int32_t n, int32_t *extra) {
    // n must be positive. Division truncates toward zero, so rest has the sign of r and is smaller
    // than n in size, which keeps step at 1 or more. For r = 17, n = 3: q = 5, rest = 2, step = 1,
    // giving 6, 6, 5.
    const int32_t q = r / n, rest = r - q * n;
    for (int32_t i = 0; i < n; i++)
        extra[i] = q;
    if (rest == 0)
        return;
    const int32_t m = std::abs(rest), step = n / m;
    for (int32_t i = step - 1, done = 0; i < n && done < m; i += step, done++)
        extra[i] += rest > 0 ? 1 : -1;
}

// Prints unscaled and returns the distance from a.x to the pen, which includes the left margin of
// centred text and the gap after the last glyph. Centring applies to proportional text only.
int32_t print_plain(const Printer &p, const HL_RECT &a, int32_t n, int32_t flags) {
    HL_FONT *font = p.font;
    const uint32_t *codes = hl_font_state().codes;
    int64_t x = a.x, rem = a.w;
    const bool prop = (flags & HL_FONT_PROPORTIONAL) != 0;
    if (prop && (flags & HL_FONT_CENTER)) {
        const int32_t w =
            measure(font, n, nullptr, HL_FONT_PROPORTIONAL | (flags & HL_FONT_NO_GAP));
        if (w < a.w) {
            // Text 60 wide in an area of 100 starts 20 pixels in, and rem shrinks to 60 to match.
            x += (a.w - w) / 2;
            rem = w;
        }
    }
    for (int32_t i = 0; i < n && rem > 0 && fits16(x); i++) {
        HL_RECT cell, col;
        HL_BITMAP *b = hl_font_char_frame(font, int32_t(codes[i]), 1, &cell, &col, nullptr);
        if (!b)
            continue;
        const HL_RECT &src = prop ? col : cell;
        draw(p, b, x, a.y, rem, a.h, src, 0);
        // Fixed text advances by the font's cell even when this character's own cell is narrower,
        // so columns stay aligned.
        const int64_t step = (prop ? src.w : font->cell_width) + p.gap;
        x += step;
        rem = rem > step ? rem - step : 0;
    }
    return int32_t(x - a.x);
}

int32_t print_scaled_fixed(const Printer &p, const HL_RECT &a, int32_t n, int32_t flags) {
    HL_FONT *font = p.font;
    const uint32_t *codes = hl_font_state().codes;
    if (measure(font, n, nullptr,
                HL_FONT_PROPORTIONAL | (flags & (HL_FONT_NO_GAP | HL_FONT_KEEP_ASPECT))) == 0)
        return 0;
    const bool keep = (flags & HL_FONT_KEEP_ASPECT) != 0;
    // Zeroed because the keep-aspect branch leaves it untouched. n must not exceed
    // HL_FONT_PRINT_BUFFER.
    int32_t extra[HL_FONT_PRINT_BUFFER] = {};
    int64_t w;
    if (keep) {
        w = int64_t(a.h) * font->cell_width / font->cell_height - 1;
    } else {
        w = a.w / n;
        // The correction takes the gaps back out of the glyphs. For 100 pixels, 3 characters and a
        // gap of 1, w is 33 and the correction -2, so the widths become 32, 32 and 33, and with
        // three gaps fill 100.
        spread(int32_t(a.w - (w + p.gap) * n), n, extra);
    }
    const int uniform = keep ? HL_BIT_SCALE_UNIFORM : 0;
    const int64_t right = int64_t(a.x) + a.w;
    int64_t x = a.x;
    for (int32_t i = 0; i < n && x < right; i++) {
        const int64_t wi = w + extra[i];
        HL_RECT cell;
        HL_BITMAP *b = hl_font_char_frame(font, int32_t(codes[i]), 1, &cell, nullptr, nullptr);
        int64_t gx = x, gw = wi;
        // A glyph narrower than the font's cell keeps its share of the width, centred.
        if (cell.w < font->cell_width) {
            // With wi = 20, a cell of 4 in a font of 8 becomes 10 wide and starts 5 pixels in.
            gw = wi * cell.w / font->cell_width;
            gx = x + (wi - gw) / 2;
        }
        if (gx + gw > right)
            gw = right - gx;
        draw(p, b, gx, a.y, gw, a.h, cell, HL_BIT_SCALE | uniform);
        // Advances by the full share wi, not the narrowed gw, so a narrow glyph does not pull the
        // next ones left.
        x += wi + p.gap;
    }
    return int32_t(x - a.x);
}

int32_t print_scaled_proportional(const Printer &p, const HL_RECT &a, int32_t n, int32_t flags) {
    HL_FONT *font = p.font;
    const uint32_t *codes = hl_font_state().codes;
    HL_RECT m;
    const int64_t mw = measure(font, n, &m, HL_FONT_PROPORTIONAL | (flags & HL_FONT_NO_GAP));
    const int64_t mh = m.h;
    if (mw == 0 || mh == 0)
        return 0;
    bool keep = (flags & HL_FONT_KEEP_ASPECT) != 0;
    int64_t ax = a.x, aw = a.w;
    if (keep && (flags & HL_FONT_CENTER)) {
        // The width the text takes when scaled to the area's height: 50 by 10 in a height of 20
        // gives 100. If that does not fit, keep is dropped and the text is squeezed into the full
        // width instead.
        const int64_t fitted = mw * a.h / mh;
        if (fitted < aw) {
            ax += (aw - fitted) / 2;
            aw = fitted;
        } else {
            keep = false;
        }
    }
    int32_t width[HL_FONT_PRINT_BUFFER] = {}, extra[HL_FONT_PRINT_BUFFER] = {};
    HL_RECT col[HL_FONT_PRINT_BUFFER];
    HL_BITMAP *bmp[HL_FONT_PRINT_BUFFER];
    int64_t sum = 0;
    // 16.16 ratio of measured to area width, never 0: the glyph widths divide by it.
    int64_t factor = keep ? 0 : (mw << 16) / (aw > 0 ? aw : 1);
    if (!keep && factor < 1)
        factor = 1;
    for (int32_t i = 0; i < n; i++) {
        HL_RECT cell;
        bmp[i] = hl_font_char_frame(font, int32_t(codes[i]), 1, &cell, &col[i], nullptr);
        if (!bmp[i]) {
            // The slot stays, so the arrays keep the same index as the codes. The second loop
            // draws nothing for it but still advances by the gap and its part of the correction.
            col[i] = HL_RECT{0, 0, 0, 0};
            continue;
        }
        int64_t wi;
        if (keep) {
            // Divides by the glyph's own cell height; mh stands in when that is 0, and is known to
            // be non-zero here.
            const int64_t h = cell.h != mh && cell.h ? cell.h : mh;
            wi = int64_t(col[i].w) * a.h / h;
        } else {
            // Text measuring 50 in an area of 100 has a factor of 32768, so a glyph 5 wide becomes
            // 10.
            wi = (int64_t(col[i].w) << 16) / factor;
        }
        if (wi > 65535)
            wi = 65535;
        width[i] = int32_t(wi);
        sum += wi;
    }
    if (!keep) {
        // What rounding and the n - 1 inner gaps leave over. Three glyphs 5 wide measure 18 with
        // gaps; in 100 pixels each scales to 27, so r = 100 - 2 - 81 = 17, and spreading it makes
        // them 33, 33 and 32.
        int64_t r = aw - int64_t(p.gap) * (n - 1) - sum;
        if (r > INT32_MAX / 2)
            r = INT32_MAX / 2;
        if (r < -(INT32_MAX / 2))
            r = -(INT32_MAX / 2);
        spread(int32_t(r), n, extra);
    }
    const int uniform = keep ? HL_BIT_SCALE_UNIFORM : 0;
    const int64_t right = ax + aw;
    int64_t x = ax;
    for (int32_t i = 0; i < n && x < right; i++) {
        int64_t wi = int64_t(width[i]) + extra[i];
        if (x + wi > right)
            wi = right - x;
        draw(p, bmp[i], x, a.y, wi, a.h, col[i], HL_BIT_SCALE | uniform);
        // A negative correction can push a width below zero; draw() skips such a glyph and the pen
        // must not move back.
        x += (wi > 0 ? wi : 0) + p.gap;
    }
    return int32_t(x - a.x);
}

int32_t print_text(HL_FONT *font, HL_BITMAP *target, const HL_RECT &a, int32_t flags,
                   const char *text) {
    // Fills the shared code buffer that measure() and the print functions read, so nothing may
    // convert other text until they return.
    const int32_t n = hl_font_convert(font, text);
    if (n <= 0)
        return 0;
    Printer p;
    p.font = font;
    p.target = target;
    p.gap = (flags & HL_FONT_NO_GAP) ? 0 : 1;
    p.copy = (flags & HL_FONT_TRANSPARENT) ? hl_bit_copy_transp : hl_bit_copy;
    p.blit = ((flags & HL_FONT_SCANLINES) ? HL_BIT_SCANLINES : 0) |
             ((flags & HL_FONT_TRANSPARENT) ? HL_BIT_TRANSLUCENT : 0);
    if (!(flags & HL_FONT_SCALE))
        return print_plain(p, a, n, flags);
    if (!(flags & HL_FONT_PROPORTIONAL))
        return print_scaled_fixed(p, a, n, flags);
    return print_scaled_proportional(p, a, n, flags);
}

// The scaled paths divide by the cell width and height, so a font with either at zero must be
// turned away here.
bool loaded(const HL_FONT *font) {
    return font && font->cell_width != 0 && font->cell_height != 0 && font->chars &&
           font->count > 0;
}

} // namespace

int32_t hl_font_text_size(HL_FONT *font, const char *text, HL_RECT *out, int32_t flags) {
    // Cleared first, so an early return leaves an empty rectangle rather than old values.
    if (out)
        *out = HL_RECT{0, 0, 0, 0};
    if (!loaded(font) || !text || !*text)
        return 0;
    const int32_t n = hl_font_convert(font, text);
    if (n <= 0)
        return 0;
    return measure(font, n, out, flags);
}

int32_t hl_font_print(HL_FONT *font, HL_BITMAP *target, HL_RECT *area, int32_t flags,
                      const char *format, ...) {
    if (!loaded(font) || !target || !format || !*format)
        return 0;
    const int32_t tw = uint16_t(target->width), th = uint16_t(target->height);
    HL_RECT a;
    if (area) {
        a = *area;
        // Rejects only an area wholly outside the target; one that overlaps an edge goes on uncut.
        if (a.w == 0 || a.h == 0 || a.x >= tw || a.y >= th || a.x + int32_t(a.w) <= 0 ||
            a.y + int32_t(a.h) <= 0)
            return 0;
    } else {
        // Without an area the text gets one line, a cell high, across the top of the target.
        a = HL_RECT{0, 0, uint16_t(tw), font->cell_height};
    }
    HL_FONT_STATE &s = hl_font_state();
    char local[HL_FONT_PRINT_BUFFER];
    char *buffer = s.print ? s.print : local;
    va_list args;
    va_start(args, format);
    // Writes at most HL_FONT_PRINT_BUFFER - 1 characters and a terminator but returns the full
    // length; text that was cut is still printed.
    const int written = std::vsnprintf(buffer, HL_FONT_PRINT_BUFFER, format, args);
    va_end(args);
    if (written < 0)
        return 0;
    if (written > HL_FONT_PRINT_BUFFER)
        hl_font_raise(HL_FONT_ERR_TEXT_LONG, buffer);
    return print_text(font, target, a, flags, buffer);
}

int32_t hl_font_char_draw(HL_FONT *font, int32_t code, int16_t frame, HL_BITMAP *target,
                          HL_RECT *area, int32_t flags) {
    if (!loaded(font) || !target || !area || area->w == 0 || area->h == 0)
        return 0;
    HL_RECT cell, col;
    HL_BITMAP *b = hl_font_char_frame(font, code, frame, &cell, &col, nullptr);
    if (!b)
        return 0;
    const HL_RECT &src = (flags & HL_FONT_PROPORTIONAL) ? col : cell;
    if (src.w == 0 || src.h == 0)
        return 0;
    Printer p;
    p.font = font;
    p.target = target;
    p.gap = 0;
    // Single characters use the transparent copy whatever the flags say; HL_FONT_TRANSPARENT only
    // adds the translucent blit flag.
    p.copy = hl_bit_copy_transp;
    p.blit = ((flags & HL_FONT_SCANLINES) ? HL_BIT_SCANLINES : 0) |
             ((flags & HL_FONT_TRANSPARENT) ? HL_BIT_TRANSLUCENT : 0);
    int64_t x = area->x, w = area->w;
    if (flags & HL_FONT_SCALE) {
        int extra = HL_BIT_SCALE;
        if (flags & HL_FONT_KEEP_ASPECT) {
            // A 10 by 20 source in an area 40 high fits to a width of 20. If the result is not
            // narrower than the area, the glyph is stretched over the whole area without the
            // uniform flag.
            const int64_t fitted = int64_t(src.w) * area->h / src.h;
            if (fitted < w) {
                if (flags & HL_FONT_CENTER)
                    x += (w - fitted) / 2;
                w = fitted;
                extra |= HL_BIT_SCALE_UNIFORM;
            }
        }
        draw(p, b, x, area->y, w, area->h, src, extra);
        return int32_t(w);
    }
    if ((flags & HL_FONT_CENTER) && src.w < w) {
        x += (w - src.w) / 2;
        w = src.w;
    }
    draw(p, b, x, area->y, w, area->h, src, 0);
    // Unscaled, the result is the source width or, when smaller, the area width.
    return int32_t(w < src.w ? w : src.w);
}
