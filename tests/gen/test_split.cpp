// Split bitmaps: piece sizes, the padded and grid forms, drawing of grids (source rectangles,
// mirror, scale, missing pieces), pixel access and release.
#include <numeric>

#include "gen_fixture.h"
#include "hl_bitmap.h"

namespace {

// The caller supplies the array, so the count function has to agree with the number of sizes the
// second call writes; a larger number would run past the vector. The check covers that agreement
// for each side tested.
std::vector<int> sizes(int side) {
    std::vector<int> out(size_t(gen_split_count_pieces(side)));
    EXPECT_EQ(int(out.size()), gen_split_piece_sizes(side, out.data()));
    return out;
}

// Pieces are taken from the largest power of two that fits, at most 256, and a rest below 8
// becomes a final piece of 8. So 300 is 256, then 32 of the remaining 44, then 8 of 12, and 8 for
// the last 4. Whole sides of 1, 2 and 4 are kept exact, but the same numbers as a rest are padded
// to 8.
TEST(SplitSizes, PieceSizesOfOneSide) {
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1, {1}},
        {2, {2}},
        {3, {8}},
        {4, {4}},
        {5, {8}},
        {6, {8}},
        {7, {8}},
        {8, {8}},
        {9, {8, 8}},
        {37, {32, 8}},
        {200, {128, 64, 8}},
        {256, {256}},
        {257, {256, 8}},
        {300, {256, 32, 8, 8}},
        {480, {256, 128, 64, 32}},
        {600, {256, 256, 64, 16, 8}},
        {640, {256, 256, 128}},
    };
    for (const auto &[side, expected] : cases)
        EXPECT_EQ(expected, sizes(side)) << "side " << side;
}

TEST(SplitSizes, EverySideFrom1To600IsCoveredByPowerOfTwoPieces) {
    for (int side = 1; side <= 600; side++) {
        const std::vector<int> s = sizes(side);
        const int sum = std::accumulate(s.begin(), s.end(), 0);
        ASSERT_GE(sum, side) << side;
        // The worst case is a rest of 1 in a piece of 8, which sticks out by 7: 257 is covered by
        // 256 + 8 = 264.
        ASSERT_LT(sum - side, 8) << side; // at most the last piece sticks out, by less than 8
        // p & (p - 1) clears the lowest set bit, so it is 0 just for a power of two once p is at
        // least 1.
        for (int p : s)
            ASSERT_TRUE(p >= 1 && p <= 256 && (p & (p - 1)) == 0) << side << ": " << p;
    }
}

TEST(SplitSizes, NextPowerOfTwoAndRectangleClip) {
    EXPECT_EQ(1, gen_next_power_of_two(1));
    EXPECT_EQ(256, gen_next_power_of_two(250));
    EXPECT_EQ(256, gen_next_power_of_two(256));
    EXPECT_EQ(512, gen_next_power_of_two(257));
    HL_RECT a{100, 50, 64, 64}, b{120, 40, 100, 30}, out{};
    // The result is relative to the first rectangle's corner. The two overlap from x 120 to 164
    // and from y 50 to 70, and with a at (100, 50) that becomes (20, 0) with a size of 44 x 20.
    ASSERT_EQ(1, gen_rect_clip(&a, &b, &out));
    EXPECT_EQ(20, out.x);
    EXPECT_EQ(0, out.y);
    EXPECT_EQ(44, out.w);
    EXPECT_EQ(20, out.h);
    // Right and bottom edges are exclusive: a ends at 164, so a rectangle starting there only
    // touches it and does not count as an overlap.
    HL_RECT apart{164, 50, 10, 10}, empty{100, 50, 0, 10};
    EXPECT_EQ(0, gen_rect_clip(&a, &apart, &out));
    EXPECT_EQ(0, gen_rect_clip(&a, &empty, &out));
    EXPECT_EQ(0, gen_rect_clip(nullptr, &b, &out));
}

// Helpers for the tests below: one forces the split through a normal put, the other turns the
// recorded vertices back into rectangles that can be compared.
class Split : public GenGl {
  protected:
    // Splits b as the OpenGL put does at its first draw.
    GEN_SPLIT_BITMAP *split(HL_BITMAP &b) {
        gen_wrap_bit_put(&b, nullptr, nullptr, 0);
        return gen_split_of(&b);
    }
    // (x0, y0)-(x1, y1) of every quad drawn, from its four vertices.
    std::vector<std::string> quads() const {
        std::vector<std::string> v = vertices(), out;
        // Vertices 0 and 3 of a strip are opposite corners, so they are enough to describe the
        // quad. Their order is kept, so a mirrored quad shows x0 > x1.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            float x0, y0, x1, y1;
            std::sscanf(v[i].c_str(), "glVertex2f(%f,%f)", &x0, &y0);
            std::sscanf(v[i + 3].c_str(), "glVertex2f(%f,%f)", &x1, &y1);
            char q[64];
            std::snprintf(q, sizeof q, "%g,%g-%g,%g", x0, y0, x1, y1);
            out.push_back(q);
        }
        return out;
    }
};

// A bitmap becomes either one padded texture (grid 0), as 250 x 250 does in 256 x 256, or a grid
// of pieces. A grid may still have a single piece, as 3 x 5 shows, so the form has to be read from
// grid and not from the count. 640 x 480 gives 3 pieces across (256, 256, 128) and 4 down (256,
// 128, 64, 32).
TEST_F(Split, FormsChosenBySize) {
    struct Case {
        int w, h;
        int grid, across, down;
    };
    const std::vector<Case> cases = {
        {250, 250, 0, 1, 1}, {200, 200, 1, 3, 3}, {640, 480, 1, 3, 4}, {300, 100, 1, 4, 3},
        {256, 257, 1, 1, 2}, {100, 100, 1, 3, 3}, {3, 5, 1, 1, 1},     {7, 300, 1, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        HL_BITMAP b = make(c.w, c.h, 32);
        GEN_SPLIT_BITMAP *s = split(b);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.grid, s->grid);
        EXPECT_EQ(c.across, s->across);
        EXPECT_EQ(c.down, s->down);
        // After a split the picture lives in the pieces and pixels holds only a marker, so it must
        // not be read as memory.
        EXPECT_EQ(HL_BIT_SPLIT_PIXELS, b.pixels);
        EXPECT_TRUE(b.flags & HL_BITMAP_SPLIT);
        for (int i = 0; i < s->count; i++) {
            const HL_BITMAP &p = s->pieces[i].bitmap;
            const int pw = p.width, ph = p.height;
            EXPECT_TRUE(pw <= 256 && ph <= 256 && !(pw & (pw - 1)) && !(ph & (ph - 1)))
                << pw << "x" << ph;
        }
        // Freeing the bitmap also ends the split, so s must not be used after this.
        hl_bit_free(&b);
        EXPECT_EQ(0, b.handle);
        EXPECT_EQ(nullptr, b.pixels);
    }
}

TEST_F(Split, PaddedCopyAndGridPiecesHoldTheSourcePixels) {
    HL_BITMAP b = make(300, 100, 32);
    // A split takes the pixels out of b, so a second bitmap is needed to compare against.
    HL_BITMAP copy = make(300, 100, 32); // the same picture, kept
    GEN_SPLIT_BITMAP *s = split(b);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(12, s->count);
    // The last column's pieces are 8 wide and hold 4 pixels of the picture; the rest is 0.
    const GEN_SPLIT_PIECE &last = s->pieces[3];
    EXPECT_EQ(8, last.bitmap.width);
    EXPECT_EQ(296, last.rect.x);
    EXPECT_EQ(4, last.rect.w);
    // At 4 bytes a pixel this is the fifth pixel of the row, the first one beyond the 4 that
    // belong to the picture.
    EXPECT_EQ(0, last.bitmap.pixels[4 * 4]);
    for (int y : {0, 63, 64, 99})
        for (int x : {0, 255, 256, 295, 299})
            EXPECT_EQ(gen_get_pixel(&copy, x, y), gen_split_get_pixel(&b, x, y)) << x << "," << y;
    // x 300 still lies inside the last piece, which reaches 304, but outside the picture, so it
    // has to read as 0.
    EXPECT_EQ(0, gen_split_get_pixel(&b, 300, 0));
    hl_bit_free(&b);
    hl_bit_free(&copy);

    HL_BITMAP p = make(250, 250, 32);
    HL_BITMAP pc = make(250, 250, 32);
    GEN_SPLIT_BITMAP *one = split(p);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(256, one->pieces[0].bitmap.width);
    EXPECT_EQ(gen_get_pixel(&pc, 249, 249), gen_split_get_pixel(&p, 249, 249));
    hl_bit_free(&p);
    hl_bit_free(&pc);
}

TEST_F(Split, PixelOfALargeBitmapIsReadFromItsPiece) {
    HL_BITMAP b = make(640, 480, 32);
    HL_BITMAP copy = make(640, 480, 32);
    GEN_SPLIT_BITMAP *s = split(b);
    ASSERT_NE(nullptr, s);
    HL_RECT r{};
    // The call returns the piece's own bitmap, not a copy, and fills r with its place in the whole
    // picture. Piece 1 starts at x 256, so picture column 300 is column 44 of the piece.
    ASSERT_EQ(&s->pieces[1].bitmap, gen_bit_get_piece(&b, &r, 1));
    EXPECT_EQ(256, r.x);
    EXPECT_EQ(gen_get_pixel(&s->pieces[1].bitmap, 44, 10), gen_split_get_pixel(&b, 300, 10));
    EXPECT_EQ(gen_get_pixel(&copy, 300, 10), gen_wrap_get_pixel(&b, 300, 10));
    // A write lands in the piece and marks it for upload.
    EXPECT_EQ(1, gen_bit_put_pixel(&b, 300, 10, 0x12345678));
    EXPECT_EQ(0x12345678, gen_split_get_pixel(&b, 300, 10));
    EXPECT_TRUE(s->pieces[1].bitmap.flags & HL_BITMAP_DIRTY);
    hl_bit_free(&b);
    hl_bit_free(&copy);
}

// Pieces are drawn row by row, with rows at y 0, 256, 384 and 448. Each is its own texture, so the
// first draw makes 12 uploads.
TEST_F(Split, GridDrawPlacesEveryPieceAtItsOffset) {
    HL_BITMAP b = make(640, 480, 32);
    HL_RECT d{0, 0, 640, 480};
    gen_wrap_bit_put(&b, &d, nullptr, 0);
    const std::vector<std::string> expected = {
        "0,0-256,256",     "256,0-512,256",   "512,0-640,256",   "0,256-256,384",
        "256,256-512,384", "512,256-640,384", "0,384-256,448",   "256,384-512,448",
        "512,384-640,448", "0,448-256,480",   "256,448-512,480", "512,448-640,480"};
    EXPECT_EQ(expected, quads());
    EXPECT_EQ(12, rec->count("glTexImage2D"));

    // A source rectangle inside one piece draws only that piece, at the destination.
    rec->clear();
    // Columns 300 to 340 fall in the second piece, where they start at 44. Texture coordinates are
    // taken within the piece, so they start at 44 / 256 = 0.171875 and 10 / 256 = 0.0390625.
    HL_RECT s{300, 10, 40, 20}, d2{5, 6, 40, 20};
    gen_wrap_bit_put(&b, &d2, &s, 0);
    EXPECT_EQ(std::vector<std::string>{"5,6-45,26"}, quads());
    EXPECT_EQ("glTexCoord2f(0.171875,0.0390625)", rec->with("glTexCoord2f")[0]);
    EXPECT_EQ(0, rec->count("glTexImage2D"));
    hl_bit_free(&b);
}

// Pieces are still visited in storage order, but each is placed from the right edge: the first
// covers x 0 to 256 of the picture and lands on 640 to 384. Mirroring each piece without moving it
// would scramble the picture.
TEST_F(Split, MirroredGridFillsRowsFromTheRight) {
    HL_BITMAP b = make(640, 480, 32);
    HL_RECT d{0, 0, 640, 480};
    gen_wrap_bit_put(&b, &d, nullptr, HL_BIT_MIRROR_X);
    const std::vector<std::string> q = quads();
    ASSERT_EQ(12u, q.size());
    // The first row: the 128-wide column at the left, each piece mirrored (x0 > x1).
    EXPECT_EQ("640,0-384,256", q[0]);
    EXPECT_EQ("384,0-128,256", q[1]);
    EXPECT_EQ("128,0-0,256", q[2]);
    hl_bit_free(&b);
}

TEST_F(Split, ScaledGridAwayFromTheOriginStaysInItsRectangle) {
    HL_BITMAP b = make(640, 480, 32);
    HL_BITMAP screen{};
    screen.width = 640, screen.height = 480, screen.pixels = HL_BIT_SPLIT_PIXELS;
    // Half size at (100, 50): every piece lies inside (100, 50)-(420, 290).
    HL_RECT d{100, 50, 320, 240};
    hl_bit_copy(&screen, &b, &d, nullptr, HL_BIT_SCALE);
    const std::vector<std::string> q = quads();
    ASSERT_EQ(12u, q.size());
    // Only offsets and sizes are scaled, not the destination corner. The first piece goes from 256
    // to 128 wide and ends at 100 + 128 = 228; the last starts at 100 + 512 / 2 = 356 and 50 + 448
    // / 2 = 274.
    EXPECT_EQ("100,50-228,178", q[0]);
    EXPECT_EQ("356,274-420,290", q[11]);

    // Scaled up from the right half of the picture: its pieces still start at the destination.
    rec->clear();
    HL_RECT s{320, 0, 320, 240}, d2{0, 0, 640, 480};
    hl_bit_copy(&screen, &b, &d2, &s, HL_BIT_SCALE);
    const std::vector<std::string> q2 = quads();
    ASSERT_FALSE(q2.empty());
    // Only the visible 192 columns of this piece count, doubled to 384. The next piece has to
    // start exactly there, or a gap or overlap would show.
    EXPECT_EQ("0,0-384,480", q2[0]);       // x 320..512 of the picture, y 0..240
    EXPECT_EQ("384,0-640,480", q2.back()); // x 512..640
    hl_bit_free(&b);
}

// The padding is left out of the stretch: the quad has the 125 x 125 asked for, and its texture
// edge stops at the picture's last column instead of at 1.
TEST_F(Split, ScaledPaddedCopyIsStretchedOnce) {
    HL_BITMAP b = make(250, 250, 32);
    HL_BITMAP screen{};
    screen.width = 640, screen.height = 480, screen.pixels = HL_BIT_SPLIT_PIXELS;
    HL_RECT d{20, 10, 125, 125};
    hl_bit_copy(&screen, &b, &d, nullptr, HL_BIT_SCALE);
    EXPECT_EQ(std::vector<std::string>{"20,10-145,135"}, quads());
    EXPECT_EQ("glTexCoord2f(0.976562,0.976562)", rec->with("glTexCoord2f")[3]); // 250 / 256
    hl_bit_free(&b);
}

TEST_F(Split, AMissingPieceLeavesAHoleAndShiftsNothing) {
    HL_BITMAP b = make(640, 256, 32);
    GEN_SPLIT_BITMAP *s = split(b);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(3, s->count);
    // The piece stays in the array with an empty bitmap, so the count and the places of the others
    // do not change. The draw has to skip it, and freeing b afterwards has to cope with it.
    hl_bit_free(&s->pieces[0].bitmap); // as if it could not be allocated
    rec->clear();
    HL_RECT d{0, 0, 640, 256};
    gen_wrap_bit_put(&b, &d, nullptr, 0);
    EXPECT_EQ((std::vector<std::string>{"256,0-512,256", "512,0-640,256"}), quads());
    hl_bit_free(&b);
}

// The texture is 8 x 8, but the quad keeps the picture's 3 x 7, so the padding does not reach the
// screen.
TEST_F(Split, SmallOddSidesDrawAsOnePieceOfEight) {
    HL_BITMAP b = make(3, 7, 32);
    HL_RECT d{1, 2, 3, 7};
    ASSERT_EQ(1, gen_wrap_bit_put(&b, &d, nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{"1,2-4,9"}, quads());
    EXPECT_EQ(1, rec->count("glTexImage2D"));
    EXPECT_NE(std::string::npos, rec->with("glTexImage2D")[0].find(",8,8,0,"));
    hl_bit_free(&b);
}

TEST_F(Split, ScaledSmallOddBitmapIsStretchedOnceOverItsWholeSource) {
    // 5 x 6 is a grid of one 8 x 8 piece: the caller's rectangles pass to it as they are.
    HL_BITMAP b = make(5, 6, 32);
    HL_BITMAP screen{};
    screen.width = 640, screen.height = 480, screen.pixels = HL_BIT_SPLIT_PIXELS;
    HL_RECT d{10, 20, 50, 60};
    // The edges of the source end inside the texture, at 5 / 8 = 0.625 and 6 / 8 = 0.75, while the
    // quad takes the full 50 x 60 of the destination.
    hl_bit_copy(&screen, &b, &d, nullptr, HL_BIT_SCALE);
    EXPECT_EQ(std::vector<std::string>{"10,20-60,80"}, quads());
    EXPECT_EQ((std::vector<std::string>{"glTexCoord2f(0,0)", "glTexCoord2f(0,0.75)",
                                        "glTexCoord2f(0.625,0)", "glTexCoord2f(0.625,0.75)"}),
              rec->with("glTexCoord2f"));
    hl_bit_free(&b);
}

// The flag has to reach each piece: 100 x 100 is a grid of 3 x 3, so the colour with alpha 0.5 is
// set 9 times.
TEST_F(Split, TranslucentConstructorDrawsKeyedAndTranslucent) {
    hl_bit_translucency_set(50);
    HL_BITMAP b = make(100, 100, 32);
    gen_wrap_bit_put(&b, nullptr, nullptr, HL_BIT_TRANSLUCENT);
    EXPECT_EQ(9, rec->count("glColor4f(1,1,1,0.5)"));
    hl_bit_free(&b);
}

TEST_F(Split, ABitmapThatCannotBeSplitStaysIntactAndThePutFails) {
    HL_BITMAP b{};
    HL_RECT r{0, 0, 100, 100};
    ASSERT_EQ(1, hl_bit_alloc(&b, &r, 8));
    // The buffer was allocated for 8 bits and only the depth field is changed, so it is put back
    // before the free below.
    b.bpp = 1; // no depth the pieces can take
    uint8_t *pixels = b.pixels;
    EXPECT_EQ(0, gen_wrap_bit_put(&b, nullptr, nullptr, 0));
    // The same pointer shows that the original buffer was neither freed nor replaced before the
    // failure was known.
    EXPECT_EQ(pixels, b.pixels);
    EXPECT_EQ(0, b.handle);
    EXPECT_FALSE(b.flags & HL_BITMAP_SPLIT);
    b.bpp = 8;
    hl_bit_free(&b);
}

TEST_F(Split, ABitmapWiderThanAPiecePlaceCanHoldIsRefusedWhole) {
    // 65535 pixels would need 261 pieces across, and piece places past 32767 do not fit an
    // HL_RECT: the put fails and the picture stays as it was.
    for (int w : {65535, 32768}) {
        SCOPED_TRACE(w);
        HL_BITMAP b = make(w, 1, 8);
        uint8_t *pixels = b.pixels;
        EXPECT_EQ(0, gen_wrap_bit_put(&b, nullptr, nullptr, 0));
        EXPECT_EQ(pixels, b.pixels);
        EXPECT_EQ(0, b.handle);
        // The depth is unchanged too, so the refusal comes before any conversion.
        EXPECT_EQ(8, b.bpp);
        hl_bit_free(&b);
    }
    // The widest that can be placed still splits, its last piece at x 32512.
    HL_BITMAP b = make(32767, 1, 8);
    GEN_SPLIT_BITMAP *s = split(b);
    ASSERT_NE(nullptr, s);
    // 127 pieces of 256 reach x 32512 and leave 255 pixels, which take 128, 64, 32, 16, 8 and a
    // padded 8: 133 pieces in all. The last one starts at 32760 and holds 7 pixels of the picture.
    EXPECT_EQ(133, s->across);
    EXPECT_EQ(32760, s->pieces[132].rect.x);
    EXPECT_EQ(7, s->pieces[132].rect.w);
    hl_bit_free(&b);
}

TEST_F(Split, EightBitGridSharesThePaletteWithEveryPiece) {
    HL_BITMAP b = make(200, 200, 8);
    b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    // Kept so that the reference count can be read after the split. The one reference left is the
    // bitmap's own, so the palette is not to be read after b is freed.
    HL_PALETTE *pal = b.palette;
    GEN_SPLIT_BITMAP *s = split(b);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(32, b.bpp);
    // Each piece was converted at its draw and so dropped its reference; before, 1 + 9.
    EXPECT_EQ(1, pal->refs);
    EXPECT_EQ(32, s->pieces[0].bitmap.bpp);
    hl_bit_free(&b);
}

// The sides mix exact powers of two, padded rests and several pieces, and each is paired with
// each, so both the single padded form and the grid are covered.
TEST_F(Split, GridsTileTheirBitmapExactlyForEveryShape) {
    const int sides[] = {1, 3, 5, 6, 7, 8, 9, 37, 100, 255, 257, 300, 600};
    for (int w : sides)
        for (int h : sides) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            HL_BITMAP b = make(w, h, 32), copy = make(w, h, 32);
            // Called directly, so the pieces are checked without a draw. The handle is then set by
            // hand, because pixel access and the free find the split through it: in a split bitmap
            // it holds a pointer, not a slot number.
            GEN_SPLIT_BITMAP *s = gen_split_create(&b, 0);
            ASSERT_NE(nullptr, s);
            b.handle = reinterpret_cast<intptr_t>(s);
            // Every source pixel lies in exactly one piece, and reads back the same.
            std::vector<int> covered(size_t(w) * size_t(h), 0);
            for (int i = 0; i < s->count; i++) {
                const HL_RECT r = s->pieces[i].rect;
                // rect is the part of the picture a piece holds, and the piece may be larger by
                // its padding but never smaller.
                ASSERT_LE(r.w, s->pieces[i].bitmap.width);
                ASSERT_LE(r.h, s->pieces[i].bitmap.height);
                for (int y = r.y; y < r.y + r.h; y++)
                    for (int x = r.x; x < r.x + r.w; x++)
                        covered[size_t(y) * size_t(w) + size_t(x)]++;
            }
            for (int c : covered)
                ASSERT_EQ(1, c);
            for (int y : {0, h / 2, h - 1})
                for (int x : {0, w / 2, w - 1})
                    ASSERT_EQ(gen_get_pixel(&copy, x, y), gen_split_get_pixel(&b, x, y));
            hl_bit_free(&b);
            hl_bit_free(&copy);
        }
}

TEST_F(Split, CopyIntoAndOutOfTheSplitPieces) {
    HL_BITMAP big = make(300, 100, 32);
    GEN_SPLIT_BITMAP *s = split(big);
    ASSERT_NE(nullptr, s);
    HL_BITMAP stamp = make(16, 8, 32);
    const int stamped = gen_get_pixel(&stamp, 5, 3);
    // Across the seams between the first two columns (x 256) and rows (y 64) of pieces.
    HL_RECT at{250, 60, 16, 8};
    // Splitting may leave pieces marked for upload, so the marks are cleared to show which ones
    // the copy itself sets.
    for (int i = 0; i < s->count; i++)
        s->pieces[i].bitmap.flags &= uint16_t(~HL_BITMAP_DIRTY);
    ASSERT_EQ(1, gen_split_copy(&big, &stamp, &at, nullptr));
    // The stamp covers x 250 to 265 and y 60 to 67. Its pixel (5, 3) lands on (255, 63), the last
    // one before both seams, and (15, 7) lands beyond them.
    EXPECT_EQ(stamped, gen_split_get_pixel(&big, 255, 63));
    EXPECT_EQ(gen_get_pixel(&stamp, 15, 7), gen_split_get_pixel(&big, 265, 67));
    // With 4 columns, indices 0 and 1 are the first row and 4 and 5 the second, the four pieces
    // that meet at the seam.
    for (int i : {0, 1, 4, 5})
        EXPECT_TRUE(s->pieces[i].bitmap.flags & HL_BITMAP_DIRTY) << i;
    EXPECT_FALSE(s->pieces[2].bitmap.flags & HL_BITMAP_DIRTY); // untouched

    HL_BITMAP out = make(16, 8, 32);
    HL_RECT from{250, 60, 16, 8};
    // Read back across the same seams: the null destination means the start of out, so the result
    // has to match the stamp pixel for pixel.
    ASSERT_EQ(1, gen_split_copy(&out, &big, nullptr, &from));
    EXPECT_EQ(stamped, gen_get_pixel(&out, 5, 3));
    EXPECT_EQ(gen_get_pixel(&stamp, 12, 1), gen_get_pixel(&out, 12, 1));
    EXPECT_EQ(0, gen_split_copy(&big, &big, nullptr, nullptr)); // both split
    // A destination wholly outside the target copies nothing and returns 0.
    HL_RECT outside{400, 0, 4, 4};
    EXPECT_EQ(0, gen_split_copy(&out, &stamp, &outside, nullptr));
    hl_bit_free(&big);
    hl_bit_free(&stamp);
    hl_bit_free(&out);
}

} // namespace
