// Resizing a bitmap in place (through the software copy).
#include "bmp_support.h"

#include "plat_scripted.h"

namespace {

// Checks hl_bit_resize, which swaps a bitmap's picture for a cropped or scaled one inside the same
// record. A source rectangle alone crops, a destination rectangle alone scales the whole picture,
// and bad arguments are refused with one message box. Success resets position and flags but keeps
// the palette attached; a refusal leaves the pixels as they were.
class Resize : public BmpTest {};

TEST_F(Resize, SourceRectangleAloneCrops) {
    std::vector<uint8_t> px(64 * 32);
    // Column plus row, at most 63 + 31 = 94. A crop that kept reading 32-byte rows would show at
    // (0, 1): the right value is px[64] = 1, the wrong one px[32] = 32.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i % 64 + i / 64);
    HL_BITMAP b = bmp_make(8, 64, 32, px);
    // Nonzero position and flags, so that their reset below can be seen.
    b.x = 5;
    b.flags = HL_BITMAP_HAS_KEY;
    b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    HL_PALETTE *pal = b.palette;
    const HL_RECT src{0, 0, 32, 16};
    ASSERT_EQ(hl_bit_resize(&b, nullptr, &src), 1);
    EXPECT_EQ(b.width, 32);
    EXPECT_EQ(b.height, 16);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.palette, pal);
    EXPECT_EQ(pal->refs, 1); // the old picture's reference went with it
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(b.pixels[y * 32 + x], px[y * 64 + x]) << x << "," << y;
    hl_bit_free(&b);
}

TEST_F(Resize, DestinationRectangleScales) {
    HL_BITMAP b = bmp_make(24, 2, 1, {1, 2, 3, 4, 5, 6});
    // Each pixel becomes a 2 x 2 block without blending: 1, 2, 3 fills columns 0 and 1 of both
    // rows.
    const HL_RECT dst{0, 0, 4, 2};
    ASSERT_EQ(hl_bit_resize(&b, &dst, nullptr), 1);
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6,
                                                  1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
    hl_bit_free(&b);
}

TEST_F(Resize, Refusals) {
    HL_BITMAP b = bmp_make(8, 4, 4, std::vector<uint8_t>(16, 3));
    const HL_RECT zero{0, 0, 0, 4};
    // Starts at column 5 of a picture 4 wide, so it is refused like an empty source.
    const HL_RECT past{5, 0, 2, 2};
    const HL_RECT ok{0, 0, 2, 2};
    struct Case {
        HL_BITMAP *b;
        const HL_RECT *dst, *src;
        const char *box;
    };
    const Case cases[] = {
        {nullptr, &ok, nullptr, "Invalid bitmap pointer in hl_bit_resize\n"},
        {&b, nullptr, nullptr, "Invalid rectangle pointers in hl_bit_resize\n"},
        {&b, &zero, nullptr, "Invalid rectangle destination size in hl_bit_resize\n"},
        {&b, nullptr, &zero, "Invalid rectangle source size in hl_bit_resize\n"},
        {&b, &ok, &past, "Invalid rectangle source size in hl_bit_resize\n"},
    };
    for (const Case &c : cases) {
        // Clears the recorded boxes, so each case must produce exactly its own message.
        plat_scripted_boxes_reset();
        EXPECT_EQ(hl_bit_resize(c.b, c.dst, c.src), 0);
        EXPECT_EQ(bmp_boxes(), std::vector<std::string>{c.box});
    }
    EXPECT_EQ(bmp_bytes(b), std::vector<uint8_t>(16, 3));
    hl_bit_free(&b);

    // No software copy exists at 4 bits: refused, the picture kept as it was.
    HL_BITMAP b4 = bmp_make(4, 4, 2, {0x12, 0x34, 0x56, 0x78});
    uint8_t *pixels = b4.pixels;
    EXPECT_EQ(hl_bit_resize(&b4, &ok, nullptr), 0);
    // Compares the pointer as well as the bytes: a refusal must not replace the buffer.
    EXPECT_EQ(b4.pixels, pixels);
    EXPECT_EQ(b4.width, 4);
    EXPECT_EQ(bmp_bytes(b4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    hl_bit_free(&b4);
}

} // namespace
