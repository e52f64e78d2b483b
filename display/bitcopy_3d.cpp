// The 3D copy front end: a copy on the 3D display is drawn on the screen by the 3D interface's
// put. The destination bitmap (the screen bitmap, which holds no pixels there) only gives the
// bounds the two rectangles are clipped against.
#include "hl_blit.h"

#include "blit_geometry.h"
#include "hl_bitmap.h"
#include "hl_dsp_data.h"
#include "hl_error.h"

namespace {

HL_RECT rect_of(const hl_blit::Box &b) {
    return HL_RECT{static_cast<int16_t>(b.x), static_cast<int16_t>(b.y), static_cast<uint16_t>(b.w),
                   static_cast<uint16_t>(b.h)};
}

int front_end(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect, const HL_RECT *src_rect,
              int flags) {
    // A split bitmap's placeholder counts as pixels: the picture lives on the 3D side.
    if (!dst || !src || !src->pixels)
        return 0;
    if ((flags & HL_BIT_TRANSLUCENT) && hl_bit_translucency_get() == 100)
        return 0;
    hl_blit::Box d{}, s{};
    if (!hl_blit::front_3d_geometry(
            static_cast<uint16_t>(dst->width), static_cast<uint16_t>(dst->height),
            static_cast<uint16_t>(src->width), static_cast<uint16_t>(src->height), dst_rect,
            src_rect, flags, d, s))
        return 0;
    HL_RECT dr = rect_of(d);
    HL_RECT sr = rect_of(s);
    auto put = hl_dsp_data()->iface_3d.hl_bit_3d_put;
    if (!put) {
        hl_error_message_box("hl_bit_3d_put called before calling hl_dsp_3d_interface_set ()",
                             nullptr, HL_MB_OK);
        return 0;
    }
    return put(src, &dr, &sr, flags & 0xFFFF);
}

} // namespace

int hl_bit_copy_3d(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                   int flags) {
    return front_end(dst, src, dst_rect, src_rect, flags);
}

int hl_bit_copy_transp_3d(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT *dst_rect, HL_RECT *src_rect,
                          int flags) {
    return front_end(dst, src, dst_rect, src_rect, flags | HL_BIT_TRANSPARENT);
}
