// The software blitters: geometry per mode on every depth, key rules, operand conversions and
// the scale line buffer.
#include <gtest/gtest.h>

#include <vector>

#include "blit_support.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"

using blit_test::grid;
using blit_test::Pic;

namespace {

// Runs the software blitters, opaque and keyed, at 8, 16, 24 and 32 bits on small pictures and
// compares the result with a text grid. Blit::run sends one list of Case records through the whole
// kAll table, so each geometry expectation is written once for all depths. The later tests call
// single blitters to check key pixels, operands of another depth and the line buffer kept in
// hl_dsp_data(). A blitter may convert its source in place, so tests that look at the depth build
// new pictures. The fixture resets the shared display data before each test and frees the line
// buffer afterwards.
struct Blitter {
    const char *name;
    int bpp;
    HL_BIT_COPY_FN fn;
};

// Each function is paired with the depth it works at. run() builds both pictures at that depth, so
// no conversion takes part in the geometry tests.
const Blitter kAll[] = {
    {"soft_8", 8, hl_bit_copy_soft_8},    {"transp_soft_8", 8, hl_bit_copy_transp_soft_8},
    {"soft_16", 16, hl_bit_copy_soft_16}, {"transp_soft_16", 16, hl_bit_copy_transp_soft_16},
    {"soft_24", 24, hl_bit_copy_soft_24}, {"transp_soft_24", 24, hl_bit_copy_transp_soft_24},
    {"soft_32", 32, hl_bit_copy_soft_32}, {"transp_soft_32", 32, hl_bit_copy_transp_soft_32},
};

// One geometry case. A rectangle counts only when its has_ flag is set; otherwise the blitter gets
// a null pointer, which stands for the whole picture. In expected, each cell names the source
// pixel that landed there, row digit first: 12 is row 1, column 2. A cell of -- is background that
// was not written, and each row ends with a newline.
struct Case {
    const char *name;
    bool has_d;
    HL_RECT d;
    bool has_s;
    HL_RECT s;
    int flags;
    const char *expected;
};

class Blit : public ::testing::Test {
  protected:
    // The display data is shared by the tests, so a layout or setting changed by one of them must
    // not reach the next.
    void SetUp() override { hl_dsp_data_reset(); }
    // Runs after tests that never allocated the buffer too, so the call has to accept a null one.
    // The buffer test relies on starting without a buffer.
    void TearDown() override { hl_bit_scale_line_free(); }

    // Runs every case through every blitter (the keyed ones see no key pixel, so they must
    // copy like the opaque ones) with a 4 x 3 source into a W x H destination.
    void run(const std::vector<Case> &cases, int W, int H) {
        for (const Blitter &b : kAll) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(b.name) + ": " + c.name);
                // New pictures for each case, so no pixel of an earlier copy can satisfy a later
                // grid.
                Pic src(4, 3, b.bpp), dst(W, H, b.bpp);
                blit_test::fill_positions(src);
                dst.clear();
                // Local copies keep the shared case list unchanged, whatever a blitter does with
                // the rectangles it is given.
                HL_RECT d = c.d, s = c.s;
                b.fn(&dst.b, &src.b, c.has_d ? &d : nullptr, c.has_s ? &s : nullptr, c.flags);
                EXPECT_EQ(grid(dst), c.expected);
            }
        }
    }
};

// Fills the rectangle slot of cases whose has_ flag is false; run() then passes null instead of
// it.
constexpr HL_RECT kNo{0, 0, 0, 0};

// A cut on the left or top moves the source start by the same amount: {-2, -1, 4, 3} loses two
// columns and one row, so cell 12 lands at (0, 0). Centring splits the spare room, (8 - 4) / 2 = 2
// columns and (5 - 3) / 2 = 1 row. In the smaller rectangle {1, 1, 2, 1} it works the other way
// and drops (4 - 2) / 2 = 1 source column and (3 - 1) / 2 = 1 source row, so cells 11 and 12
// remain.
TEST_F(Blit, PlainCopiesClipAndCentre) {
    const std::vector<Case> cases = {
        {"whole source at the corner", false, kNo, false, kNo, 0,
         "00 01 02 03 -- -- -- --\n"
         "10 11 12 13 -- -- -- --\n"
         "20 21 22 23 -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"right edge cut",
         true,
         {6, 0, 4, 3},
         false,
         kNo,
         0,
         "-- -- -- -- -- -- 00 01\n"
         "-- -- -- -- -- -- 10 11\n"
         "-- -- -- -- -- -- 20 21\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"left and top edges cut",
         true,
         {-2, -1, 4, 3},
         false,
         kNo,
         0,
         "12 13 -- -- -- -- -- --\n"
         "22 23 -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"bottom edge cut",
         true,
         {0, 3, 4, 3},
         false,
         kNo,
         0,
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "00 01 02 03 -- -- -- --\n"
         "10 11 12 13 -- -- -- --\n"},
        {"centred in the whole destination", false, kNo, false, kNo, HL_BIT_CENTER,
         "-- -- -- -- -- -- -- --\n"
         "-- -- 00 01 02 03 -- --\n"
         "-- -- 10 11 12 13 -- --\n"
         "-- -- 20 21 22 23 -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"centred in a smaller rectangle",
         true,
         {1, 1, 2, 1},
         false,
         kNo,
         HL_BIT_CENTER,
         "-- -- -- -- -- -- -- --\n"
         "-- 11 12 -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"source rectangle",
         true,
         {3, 2, 5, 3},
         true,
         {1, 1, 2, 2},
         0,
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- 11 12 -- -- --\n"
         "-- -- -- 21 22 -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"source rectangle past the picture is cut to it",
         false,
         kNo,
         true,
         {2, 1, 5, 5},
         0,
         "12 13 -- -- -- -- -- --\n"
         "22 23 -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"source rectangle before the picture is cut to it",
         true,
         {4, 1, 4, 4},
         true,
         {-1, -1, 3, 3},
         0,
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- 00 01 -- --\n"
         "-- -- -- -- 10 11 -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
    };
    // The destination is larger than the 4 x 3 source in both directions, so a copy that ran too
    // far would overwrite background cells. Note that a source rectangle starting at -1 is cut
    // without moving the destination: cell 00 still lands at (4, 1).
    run(cases, 8, 5);
}

TEST_F(Blit, NothingIsCopiedForRefusedOrEmptyRectangles) {
    const char *none = "-- -- -- -- -- -- -- --\n"
                       "-- -- -- -- -- -- -- --\n"
                       "-- -- -- -- -- -- -- --\n";
    std::vector<Case> cases;
    // The first four only touch an edge of the 8 x 3 destination from outside, for example x -4
    // with width 4 ends just before column 0. The last two have no width or no height.
    const HL_RECT refused[] = {{8, 0, 4, 3},  {-4, 0, 4, 3}, {0, 3, 4, 3},
                               {0, -3, 4, 3}, {0, 0, 0, 3},  {0, 0, 4, 0}};
    // Six rectangles in three modes give 18 cases; the refusal must not depend on the mode.
    for (const HL_RECT &d : refused)
        for (int flags : {0, int{HL_BIT_DOUBLE}, int{HL_BIT_SCALE}})
            cases.push_back({"refused destination", true, d, false, kNo, flags, none});
    // Source rectangles wholly outside the picture, and a left cut wider than the source: the
    // width goes negative, which must not wrap to a huge unsigned one.
    cases.push_back({"source right of the picture", false, kNo, true, {4, 0, 2, 2}, 0, none});
    cases.push_back({"source below the picture", false, kNo, true, {0, 3, 2, 2}, 0, none});
    // The cut of 6 leaves four destination columns visible, but the source is only 4 wide: 4 - 6 =
    // -2 columns remain.
    cases.push_back({"left cut past the source", true, {-6, 0, 10, 3}, false, kNo, 0, none});
    // Two of 14 columns are visible, so 14 / 2 - 2 / 2 = 6 source columns are dropped from a
    // picture of 4, again leaving -2.
    cases.push_back({"doubled left cut past the source",
                     true,
                     {-12, 0, 14, 3},
                     false,
                     kNo,
                     HL_BIT_DOUBLE,
                     none});
    // One of 40 columns is visible. Its share of the source is 4 * 1 / 40, which rounds down to no
    // column at all, so nothing may be drawn.
    cases.push_back(
        {"scaled cut to a sliver", true, {7, 0, 40, 3}, false, kNo, HL_BIT_SCALE, none});
    run(cases, 8, 3);
}

// Doubling gives each source pixel a 2 x 2 block and does not stretch to the rectangle, so 4 x 3
// fills 8 x 6 of the 10 x 7 destination. With HL_BIT_SCALE added, the source is stretched to the
// full size instead. The horizontal step is then 4 * 65536 / 10 = 26214, rounded down; at column 5
// the position is 131070, just under 2 * 65536, so that column still shows source column 1.
TEST_F(Blit, DoubleSizeCopies) {
    const char *full = "00 00 01 01 02 02 03 03 -- --\n"
                       "00 00 01 01 02 02 03 03 -- --\n"
                       "10 10 11 11 12 12 13 13 -- --\n"
                       "10 10 11 11 12 12 13 13 -- --\n"
                       "20 20 21 21 22 22 23 23 -- --\n"
                       "20 20 21 21 22 22 23 23 -- --\n"
                       "-- -- -- -- -- -- -- -- -- --\n";
    // A left cut drops D.w / 2 - v / 2 source columns, halves rounded down: an even cut of 4
    // and an odd cut of 3 both start at source column 2.
    const char *left_cut = "02 02 03 03 -- -- -- -- -- --\n"
                           "02 02 03 03 -- -- -- -- -- --\n"
                           "12 12 13 13 -- -- -- -- -- --\n"
                           "12 12 13 13 -- -- -- -- -- --\n"
                           "22 22 23 23 -- -- -- -- -- --\n"
                           "22 22 23 23 -- -- -- -- -- --\n"
                           "-- -- -- -- -- -- -- -- -- --\n";
    // The left cuts in numbers, with D.w = 10: a cut of 4 leaves v = 6 and drops 5 - 3 = 2
    // columns; a cut of 3 leaves v = 7 and also drops 5 - 3 = 2.
    const std::vector<Case> cases = {
        {"whole destination", false, kNo, false, kNo, HL_BIT_DOUBLE, full},
        {"scale wins over double", false, kNo, false, kNo, HL_BIT_DOUBLE | HL_BIT_SCALE,
         "00 00 00 01 01 01 02 02 03 03\n"
         "00 00 00 01 01 01 02 02 03 03\n"
         "00 00 00 01 01 01 02 02 03 03\n"
         "10 10 10 11 11 11 12 12 13 13\n"
         "10 10 10 11 11 11 12 12 13 13\n"
         "20 20 20 21 21 21 22 22 23 23\n"
         "20 20 20 21 21 21 22 22 23 23\n"},
        {"scanlines", false, kNo, false, kNo, HL_BIT_DOUBLE | HL_BIT_SCANLINES,
         "00 00 01 01 02 02 03 03 -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "10 10 11 11 12 12 13 13 -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "20 20 21 21 22 22 23 23 -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"},
        {"even left cut", true, {-4, 0, 10, 7}, false, kNo, HL_BIT_DOUBLE, left_cut},
        {"odd left cut", true, {-3, 0, 10, 7}, false, kNo, HL_BIT_DOUBLE, left_cut},
        {"top cut",
         true,
         {0, -2, 10, 8},
         false,
         kNo,
         HL_BIT_DOUBLE,
         "10 10 11 11 12 12 13 13 -- --\n"
         "10 10 11 11 12 12 13 13 -- --\n"
         "20 20 21 21 22 22 23 23 -- --\n"
         "20 20 21 21 22 22 23 23 -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"},
        {"centred in the whole destination", false, kNo, false, kNo, HL_BIT_DOUBLE | HL_BIT_CENTER,
         "-- 00 00 01 01 02 02 03 03 --\n"
         "-- 00 00 01 01 02 02 03 03 --\n"
         "-- 10 10 11 11 12 12 13 13 --\n"
         "-- 10 10 11 11 12 12 13 13 --\n"
         "-- 20 20 21 21 22 22 23 23 --\n"
         "-- 20 20 21 21 22 22 23 23 --\n"
         "-- -- -- -- -- -- -- -- -- --\n"},
        {"centred in a smaller rectangle",
         true,
         {0, 0, 4, 2},
         false,
         kNo,
         HL_BIT_DOUBLE | HL_BIT_CENTER,
         "11 11 12 12 -- -- -- -- -- --\n"
         "11 11 12 12 -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"},
        {"right and bottom cut to whole pixels",
         true,
         {7, 5, 8, 6},
         false,
         kNo,
         HL_BIT_DOUBLE,
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- 00 00 --\n"
         "-- -- -- -- -- -- -- 00 00 --\n"},
    };
    // Half a doubled pixel is not drawn. At {7, 5, 8, 6} three columns and two rows are visible,
    // which holds 3 / 2 = 1 source column and one source row, so column 9 keeps its background.
    // The centred 4 x 2 rectangle has room for 2 x 1 source pixels and takes them from the middle,
    // cells 11 and 12.
    run(cases, 10, 7);
}

// Scaling walks the source with a 16.16 fixed-point step, source size over destination size, and
// takes the whole part as the index. Three columns onto eight give 3 * 65536 / 8 = 0x6000, or
// 0.375: the positions 0, 0.375, 0.75, 1.125, 1.5, 1.875, 2.25 and 2.625 select columns 0 0 0 1 1
// 1 2 2.
TEST_F(Blit, ScaledCopies) {
    const char *twice = "00 00 01 01 02 02 03 03\n"
                        "00 00 01 01 02 02 03 03\n"
                        "10 10 11 11 12 12 13 13\n"
                        "10 10 11 11 12 12 13 13\n"
                        "20 20 21 21 22 22 23 23\n"
                        "20 20 21 21 22 22 23 23\n";
    // A cut destination takes a proportional part of the source, rounded down. With 4 of 8 columns
    // visible, 4 * 4 / 8 = 2 source columns remain. With 3 of 6 rows visible, 3 * 3 / 6 = 1.5
    // becomes one row, which is then stretched over all three: row 0 for the bottom cut, row 2 for
    // the top cut.
    const std::vector<Case> cases = {
        {"magnified by 2 (step 0x8000)", false, kNo, false, kNo, HL_BIT_SCALE, twice},
        {"centring has no effect", false, kNo, false, kNo, HL_BIT_SCALE | HL_BIT_CENTER, twice},
        {"scanlines write rows 0, 2 and 4", false, kNo, false, kNo, HL_BIT_SCALE | HL_BIT_SCANLINES,
         "00 00 01 01 02 02 03 03\n"
         "-- -- -- -- -- -- -- --\n"
         "10 10 11 11 12 12 13 13\n"
         "-- -- -- -- -- -- -- --\n"
         "20 20 21 21 22 22 23 23\n"
         "-- -- -- -- -- -- -- --\n"},
        {"reduced by 2 (step 0x20000)",
         true,
         {0, 0, 2, 3},
         false,
         kNo,
         HL_BIT_SCALE,
         "00 02 -- -- -- -- -- --\n"
         "10 12 -- -- -- -- -- --\n"
         "20 22 -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"three onto eight",
         true,
         {0, 0, 8, 1},
         true,
         {0, 1, 3, 1},
         HL_BIT_SCALE,
         "10 10 10 11 11 11 12 12\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        {"right cut takes the source along",
         true,
         {4, 0, 8, 6},
         false,
         kNo,
         HL_BIT_SCALE,
         "-- -- -- -- 00 00 01 01\n"
         "-- -- -- -- 00 00 01 01\n"
         "-- -- -- -- 10 10 11 11\n"
         "-- -- -- -- 10 10 11 11\n"
         "-- -- -- -- 20 20 21 21\n"
         "-- -- -- -- 20 20 21 21\n"},
        {"left cut takes the source along",
         true,
         {-4, 0, 8, 6},
         false,
         kNo,
         HL_BIT_SCALE,
         "02 02 03 03 -- -- -- --\n"
         "02 02 03 03 -- -- -- --\n"
         "12 12 13 13 -- -- -- --\n"
         "12 12 13 13 -- -- -- --\n"
         "22 22 23 23 -- -- -- --\n"
         "22 22 23 23 -- -- -- --\n"},
        {"bottom cut keeps a whole number of source rows",
         true,
         {0, 3, 8, 6},
         false,
         kNo,
         HL_BIT_SCALE,
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "00 00 01 01 02 02 03 03\n"
         "00 00 01 01 02 02 03 03\n"
         "00 00 01 01 02 02 03 03\n"},
        {"top cut",
         true,
         {0, -3, 8, 6},
         false,
         kNo,
         HL_BIT_SCALE,
         "20 20 21 21 22 22 23 23\n"
         "20 20 21 21 22 22 23 23\n"
         "20 20 21 21 22 22 23 23\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
        // The vertical step 1:1 would walk the 4-pixel row into 8 columns; the walk stops at
        // the row's end instead of reading the next row.
        {"uniform step stops at the end of the source row",
         true,
         {0, 0, 8, 3},
         false,
         kNo,
         HL_BIT_SCALE | HL_BIT_SCALE_UNIFORM,
         "00 01 02 03 -- -- -- --\n"
         "10 11 12 13 -- -- -- --\n"
         "20 21 22 23 -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"
         "-- -- -- -- -- -- -- --\n"},
    };
    // 8 x 6 is exactly twice the source, so a scaled copy without rectangles has a step of one
    // half in both directions.
    run(cases, 8, 6);
}

TEST_F(Blit, WorkedExamplesOnLargePictures) {
    // A 20 x 10 source at x 630 of a 640-wide destination: its first 10 columns land on 630..639;
    // at x -5 its first five columns are skipped; a centred 100 x 100 lands at (270, 190).
    Pic src(20, 10, 8), dst(640, 480, 8);
    // fill_positions stores 10 * row + column + 1, which the expected values below repeat. In this
    // 20 x 10 picture the highest is 110, so it fits in a byte.
    blit_test::fill_positions(src);
    dst.clear();
    HL_RECT d{630, 0, 20, 10};
    hl_bit_copy_soft_8(&dst.b, &src.b, &d, nullptr, 0);
    EXPECT_EQ(*dst.at(630, 0), 1);
    EXPECT_EQ(*dst.at(639, 9), 10 * 9 + 9 + 1);
    EXPECT_EQ(*dst.at(629, 0), blit_test::kBackground);

    // Without this the columns written by the first copy would stay and could hide a copy that
    // runs too far right.
    dst.clear();
    d = {-5, 0, 20, 10};
    hl_bit_copy_soft_8(&dst.b, &src.b, &d, nullptr, 0);
    EXPECT_EQ(*dst.at(0, 0), 5 + 1);
    EXPECT_EQ(*dst.at(14, 0), 19 + 1);
    EXPECT_EQ(*dst.at(15, 0), blit_test::kBackground);

    Pic big(100, 100, 8);
    big.clear(7);
    dst.clear();
    // The start is (640 - 100) / 2 = 270 and (480 - 100) / 2 = 190, so the last pixel is at (369,
    // 289). The picture has a single colour, so the checks just inside and just outside two
    // corners establish the placement.
    hl_bit_copy_soft_8(&dst.b, &big.b, nullptr, nullptr, HL_BIT_CENTER);
    EXPECT_EQ(*dst.at(270, 190), 7);
    EXPECT_EQ(*dst.at(369, 289), 7);
    EXPECT_EQ(*dst.at(269, 190), blit_test::kBackground);
    EXPECT_EQ(*dst.at(370, 289), blit_test::kBackground);

    // A doubled 10 x 10 source at D = {-4, 0, 20, 20} starts at source column 2 and fills
    // destination columns 0 to 15.
    Pic ten(10, 10, 8);
    blit_test::fill_positions(ten);
    dst.clear();
    // Sixteen of the 20 columns are visible, so 20 / 2 - 16 / 2 = 2 source columns are dropped and
    // the remaining eight fill 16 columns.
    d = {-4, 0, 20, 20};
    hl_bit_copy_soft_8(&dst.b, &ten.b, &d, nullptr, HL_BIT_DOUBLE);
    EXPECT_EQ(*dst.at(0, 0), 2 + 1);
    EXPECT_EQ(*dst.at(15, 19), 10 * 9 + 9 + 1);
    EXPECT_EQ(*dst.at(16, 0), blit_test::kBackground);
    EXPECT_EQ(*dst.at(0, 20), blit_test::kBackground);
}

// ---- Key rules ----

// The 4 x 3 position source with key pixels at (1, 0) and (2, 2).
void put_keys(Pic &src) {
    const int xs[] = {1, 2}, ys[] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        uint8_t *p = src.at(xs[i], ys[i]);
        // The key takes a different form at each depth: index 0 at 8 bits, the native value from
        // hl_bit_key_16() at 16, and the bytes 255, 0, 255 above that. At 32 bits the fourth byte
        // would keep its value. Position values start at 1, so at 8 bits no ordinary pixel is
        // taken for key.
        switch (src.b.bpp) {
        case 8:
            p[0] = 0;
            break;
        case 16: {
            uint16_t k = hl_bit_key_16();
            // memcpy stores the two bytes without accessing the byte buffer through a uint16_t
            // pointer, which would break the aliasing rules.
            std::memcpy(p, &k, 2);
            break;
        }
        default:
            p[0] = 255;
            p[1] = 0;
            p[2] = 255;
            break;
        }
    }
}

TEST_F(Blit, KeyedCopiesLeaveTheKeyOutInEveryMode) {
    const char *plain = "00 -- 02 03 -- -- -- --\n"
                        "10 11 12 13 -- -- -- --\n"
                        "20 21 -- 23 -- -- -- --\n"
                        "-- -- -- -- -- -- -- --\n"
                        "-- -- -- -- -- -- -- --\n"
                        "-- -- -- -- -- -- -- --\n";
    // Doubled and magnified alike: both rows of a pair, including the repeated one.
    const char *twice = "00 00 -- -- 02 02 03 03\n"
                        "00 00 -- -- 02 02 03 03\n"
                        "10 10 11 11 12 12 13 13\n"
                        "10 10 11 11 12 12 13 13\n"
                        "20 20 21 21 -- -- 23 23\n"
                        "20 20 21 21 -- -- 23 23\n";
    // Doubling and scaling share one grid because the 8 x 6 destination is exactly twice the
    // source. A key pixel therefore leaves a 2 x 2 hole: (1, 0) keeps columns 2 and 3 of rows 0
    // and 1 as background.
    const struct {
        int flags;
        const char *expected;
    } modes[] = {{0, plain}, {HL_BIT_DOUBLE, twice}, {HL_BIT_SCALE, twice}};
    // Only the 8- and 16-bit members leave the key out in all three modes; the 24- and 32-bit ones
    // follow other rules, tested separately below.
    const Blitter keyed[] = {{"transp_soft_8", 8, hl_bit_copy_transp_soft_8},
                             {"transp_soft_16", 16, hl_bit_copy_transp_soft_16}};
    for (const Blitter &b : keyed) {
        for (const auto &m : modes) {
            SCOPED_TRACE(std::string(b.name) + " flags " + std::to_string(m.flags));
            Pic src(4, 3, b.bpp), dst(8, 6, b.bpp);
            blit_test::fill_positions(src);
            put_keys(src);
            dst.clear();
            b.fn(&dst.b, &src.b, nullptr, nullptr, m.flags);
            EXPECT_EQ(grid(dst), m.expected);
        }
    }
}

TEST_F(Blit, Keyed24LeavesTheKeyOutOfPlainCopiesOnly) {
    // A row (A, key, B): A and B at columns 0 and 2, column 1 untouched.
    Pic src(4, 3, 24), dst(8, 6, 24);
    blit_test::fill_positions(src);
    put_keys(src);
    dst.clear();
    hl_bit_copy_transp_soft_24(&dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_EQ(dst.at(0, 0)[0], 1);
    EXPECT_EQ(dst.at(1, 0)[0], blit_test::kBackground);
    EXPECT_EQ(dst.at(2, 0)[0], 3);

    // Doubled and scaled keyed copies write the key colour.
    for (int flags : {HL_BIT_DOUBLE, HL_BIT_SCALE}) {
        // Clearing inside the loop matters: key pixels left by the doubled copy would otherwise
        // let the scaled one pass without writing.
        dst.clear();
        hl_bit_copy_transp_soft_24(&dst.b, &src.b, nullptr, nullptr, flags);
        // The key at source (1, 0) covers columns 2 and 3 of rows 0 and 1 in both modes.
        for (int y : {0, 1})
            for (int x : {2, 3})
                EXPECT_TRUE(hl_bit_is_key_24(dst.at(x, y))) << flags << " " << x << "," << y;
    }
}

TEST_F(Blit, Keyed32WritesKeyPixelsWithTheAlphaTheConversionGaveThem) {
    // The source has 24 bits on purpose, so the blitter must first convert it to 32.
    Pic src(4, 3, 24), dst(4, 3, 32);
    blit_test::fill_positions(src);
    put_keys(src);
    dst.clear();
    hl_bit_copy_transp_soft_32(&dst.b, &src.b, nullptr, nullptr, 0);
    // The source itself has been converted in place. That conversion gave key pixels alpha 0 and
    // the others 255; the copy then writes both kinds, so the key shows up in the destination as
    // 255, 0, 255, 0.
    ASSERT_EQ(src.b.bpp, 32);
    const uint8_t *key = dst.at(1, 0);
    EXPECT_EQ(key[0], 255);
    EXPECT_EQ(key[1], 0);
    EXPECT_EQ(key[2], 255);
    EXPECT_EQ(key[3], 0);
    EXPECT_EQ(dst.at(0, 0)[3], 255);
}

// ---- Operands of another depth ----

HL_PALETTE *ramp_palette() {
    HL_PALETTE *pal = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    // Each index gets a colour of its own, (i, 255 - i, i / 2), so the expected result of a
    // conversion can be worked out from the index.
    for (int i = 0; i < 256; ++i)
        pal->rgb[i] = HL_PALETTE_RGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i / 2)};
    return pal;
}

TEST_F(Blit, SixteenBitMembersConvertOperandsForGood) {
    Pic src(4, 3, 8), dst(4, 3, 16);
    src.b.palette = ramp_palette();
    blit_test::fill_positions(src);
    dst.clear();
    hl_bit_copy_soft_16(&dst.b, &src.b, nullptr, nullptr, 0);
    // The caller's bitmap stays at 16 bits after the copy and loses its palette, so it cannot be
    // used as an 8-bit picture again.
    ASSERT_EQ(src.b.bpp, 16);
    EXPECT_EQ(src.b.palette, nullptr);
    uint16_t px;
    std::memcpy(&px, dst.at(3, 2), 2);
    // The position value at (3, 2) is 24, so the palette colour to expect is (24, 231, 12).
    const uint8_t v = 10 * 2 + 3 + 1;
    EXPECT_EQ(px, hl_dsp_rgb_to_pixel(v, 255 - v, v / 2));

    // The keyed member converts with the key option: key_index pixels become the native
    // magenta, which it then leaves out.
    Pic keyed(4, 3, 8);
    keyed.b.palette = ramp_palette();
    blit_test::fill_positions(keyed);
    keyed.b.key_index = 12; // position (1, 1)
    dst.clear();
    hl_bit_copy_transp_soft_16(&dst.b, &keyed.b, nullptr, nullptr, 0);
    ASSERT_EQ(keyed.b.bpp, 16);
    std::memcpy(&px, dst.at(1, 1), 2);
    // 0xEEEE is two background bytes read as one pixel, so equality means the key pixel was not
    // written. Its neighbour at (0, 1) must differ, which shows that the copy did run.
    EXPECT_EQ(px, 0xEEEE);
    std::memcpy(&px, dst.at(0, 1), 2);
    EXPECT_NE(px, 0xEEEE);
}

TEST_F(Blit, TwoEightBitOperandsAreCopiedAsEightBits) {
    for (HL_BIT_COPY_FN fn : {hl_bit_copy_soft_16, hl_bit_copy_transp_soft_16, hl_bit_copy_soft_32,
                              hl_bit_copy_transp_soft_32}) {
        // Both operands have 8 bits here, so these 16- and 32-bit members must copy indices as
        // they are and leave both depths alone.
        Pic src(4, 3, 8), dst(8, 5, 8);
        blit_test::fill_positions(src);
        dst.clear();
        fn(&dst.b, &src.b, nullptr, nullptr, 0);
        EXPECT_EQ(src.b.bpp, 8);
        EXPECT_EQ(dst.b.bpp, 8);
        // The index at (3, 2), 10 * 2 + 3 + 1, arrives unchanged.
        EXPECT_EQ(*dst.at(3, 2), 24);
    }
}

TEST_F(Blit, OperandsThatKeepAnotherDepthAreNeitherReadNorWritten) {
    // The 16-bit members convert nothing while the native layout is unknown.
    hl_dsp_data()->layout = HL_DSP_PIXEL_LAYOUT{0, 0, 0, 0, 0, 0};
    {
        Pic src(4, 3, 8), dst(4, 3, 16);
        src.b.palette = ramp_palette();
        blit_test::fill_positions(src);
        dst.clear();
        // Returning 0 is not enough: the source must keep its 8 bits and the destination its
        // background.
        EXPECT_EQ(hl_bit_copy_soft_16(&dst.b, &src.b, nullptr, nullptr, 0), 0);
        EXPECT_EQ(hl_bit_copy_transp_soft_16(&dst.b, &src.b, nullptr, nullptr, 0), 0);
        EXPECT_EQ(src.b.bpp, 8);
        // Finding nothing but dashes, blanks and line ends means that no cell was written.
        EXPECT_EQ(grid(dst).find_first_not_of("- \n"), std::string::npos);
    }
    // The native layout must be back before the next block, or soft_16 would leave the source
    // alone because of the layout and not because of the rectangle.
    hl_dsp_data_reset();

    // A destination refused before any conversion leaves the source as it was.
    {
        Pic src(4, 3, 8), dst(4, 3, 16);
        src.b.palette = ramp_palette();
        // Column 4 is the first one past a destination 4 wide. The rectangle has to be checked
        // before the conversion, since converting is permanent and would change the source for a
        // copy that draws nothing.
        HL_RECT away{4, 0, 4, 3};
        hl_bit_copy_soft_16(&dst.b, &src.b, &away, nullptr, 0);
        hl_bit_copy_soft_32(&dst.b, &src.b, &away, nullptr, 0);
        EXPECT_EQ(src.b.bpp, 8);
    }

    // The 8- and 24-bit members copy nothing between bitmaps of other depths.
    const struct {
        // The destination depth comes before the source depth, as in the order of the blitter's
        // arguments.
        HL_BIT_COPY_FN fn;
        int dst_bpp, src_bpp;
    } mismatched[] = {
        {hl_bit_copy_soft_8, 16, 8},        {hl_bit_copy_soft_8, 8, 16},
        {hl_bit_copy_transp_soft_8, 32, 8}, {hl_bit_copy_soft_24, 24, 32},
        {hl_bit_copy_soft_24, 32, 24},      {hl_bit_copy_transp_soft_24, 16, 24},
    };
    for (const auto &m : mismatched) {
        SCOPED_TRACE(std::to_string(m.dst_bpp) + " <- " + std::to_string(m.src_bpp));
        Pic src(4, 3, m.src_bpp), dst(4, 3, m.dst_bpp);
        blit_test::fill_positions(src);
        dst.clear();
        EXPECT_EQ(m.fn(&dst.b, &src.b, nullptr, nullptr, 0), 0);
        EXPECT_EQ(grid(dst).find_first_not_of("- \n"), std::string::npos);
        EXPECT_EQ(src.b.bpp, m.src_bpp);
    }

    // Null operands and the split bitmaps' placeholder are refused by every member.
    for (const Blitter &b : kAll) {
        SCOPED_TRACE(b.name);
        Pic real(4, 3, b.bpp);
        // A copy of the record that differs from real only in its pixel pointer, so size or depth
        // cannot be the reason for the refusal.
        HL_BITMAP split = real.b;
        split.pixels = HL_BIT_SPLIT_PIXELS;
        // The destination is the first argument, so this is a null source; the next call has a
        // null destination.
        EXPECT_EQ(b.fn(&real.b, nullptr, nullptr, nullptr, HL_BIT_SCALE), 0);
        EXPECT_EQ(b.fn(nullptr, &real.b, nullptr, nullptr, 0), 0);
        EXPECT_EQ(b.fn(&real.b, &split, nullptr, nullptr, 0), 0);
        EXPECT_EQ(b.fn(&split, &real.b, nullptr, nullptr, HL_BIT_DOUBLE), 0);
    }
}

// ---- The scale line buffer ----

TEST_F(Blit, ScaleLineBufferGrowsForKeyedMagnificationsOnly) {
    HL_DSP_DATA *data = hl_dsp_data();
    // The test is about growth from nothing, so it must not start with a buffer left by another
    // copy.
    ASSERT_EQ(data->scale_line, nullptr);
    Pic wide(50, 2, 16), dst(200, 4, 16);
    blit_test::fill_positions(wide);

    // Neither an opaque doubled copy nor a keyed copy at original size may allocate the buffer.
    hl_bit_copy_soft_16(&dst.b, &wide.b, nullptr, nullptr, HL_BIT_DOUBLE);
    hl_bit_copy_transp_soft_16(&dst.b, &wide.b, nullptr, nullptr, 0);
    EXPECT_EQ(data->scale_line, nullptr);

    hl_bit_copy_transp_soft_16(&dst.b, &wide.b, nullptr, nullptr, HL_BIT_DOUBLE);
    ASSERT_NE(data->scale_line, nullptr);
    // One doubled row in bytes: 2 * 50 pixels of 2 bytes each, 200 in all.
    EXPECT_EQ(data->scale_line_size, 2 * 50 * 2);

    // A scaled row of 200 pixels needs more; a smaller copy afterwards keeps the size.
    hl_bit_copy_transp_soft_16(&dst.b, &wide.b, nullptr, nullptr, HL_BIT_SCALE);
    EXPECT_EQ(data->scale_line_size, 200 * 2);
    // Its contents do not matter, only its size: a doubled row needs 2 * 4 * 2 = 16 bytes, far
    // less than the 400 already held, so the buffer must not shrink.
    Pic small(4, 3, 16);
    hl_bit_copy_transp_soft_16(&dst.b, &small.b, nullptr, nullptr, HL_BIT_DOUBLE);
    EXPECT_EQ(data->scale_line_size, 200 * 2);

    // Pointer and size have to be cleared together; a size of 400 beside a null pointer would
    // describe a buffer that no longer exists.
    hl_bit_scale_line_free();
    EXPECT_EQ(data->scale_line, nullptr);
    EXPECT_EQ(data->scale_line_size, 0);
}

} // namespace
