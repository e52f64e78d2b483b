// hl_bit_copy and hl_bit_copy_transp: the two copies every module uses, their dispatch by the
// source's depth and the installation of the entries a ready display calls.
#include "hl_blit.h"

#include <cstdio>

#include "hl_dsp_data.h"
#include "hl_error.h"

namespace {

void report(const char *text) {
    hl_error_message_box(text, nullptr, HL_MB_OK);
}

// The entry a ready display calls: the installed one, else the depth pair, else the dispatch.
HL_BIT_COPY_FN entry(bool keyed) {
    // A null slot falls through to the next choice: first the installed entry, then the depth
    // pair, then the dispatch by bpp. The last step gives a usable function even when neither
    // hl_bit_copy_soft_depth_set nor hl_bit_copy_entries_set has run.
    const HL_DSP_DATA *data = hl_dsp_data();
    HL_BIT_COPY_FN fn = keyed ? data->bit_copy_transp : data->bit_copy;
    if (!fn)
        fn = keyed ? data->bit_copy_transp_soft_depth : data->bit_copy_soft_depth;
    if (!fn)
        fn = keyed ? hl_bit_copy_transp_soft_bitmap : hl_bit_copy_soft_bitmap;
    return fn;
}

// Shared body of both public copies; keyed picks the transp family at every step. A result of 0
// means that a check here failed, otherwise the result is the chosen function's own.
int route(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, const HL_RECT *src_rect,
          int flags, bool keyed) {
    if (!dst || !src || !src->pixels)
        return 0;
    // The entries and blitters take the rectangles as writable records, as the 3D interface's
    // put does; none of them writes through them.
    HL_RECT *d = const_cast<HL_RECT *>(dst_rect);
    HL_RECT *s = const_cast<HL_RECT *>(src_rect);
    // HL_BIT_SOFTWARE forces the software path even on a ready display. That path ignores the
    // installed entries and chooses by the source's bpp on each call.
    if (hl_dsp_data()->ready && !(flags & HL_BIT_SOFTWARE)) {
        // On the 3D display the screen bitmap has no pixels and only gives the bounds; the
        // entry itself decides what it needs.
        return entry(keyed)(dst, src, d, s, flags);
    }
    // The software blitters work on memory, so here both bitmaps need real pixels; the test of
    // src->pixels above is not enough.
    if (!hl_bit_has_pixels(dst) || !hl_bit_has_pixels(src))
        return 0;
    return keyed ? hl_bit_copy_transp_soft_bitmap(dst, src, d, s, flags)
                 : hl_bit_copy_soft_bitmap(dst, src, d, s, flags);
}

void note_caller(const char *what, const char *file, int line) {
    // Must run before the copy, so that the call site is already in the shared hl_error_text while
    // the copy works. A long path is cut to the buffer, and a null file becomes an empty string
    // because %s needs a valid pointer.
    std::snprintf(hl_error_text, sizeof hl_error_text, "%s (), file %s, line %d", what,
                  file ? file : "", line);
}

} // namespace

int hl_bit_copy(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, const HL_RECT *src_rect,
                int flags) {
    return route(dst, src, dst_rect, src_rect, flags, false);
}

int hl_bit_copy_transp(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect,
                       const HL_RECT *src_rect, int flags) {
    return route(dst, src, dst_rect, src_rect, flags, true);
}

int hl_bit_copy_dbg(const char *file, int line, HL_BITMAP *dst, HL_BITMAP *src,
                    const HL_RECT *dst_rect, const HL_RECT *src_rect, int flags) {
    note_caller("hl_bit_copy", file, line);
    return hl_bit_copy(dst, src, dst_rect, src_rect, flags);
}

int hl_bit_copy_transp_dbg(const char *file, int line, HL_BITMAP *dst, HL_BITMAP *src,
                           const HL_RECT *dst_rect, const HL_RECT *src_rect, int flags) {
    note_caller("hl_bit_copy_transp", file, line);
    return hl_bit_copy_transp(dst, src, dst_rect, src_rect, flags);
}

// Only the source's depth selects the blitter; dst and its depth are passed on unexamined.
int hl_bit_copy_soft_bitmap(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                            int flags) {
    // route has already checked src, but this function can also be called directly or through an
    // installed pointer, and the switch reads src->bpp.
    if (!src)
        return 0;
    switch (src->bpp) {
    case 8:
        return hl_bit_copy_soft_8(dst, src, dst_rect, src_rect, flags);
    // 15-bit sources share the 16-bit blitter.
    case 15:
    case 16:
        return hl_bit_copy_soft_16(dst, src, dst_rect, src_rect, flags);
    case 24:
        return hl_bit_copy_soft_24(dst, src, dst_rect, src_rect, flags);
    case 32:
        return hl_bit_copy_soft_32(dst, src, dst_rect, src_rect, flags);
    // A 4-bit source shows a message box and copies nothing.
    case 4:
        report("HL_BIT_BPP4 isn't implemented yet in hl_bit_copy ()");
        return 0;
    default:
        report("Unknown bitmap type in hl_bit_copy_soft_bitmap ()");
        return 0;
    }
}

int hl_bit_copy_transp_soft_bitmap(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect,
                                   HL_RECT *src_rect, int flags) {
    if (!src)
        return 0;
    switch (src->bpp) {
    case 8:
        return hl_bit_copy_transp_soft_8(dst, src, dst_rect, src_rect, flags);
    case 15:
    case 16:
        return hl_bit_copy_transp_soft_16(dst, src, dst_rect, src_rect, flags);
    case 24:
        return hl_bit_copy_transp_soft_24(dst, src, dst_rect, src_rect, flags);
    case 32:
        return hl_bit_copy_transp_soft_32(dst, src, dst_rect, src_rect, flags);
    case 4:
        report("HL_BIT_BPP4 isn't implemented yet in hl_bit_copy ()");
        return 0;
    default:
        report("Unknown bitmap type in hl_bit_copy_transp_soft_bitmap ()");
        return 0;
    }
}

// Sets only the fallback pair, not the installed entries. After depth 16 and
// hl_bit_copy_entries_set(0), a change to 32 leaves bit_copy at hl_bit_copy_soft_16 until
// hl_bit_copy_entries_set(0) runs again.
void hl_bit_copy_soft_depth_set(int depth) {
    HL_DSP_DATA *data = hl_dsp_data();
    switch (depth) {
    case 8:
        data->bit_copy_soft_depth = hl_bit_copy_soft_8;
        data->bit_copy_transp_soft_depth = hl_bit_copy_transp_soft_8;
        break;
    case 16:
        data->bit_copy_soft_depth = hl_bit_copy_soft_16;
        data->bit_copy_transp_soft_depth = hl_bit_copy_transp_soft_16;
        break;
    case 24:
        data->bit_copy_soft_depth = hl_bit_copy_soft_24;
        data->bit_copy_transp_soft_depth = hl_bit_copy_transp_soft_24;
        break;
    case 32:
        data->bit_copy_soft_depth = hl_bit_copy_soft_32;
        data->bit_copy_transp_soft_depth = hl_bit_copy_transp_soft_32;
        break;
    // Depths without a case, 15 among them, get the dispatching pair, which looks at each source's
    // bpp: a 15-bit source still ends in hl_bit_copy_soft_16.
    default:
        data->bit_copy_soft_depth = hl_bit_copy_soft_bitmap;
        data->bit_copy_transp_soft_depth = hl_bit_copy_transp_soft_bitmap;
        break;
    }
}

void hl_bit_copy_entries_set(int active_3d) {
    HL_DSP_DATA *data = hl_dsp_data();
    // The depth pair stays untouched here, so a later call with 0 can return to it.
    if (active_3d) {
        data->bit_copy = hl_bit_copy_3d;
        data->bit_copy_transp = hl_bit_copy_transp_3d;
        return;
    }
    // Call this after hl_bit_copy_soft_depth_set, since the pair is copied now and not looked up
    // later. Without a pair the dispatch by bpp is installed, so neither entry is left null.
    data->bit_copy =
        data->bit_copy_soft_depth ? data->bit_copy_soft_depth : hl_bit_copy_soft_bitmap;
    data->bit_copy_transp = data->bit_copy_transp_soft_depth ? data->bit_copy_transp_soft_depth
                                                             : hl_bit_copy_transp_soft_bitmap;
}
