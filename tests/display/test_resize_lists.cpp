// Resize lists: registration before and after the lists exist, float scaling with truncation,
// removal, modification in both directions, the warnings of the _dbg twins, and the virtual
// screen's resize rescaling what is registered.
#include <gtest/gtest.h>

#include "hl_dsp_resize.h"
#include "vs_support.h"

namespace {

// Checks that registered rectangles and float points follow the size of the virtual screen. The
// fixture creates the lists and sets up a virtual screen of 640 x 480, the base size at which
// nothing changes. Tests alter only that size, then add, modify or rescale, and read the outcome
// in their own variable, because an entry refers to the caller's storage. Each entry also keeps
// base values, from which every later scaling starts. A registered variable therefore has to
// outlive its entry, or at least the last rescale.
class ResizeLists : public ::testing::Test {
  protected:
    void SetUp() override {
        vs_test::reset_display(&app, &config);
        ASSERT_EQ(1, hl_dsp_resize_lists_create());
        vs = hl_dsp_virtual_screen();
        *vs = HL_BITMAP{};
        // The bitmap gets a size but no pixels; these tests never draw into it.
        vs->width = 640;
        vs->height = 480;
        vs->bpp = 16;
        hl_dsp_data()->virtual_screen = vs;
    }
    void TearDown() override {
        // Some tests end with their local rectangles still registered, so the lists go away here
        // before anything can rescale them again.
        hl_dsp_resize_lists_destroy();
        *vs = HL_BITMAP{};
        vs_test::reset_display(&app, &config);
    }
    // Changes the size only. Registered entries keep their old values until the next add, modify
    // or rescale call.
    void screen_size(int w, int h) {
        vs->width = int16_t(w);
        vs->height = int16_t(h);
    }

    HL_DSP_APP app;
    HL_DSP_CONFIG config;
    HL_BITMAP *vs = nullptr;
};

bool is(const HL_RECT &r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.w == w && r.h == h;
}

TEST(ResizeListsAbsent, AddingBeforeTheListsExistFails) {
    // This test has no fixture, so it brings about the absent state itself, whichever test ran
    // before it.
    hl_dsp_resize_lists_destroy();
    HL_RECT r{1, 2, 3, 4};
    float p[2] = {1, 2};
    EXPECT_EQ(0, hl_dsp_rect_add(&r));
    EXPECT_EQ(0, hl_dsp_rect_add_dbg("f.cpp", 1, &r));
    EXPECT_EQ(0, hl_dsp_point_float_add(p));
    EXPECT_EQ(0, hl_dsp_rect_remove(&r));
    EXPECT_EQ(0, hl_dsp_rect_modify(&r, 1));
    hl_dsp_rect_rescale_all(); // nothing to do, nothing to crash on
    EXPECT_TRUE(is(r, 1, 2, 3, 4));
}

TEST_F(ResizeLists, RectanglesScaleFromTheirBaseValuesWithFloatTruncation) {
    struct Case {
        int screen_w, screen_h;
        HL_RECT base;
        HL_RECT want;
    };
    // For 652 x 489 both factors are the same float, just under 1.01875. 100 gives 101.87 and is
    // cut to 101, and 200 gives 203.75, cut to 203. In single precision 640 times the factor
    // rounds up to 652, while 480 times it stays below 489 and is cut to 488.
    const Case cases[] = {
        {640, 480, {100, 50, 200, 20}, {100, 50, 200, 20}}, // base size: unchanged
        {652, 489, {100, 50, 200, 20}, {101, 50, 203, 20}}, // 1.01875 both ways
        // 489 / 480 rounds down as a float: the full height lands one short.
        {652, 489, {640, 480, 640, 480}, {652, 488, 652, 488}},
        {320, 240, {101, 51, 3, 1}, {50, 25, 1, 0}},
        {1024, 768, {-10, -3, 7, 9}, {-16, -4, 11, 14}}, // negative values truncate toward 0
    };
    for (const Case &c : cases) {
        // The size has to be in place before the add, which takes the current values as base
        // values and scales the rectangle at once.
        screen_size(c.screen_w, c.screen_h);
        HL_RECT r = c.base;
        ASSERT_EQ(1, hl_dsp_rect_add(&r));
        EXPECT_TRUE(is(r, c.want.x, c.want.y, c.want.w, c.want.h))
            << c.screen_w << "x" << c.screen_h << ": " << r.x << "," << r.y << "," << r.w << ","
            << r.h;
        // Back to the base size, the base values come back exactly.
        screen_size(640, 480);
        // Scaling the current values back would lose the cut fractions: 203 / 1.01875 is cut to
        // 199, not 200. Getting 200 shows that the stored base is used.
        hl_dsp_rect_rescale_all();
        EXPECT_TRUE(is(r, c.base.x, c.base.y, c.base.w, c.base.h));
        // The rectangle is local to this pass of the loop, so its entry must go before the next
        // pass.
        EXPECT_EQ(1, hl_dsp_rect_remove(&r));
    }
}

TEST_F(ResizeLists, RemoveTakesOneEntryAndUnknownRectanglesChangeNothing) {
    HL_RECT a{10, 10, 10, 10}, b{20, 20, 20, 20}, never{1, 1, 1, 1};
    ASSERT_EQ(1, hl_dsp_rect_add(&a));
    ASSERT_EQ(1, hl_dsp_rect_add(&a)); // twice: two entries
    ASSERT_EQ(1, hl_dsp_rect_add(&b));
    EXPECT_EQ(0, hl_dsp_rect_remove(&never));
    EXPECT_EQ(1, hl_dsp_rect_remove(&a));
    screen_size(1280, 960);
    // Both entries for a were made at the base size with base 10, so the remaining one gives 10 *
    // 2 = 20. A rescale that worked on current values could double twice.
    hl_dsp_rect_rescale_all();
    EXPECT_TRUE(is(a, 20, 20, 20, 20)); // the second entry still follows
    EXPECT_TRUE(is(b, 40, 40, 40, 40));
    EXPECT_EQ(1, hl_dsp_rect_remove(&a));
    EXPECT_EQ(0, hl_dsp_rect_remove(&a));
    EXPECT_EQ(1, hl_dsp_rect_remove_dbg("x.cpp", 3, &b));
    screen_size(640, 480);
    hl_dsp_rect_rescale_all();
    EXPECT_TRUE(is(a, 20, 20, 20, 20)); // removed ones are left alone
    EXPECT_TRUE(is(never, 1, 1, 1, 1));
}

TEST_F(ResizeLists, ModifyScalesNewBaseValuesOrDerivesThemBack) {
    // Twice the base size in both directions, so every factor below is 2.
    screen_size(1280, 960);
    HL_RECT r{10, 20, 30, 40};
    ASSERT_EQ(1, hl_dsp_rect_add(&r));
    ASSERT_TRUE(is(r, 20, 40, 60, 80));

    // Bit 0 set: the caller wrote new base values.
    r = HL_RECT{5, 6, 7, 8};
    EXPECT_EQ(1, hl_dsp_rect_modify(&r, 1));
    EXPECT_TRUE(is(r, 10, 12, 14, 16));

    // Bit 0 clear: the caller moved the scaled rectangle; the base values follow it.
    r = HL_RECT{101, 51, 33, 9};
    EXPECT_EQ(1, hl_dsp_rect_modify(&r, 0));
    EXPECT_TRUE(is(r, 101, 51, 33, 9));
    screen_size(640, 480);
    hl_dsp_rect_rescale_all();
    // Halving 101, 51, 33 and 9 gives 50.5, 25.5, 16.5 and 4.5, and the fractions are dropped.
    EXPECT_TRUE(is(r, 50, 25, 16, 4));

    HL_RECT other{};
    // A rectangle that was never registered has no base values to replace, so modify reports 0.
    EXPECT_EQ(0, hl_dsp_rect_modify(&other, 1));
    hl_dsp_rect_remove(&r);
}

TEST_F(ResizeLists, DebugTwinsWarnWhenLogging) {
    HL_RECT r{1, 1, 1, 1};
    ASSERT_EQ(1, hl_dsp_rect_add_dbg("menu.cpp", 12, &r));
    EXPECT_EQ(1, hl_dsp_rect_add_dbg("menu.cpp", 13, &r)); // not logging: a second entry
    EXPECT_TRUE(plat_scripted_boxes().empty());

    // From here the _dbg calls refuse a duplicate with 0 and show a box, where the same call just
    // above added a second entry.
    hl_dsp_data()->log = 1;
    EXPECT_EQ(0, hl_dsp_rect_add_dbg("menu.cpp", 14, &r));
    HL_RECT absent{};
    EXPECT_EQ(0, hl_dsp_rect_modify_dbg("game.cpp", 7, &absent, 1));
    float p[2] = {3, 4}, q[2] = {0, 0};
    ASSERT_EQ(1, hl_dsp_point_float_add_dbg("a.cpp", 1, p));
    EXPECT_EQ(0, hl_dsp_point_float_add_dbg("a.cpp", 2, p));
    EXPECT_EQ(0, hl_dsp_point_float_modify_dbg("a.cpp", 3, q, 0));

    const auto &boxes = plat_scripted_boxes();
    // One box for each of the four refused calls, in call order; the successful add of p shows
    // none.
    ASSERT_EQ(4u, boxes.size());
    EXPECT_EQ("Warning: Rectangle already added to the resize list. file menu.cpp, line 14",
              boxes[0].text);
    EXPECT_EQ("in hl_dsp_rect_add ()", boxes[0].caption);
    EXPECT_EQ("Warning: Rectangle not in the resize list. file game.cpp, line 7", boxes[1].text);
    EXPECT_EQ("in hl_dsp_rect_modify ()", boxes[1].caption);
    EXPECT_EQ("Warning: Point_float already added to the resize list. file a.cpp, line 2",
              boxes[2].text);
    EXPECT_EQ("in hl_dsp_point_float_add ()", boxes[2].caption);
    EXPECT_EQ("Warning: Point_float not in the resize list. file a.cpp, line 3", boxes[3].text);
    EXPECT_EQ("in hl_dsp_point_float_modify ()", boxes[3].caption);
}

TEST_F(ResizeLists, PointsScaleWhenAddedModifiedOrRescaled) {
    screen_size(652, 489);
    float p[2] = {100.0f, 50.0f};
    ASSERT_EQ(1, hl_dsp_point_float_add(p));
    // Points keep their fraction: 100 becomes about 101.875, where a rectangle would hold 101.
    EXPECT_FLOAT_EQ(100.0f * (652 / 640.0f), p[0]);
    EXPECT_FLOAT_EQ(50.0f * (489 / 480.0f), p[1]);

    screen_size(1280, 960);
    hl_dsp_point_float_rescale_all();
    // 200 is the base value 100 times 2; scaling the current 101.875 again would give 203.75.
    EXPECT_FLOAT_EQ(200.0f, p[0]);
    p[0] = 10.0f;
    p[1] = 20.0f;
    EXPECT_EQ(1, hl_dsp_point_float_modify(p, 1));
    EXPECT_FLOAT_EQ(20.0f, p[0]);
    EXPECT_FLOAT_EQ(40.0f, p[1]);
    EXPECT_EQ(1, hl_dsp_point_float_remove(p));
    EXPECT_EQ(0, hl_dsp_point_float_remove_dbg("b.cpp", 1, p));
}

TEST_F(ResizeLists, NothingIsScaledWithoutAScreenSizeOrApplicationRecord) {
    // A width of 0 offers no scale. The add still succeeds and stores 7, 8, 9, 10 unchanged as the
    // base values.
    screen_size(0, 480);
    HL_RECT r{7, 8, 9, 10};
    ASSERT_EQ(1, hl_dsp_rect_add(&r));
    EXPECT_TRUE(is(r, 7, 8, 9, 10));
    EXPECT_EQ(1, hl_dsp_rect_modify(&r, 0));
    screen_size(1280, 960);
    // Without the application record a rescale leaves the entries alone, even though the screen
    // size is now usable.
    dsp_state()->app = nullptr;
    hl_dsp_rect_rescale_all();
    EXPECT_TRUE(is(r, 7, 8, 9, 10));
    dsp_state()->app = &app;
    hl_dsp_rect_rescale_all();
    // Doubling from 7, 8, 9, 10 shows that the base values survived the calls that could not
    // scale.
    EXPECT_TRUE(is(r, 14, 16, 18, 20));
}

TEST_F(ResizeLists, EntriesLeftAtShutdownAreFreed) {
    // The leak checker of the sanitizer build sees any entry left behind.
    HL_RECT r[3]{};
    float p[2]{};
    for (HL_RECT &x : r)
        ASSERT_EQ(1, hl_dsp_rect_add(&x));
    ASSERT_EQ(1, hl_dsp_point_float_add(p));
    hl_dsp_resize_lists_destroy();
    EXPECT_EQ(0, hl_dsp_rect_remove(&r[0]));
    // After the destroy an add fails just as it does before creation. TearDown will destroy the
    // lists a second time.
    EXPECT_EQ(0, hl_dsp_rect_add(&r[0]));
}

} // namespace
