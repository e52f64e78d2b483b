// The PCX reader: the three plane layouts from two encoders, how runs cross planes and scan
// lines, and damaged files.
#include "img_support.h"

#include "hl_image.h"

#include <cstring>

namespace {

class Pcx : public ImgTest {};

std::string pcx_header(int plane_bits, int planes, int w, int h, int line, int version = 5) {
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = (char)version;
    s[2] = 1;
    s[3] = (char)plane_bits;
    s[8] = (char)((w - 1) & 255);
    s[9] = (char)((w - 1) >> 8);
    s[10] = (char)((h - 1) & 255);
    s[11] = (char)((h - 1) >> 8);
    s[65] = (char)planes;
    s[66] = (char)(line & 255);
    s[67] = (char)(line >> 8);
    return s;
}

// The 769 bytes behind a one-plane file's data.
std::string pcx_tail() {
    return std::string("\x0C", 1) + std::string(768, '\x40');
}

TEST_F(Pcx, FixturesLoadAsTheirSources) {
    const ImgPnm flat = img_pnm_read(img_fixture_bytes("flat.ppm"));
    const ImgPnm sixteen = img_pnm_read(img_fixture_bytes("sixteen.ppm"));
    struct Case {
        const char *file;
        int bpp;
        const ImgPnm *source;
    };
    const Case cases[] = {
        {"pcx_1x8.pcx", 8, &flat},    // netpbm
        {"pcx_1x8_im.pcx", 8, &flat}, // ImageMagick
        {"pcx_3x8.pcx", 24, &flat},   // red, green, blue planes
        {"pcx_4x1.pcx", 4, &sixteen}, // 4 planes of 1 bit, 21 pixels a row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        HL_BITMAP b;
        ASSERT_EQ(hl_bit_load_pcx(&b, img_fixture(c.file).c_str(), HL_BIT_LOAD_PALETTE), 1);
        EXPECT_EQ(b.bpp, c.bpp);
        EXPECT_EQ(b.width, c.source->width);
        EXPECT_EQ(b.height, c.source->height);
        EXPECT_EQ(b.palette != nullptr, c.bpp != 24);
        if (b.palette) {
            EXPECT_EQ(b.palette->count, c.bpp == 4 ? 16 : 256);
        }
        EXPECT_EQ(img_rgb(b), c.source->samples);
        hl_bit_free(&b);

        // Without the option the indexes are the same and there is no palette.
        HL_BITMAP plain;
        ASSERT_EQ(hl_bit_load_pcx(&plain, img_fixture(c.file).c_str(), 0), 1);
        EXPECT_EQ(plain.palette, nullptr);
        hl_bit_free(&plain);
    }
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Pcx, RunsAcrossPlanesAndScanLines) {
    struct Case {
        const char *what;
        std::string file;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        // 8 bits: a run of 6 in a line of 4 bytes is cut, and its rest dropped.
        {"8-bit run cut at the line end",
         pcx_header(8, 1, 3, 2, 4) + std::string("\xC6\x07\x01\x02\x03\x04", 6) + pcx_tail(),
         {7, 7, 7, 1, 2, 3}},
        // 4 bits: a run of 5 bytes fills the four planes of line 1 and plane 0 of line 2.
        {"4-bit run into the next line",
         pcx_header(1, 4, 8, 2, 1) + std::string("\xC5\xFF\x00\x00\x00", 5),
         {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11}},
        // 24 bits: a run crosses from the red plane into the green one, and one that passes
        // the end of the scan line is cut there.
        {"24-bit runs",
         pcx_header(8, 3, 2, 2, 2) + std::string("\xC4\x09\xC8\x05\x01\x02\x03\x04\x05\x06", 10),
         {9, 9, 5, 9, 9, 5, 1, 3, 5, 2, 4, 6}},
        // The data ends inside the first line: the rest is zero.
        {"data ends",
         pcx_header(8, 3, 2, 2, 2) + std::string("\xC3\x09", 2),
         {9, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A run byte with nothing behind it.
        {"run without value", pcx_header(8, 3, 1, 1, 1) + std::string("\x07\xC5", 2), {7, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        img_put("runs.pcx", c.file);
        HL_BITMAP b;
        ASSERT_EQ(hl_bit_load_pcx(&b, "runs.pcx", 0), 1);
        EXPECT_EQ(bmp_bytes(b), c.pixels);
        hl_bit_free(&b);
    }
}

TEST_F(Pcx, EightBitPaletteIsTheLast768Bytes) {
    std::string tail = std::string("\x0C", 1);
    for (int i = 0; i < 768; i++)
        tail += (char)(i % 251);
    img_put("pal.pcx", pcx_header(8, 1, 1, 1, 1) + std::string("\x05", 1) + tail);
    HL_BITMAP b;
    ASSERT_EQ(hl_bit_load_pcx(&b, "pal.pcx", HL_BIT_LOAD_PALETTE), 1);
    ASSERT_NE(b.palette, nullptr);
    EXPECT_EQ(b.palette->rgb[0].r, 0);
    EXPECT_EQ(b.palette->rgb[5].g, 16);
    EXPECT_EQ(b.palette->rgb[255].b, 767 % 251);
    hl_bit_free(&b);
}

TEST_F(Pcx, UnsupportedLayoutsShowTheMessage) {
    struct Case {
        int plane_bits, planes, version;
    };
    const Case cases[] = {
        {4, 1, 5}, // 4 bits in one plane
        {4, 2, 5}, // 8 bits as two planes of 4
        {8, 1, 3}, // older version
        {2, 2, 5}, // 4 bits as two planes of 2
        {1, 1, 5}, // monochrome
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plane_bits * 100 + c.planes * 10 + c.version);
        plat_scripted_boxes_reset();
        img_put("odd.pcx",
                pcx_header(c.plane_bits, c.planes, 4, 4, 4, c.version) + std::string(1000, '\x01'));
        HL_BITMAP b;
        EXPECT_EQ(hl_bit_load_pcx(&b, "odd.pcx", HL_BIT_LOAD_PALETTE), 0);
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(bmp_boxes(),
                  std::vector<std::string>{"PCX format not supported yet. (File odd.pcx)"});
    }
}

TEST_F(Pcx, DamagedHeadersFailQuietly) {
    struct Case {
        const char *what;
        std::string file;
    };
    const Case cases[] = {
        {"shorter than a header", pcx_header(8, 1, 4, 4, 4).substr(0, 100)},
        // One plane: header and palette need 896 bytes; the data length would go negative.
        {"one plane without its palette", pcx_header(8, 1, 4, 4, 4) + std::string(700, '\x01')},
        {"8-bit line shorter than the width", pcx_header(8, 1, 9, 1, 8) + std::string(800, '\x01')},
        {"4-bit line shorter than the plane", pcx_header(1, 4, 17, 1, 2) + std::string(20, '\x01')},
        {"24-bit line shorter than the width", pcx_header(8, 3, 5, 1, 4) + std::string(20, '\x01')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        img_put("bad.pcx", c.file);
        HL_BITMAP b;
        EXPECT_EQ(hl_bit_load_pcx(&b, "bad.pcx", HL_BIT_LOAD_PALETTE), 0);
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(b.palette, nullptr);
    }
    EXPECT_TRUE(bmp_boxes().empty());
    HL_BITMAP b;
    EXPECT_EQ(hl_bit_load_pcx(&b, "missing.pcx", 0), 0);
}

TEST_F(Pcx, EveryTruncationLoadsABoundedPictureOrFails) {
    for (const char *name : {"pcx_1x8.pcx", "pcx_3x8.pcx", "pcx_4x1.pcx"}) {
        SCOPED_TRACE(name);
        const std::string whole = img_fixture_bytes(name);
        const size_t fixed = std::string(name) == "pcx_1x8.pcx" ? 896 : 128;
        for (size_t n = 0; n < whole.size(); n++) {
            img_put("cut.pcx", whole.substr(0, n));
            HL_BITMAP b;
            const int ok = hl_bit_load_pcx(&b, "cut.pcx", HL_BIT_LOAD_PALETTE);
            ASSERT_EQ(ok, n >= fixed ? 1 : 0) << n;
            if (ok) {
                EXPECT_GT(b.width, 0);
                hl_bit_free(&b);
            }
        }
    }
}

} // namespace
