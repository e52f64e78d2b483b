// Depth conversions and the native 16-bit packing.
#include "bmp_support.h"

#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "plat_scripted.h"

#include <cstring>

namespace {

// Converts small hand-made pictures between depths and compares the exact bytes, return values,
// key flag, palette and message boxes. Expected bytes are worked out by hand or packed with the
// display's own 16-bit layout, which is shared state: tests that depend on a layout set it before
// building their words. Most pictures are converted in place, so one bitmap can pass through
// several conversions before it is freed. Targets such as 0x50, 0x58 and 0x60 are 16, 24 and 32
// with 0x40 added, and for paletted and true-colour sources that bit changes how key pixels come
// out.
class Convert : public BmpTest {};

// Stores each word low byte first, as 16-bit pixels lie in the buffer: 0xF81F becomes 0x1F, 0xF8.
std::vector<uint8_t> words(std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

TEST_F(Convert, NativePacking) {
    struct Case {
        HL_DSP_PIXEL_LAYOUT layout;
        uint8_t r, g, b;
        uint16_t want;
    };
    // Low bits are cut off, not rounded: in 5-6-5, 7 >> 3 and 3 >> 2 are both 0, so 7,3,7 packs to
    // 0. In 5-5-5 a green of 8 gives 8 >> 3 = 1, placed at bit 5 as 0x0020. A layout of zeros
    // packs even white to 0.
    const Case cases[] = {
        {HL_DSP_LAYOUT_565, 255, 0, 255, 0xF81F}, {HL_DSP_LAYOUT_565, 255, 255, 255, 0xFFFF},
        {HL_DSP_LAYOUT_565, 0, 255, 0, 0x07E0},   {HL_DSP_LAYOUT_565, 7, 3, 7, 0x0000},
        {HL_DSP_LAYOUT_555, 255, 0, 255, 0x7C1F}, {HL_DSP_LAYOUT_555, 255, 255, 255, 0x7FFF},
        {HL_DSP_LAYOUT_555, 0, 8, 0, 0x0020},     {{0, 0, 0, 0, 0, 0}, 255, 255, 255, 0},
    };
    for (const Case &c : cases) {
        hl_dsp_layout_set(c.layout);
        EXPECT_EQ(hl_dsp_rgb_to_pixel(c.r, c.g, c.b), c.want) << int(c.r) << "," << int(c.g);
    }
    // The 16-bit key is not a constant; it is magenta in whatever layout is set at the time of the
    // call.
    hl_dsp_layout_set(HL_DSP_LAYOUT_555);
    EXPECT_EQ(hl_bit_key_16(), 0x7C1F);
    hl_dsp_layout_set(HL_DSP_LAYOUT_565);
    EXPECT_EQ(hl_bit_key_16(), 0xF81F);
}

// Every source depth against every target: the result and the message shown.
TEST_F(Convert, Matrix) {
    const std::string yet =
        " BPP conversion parameter in function hl_bit_convert isn't supported yet.";
    const std::string invalid = "Invalid BPP conversion parameter in function hl_bit_convert.";
    struct Case {
        int src, target;
        int result, bpp_after;
        std::string box;
    };
    // A refused conversion returns 0, keeps the old depth and shows exactly one box; a successful
    // one shows none. The texts are compared to the letter, including the spaces in "32 -> 8" and
    // the "15->8" shown for a 16-bit source.
    const Case cases[] = {
        {1, 4, 0, 1, "1->4, 8, 16, 24, 32" + yet},
        {1, 32, 0, 1, "1->4, 8, 16, 24, 32" + yet},
        {4, 4, 1, 4, ""},
        {4, 8, 1, 8, ""},
        {4, 16, 0, 4, "4->16" + yet},
        {4, 24, 1, 24, ""},
        {4, 32, 1, 32, ""},
        {8, 4, 0, 8, invalid},
        {8, 8, 1, 8, ""},
        {8, 16, 1, 16, ""},
        {8, 24, 1, 24, ""},
        {8, 32, 1, 32, ""},
        {15, 4, 0, 15, invalid},
        {15, 8, 0, 15, "15->8" + yet},
        {15, 16, 1, 16, ""},
        {15, 24, 1, 24, ""},
        {15, 32, 1, 32, ""},
        {16, 4, 0, 16, invalid},
        {16, 8, 0, 16, "15->8" + yet},
        {16, 16, 1, 16, ""},
        {16, 24, 1, 24, ""},
        {16, 32, 1, 32, ""},
        {24, 4, 0, 24, invalid},
        {24, 8, 0, 24, "24->8" + yet},
        {24, 16, 1, 16, ""},
        {24, 24, 1, 24, ""},
        {24, 32, 1, 32, ""},
        {32, 4, 0, 32, invalid},
        {32, 8, 0, 32, "32 -> 8" + yet},
        {32, 16, 1, 16, ""},
        {32, 24, 1, 24, ""},
        {32, 32, 1, 32, ""},
        {24, 0x28, 0, 24, invalid},
        {2, 24, 0, 2, "Invalid conversion from 2 to 24 BPP in function hl_bit_convert."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.target));
        hl_dsp_data_reset();
        // The 1- and 2-bit rows use an 8-bit buffer whose depth is then overwritten by hand, so
        // they reach the converter's refusals without an allocation at those depths. The allocated
        // depth is put back before the free.
        const int alloc_bpp = (c.src == 1 || c.src == 2) ? 8 : c.src;
        HL_BITMAP b;
        const HL_RECT r{0, 0, 3, 2};
        ASSERT_EQ(hl_bit_alloc(&b, &r, alloc_bpp), 1);
        b.bpp = int16_t(c.src);
        // Paletted sources need a palette here, or the missing-palette message would take the
        // place of the one under test.
        if (c.src <= 8)
            b.palette = hl_pal_alloc(nullptr, 16, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
        // Boxes are counted relative to this point, so those of earlier rows do not matter.
        const size_t boxes_before = bmp_boxes().size();
        EXPECT_EQ(hl_bit_convert(&b, c.target), c.result);
        EXPECT_EQ(b.bpp, c.bpp_after);
        const std::vector<std::string> boxes = bmp_boxes();
        if (c.box.empty()) {
            EXPECT_EQ(boxes.size(), boxes_before);
        } else {
            ASSERT_EQ(boxes.size(), boxes_before + 1);
            EXPECT_EQ(boxes.back(), c.box);
        }
        if (c.result && c.bpp_after >= 16) {
            EXPECT_EQ(b.palette, nullptr) << "palette released";
        }
        b.bpp = int16_t(alloc_bpp);
        hl_bit_free(&b);
    }
}

// The hook is a plain function pointer and cannot carry state, so the count is a global that the
// test resets before use.
int g_released = 0;
int count_free(HL_BITMAP *) {
    return ++g_released;
}

// A request for the depth the picture already has, with or without 0x40, leaves the 3D handle
// alone. A request for another depth calls the release hook once and zeroes the handle, even
// though 24 to 8 is then refused and the pixels stay as they were.
TEST_F(Convert, SameDepthKeepsTheCounterpart) {
    hl_dsp_data()->iface_3d.hl_bit_3d_free = count_free;
    g_released = 0;
    HL_BITMAP b = bmp_make(24, 1, 1, {1, 2, 3});
    b.handle = 5;
    EXPECT_EQ(hl_bit_convert(&b, 24), 1);
    EXPECT_EQ(hl_bit_convert(&b, 0x58), 1);
    EXPECT_EQ(b.handle, 5);
    EXPECT_EQ(hl_bit_convert(&b, 0x08), 0); // refused, but the counterpart is gone
    EXPECT_EQ(b.handle, 0);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{1, 2, 3}));
    hl_bit_free(&b);
}

TEST_F(Convert, EightBitsThroughThePalette) {
    // Index 0 is the key index, index 2 magenta; the palette holds 3 colours only.
    auto make = [] {
        HL_BITMAP b = bmp_make(8, 4, 1, {0, 1, 2, 200});
        b.palette = bmp_palette({10, 20, 30, 40, 50, 60, 255, 0, 255});
        return b;
    };
    struct Case {
        int target;
        std::vector<uint8_t> want;
        bool key_flag;
    };
    // The 16-bit words are packed while this table is built, and the literal 0xF81F is magenta in
    // 5-6-5, so the rows rely on that layout. Plain targets give index 0 its palette colour. With
    // 0x40, index 0 turns into the key: magenta at 16 bits, and grey 127 with alpha 0 at 32 bits,
    // where the magenta entry turns grey too.
    const Case cases[] = {
        {24, {10, 20, 30, 40, 50, 60, 255, 0, 255, 0, 0, 0}, true},
        {32, {10, 20, 30, 255, 40, 50, 60, 255, 255, 0, 255, 255, 0, 0, 0, 255}, false},
        {0x60, {127, 127, 127, 0, 40, 50, 60, 255, 127, 127, 127, 0, 0, 0, 0, 255}, true},
        {16, words({hl_dsp_rgb_to_pixel(10, 20, 30), hl_dsp_rgb_to_pixel(40, 50, 60), 0xF81F, 0}),
         true},
        {0x50, words({0xF81F, hl_dsp_rgb_to_pixel(40, 50, 60), 0xF81F, 0}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        HL_BITMAP b = make();
        ASSERT_EQ(hl_bit_convert(&b, c.target), 1);
        EXPECT_EQ(bmp_bytes(b), c.want); // index 200 lies past the palette: black
        EXPECT_EQ((b.flags & HL_BITMAP_HAS_KEY) != 0, c.key_flag);
        EXPECT_EQ(b.palette, nullptr);
        hl_bit_free(&b);
    }
    // The flag is never cleared by a conversion.
    HL_BITMAP b = make();
    // With key index 9 and entry 2 recoloured, pixels 0, 1, 2 and 200 hold neither the key index
    // nor magenta, so the flag seen afterwards can only be the one set here.
    b.key_index = 9;
    b.flags = HL_BITMAP_HAS_KEY;
    b.palette->rgb[2] = {1, 1, 1};
    ASSERT_EQ(hl_bit_convert(&b, 32), 1);
    EXPECT_EQ(b.flags, HL_BITMAP_HAS_KEY);
    hl_bit_free(&b);

    // An RGBA palette is read as four bytes an entry.
    b = bmp_make(8, 2, 1, {0, 1});
    b.key_index = 7;
    // The fourth byte of an entry is skipped. Read at three bytes an entry, index 1 would give 4,
    // 5, 6 instead of 5, 6, 7.
    b.palette = hl_pal_alloc(nullptr, 2, 0);
    b.palette->rgba[0] = {1, 2, 3, 4};
    b.palette->rgba[1] = {5, 6, 7, 8};
    ASSERT_EQ(hl_bit_convert(&b, 24), 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    hl_bit_free(&b);
}

TEST_F(Convert, EightBitsWithoutAPalette) {
    HL_BITMAP b = bmp_make(8, 2, 1, {1, 2});
    // The failed call must leave depth and pixels intact, since the same bitmap is converted again
    // below.
    EXPECT_EQ(hl_bit_convert(&b, 24), 0);
    EXPECT_EQ(bmp_boxes(), std::vector<std::string>{"Can't convert from 8 bpp without a palette"});
    EXPECT_EQ(b.bpp, 8);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{1, 2}));

    // The virtual screen converts through the display palette.
    HL_DSP_DATA *d = hl_dsp_data();
    d->palette = bmp_palette({0, 0, 0, 9, 8, 7, 6, 5, 4});
    // The bitmap still has no palette of its own; being the virtual screen is what makes indices 1
    // and 2 resolve to 9,8,7 and 6,5,4.
    d->virtual_screen = &b;
    EXPECT_EQ(hl_bit_convert(&b, 24), 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));
    hl_pal_free(d->palette);
    // The display data outlives this test body, so it must not keep pointers to the freed palette
    // or to the local bitmap.
    d->palette = nullptr;
    d->virtual_screen = nullptr;
    hl_bit_free(&b);

    HL_BITMAP b4 = bmp_make(4, 2, 1, {0x12});
    EXPECT_EQ(hl_bit_convert(&b4, 8), 0);
    EXPECT_EQ(bmp_boxes().back(), "Can't convert from 4 bpp without a palette");
    hl_bit_free(&b4);
}

TEST_F(Convert, FourBitLayouts) {
    // Width 3: two bytes a row, the last pixel in the high nibble of the second byte.
    auto make = [] {
        // The high nibble is the left pixel: 0x12 holds 1 and 2, 0x3F holds 3 and padding. The
        // padding is F so that a converter that fails to skip it would put index 15 into the
        // output.
        HL_BITMAP b = bmp_make(4, 3, 2, {0x12, 0x3F, 0x45, 0x6F});
        b.key_index = 6;
        std::vector<uint8_t> rgb(16 * 3);
        for (int i = 0; i < 16; ++i)
            rgb[i * 3] = uint8_t(i * 10);
        rgb[5 * 3 + 0] = 255;
        rgb[5 * 3 + 2] = 255; // index 5 is magenta
        b.palette = bmp_palette(rgb);
        return b;
    };
    HL_BITMAP b = make();
    HL_PALETTE *old = b.palette;
    ASSERT_EQ(hl_bit_convert(&b, 8), 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_NE(b.palette, nullptr);
    EXPECT_NE(b.palette, old);
    // The 16 colours move into a new 256-entry palette; entry 16, the first past the old ones, is
    // black in red.
    EXPECT_EQ(b.palette->count, 256);
    EXPECT_EQ(b.palette->rgb[3].r, 30);
    EXPECT_EQ(b.palette->rgb[16].r, 0);
    EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
    hl_bit_free(&b);

    b = make();
    ASSERT_EQ(hl_bit_convert(&b, 24), 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 255, 0,
                                                  255, 60, 0, 0}));
    EXPECT_EQ(b.palette, nullptr);
    hl_bit_free(&b);

    b = make();
    ASSERT_EQ(hl_bit_convert(&b, 32), 1);
    // Offsets are pixel * 4 + channel. Pixel 4 is the magenta one in the middle of the second row,
    // and without 0x40 it stays opaque.
    EXPECT_EQ(b.pixels[4 * 4 + 3], 255);
    EXPECT_FALSE(b.flags & HL_BITMAP_HAS_KEY);
    hl_bit_free(&b);

    b = make();
    ASSERT_EQ(hl_bit_convert(&b, 0x60), 1);
    EXPECT_EQ(b.pixels[3 * 4 + 3], 255);
    EXPECT_EQ(b.pixels[4 * 4 + 0], 255); // magenta keeps its colour with alpha 0
    EXPECT_EQ(b.pixels[4 * 4 + 3], 0);
    // Unlike the 8-bit source, which greys its key pixels, the 4-bit source keeps the palette
    // colour and clears just the alpha.
    EXPECT_EQ(b.pixels[5 * 4 + 0], 60); // the key index
    EXPECT_EQ(b.pixels[5 * 4 + 3], 0);
    EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
    hl_bit_free(&b);
}

TEST_F(Convert, FifteenAndSixteenBitSources) {
    for (const HL_DSP_PIXEL_LAYOUT &layout : {HL_DSP_LAYOUT_565, HL_DSP_LAYOUT_555}) {
        const bool is565 = layout.green_bits == 6;
        SCOPED_TRACE(is565 ? "5-6-5" : "5-5-5");
        hl_dsp_layout_set(layout);

        // A 15-bit picture is x-R5-G5-B5 in either layout; 0x7C1F is its key.
        HL_BITMAP b = bmp_make(15, 3, 1, words({0x7C1F, 0x7FFF, 0x0421}));
        ASSERT_EQ(hl_bit_convert(&b, 24), 1);
        EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{255, 0, 255, 248, 248, 248, 8, 8, 8}));
        EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
        hl_bit_free(&b);

        b = bmp_make(15, 2, 1, words({0x7C1F, 0x03E0}));
        ASSERT_EQ(hl_bit_convert(&b, 32), 1);
        EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{255, 0, 255, 255, 0, 248, 0, 255}));
        EXPECT_FALSE(b.flags & HL_BITMAP_HAS_KEY);
        hl_bit_free(&b);
        b = bmp_make(15, 1, 1, words({0x7C1F}));
        ASSERT_EQ(hl_bit_convert(&b, 0x60), 1);
        EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{255, 0, 255, 0}));
        EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
        hl_bit_free(&b);

        // 15 to 16 repacks into the native layout; in 5-5-5 the words stay as they are.
        b = bmp_make(15, 2, 1, words({0x7C00, 0x001F}));
        // Kept to show that in 5-5-5 the pixel buffer is not replaced.
        uint8_t *before = b.pixels;
        ASSERT_EQ(hl_bit_convert(&b, 16), 1);
        EXPECT_EQ(b.bpp, 16);
        EXPECT_EQ(bmp_bytes(b), is565 ? words({0xF800, 0x001F}) : words({0x7C00, 0x001F}));
        if (!is565) {
            EXPECT_EQ(b.pixels, before);
        }
        hl_bit_free(&b);

        // A 16-bit picture is unpacked by the native layout, and its native magenta is the key.
        const uint16_t red = is565 ? 0xF800 : 0x7C00;
        const uint16_t green = is565 ? 0x07E0 : 0x03E0;
        b = bmp_make(16, 3, 1, words({red, green, hl_bit_key_16()}));
        ASSERT_EQ(hl_bit_convert(&b, 0x60), 1);
        EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{248, 0, 0, 255, 0, uint8_t(is565 ? 252 : 248),
                                                      0, 255, 255, 0, 255, 0}));
        EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
        hl_bit_free(&b);
    }
}

TEST_F(Convert, WidePictures) {
    const std::vector<uint8_t> rgb = {255, 0, 255, 1, 2, 3, 200, 100, 50};
    HL_BITMAP b = bmp_make(24, 3, 1, rgb);
    ASSERT_EQ(hl_bit_convert(&b, 32), 1);
    EXPECT_EQ(bmp_bytes(b),
              (std::vector<uint8_t>{255, 0, 255, 255, 1, 2, 3, 255, 200, 100, 50, 255}));
    // Going up to 32 bits without 0x40 keeps magenta opaque and sets no flag, so the flag found
    // after the way back comes from the 32 to 24 step.
    EXPECT_FALSE(b.flags & HL_BITMAP_HAS_KEY);
    ASSERT_EQ(hl_bit_convert(&b, 24), 1); // round trip
    EXPECT_EQ(bmp_bytes(b), rgb);
    EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY); // 32 to 24 flags magenta
    hl_bit_free(&b);

    b = bmp_make(24, 3, 1, rgb);
    ASSERT_EQ(hl_bit_convert(&b, 0x60), 1);
    // Bytes 3 and 7 are the alphas of the first two pixels: magenta becomes transparent, 1,2,3
    // stays opaque.
    EXPECT_EQ(b.pixels[3], 0);
    EXPECT_EQ(b.pixels[7], 255);
    EXPECT_TRUE(b.flags & HL_BITMAP_HAS_KEY);
    hl_bit_free(&b);

    for (const HL_DSP_PIXEL_LAYOUT &layout : {HL_DSP_LAYOUT_565, HL_DSP_LAYOUT_555}) {
        hl_dsp_layout_set(layout);
        // Built anew for each layout, after the layout is set, since both the key and the packing
        // depend on it.
        const std::vector<uint8_t> want = words(
            {hl_bit_key_16(), hl_dsp_rgb_to_pixel(1, 2, 3), hl_dsp_rgb_to_pixel(200, 100, 50)});
        b = bmp_make(24, 3, 1, rgb);
        ASSERT_EQ(hl_bit_convert(&b, 16), 1);
        EXPECT_EQ(bmp_bytes(b), want);
        // Back to 24 bits: the native key comes back as magenta, the rest to the packed bits.
        ASSERT_EQ(hl_bit_convert(&b, 24), 1);
        // 100 keeps six bits as 25 << 2 = 100 but five bits as 12 << 3 = 96. Likewise 50 falls to
        // 6 << 3 = 48, and 1,2,3 falls to black.
        const uint8_t g = layout.green_bits == 6 ? 100 : 96;
        EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{255, 0, 255, 0, 0, 0, 200, g, 48}));
        hl_bit_free(&b);
        // Alphas of 0, 9 and 255 must give the same words as the 24-bit source, so alpha plays no
        // part in packing to 16 bits.
        b = bmp_make(32, 3, 1, {255, 0, 255, 0, 1, 2, 3, 9, 200, 100, 50, 255});
        ASSERT_EQ(hl_bit_convert(&b, 16), 1);
        EXPECT_EQ(bmp_bytes(b), want);
        hl_bit_free(&b);
    }
}

TEST_F(Convert, PictureWithoutPixelsChangesOnlyItsDepth) {
    // The size is set but there is no buffer, so the converter must test the pixel pointer and not
    // rely on width and height. A null bitmap, by contrast, returns 0.
    HL_BITMAP b{};
    b.width = 640;
    b.height = 480;
    b.bpp = 24;
    EXPECT_EQ(hl_bit_convert(&b, 32), 1);
    EXPECT_EQ(b.bpp, 32);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(hl_bit_convert(nullptr, 32), 0);
}

} // namespace
