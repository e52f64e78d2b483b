// Split bitmaps: the padded copy, the grid of pieces, their drawing, pixel access and release.
#include "gen_split.h"

#include <cstring>

#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_error.h"
#include "hl_mem.h"

namespace {

// The longest side of a piece, and the size gen_split_piece_sizes starts from.
constexpr int kMaxSide = 256;

// n & (n - 1) removes the lowest set bit: 8 & 7 is 0, while 6 & 5 leaves 4. Zero would pass that
// test, hence n > 0.
bool is_pow2(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Bytes of one row of pixels.
int64_t row_bytes(int bpp, int width) {
    // -1 marks an unknown depth, which split_new uses to refuse a bitmap. Rows are packed without
    // padding, so this is also the distance between rows.
    switch (bpp) {
    case 4:
        // Two pixels share a byte and an odd width rounds up: 5 pixels take 3 bytes.
        return (int64_t(width) + 1) / 2;
    case 8:
        return width;
    case 15:
    case 16:
        return int64_t(width) * 2;
    case 24:
        return int64_t(width) * 3;
    case 32:
        return int64_t(width) * 4;
    default:
        return -1;
    }
}

// Copies w x h pixels of src from (sx, sy) into the top-left of dst (same depth).
void copy_part(HL_BITMAP *dst, const HL_BITMAP *src, int sx, int sy, int w, int h) {
    const int64_t src_row = row_bytes(src->bpp, uint16_t(src->width));
    const int64_t dst_row = row_bytes(dst->bpp, uint16_t(dst->width));
    for (int r = 0; r < h; r++) {
        const uint8_t *s = src->pixels + int64_t(sy + r) * src_row;
        uint8_t *d = dst->pixels + int64_t(r) * dst_row;
        if (src->bpp == 4) {
            // The even pixel is the high nibble. Start and target may differ in parity: with sx =
            // 3, column 0 reads the low nibble of s[1] and writes the high nibble of d[0].
            for (int c = 0; c < w; c++) {
                const int from = sx + c;
                const uint8_t nib = (from & 1) ? (s[from / 2] & 0x0F) : (s[from / 2] >> 4);
                uint8_t &out = d[c / 2];
                // The neighbour's nibble in the same byte must be kept.
                out = (c & 1) ? uint8_t((out & 0xF0) | nib) : uint8_t((out & 0x0F) | (nib << 4));
            }
        } else {
            // The row size of a single pixel is the number of bytes per pixel, 3 at 24 bits. This
            // holds only from 8 bits up, so 4 bits go their own way above.
            const int64_t bpp_bytes = row_bytes(src->bpp, 1);
            std::memcpy(d, s + sx * bpp_bytes, size_t(w * bpp_bytes));
        }
    }
}

// A new piece of pw x ph at the source's depth holding (x, y, w, h) of the source. 0 when its
// pixels cannot be allocated.
int make_piece(GEN_SPLIT_PIECE *piece, HL_BITMAP *src, int x, int y, int pw, int ph, int w, int h) {
    // pw x ph is the allocated size, w x h the part that holds source pixels; the rest is padding.
    HL_RECT r{0, 0, uint16_t(pw), uint16_t(ph)};
    if (!hl_bit_alloc(&piece->bitmap, &r, src->bpp)) {
        // Null pixels mark the piece as a hole, which drawing, pixel lookup and copying skip.
        piece->bitmap = HL_BITMAP{};
        piece->rect = HL_RECT{};
        return 0;
    }
    copy_part(&piece->bitmap, src, x, y, w, h);
    piece->bitmap.key_index = src->key_index;
    // Only these two flags pass on. The piece is an ordinary bitmap, so it must not inherit the
    // split flag.
    piece->bitmap.flags = uint16_t(src->flags & (HL_BITMAP_HAS_KEY | HL_BITMAP_GREY_PALETTE));
    // The boxes cover the real pixels, not the padding.
    piece->bitmap.box = HL_RECT{0, 0, uint16_t(w), uint16_t(h)};
    piece->bitmap.box_full_height = piece->bitmap.box;
    piece->bitmap.box_full_width = piece->bitmap.box;
    if (src->palette) {
        // The palette is shared, not copied, so each piece counts as one more user of it.
        src->palette->refs++;
        piece->bitmap.palette = src->palette;
    }
    // Holds the place in the source and the unpadded size. Clipping against it keeps grid drawing,
    // pixel lookup and copying out of the padding.
    piece->rect = HL_RECT{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    return 1;
}

// One block holds the header and, right behind it, the array of pieces. Freeing the split
// therefore frees the array as well, and pieces must not be freed on its own. Returns null for a
// count below 1 or a size beyond int32.
GEN_SPLIT_BITMAP *alloc_split(int count) {
    const int64_t bytes =
        int64_t(sizeof(GEN_SPLIT_BITMAP)) + int64_t(count) * sizeof(GEN_SPLIT_PIECE);
    if (count <= 0 || bytes > INT32_MAX)
        return nullptr;
    auto *split = static_cast<GEN_SPLIT_BITMAP *>(hl_mem_malloc(int32_t(bytes)));
    if (!split)
        return nullptr;
    // Zeroed, so a piece that has not been filled yet has null pixels.
    std::memset(split, 0, size_t(bytes));
    split->pieces = reinterpret_cast<GEN_SPLIT_PIECE *>(split + 1);
    split->count = count;
    return split;
}

// Frees the pixels of the pieces but not the split itself, which gen_split_destroy does. A grid
// answers 1 even if it held no pixels; the one-piece form answers 1 only if something was freed.
int release_pieces(GEN_SPLIT_BITMAP *split) {
    if (!split)
        return 0;
    int freed = 0;
    for (int i = 0; i < split->count; i++) {
        HL_BITMAP &b = split->pieces[i].bitmap;
        if (b.pixels) {
            hl_bit_free(&b);
            freed = 1;
        }
    }
    return split->grid ? 1 : freed;
}

// Null only for a bad index or split. A piece whose allocation failed is still returned, with null
// pixels, so callers must check those.
HL_BITMAP *piece_at(GEN_SPLIT_BITMAP *split, int index) {
    if (!split || index < 0 || index >= split->count)
        return nullptr;
    return &split->pieces[index].bitmap;
}

int copy_piece(HL_BITMAP *dst, HL_BITMAP *piece, HL_RECT *d, HL_RECT *s, int flags,
               bool translucent) {
    return translucent ? hl_bit_copy_transp(dst, piece, d, s, flags | HL_BIT_TRANSLUCENT)
                       : hl_bit_copy(dst, piece, d, s, flags);
}

// The rectangles go through unchanged, null included: the single piece starts at 0, 0, so source
// and piece coordinates are the same.
int draw_one(GEN_SPLIT_BITMAP *split, HL_BITMAP *dst, HL_RECT *d, HL_RECT *s, int flags,
             bool translucent) {
    if (!split || !dst)
        return 0;
    return copy_piece(dst, &split->pieces[0].bitmap, d, s, flags, translucent);
}

// Each piece is placed from its own offset inside the source rectangle, so a piece left out
// (its pixels could not be allocated) leaves a hole and shifts nothing.
int draw_grid(GEN_SPLIT_BITMAP *split, HL_BITMAP *dst, HL_RECT *d, HL_RECT *s, int flags,
              bool translucent) {
    if (!split || !dst)
        return 0;
    // A grid can have a single piece: a 5 x 5 bitmap becomes one piece of 8 x 8.
    if (split->count == 1)
        return draw_one(split, dst, d, s, flags, translucent);
    const HL_RECT src = s ? *s : split->whole;
    // Only the x and y of dest are used below; the pieces are drawn at their own size.
    const HL_RECT dest = d ? *d : HL_RECT{0, 0, uint16_t(dst->width), uint16_t(dst->height)};
    HL_RECT clipped;
    if (!gen_rect_clip(&split->whole, &src, &clipped))
        return 0;
    // clipped is relative to the whole bitmap, whose origin is 0, 0.
    int drawn = 0;
    for (int i = 0; i < split->count; i++) {
        GEN_SPLIT_PIECE &p = split->pieces[i];
        if (!p.bitmap.pixels)
            continue;
        HL_RECT part;
        if (!gen_rect_clip(&p.rect, &clipped, &part))
            continue;
        // part is relative to the piece, so the piece's offset is added to get back to source
        // coordinates. Drawing from source x 250, width 50, of a 300 wide bitmap, the piece at 256
        // of width 32 has abs_x 256 and lands at dest.x + 6.
        const int abs_x = p.rect.x + part.x;
        const int abs_y = p.rect.y + part.y;
        int x = dest.x + (abs_x - clipped.x);
        int y = dest.y + (abs_y - clipped.y);
        // Mirrored, the distance is taken from the right edge: in the same example the piece ends
        // at 288 of 300 and lands at dest.x + 12. Its own pixels are turned by the flag, which
        // copy_piece passes on.
        if (flags & HL_BIT_MIRROR_X)
            x = dest.x + (clipped.x + clipped.w) - (abs_x + part.w);
        if (flags & HL_BIT_MIRROR_Y)
            y = dest.y + (clipped.y + clipped.h) - (abs_y + part.h);
        HL_RECT to{int16_t(x), int16_t(y), part.w, part.h};
        // One drawn piece is enough for a non-zero result.
        drawn |= copy_piece(dst, &p.bitmap, &to, &part, flags, translucent);
    }
    return drawn;
}

// The draw pointer of a split has no argument for translucency, so this and the next three
// functions each fix one combination, chosen once in finish().
int draw_one_opaque(GEN_SPLIT_BITMAP *s, HL_BITMAP *t, HL_RECT *d, HL_RECT *r, int f) {
    return draw_one(s, t, d, r, f, false);
}
int draw_one_transp(GEN_SPLIT_BITMAP *s, HL_BITMAP *t, HL_RECT *d, HL_RECT *r, int f) {
    return draw_one(s, t, d, r, f, true);
}
int draw_grid_opaque(GEN_SPLIT_BITMAP *s, HL_BITMAP *t, HL_RECT *d, HL_RECT *r, int f) {
    return draw_grid(s, t, d, r, f, false);
}
int draw_grid_transp(GEN_SPLIT_BITMAP *s, HL_BITMAP *t, HL_RECT *d, HL_RECT *r, int f) {
    return draw_grid(s, t, d, r, f, true);
}

// The source's pixels now live in the pieces.
void finish(HL_BITMAP *bitmap, GEN_SPLIT_BITMAP *split, bool translucent) {
    // Relies on split->grid being set already. It does not store the split in bitmap->handle;
    // until the handle is set, gen_split_of does not find it.
    split->release = release_pieces;
    split->piece = piece_at;
    if (split->grid)
        split->draw = translucent ? draw_grid_transp : draw_grid_opaque;
    else
        split->draw = translucent ? draw_one_transp : draw_one_opaque;
    if (hl_bit_has_pixels(bitmap))
        hl_mem_free(bitmap->pixels);
    // A marker, not an address to read. It has to differ from null, because gen_split_get_pixel,
    // gen_bit_put_pixel and gen_split_copy turn away null pixels before they look for pieces.
    bitmap->pixels = HL_BIT_SPLIT_PIXELS;
    bitmap->flags |= HL_BITMAP_SPLIT;
}

// Picks one of three forms: the pixels taken over as they are, one padded copy, or a grid. When it
// returns null the bitmap still has its pixels and is unchanged. On success its pixels have been
// moved or freed.
GEN_SPLIT_BITMAP *split_new(HL_BITMAP *bitmap, bool translucent) {
    if (!hl_bit_has_pixels(bitmap) || row_bytes(bitmap->bpp, 1) < 0)
        return nullptr;
    const int w = uint16_t(bitmap->width);
    const int h = uint16_t(bitmap->height);
    // A piece's place in the source is an HL_RECT, whose x and y are int16: past 32767 pixels
    // the pieces could not be placed (nor would their sizes fit the tables below).
    if (w == 0 || h == 0 || w > INT16_MAX || h > INT16_MAX)
        return nullptr;
    if (w <= kMaxSide && h <= kMaxSide) {
        GEN_SPLIT_BITMAP *split = nullptr;
        if (is_pow2(w) && is_pow2(h)) {
            // Already fits: the one-piece form takes over the pixels themselves.
            if (!(split = alloc_split(1)))
                return nullptr;
            GEN_SPLIT_PIECE &p = split->pieces[0];
            // Copies the whole struct, pixel pointer included, so for a moment two bitmaps name
            // the same pixels; clearing bitmap->pixels below ends that.
            p.bitmap = *bitmap;
            // The piece is a plain bitmap of its own and must not share the handle or the split
            // flag of its parent.
            p.bitmap.handle = 0;
            p.bitmap.flags &= uint16_t(~(HL_BITMAP_SPLIT | HL_BITMAP_DIRTY));
            // Parent and piece both point to the palette now, so it gets a second reference.
            if (bitmap->palette)
                bitmap->palette->refs++;
            p.rect = HL_RECT{0, 0, uint16_t(w), uint16_t(h)};
            split->whole = p.rect;
            split->across = split->down = 1;
            // The pixels moved into the piece; finish() must not free them.
            bitmap->pixels = nullptr;
            finish(bitmap, split, translucent);
            return split;
        }
        const int pw = gen_next_power_of_two(w);
        const int ph = gen_next_power_of_two(h);
        // One padded piece is used only if the padding is at most a tenth of each padded side, in
        // whole numbers. A side of 250 pads by 6 to 256, within 25, and passes; 200 pads by 56 and
        // goes to the grid. For 7 the limit is 8 / 10 = 0, so it goes to the grid too.
        if (pw - w <= pw / 10 && ph - h <= ph / 10) {
            if (!(split = alloc_split(1)))
                return nullptr;
            if (!make_piece(&split->pieces[0], bitmap, 0, 0, pw, ph, w, h)) {
                // The failed piece holds nothing, so freeing the block is enough.
                hl_mem_free(split);
                return nullptr;
            }
            split->whole = HL_RECT{0, 0, uint16_t(w), uint16_t(h)};
            split->across = split->down = 1;
            finish(bitmap, split, translucent);
            return split;
        }
    }
    // A side of at most 32767 pixels has at most 127 + 6 pieces.
    int cols[160], rows[160];
    const int across = gen_split_piece_sizes(w, cols);
    const int down = gen_split_piece_sizes(h, rows);
    GEN_SPLIT_BITMAP *split = alloc_split(across * down);
    if (!split)
        return nullptr;
    // Set before finish(), which chooses the draw function by it.
    split->grid = 1;
    split->across = across;
    split->down = down;
    split->whole = HL_RECT{0, 0, uint16_t(w), uint16_t(h)};
    int index = 0;
    // Pieces are stored row by row, so piece (r, c) has index r * across + c. In the step, y must
    // move on by rows[r] before r is raised, and the same goes for x and c.
    for (int r = 0, y = 0; r < down; y += rows[r], r++) {
        for (int c = 0, x = 0; c < across; x += cols[c], c++, index++) {
            // The last piece can reach past the edge: at width 300 it starts at 296 and is 8 wide,
            // but only 4 columns are real.
            const int part_w = cols[c] < w - x ? cols[c] : w - x;
            const int part_h = rows[r] < h - y ? rows[r] : h - y;
            // The result is not tested: a failed piece stays behind as a hole and the rest of the
            // grid is still used.
            make_piece(&split->pieces[index], bitmap, x, y, cols[c], rows[r], part_w, part_h);
        }
    }
    finish(bitmap, split, translucent);
    return split;
}

int get_pixel_04(const HL_BITMAP *, int, int) {
    hl_error_message_box("Function not created yet", "gen_get_pixel_04", HL_MB_OK);
    return 0;
}
// The accessors for single depths check neither bounds nor pixels; gen_get_pixel and
// gen_draw_pixel do that first. Whoever uses the exported tables directly must do the same.
int get_pixel_08(const HL_BITMAP *b, int x, int y) {
    return b->pixels[int64_t(y) * uint16_t(b->width) + x];
}
int get_pixel_16(const HL_BITMAP *b, int x, int y) {
    uint16_t v;
    // Copied bytewise, so the address need not be aligned.
    std::memcpy(&v, b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 2, 2);
    return v;
}
int get_pixel_24(const HL_BITMAP *b, int x, int y) {
    const uint8_t *p = b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 3;
    // The first byte in memory is the highest of the value: bytes 11 22 33 (hex) give 0x112233.
    // draw_pixel_24 writes them back in the same order.
    return (p[0] << 16) | (p[1] << 8) | p[2];
}
int get_pixel_32(const HL_BITMAP *b, int x, int y) {
    uint32_t v;
    std::memcpy(&v, b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 4, 4);
    // A pixel with its top bit set comes back as a negative int.
    return int(v);
}
void draw_pixel_04(HL_BITMAP *, int, int, int) {
    hl_error_message_box("Function not created yet", "gen_draw_pixel_04", HL_MB_OK);
}
void draw_pixel_08(HL_BITMAP *b, int x, int y, int v) {
    b->pixels[int64_t(y) * uint16_t(b->width) + x] = uint8_t(v);
}
void draw_pixel_16(HL_BITMAP *b, int x, int y, int v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 2, &w, 2);
}
void draw_pixel_24(HL_BITMAP *b, int x, int y, int v) {
    uint8_t *p = b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 3;
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
void draw_pixel_32(HL_BITMAP *b, int x, int y, int v) {
    const uint32_t w = uint32_t(v);
    std::memcpy(b->pixels + (int64_t(y) * uint16_t(b->width) + x) * 4, &w, 4);
}

// Gives the index into the two pixel tables, whose order must match these numbers. Depths 15 and
// 16 share an entry because both take two bytes.
int depth_index(int bpp) {
    switch (bpp) {
    case 4:
        return 0;
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return -1;
    }
}

bool inside(const HL_BITMAP *b, int x, int y) {
    return x >= 0 && y >= 0 && x < uint16_t(b->width) && y < uint16_t(b->height);
}

// The piece holding (x, y) of a split bitmap, with (x, y) made relative to it.
HL_BITMAP *piece_holding(HL_BITMAP *bitmap, int *x, int *y) {
    GEN_SPLIT_BITMAP *split = gen_split_of(bitmap);
    if (!split)
        return nullptr;
    // A linear search, so its cost grows with the number of pieces. x and y are changed only on a
    // hit; a point in a hole finds nothing and gives null.
    for (int i = 0; i < split->count; i++) {
        GEN_SPLIT_PIECE &p = split->pieces[i];
        if (p.bitmap.pixels && *x >= p.rect.x && *x < p.rect.x + p.rect.w && *y >= p.rect.y &&
            *y < p.rect.y + p.rect.h) {
            *x -= p.rect.x;
            *y -= p.rect.y;
            return &p.bitmap;
        }
    }
    return nullptr;
}

} // namespace

const GEN_GET_PIXEL_FN gen_get_pixel_table[5] = {get_pixel_04, get_pixel_08, get_pixel_16,
                                                 get_pixel_24, get_pixel_32};
const GEN_DRAW_PIXEL_FN gen_draw_pixel_table[5] = {draw_pixel_04, draw_pixel_08, draw_pixel_16,
                                                   draw_pixel_24, draw_pixel_32};

// Bad input gives 0, which cannot be told from a pixel of value 0.
int gen_get_pixel(const HL_BITMAP *bitmap, int x, int y) {
    const int i = bitmap ? depth_index(bitmap->bpp) : -1;
    if (i < 0 || !hl_bit_has_pixels(bitmap) || !inside(bitmap, x, y))
        return 0;
    return gen_get_pixel_table[i](bitmap, x, y);
}

void gen_draw_pixel(HL_BITMAP *bitmap, int x, int y, int value) {
    const int i = bitmap ? depth_index(bitmap->bpp) : -1;
    if (i < 0 || !hl_bit_has_pixels(bitmap) || !inside(bitmap, x, y))
        return;
    gen_draw_pixel_table[i](bitmap, x, y, value);
}

// Returns n itself if it is a power of two already, and 1 for n below 1: 200 gives 256, 256 gives
// 256. The limit of 1 << 30 keeps the shift from overflowing int.
int gen_next_power_of_two(int n) {
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Cuts a side into powers of two from 256 down to 8, largest first, and returns how many there
// are. With null sizes it only counts; otherwise the array must have room for them all. 300 gives
// 256, 32, 8 and 8, and the last 8 holds the remaining 4 pixels.
int gen_split_piece_sizes(int side, int *sizes) {
    int count = 0;
    if (side <= 0)
        return 0;
    if (side <= 8) {
        // 3, 5, 6 and 7 are no powers of two: they take a piece of 8.
        if (sizes)
            sizes[0] = is_pow2(side) ? side : 8;
        return 1;
    }
    int rest = side;
    for (int piece = kMaxSide; piece >= 8; piece >>= 1) {
        // Only 256 can repeat, since after each size the rest is smaller than it. 600 gives 256,
        // 256, 64, 16, 8.
        while (rest >= piece) {
            if (sizes)
                sizes[count] = piece;
            count++;
            rest -= piece;
        }
    }
    // A rest of 1 to 7 takes a full piece of 8, so the sizes can add up to as much as 7 more than
    // the side.
    if (rest > 0) {
        if (sizes)
            sizes[count] = 8;
        count++;
    }
    return count;
}

int gen_split_count_pieces(int side) {
    return gen_split_piece_sizes(side, nullptr);
}

// Intersects a and b and gives the result relative to a's corner, not in the shared coordinates.
// With a at x 0, width 256, and b at x 250, width 50, out gets x 250, width 6; with a at x 256,
// width 32, it gets x 0, width 32. Rectangles that only touch give 0, and out is then left
// unwritten.
int gen_rect_clip(const HL_RECT *a, const HL_RECT *b, HL_RECT *out) {
    if (!a || !b || !out || b->w == 0 || b->h == 0)
        return 0;
    const int x0 = a->x > b->x ? a->x : b->x;
    const int y0 = a->y > b->y ? a->y : b->y;
    const int ax1 = a->x + a->w, bx1 = b->x + b->w;
    const int ay1 = a->y + a->h, by1 = b->y + b->h;
    const int x1 = ax1 < bx1 ? ax1 : bx1;
    const int y1 = ay1 < by1 ? ay1 : by1;
    if (x1 <= x0 || y1 <= y0)
        return 0;
    *out = HL_RECT{int16_t(x0 - a->x), int16_t(y0 - a->y), uint16_t(x1 - x0), uint16_t(y1 - y0)};
    return 1;
}

GEN_SPLIT_BITMAP *gen_split_new(HL_BITMAP *bitmap) {
    return split_new(bitmap, false);
}

GEN_SPLIT_BITMAP *gen_split_new_transp(HL_BITMAP *bitmap) {
    return split_new(bitmap, true);
}

// The index passed to gen_split_create: 0 draws opaque, 1 translucent.
const GEN_SPLIT_CONSTRUCTOR gen_split_constructors[2] = {gen_split_new, gen_split_new_transp};

GEN_SPLIT_BITMAP *gen_split_create(HL_BITMAP *bitmap, int index) {
    if (index < 0 || index > 1 || !hl_bit_has_pixels(bitmap))
        return nullptr;
    return gen_split_constructors[index](bitmap);
}

// The pieces must be released first, since their array lies in the block freed next. Takes the
// address of the handle in order to clear it, so a second call does nothing.
void gen_split_destroy(intptr_t *handle) {
    if (!handle || !*handle)
        return;
    auto *split = reinterpret_cast<GEN_SPLIT_BITMAP *>(*handle);
    split->release(split);
    hl_mem_free(split);
    *handle = 0;
}

// Wants both the flag and a handle, so a handle on a bitmap without the split flag is not read as
// a split.
GEN_SPLIT_BITMAP *gen_split_of(const HL_BITMAP *bitmap) {
    if (!bitmap || !(bitmap->flags & HL_BITMAP_SPLIT) || !bitmap->handle)
        return nullptr;
    return reinterpret_cast<GEN_SPLIT_BITMAP *>(bitmap->handle);
}

HL_BITMAP *gen_bit_get_piece(HL_BITMAP *bitmap, HL_RECT *rect, int index) {
    if (!bitmap)
        return nullptr;
    GEN_SPLIT_BITMAP *split = gen_split_of(bitmap);
    if (!split) {
        // An unsplit bitmap counts as its own piece and the index is not looked at, so a loop must
        // not wait for null to find the end.
        if (rect)
            *rect =
                HL_RECT{bitmap->x, bitmap->y, uint16_t(bitmap->width), uint16_t(bitmap->height)};
        return bitmap;
    }
    HL_BITMAP *piece = split->piece(split, index);
    if (piece && rect)
        *rect = split->pieces[index].rect;
    return piece;
}

int gen_split_get_pixel(HL_BITMAP *bitmap, int x, int y) {
    if (!bitmap || !bitmap->pixels || !inside(bitmap, x, y))
        return 0;
    if (!gen_split_of(bitmap))
        return gen_get_pixel(bitmap, x, y);
    // x and y become relative to the piece here. A hole reads as 0.
    HL_BITMAP *piece = piece_holding(bitmap, &x, &y);
    return piece ? gen_get_pixel(piece, x, y) : 0;
}

int gen_bit_put_pixel(HL_BITMAP *bitmap, int x, int y, int value) {
    if (!bitmap || !bitmap->pixels || !inside(bitmap, x, y))
        return 0;
    HL_BITMAP *target = gen_split_of(bitmap) ? piece_holding(bitmap, &x, &y) : bitmap;
    if (!target)
        return 0;
    gen_draw_pixel(target, x, y, value);
    // The flag goes on the piece that was written, not on the split parent.
    target->flags |= HL_BITMAP_DIRTY;
    return 1;
}

namespace {

// r cut to the bitmap's bounds, in place; 0 when nothing is left.
int clip_to(const HL_BITMAP *b, const HL_RECT *r, HL_RECT *out) {
    // The origin is 0, 0, so the result of gen_rect_clip, relative to it, is in bitmap coordinates
    // as well.
    const HL_RECT whole{0, 0, uint16_t(b->width), uint16_t(b->height)};
    if (!r) {
        *out = whole;
        return whole.w && whole.h;
    }
    return gen_rect_clip(&whole, r, out);
}

int copy_keyed(HL_BITMAP *dst, HL_BITMAP *src, HL_RECT d, HL_RECT s) {
    // The conversion changes src itself and lasts: afterwards it has the depth of dst, and a
    // second copy skips this step.
    if (src->bpp != dst->bpp && !hl_bit_convert(src, dst->bpp | HL_BIT_CONVERT_KEY))
        return 0;
    hl_bit_copy_transp(dst, src, &d, &s, HL_BIT_SOFTWARE | HL_BIT_TRANSLUCENT);
    dst->flags |= HL_BITMAP_DIRTY;
    return 1;
}

} // namespace

// Copies without scaling and returns 1 if something was copied. At most one of the two bitmaps may
// be split; if both are, it returns 0.
int gen_split_copy(HL_BITMAP *dst, HL_BITMAP *src, const HL_RECT *dst_rect,
                   const HL_RECT *src_rect) {
    if (!dst || !src || !dst->pixels || !src->pixels)
        return 0;
    HL_RECT d, s;
    if (!clip_to(dst, dst_rect, &d) || !clip_to(src, src_rect, &s))
        return 0;
    // Both rectangles shrink to the smaller size, so one offset is valid on either side.
    const uint16_t w = d.w < s.w ? d.w : s.w, h = d.h < s.h ? d.h : s.h;
    d.w = s.w = w;
    d.h = s.h = h;
    GEN_SPLIT_BITMAP *dsplit = gen_split_of(dst);
    GEN_SPLIT_BITMAP *ssplit = gen_split_of(src);
    if (dsplit && ssplit)
        return 0;
    if (!dsplit && !ssplit)
        return copy_keyed(dst, src, d, s);
    // One side is split: walk its pieces over its rectangle; the other side's position moves by
    // the same offset.
    GEN_SPLIT_BITMAP *split = dsplit ? dsplit : ssplit;
    const HL_RECT area = dsplit ? d : s;
    int copied = 0;
    for (int i = 0; i < split->count; i++) {
        GEN_SPLIT_PIECE &p = split->pieces[i];
        HL_RECT part;
        if (!p.bitmap.pixels || !gen_rect_clip(&p.rect, &area, &part))
            continue;
        // The distance of this part from the corner of the area. With the area at x 250 and a
        // piece at 256, dx is 6, so an unsplit source whose rectangle starts at 10 is read from
        // 16.
        const int dx = p.rect.x + part.x - area.x, dy = p.rect.y + part.y - area.y;
        if (dsplit) {
            HL_RECT from{int16_t(s.x + dx), int16_t(s.y + dy), part.w, part.h};
            copied |= copy_keyed(&p.bitmap, src, part, from);
        } else {
            HL_RECT to{int16_t(d.x + dx), int16_t(d.y + dy), part.w, part.h};
            copied |= copy_keyed(dst, &p.bitmap, to, part);
        }
    }
    return copied;
}
