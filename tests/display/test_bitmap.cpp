// Bitmap allocation and release, fills, non-key boxes, the red/blue swap and translucency.
#include "bmp_support.h"

#include "hl_dsp_data.h"
#include "hl_mem.h"

#include <cstring>

namespace {

class Bitmap : public BmpTest {};

TEST_F(Bitmap, AllocSizesTheBufferByType) {
    struct Case {
        int type, bpp;
        int32_t bytes; // for a 5 x 3 rectangle
    };
    const Case cases[] = {{0, 8, 15},   {4, 4, 9},    {8, 8, 15},   {15, 15, 30},
                          {16, 16, 30}, {24, 24, 45}, {32, 32, 60}, {0x118, 24, 45}};
    // What the memory module counts for one allocation besides its bytes.
    int32_t before = bmp_mem_used();
    void *probe = hl_mem_malloc(1);
    const int32_t overhead = bmp_mem_used() - before - 1;
    hl_mem_free(probe);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        before = bmp_mem_used();
        HL_BITMAP b;
        std::memset(&b, 0xAB, sizeof b);
        const HL_RECT r{-2, 7, 5, 3};
        ASSERT_EQ(hl_bit_alloc(&b, &r, c.type), 1);
        EXPECT_EQ(bmp_mem_used() - before - overhead, c.bytes);
        EXPECT_EQ(b.bpp, c.bpp);
        EXPECT_EQ(b.x, -2);
        EXPECT_EQ(b.y, 7);
        EXPECT_EQ(b.width, 5);
        EXPECT_EQ(b.height, 3);
        EXPECT_EQ(b.flags, 0);
        EXPECT_EQ(b.handle, 0);
        EXPECT_EQ(b.palette, nullptr);
        for (int32_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(b.pixels[i], 0);
        hl_bit_free(&b);
        EXPECT_EQ(b.pixels, nullptr);
    }
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Bitmap, AllocRefusals) {
    HL_BITMAP b;
    std::memset(&b, 0xAB, sizeof b);
    const HL_RECT empty{3, 4, 0, 5};
    EXPECT_EQ(hl_bit_alloc(&b, &empty, 8), 0);
    const HL_BITMAP zero{};
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0) << "record left zeroed";
    EXPECT_EQ(hl_bit_alloc(&b, nullptr, 8), 0);
    EXPECT_EQ(hl_bit_alloc(nullptr, &empty, 8), 0);

    // 65535 x 65535 x 4 bytes does not fit a 32-bit size: refused before any allocation.
    const HL_RECT huge{0, 0, 65535, 65535};
    EXPECT_EQ(hl_bit_alloc(&b, &huge, 32), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_TRUE(bmp_boxes().empty());

    // An unknown type is reported and taken as the depth, one byte a pixel.
    const HL_RECT r{0, 0, 4, 2};
    ASSERT_EQ(hl_bit_alloc(&b, &r, 7), 1);
    EXPECT_EQ(b.bpp, 7);
    EXPECT_EQ(bmp_boxes(),
              std::vector<std::string>{"Invalid options in parameter of hl_bit_alloc ()"});
    hl_bit_free(&b);
}

TEST_F(Bitmap, AllocDbgNamesTheBuffer) {
    HL_BITMAP b;
    const HL_RECT r{0, 0, 5, 3};
    ASSERT_EQ(hl_bit_alloc_dbg("pic.cpp", 12, &b, &r, 24), 1);
    const char *name = hl_mem_name_get(b.pixels);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "5x3x24 (Allocated or Named in file: pic.cpp, on line: 12)");
    hl_bit_free(&b);
}

int g_freed_calls = 0;
intptr_t g_freed_handle = 0;
int fake_3d_free(HL_BITMAP *b) {
    ++g_freed_calls;
    g_freed_handle = b->handle;
    return 1;
}

TEST_F(Bitmap, FreeReleasesCounterpartPaletteAndPixels) {
    HL_BITMAP b = bmp_make(8, 4, 4, std::vector<uint8_t>(16, 1));
    b.palette = hl_pal_alloc(nullptr, 16, HL_PAL_ALLOC_RGB);
    b.palette->refs = 2; // someone else holds it too
    HL_PALETTE *pal = b.palette;
    b.handle = 42;
    g_freed_calls = 0;
    hl_dsp_data()->iface_3d.hl_bit_3d_free = fake_3d_free;
    hl_bit_free(&b);
    EXPECT_EQ(g_freed_calls, 1);
    EXPECT_EQ(g_freed_handle, 42);
    EXPECT_EQ(b.handle, 0);
    EXPECT_EQ(b.palette, nullptr);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(pal->refs, 1);
    hl_pal_free(pal);

    // Without an installed interface the slot's default reports and the handle still goes.
    hl_dsp_data()->iface_3d.hl_bit_3d_free = nullptr;
    b = bmp_make(8, 2, 2, std::vector<uint8_t>(4, 0));
    b.handle = 3;
    hl_bit_free(&b);
    EXPECT_EQ(b.handle, 0);
    EXPECT_EQ(bmp_boxes(), std::vector<std::string>{"hl_bit_3d_free_default called before calling "
                                                    "hl_dsp_3d_interface_set ()"});
}

TEST_F(Bitmap, SplitPlaceholderIsNeverTouched) {
    HL_BITMAP b{};
    b.width = 8;
    b.height = 8;
    b.bpp = 32;
    b.pixels = HL_BIT_SPLIT_PIXELS;
    hl_bit_fill(&b, nullptr, 1);
    hl_bit_swap_rb(&b);
    HL_RECT box{1, 2, 3, 4};
    EXPECT_EQ(hl_bit_opaque_box(&b, &box, nullptr), 0);
    EXPECT_TRUE(box.x == 0 && box.y == 0 && box.w == 0 && box.h == 0); // no pixels: an empty box
    hl_bit_free(&b); // must not free what was never allocated
    EXPECT_EQ(b.pixels, nullptr);
}

TEST_F(Bitmap, FillClipsTheRectangle) {
    HL_BITMAP b = bmp_make(8, 20, 20, std::vector<uint8_t>(400, 0));
    const HL_RECT r{-3, -3, 10, 10};
    hl_bit_fill(&b, &r, 0x105); // low 8 bits: 5
    int filled = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x < 7 && y < 7;
            ASSERT_EQ(b.pixels[y * 20 + x], inside ? 5 : 0) << x << "," << y;
            filled += inside;
        }
    EXPECT_EQ(filled, 49);

    const HL_RECT at_edge{20, 0, 5, 5};
    const HL_RECT left_of{-5, 0, 5, 5};
    const HL_RECT below{0, 21, 5, 5};
    hl_bit_fill(&b, &at_edge, 9);
    hl_bit_fill(&b, &left_of, 9);
    hl_bit_fill(&b, &below, 9);
    for (int i = 0; i < 400; ++i)
        ASSERT_NE(b.pixels[i], 9);

    const HL_RECT right{17, 18, 10, 10};
    hl_bit_fill(&b, &right, 7);
    EXPECT_EQ(b.pixels[18 * 20 + 17], 7);
    EXPECT_EQ(b.pixels[19 * 20 + 19], 7);
    EXPECT_EQ(b.pixels[17 * 20 + 17], 0);
    EXPECT_EQ(b.pixels[18 * 20 + 16], 0);

    hl_bit_fill(&b, nullptr, 2);
    EXPECT_EQ(bmp_bytes(b), std::vector<uint8_t>(400, 2));
    hl_bit_free(&b);
}

TEST_F(Bitmap, FillColoursAtEveryDepth) {
    HL_DSP_DATA *d = hl_dsp_data();
    HL_PALETTE *display = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    d->palette = display;
    display->rgb[3] = {10, 20, 30};
    d->lut16[3] = 0x1234;
    d->lut32[3] = 0x000A141E;

    struct Case {
        int bpp;
        std::vector<uint8_t> pixel;
    };
    const Case cases[] = {
        {8, {3}},
        {15, {0x43, 0x04}}, // (10, 20, 30) as x-R5-G5-B5, not the native table's entry
        {16, {0x34, 0x12}},
        {24, {10, 20, 30}},      // R, G, B as the bitmap stores them
        {32, {10, 20, 30, 255}}, // opaque, so never read as key
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        const size_t bytes = c.pixel.size();
        HL_BITMAP b = bmp_make(c.bpp, 3, 2, std::vector<uint8_t>(6 * bytes, 0));
        const HL_RECT r{1, 1, 5, 5};
        hl_bit_fill(&b, &r, 3);
        const std::vector<uint8_t> got = bmp_bytes(b);
        for (int p = 0; p < 6; ++p) {
            const bool inside = p == 4 || p == 5;
            const std::vector<uint8_t> px(got.begin() + p * bytes, got.begin() + (p + 1) * bytes);
            EXPECT_EQ(px, inside ? c.pixel : std::vector<uint8_t>(bytes, 0)) << "pixel " << p;
        }
        if (c.bpp == 32) {
            HL_RECT box;
            ASSERT_EQ(hl_bit_opaque_box(&b, &box, nullptr), 1);
            // The zeroed pixels have alpha 0 and count as key; the fill does not.
            EXPECT_EQ(box.x, 1);
            EXPECT_EQ(box.y, 1);
            EXPECT_EQ(box.w, 2);
            EXPECT_EQ(box.h, 1);
        }
        hl_bit_free(&b);
    }
    // 4-bit pictures are not filled.
    HL_BITMAP b4 = bmp_make(4, 4, 1, {0, 0});
    hl_bit_fill(&b4, nullptr, 3);
    EXPECT_EQ(bmp_bytes(b4), (std::vector<uint8_t>{0, 0}));
    hl_bit_free(&b4);
    d->palette = nullptr;
    hl_pal_free(display);
}

TEST_F(Bitmap, OpaqueBoxAtEveryDepth) {
    // A 6 x 4 picture of key pixels with opaque pixels at (4, 0) and (1, 2).
    struct Case {
        int bpp;
        std::vector<uint8_t> key, opaque;
    };
    const Case cases[] = {
        {8, {0}, {9}},
        {15, {0x1F, 0x7C}, {0x1F, 0x7D}},
        {16, {0x1F, 0xF8}, {0x1F, 0x7C}}, // native 5-6-5 magenta is key; 0x7C1F is not
        {24, {255, 0, 255}, {255, 1, 255}},
        {32, {255, 0, 255, 200}, {255, 0, 254, 255}},
        {32, {1, 2, 3, 0}, {1, 2, 3, 1}}, // alpha 0 is key whatever the colour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        std::vector<uint8_t> px;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool op = (x == 4 && y == 0) || (x == 1 && y == 2);
                const std::vector<uint8_t> &v = op ? c.opaque : c.key;
                px.insert(px.end(), v.begin(), v.end());
            }
        HL_BITMAP b = bmp_make(c.bpp, 6, 4, px);
        HL_RECT box{9, 9, 9, 9};
        ASSERT_EQ(hl_bit_opaque_box(&b, &box, nullptr), 1);
        EXPECT_EQ(box.x, 1);
        EXPECT_EQ(box.y, 0);
        EXPECT_EQ(box.w, 4);
        EXPECT_EQ(box.h, 3);
        // A region holding only key pixels gives the whole bitmap.
        const HL_RECT corner{0, 3, 6, 1};
        ASSERT_EQ(hl_bit_opaque_box(&b, &box, &corner), 1);
        EXPECT_EQ(box.x, 0);
        EXPECT_EQ(box.y, 0);
        EXPECT_EQ(box.w, 6);
        EXPECT_EQ(box.h, 4);
        // A region cut on the left: the box is in bitmap coordinates.
        const HL_RECT part{-1, 1, 4, 9};
        ASSERT_EQ(hl_bit_opaque_box(&b, &box, &part), 1);
        EXPECT_EQ(box.x, 1);
        EXPECT_EQ(box.y, 2);
        EXPECT_EQ(box.w, 1);
        EXPECT_EQ(box.h, 1);
        hl_bit_free(&b);
    }
}

TEST_F(Bitmap, OpaqueBoxExampleAndRefusals) {
    std::vector<uint8_t> px(11 * 2, 0);
    px[10] = 1;     // (10, 0)
    px[11 + 3] = 1; // (3, 1)
    HL_BITMAP b = bmp_make(8, 11, 2, px);
    HL_RECT box;
    ASSERT_EQ(hl_bit_opaque_box(&b, &box, nullptr), 1);
    EXPECT_EQ(box.x, 3);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.w, 8);
    EXPECT_EQ(box.h, 2);

    const HL_RECT outside{12, 0, 3, 3};
    EXPECT_EQ(hl_bit_opaque_box(&b, &box, &outside), 0);
    EXPECT_EQ(hl_bit_opaque_box(&b, nullptr, nullptr), 0);
    EXPECT_EQ(hl_bit_opaque_box(nullptr, &box, nullptr), 0);
    // A depth-specific scan refuses a picture of another depth instead of overrunning it.
    EXPECT_EQ(hl_bit_opaque_box_32(&b, &box, nullptr), 0);
    HL_BITMAP b4 = bmp_make(4, 2, 2, {0x11, 0x11});
    box = HL_RECT{1, 2, 3, 4};
    EXPECT_EQ(hl_bit_opaque_box(&b4, &box, nullptr), 0);
    EXPECT_TRUE(box.x == 0 && box.y == 0 && box.w == 0 && box.h == 0); // refused: an empty box
    hl_bit_free(&b4);

    // The three boxes of a glyph rectangle.
    const HL_RECT glyph{2, 0, 9, 5};
    ASSERT_EQ(hl_bit_boxes_compute(&b, &glyph), 1);
    EXPECT_EQ(b.box.x, 3);
    EXPECT_EQ(b.box.w, 8);
    EXPECT_EQ(b.box_full_height.x, 3);
    EXPECT_EQ(b.box_full_height.y, 0);
    EXPECT_EQ(b.box_full_height.h, 2); // cut to the bitmap's height
    EXPECT_EQ(b.box_full_width.x, 2);
    EXPECT_EQ(b.box_full_width.w, 9);
    EXPECT_EQ(b.box_full_width.y, 0);
    EXPECT_EQ(b.box_full_width.h, 2);
    EXPECT_EQ(hl_bit_boxes_compute(&b, &outside), 0);
    hl_bit_free(&b);
}

TEST_F(Bitmap, SwapRedBlueOnlyAt24And32Bits) {
    HL_BITMAP b24 = bmp_make(24, 2, 1, {1, 2, 3, 4, 5, 6});
    hl_bit_swap_rb(&b24);
    EXPECT_EQ(bmp_bytes(b24), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    HL_BITMAP b32 = bmp_make(32, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    hl_bit_swap_rb(&b32);
    EXPECT_EQ(bmp_bytes(b32), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    // Other depths have no red and blue bytes to swap: untouched, and nothing read past them.
    for (int bpp : {4, 8, 15, 16}) {
        SCOPED_TRACE(bpp);
        const std::vector<uint8_t> px = bmp_noise(bpp == 4 ? 3 : (bpp == 8 ? 5 : 10), 1);
        HL_BITMAP b = bmp_make(bpp, 5, 1, px);
        hl_bit_swap_rb(&b);
        EXPECT_EQ(bmp_bytes(b), px);
        hl_bit_free(&b);
    }
    hl_bit_free(&b24);
    hl_bit_free(&b32);
}

TEST_F(Bitmap, TranslucencyIsClamped) {
    const int cases[][2] = {{150, 100}, {-5, 0}, {0, 0}, {100, 100}, {37, 37}};
    for (const auto &c : cases) {
        hl_bit_translucency_set(c[0]);
        EXPECT_EQ(hl_bit_translucency_get(), c[1]) << c[0];
    }
}

} // namespace
