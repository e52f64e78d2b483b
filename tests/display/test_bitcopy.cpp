// hl_bit_copy and hl_bit_copy_transp: routing between the software dispatch and the installed
// entries, the dispatch by depth, and the 3D front end's clipping seen through a recording put.
#include <gtest/gtest.h>

#include <vector>

#include "blit_support.h"
#include "hl_blit.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "plat_scripted.h"

using blit_test::Pic;

namespace {

struct Put {
    HL_BITMAP *src;
    HL_RECT d, s;
    int flags;
};
std::vector<Put> g_puts;

int recording_put(HL_BITMAP *src, HL_RECT *d, HL_RECT *s, int flags) {
    g_puts.push_back(Put{src, *d, *s, flags});
    return 1;
}

bool same(const HL_RECT &a, const HL_RECT &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
std::string str(const HL_RECT &r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + "}";
}

class BitCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        hl_dsp_data_reset();
        plat_scripted_boxes_reset();
        g_puts.clear();
    }
    void TearDown() override {
        hl_bit_scale_line_free();
        hl_dsp_data_reset();
    }
    // A ready 3D display: the front ends installed and a recording put in the 3D interface.
    void start_3d() {
        HL_DSP_DATA *data = hl_dsp_data();
        data->ready = 1;
        data->active_3d = 1;
        data->iface_3d.hl_bit_3d_put = recording_put;
        data->iface_3d_installed = 1;
        hl_bit_copy_soft_depth_set(16);
        hl_bit_copy_entries_set(1);
    }
    // The screen bitmap of the 3D display: a size, and no pixels.
    static HL_BITMAP screen(int w = 640, int h = 480) {
        HL_BITMAP b{};
        b.width = static_cast<int16_t>(w);
        b.height = static_cast<int16_t>(h);
        b.bpp = 16;
        return b;
    }
    static bool untouched(Pic &p) {
        return blit_test::grid(p).find_first_not_of("- \n") == std::string::npos;
    }
};

TEST_F(BitCopy, NullOperandsCopyNothingOnAnyDisplay) {
    Pic dst(8, 8, 16), src(4, 4, 16);
    HL_BITMAP empty = src.b;
    empty.pixels = nullptr;
    for (int ready : {0, 1}) {
        SCOPED_TRACE(ready);
        if (ready)
            start_3d();
        dst.clear();
        EXPECT_EQ(hl_bit_copy(&dst.b, &empty, nullptr, nullptr, 0), 0);
        EXPECT_EQ(hl_bit_copy_transp(&dst.b, &empty, nullptr, nullptr, 0), 0);
        EXPECT_EQ(hl_bit_copy(&dst.b, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(hl_bit_copy(nullptr, &src.b, nullptr, nullptr, 0), 0);
        EXPECT_EQ(hl_bit_copy_transp(nullptr, &src.b, nullptr, nullptr, HL_BIT_SOFTWARE), 0);
        EXPECT_TRUE(untouched(dst));
        EXPECT_TRUE(g_puts.empty());
    }
}

TEST_F(BitCopy, BeforeTheDisplayIsReadyEveryCopyIsSoftware) {
    // Even with the 3D entries installed and no HL_BIT_SOFTWARE: a 16-bit source goes to the
    // 16-bit blitter (which converts the 8-bit destination), never to the put.
    start_3d();
    hl_dsp_data()->ready = 0;
    Pic dst(4, 3, 8), src(4, 3, 16);
    HL_PALETTE *pal = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    dst.b.palette = pal;
    blit_test::fill_positions(src);
    EXPECT_EQ(hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(g_puts.empty());
    ASSERT_EQ(dst.b.bpp, 16);
    EXPECT_EQ(blit_test::get_value(dst, 3, 2), 24);
}

TEST_F(BitCopy, SoftwareFlagCopiesIntoTheBitmapOnThe3DDisplay) {
    start_3d();
    Pic dst(8, 6, 16), src(4, 3, 16);
    blit_test::fill_positions(src);
    dst.clear();
    // 0x82: scaled in software into the destination bitmap.
    hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, HL_BIT_SCALE | HL_BIT_SOFTWARE);
    EXPECT_TRUE(g_puts.empty());
    EXPECT_EQ(blit_test::get_value(dst, 7, 5), 24);
    // 0x02: drawn on the screen; the bitmap is left alone.
    dst.clear();
    hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, HL_BIT_SCALE);
    ASSERT_EQ(g_puts.size(), 1u);
    EXPECT_EQ(g_puts[0].src, &src.b);
    EXPECT_EQ(g_puts[0].flags, HL_BIT_SCALE);
    EXPECT_TRUE(untouched(dst));
}

TEST_F(BitCopy, OnThe3DDisplayOnlyTheSourceNeedsPixels) {
    // The screen bitmap holds no pixels there; an opaque copy onto it must still be drawn.
    start_3d();
    HL_BITMAP scr = screen();
    Pic src(64, 32, 16);
    hl_bit_copy(&scr, &src.b, nullptr, nullptr, 0);
    hl_bit_copy_transp(&scr, &src.b, nullptr, nullptr, 0);
    ASSERT_EQ(g_puts.size(), 2u);
    EXPECT_EQ(g_puts[0].flags, 0);
    EXPECT_EQ(g_puts[1].flags, HL_BIT_TRANSPARENT);
    EXPECT_TRUE(same(g_puts[0].d, HL_RECT{0, 0, 64, 32})) << str(g_puts[0].d);

    // A split bitmap's placeholder counts as pixels for the put, but never for software.
    HL_BITMAP split = src.b;
    split.pixels = HL_BIT_SPLIT_PIXELS;
    hl_bit_copy(&scr, &split, nullptr, nullptr, 0);
    EXPECT_EQ(g_puts.size(), 3u);
    Pic dst(8, 8, 16);
    dst.clear();
    EXPECT_EQ(hl_bit_copy(&dst.b, &split, nullptr, nullptr, HL_BIT_SOFTWARE), 0);
    EXPECT_EQ(hl_bit_copy(&scr, &src.b, nullptr, nullptr, HL_BIT_SOFTWARE), 0);
    EXPECT_EQ(g_puts.size(), 3u);
    EXPECT_TRUE(untouched(dst));
}

TEST_F(BitCopy, ReadyDisplayWithout3DUsesTheDepthPair) {
    // The 16-bit pair converts an 8-bit source; the dispatch by depth would have sent it to the
    // 8-bit blitter, which refuses a 16-bit destination.
    HL_DSP_DATA *data = hl_dsp_data();
    data->ready = 1;
    hl_bit_copy_soft_depth_set(16);
    hl_bit_copy_entries_set(0);
    EXPECT_EQ(data->bit_copy, hl_bit_copy_soft_16);
    EXPECT_EQ(data->bit_copy_transp, hl_bit_copy_transp_soft_16);
    Pic dst(4, 3, 16), src(4, 3, 8);
    src.b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    blit_test::fill_positions(src);
    dst.clear();
    hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_EQ(src.b.bpp, 16);

    // With the software flag the same copy goes by the source's depth.
    Pic src8(4, 3, 8);
    src8.b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    EXPECT_EQ(hl_bit_copy(&dst.b, &src8.b, nullptr, nullptr, HL_BIT_SOFTWARE), 0);
    EXPECT_EQ(src8.b.bpp, 8);

    // The depth pairs, and the dispatch for an unknown depth.
    const struct {
        int depth;
        HL_BIT_COPY_FN opaque, keyed;
    } pairs[] = {{8, hl_bit_copy_soft_8, hl_bit_copy_transp_soft_8},
                 {24, hl_bit_copy_soft_24, hl_bit_copy_transp_soft_24},
                 {32, hl_bit_copy_soft_32, hl_bit_copy_transp_soft_32},
                 {12, hl_bit_copy_soft_bitmap, hl_bit_copy_transp_soft_bitmap}};
    for (const auto &p : pairs) {
        hl_bit_copy_soft_depth_set(p.depth);
        EXPECT_EQ(data->bit_copy_soft_depth, p.opaque) << p.depth;
        EXPECT_EQ(data->bit_copy_transp_soft_depth, p.keyed) << p.depth;
    }
    hl_bit_copy_entries_set(1);
    EXPECT_EQ(data->bit_copy, hl_bit_copy_3d);
    EXPECT_EQ(data->bit_copy_transp, hl_bit_copy_transp_3d);
}

TEST_F(BitCopy, DispatchReportsFourBitAndUnknownDepths) {
    Pic dst(8, 8, 8), src(4, 4, 8);
    src.b.bpp = 4;
    hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0);
    hl_bit_copy_transp(&dst.b, &src.b, nullptr, nullptr, 0);
    src.b.bpp = 12;
    hl_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0);
    hl_bit_copy_transp(&dst.b, &src.b, nullptr, nullptr, 0);
    src.b.bpp = 8;
    const auto &boxes = plat_scripted_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "HL_BIT_BPP4 isn't implemented yet in hl_bit_copy ()");
    EXPECT_EQ(boxes[1].text, "HL_BIT_BPP4 isn't implemented yet in hl_bit_copy ()");
    EXPECT_EQ(boxes[2].text, "Unknown bitmap type in hl_bit_copy_soft_bitmap ()");
    EXPECT_EQ(boxes[3].text, "Unknown bitmap type in hl_bit_copy_transp_soft_bitmap ()");
    EXPECT_TRUE(boxes[0].caption_null);
}

TEST_F(BitCopy, DebugTwinsNoteTheCaller) {
    Pic dst(8, 8, 8), src(4, 4, 8);
    blit_test::fill_positions(src);
    dst.clear();
    hl_bit_copy_dbg("menu.cpp", 42, &dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_STREQ(hl_error_text, "hl_bit_copy (), file menu.cpp, line 42");
    EXPECT_EQ(*dst.at(3, 3), 34);
    hl_bit_copy_transp_dbg("font.cpp", 7, &dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_STREQ(hl_error_text, "hl_bit_copy_transp (), file font.cpp, line 7");
}

TEST_F(BitCopy, TranslucentCopyAtFullTranslucencyDrawsNothing) {
    start_3d();
    HL_BITMAP scr = screen();
    Pic src(16, 16, 16);
    hl_bit_translucency_set(100);
    hl_bit_copy(&scr, &src.b, nullptr, nullptr, HL_BIT_TRANSLUCENT);
    EXPECT_TRUE(g_puts.empty());
    hl_bit_copy(&scr, &src.b, nullptr, nullptr, 0);
    hl_bit_translucency_set(99);
    hl_bit_copy_transp(&scr, &src.b, nullptr, nullptr, HL_BIT_TRANSLUCENT);
    ASSERT_EQ(g_puts.size(), 2u);
    EXPECT_EQ(g_puts[1].flags, HL_BIT_TRANSLUCENT | HL_BIT_TRANSPARENT);
}

TEST_F(BitCopy, FrontEndWithoutAnInstalledPutReports) {
    start_3d();
    hl_dsp_data()->iface_3d.hl_bit_3d_put = nullptr;
    HL_BITMAP scr = screen();
    Pic src(16, 16, 16);
    EXPECT_EQ(hl_bit_copy(&scr, &src.b, nullptr, nullptr, 0), 0);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].text,
              "hl_bit_3d_put called before calling hl_dsp_3d_interface_set ()");
}

TEST_F(BitCopy, FrontEndClipsAgainstTheScreen) {
    start_3d();
    HL_BITMAP scr = screen();
    const struct {
        const char *name;
        int src_w, src_h;
        HL_RECT d, s;
        int flags;
        HL_RECT want_d, want_s;
    } cases[] = {
        {"MIRROR_X past the right edge: the source starts 24 columns on",
         64,
         32,
         {600, 0, 64, 32},
         {0, 0, 64, 32},
         HL_BIT_MIRROR_X,
         {600, 0, 40, 32},
         {24, 0, 40, 32}},
        {"MIRROR_X past the left edge keeps the source start",
         64,
         32,
         {-10, 0, 64, 32},
         {0, 0, 64, 32},
         HL_BIT_MIRROR_X,
         {0, 0, 54, 32},
         {0, 0, 54, 32}},
        {"MIRROR_Y past the bottom: the source starts further down",
         32,
         64,
         {0, 450, 32, 64},
         {0, 0, 32, 64},
         HL_BIT_MIRROR_Y,
         {0, 450, 32, 30},
         {0, 34, 32, 30}},
        {"MIRROR_Y past the top keeps the source start",
         32,
         64,
         {5, -4, 32, 64},
         {0, 0, 32, 64},
         HL_BIT_MIRROR_Y,
         {5, 0, 32, 60},
         {0, 0, 32, 60}},
        {"scaled past the left edge",
         40,
         40,
         {-10, 0, 20, 20},
         {0, 0, 40, 40},
         HL_BIT_SCALE,
         {0, 0, 10, 20},
         {20, 0, 20, 40}},
        {"scaled past the right and bottom edges",
         40,
         40,
         {630, 470, 20, 20},
         {0, 0, 40, 40},
         HL_BIT_SCALE,
         {630, 470, 10, 10},
         {0, 0, 20, 20}},
        // Uniform steps show at most as many source columns as rows, less the columns a
        // horizontal cut trimmed.
        {"scaled uniformly",
         60,
         40,
         {0, 0, 20, 20},
         {0, 0, 60, 30},
         HL_BIT_SCALE | HL_BIT_SCALE_UNIFORM,
         {0, 0, 20, 20},
         {0, 0, 30, 30}},
        {"scaled uniformly past the right edge",
         60,
         40,
         {620, 0, 40, 20},
         {0, 0, 60, 40},
         HL_BIT_SCALE | HL_BIT_SCALE_UNIFORM,
         {620, 0, 20, 20},
         {0, 0, 10, 40}},
        // The sprite at the screen's edge is cut: the source narrows with the destination
        // instead of being squeezed into the 40 columns left.
        {"plain past the right edge",
         64,
         32,
         {600, 0, 64, 32},
         {0, 0, 64, 32},
         0,
         {600, 0, 40, 32},
         {0, 0, 40, 32}},
        {"plain past the left and top edges",
         64,
         32,
         {-8, -2, 64, 32},
         {0, 0, 64, 32},
         0,
         {0, 0, 56, 30},
         {8, 2, 56, 30}},
        {"plain into a smaller rectangle",
         64,
         32,
         {10, 10, 16, 8},
         {0, 0, 64, 32},
         0,
         {10, 10, 16, 8},
         {0, 0, 16, 8}},
        {"plain centred",
         100,
         100,
         {0, 0, 640, 480},
         {0, 0, 100, 100},
         HL_BIT_CENTER,
         {270, 190, 100, 100},
         {0, 0, 100, 100}},
        {"source rectangle past its picture is cut to it",
         16,
         16,
         {0, 0, 64, 64},
         {8, 8, 32, 32},
         0,
         {0, 0, 8, 8},
         {8, 8, 8, 8}},
        {"doubled past the left edge",
         10,
         10,
         {-4, 0, 20, 20},
         {0, 0, 10, 10},
         HL_BIT_DOUBLE,
         {0, 0, 16, 20},
         {2, 0, 8, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_puts.clear();
        Pic src(c.src_w, c.src_h, 16);
        HL_RECT d = c.d, s = c.s;
        hl_bit_copy(&scr, &src.b, &d, &s, c.flags);
        ASSERT_EQ(g_puts.size(), 1u);
        EXPECT_TRUE(same(g_puts[0].d, c.want_d)) << str(g_puts[0].d);
        EXPECT_TRUE(same(g_puts[0].s, c.want_s)) << str(g_puts[0].s);
        EXPECT_EQ(g_puts[0].flags, c.flags);
        // The caller's rectangles are left as they were.
        EXPECT_TRUE(same(d, c.d));
    }

    // Refused destinations and a source cut away to nothing draw nothing.
    g_puts.clear();
    Pic src(64, 32, 16);
    const HL_RECT refused[] = {{640, 0, 10, 10}, {-10, 0, 10, 10}, {0, 480, 10, 10},
                               {0, -10, 10, 10}, {0, 0, 0, 10},    {0, 0, 10, 0}};
    for (const HL_RECT &r : refused) {
        HL_RECT d = r;
        hl_bit_copy(&scr, &src.b, &d, nullptr, 0);
    }
    HL_RECT outside{64, 0, 8, 8};
    hl_bit_copy(&scr, &src.b, nullptr, &outside, 0);
    // Centring pushes it past the right edge, and mirrored rows leave columns unclipped.
    HL_RECT pushed{630, 0, 100, 32}, narrow{0, 0, 10, 32};
    hl_bit_copy(&scr, &src.b, &pushed, &narrow, HL_BIT_MIRROR_Y | HL_BIT_CENTER);
    EXPECT_TRUE(g_puts.empty());
}

} // namespace
