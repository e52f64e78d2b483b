// Rectangle arithmetic of the bitmap copies, shared by the software blitters and the 3D front
// end. Pure functions of the two rectangles and the bitmaps' sizes; nothing here touches pixels.
#pragma once
#include <cstdint>
#include "hl_bitmap.h"

namespace hl_blit {

// A rectangle in plain ints: the clip arithmetic may pass through values that the 16-bit
// record cannot hold (negative widths in particular), and those must copy nothing rather than
// wrap.
struct Box {
    int x, y, w, h;
};

enum class Mode { plain, doubled, scaled };

// The copy mode the flags choose: HL_BIT_SCALE wins over HL_BIT_DOUBLE, which wins over plain.
inline Mode mode_of(int flags) {
    if (flags & HL_BIT_SCALE)
        return Mode::scaled;
    if (flags & HL_BIT_DOUBLE)
        return Mode::doubled;
    return Mode::plain;
}

// The rectangle, or the whole of a width x height picture when it is null; sizes unsigned.
Box box_of(const HL_RECT *rect, int width, int height);

// The destination test every copy starts with: true when nothing is to be copied into a W x H
// destination (zero size, or wholly outside).
bool refused(const Box &d, int W, int H);

// Cuts the source rectangle to a width x height picture. False when nothing is left.
bool clamp_to_picture(Box &s, int width, int height);

// The result of the software clip: what the blitter walks.
struct SoftCopy {
    Mode mode;
    Box s;         // source pixels read (plain, doubled) or the scaled source rectangle
    Box d;         // destination corner; d.w x d.h is the extent written (doubled: 2w x 2h)
    int64_t xstep; // scaled: 16.16 steps
    int64_t ystep;
    int cols; // scaled: destination columns that have a source pixel under them
};

// Software clip, centre and scale set-up of one copy of a srcW x srcH picture into a W x H one.
// False when nothing is to be copied.
bool soft_geometry(int W, int H, int srcW, int srcH, const HL_RECT *dst_rect,
                   const HL_RECT *src_rect, int flags, SoftCopy &out);

// The 3D front end's clip: the rectangles handed to the put. False when nothing is drawn.
bool front_3d_geometry(int W, int H, int srcW, int srcH, const HL_RECT *dst_rect,
                       const HL_RECT *src_rect, int flags, Box &d, Box &s);

} // namespace hl_blit
