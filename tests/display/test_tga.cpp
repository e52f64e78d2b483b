// The TGA reader: the committed fixtures of every type, depth and row order, colour maps, the
// run-length decoder's bounds, and damaged files.
#include "img_support.h"

#include "hl_image.h"
#include "hl_mem.h"

#include <cstring>

namespace {

class Tga : public ImgTest {};

// An 18-byte header.
std::string tga_header(int id_len, int type, int map_len, int map_bits, int w, int h, int depth,
                       int descriptor) {
    std::string s(18, '\0');
    s[0] = (char)id_len;
    s[1] = (char)(map_len ? 1 : 0);
    s[2] = (char)type;
    s[5] = (char)(map_len & 255);
    s[6] = (char)(map_len >> 8);
    s[7] = (char)map_bits;
    s[12] = (char)(w & 255);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 255);
    s[15] = (char)(h >> 8);
    s[16] = (char)depth;
    s[17] = (char)descriptor;
    return s;
}

std::vector<uint8_t> five_bits(const std::vector<uint8_t> &rgb) {
    std::vector<uint8_t> out(rgb);
    for (uint8_t &v : out)
        v >>= 3;
    return out;
}

// The 15-bit words of a bitmap as 5-bit R, G, B samples.
std::vector<uint8_t> words_to_rgb5(const HL_BITMAP &b) {
    std::vector<uint8_t> out;
    for (int i = 0; i < b.width * b.height; i++) {
        uint32_t w = b.pixels[2 * i] | (b.pixels[2 * i + 1] << 8);
        out.push_back((w >> 10) & 31);
        out.push_back((w >> 5) & 31);
        out.push_back(w & 31);
    }
    return out;
}

TEST_F(Tga, FixturesLoadAsTheirSources) {
    const ImgPnm flat = img_pnm_read(img_fixture_bytes("flat.ppm"));
    const ImgPnm rgba = img_pnm_read(img_fixture_bytes("flat_rgba.pam"));
    struct Case {
        const char *file;
        int bpp;
    };
    // Types 1 (colour-mapped), 2 (true colour) and 10 (run-length), bottom-up and top-down.
    const Case cases[] = {
        {"tga_2_24_bu.tga", 24},  {"tga_2_24_td.tga", 24},  {"tga_10_24_bu.tga", 24},
        {"tga_10_24_td.tga", 24}, {"tga_2_32_bu.tga", 32},  {"tga_2_32_td.tga", 32},
        {"tga_10_32_bu.tga", 32}, {"tga_10_32_td.tga", 32}, {"tga_1_24_bu.tga", 8},
        {"tga_1_24_td.tga", 8},   {"tga_2_16_bu.tga", 15},  {"tga_2_16_td.tga", 15},
        {"tga_10_16_bu.tga", 15}, {"tga_10_16_td.tga", 15}, {"tga_1_15_id.tga", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        HL_BITMAP b;
        ASSERT_EQ(hl_bit_load_tga(&b, img_fixture(c.file).c_str(), HL_BIT_LOAD_PALETTE), 1);
        EXPECT_EQ(b.width, 37);
        EXPECT_EQ(b.height, 11);
        EXPECT_EQ(b.bpp, c.bpp);
        EXPECT_EQ(b.flags, 0);
        EXPECT_EQ(b.palette != nullptr, c.bpp == 8);
        const std::string oracle =
            std::string(c.file).replace(std::string(c.file).size() - 4, 4, ".oracle.ppm");
        if (c.bpp == 15) {
            // The words stay as stored: 5-bit samples as netpbm reads them.
            EXPECT_EQ(words_to_rgb5(b), img_pnm_read(img_fixture_bytes(oracle)).samples);
        } else if (std::string(c.file) == "tga_1_15_id.tga") {
            // A 15-bit colour map, behind an image ID.
            EXPECT_EQ(five_bits(img_rgb(b)), img_pnm_read(img_fixture_bytes(oracle)).samples);
        } else if (c.bpp == 32) {
            EXPECT_EQ(img_rgb(b, 4), rgba.samples);
        } else {
            EXPECT_EQ(img_rgb(b), flat.samples);
        }
        hl_bit_free(&b);
    }
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Tga, ColourMappedWithoutThePaletteOptionKeepsTheIndexes) {
    HL_BITMAP with, without;
    const std::string path = img_fixture("tga_1_15_id.tga");
    ASSERT_EQ(hl_bit_load_tga(&with, path.c_str(), HL_BIT_LOAD_PALETTE), 1);
    ASSERT_EQ(hl_bit_load_tga(&without, path.c_str(), 0), 1);
    EXPECT_EQ(without.bpp, 8);
    EXPECT_EQ(without.palette, nullptr);
    EXPECT_EQ(bmp_bytes(without), bmp_bytes(with));
    hl_bit_free(&with);
    hl_bit_free(&without);
}

TEST_F(Tga, ColourMapPast256EntriesIsSkipped) {
    // 300 entries of 24 bits, entry i the colour (i, 255 - i, 7) stored B, G, R: only the
    // first 256 reach the palette, and the pixels still start after all 300.
    std::string f = tga_header(0, 1, 300, 24, 2, 1, 8, 0x20);
    for (int i = 0; i < 300; i++) {
        f += (char)7;
        f += (char)(255 - (i & 255));
        f += (char)(i & 255);
    }
    f += std::string("\x05\xFF", 2);
    img_put("map300.tga", f);
    HL_BITMAP b;
    ASSERT_EQ(hl_bit_load_tga(&b, "map300.tga", HL_BIT_LOAD_PALETTE), 1);
    EXPECT_EQ(bmp_bytes(b), (std::vector<uint8_t>{5, 255}));
    ASSERT_NE(b.palette, nullptr);
    EXPECT_EQ(b.palette->count, 256);
    EXPECT_EQ(b.palette->rgb[255].r, 255);
    EXPECT_EQ(b.palette->rgb[255].g, 0);
    EXPECT_EQ(b.palette->rgb[255].b, 7);
    hl_bit_free(&b);
}

TEST_F(Tga, ColourMapEntriesOf15And32Bits) {
    struct Case {
        int bits;
        std::string entry; // the colour (200, 64, 8) as stored
        uint8_t r, g, b;
    };
    // x-R5-G5-B5: 11001 00010 00001, widened with the top bits repeated.
    const Case cases[] = {{15, std::string("\x41\x64", 2), 206, 16, 8},
                          {16, std::string("\x41\x64", 2), 206, 16, 8},
                          {32, std::string("\x08\x40\xC8\x7F", 4), 200, 64, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        img_put("map.tga", tga_header(0, 1, 2, c.bits, 1, 1, 8, 0) +
                               std::string(c.entry.size(), '\0') + c.entry + "\x01");
        HL_BITMAP b;
        ASSERT_EQ(hl_bit_load_tga(&b, "map.tga", HL_BIT_LOAD_PALETTE), 1);
        EXPECT_EQ(bmp_bytes(b), std::vector<uint8_t>{1});
        EXPECT_EQ(img_rgb(b), (std::vector<uint8_t>{c.r, c.g, c.b}));
        hl_bit_free(&b);
    }
}

TEST_F(Tga, RunLengthPacketsAreCutToThePicture) {
    struct Case {
        const char *what;
        std::string data;
        std::vector<uint8_t> pixels; // 2 x 2 at 24 bits, top row first
    };
    const std::string px1("\x01\x02\x03", 3), px2("\x0A\x0B\x0C", 3);
    const Case cases[] = {
        // One run of 128 for 4 pixels.
        {"long run", std::string("\xFF", 1) + px1, {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
        // A raw packet of 5 (only 4 are read), crossing the row end.
        {"long raw",
         std::string("\x04", 1) + px1 + px2 + px1 + px2 + px1,
         {3, 2, 1, 12, 11, 10, 3, 2, 1, 12, 11, 10}},
        // The file ends after one pixel: the rest stays 0.
        {"truncated",
         std::string("\x03", 1) + px2 + "\x01",
         {12, 11, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no packets", "", std::vector<uint8_t>(12, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        img_put("rle.tga", tga_header(0, 10, 0, 0, 2, 2, 24, 0x20) + c.data);
        HL_BITMAP b;
        ASSERT_EQ(hl_bit_load_tga(&b, "rle.tga", 0), 1);
        EXPECT_EQ(bmp_bytes(b), c.pixels);
        hl_bit_free(&b);
    }
}

TEST_F(Tga, BottomUpPacketsAcrossRowEndsLoadAsTheUncompressedFile) {
    // 3 x 2 at 24 bits, stored bottom row first: a raw packet of 4 pixels runs from the bottom
    // row into the top one, then a run of 2 ends it.
    const std::string p1("\x01\x02\x03", 3), p2("\x04\x05\x06", 3), p3("\x07\x08\x09", 3),
        p4("\x0A\x0B\x0C", 3), p5("\x0D\x0E\x0F", 3);
    img_put("rle_bu.tga",
            tga_header(0, 10, 0, 0, 3, 2, 24, 0) + "\x03" + p1 + p2 + p3 + p4 + "\x81" + p5);
    img_put("raw_bu.tga", tga_header(0, 2, 0, 0, 3, 2, 24, 0) + p1 + p2 + p3 + p4 + p5 + p5);
    HL_BITMAP rle, raw;
    ASSERT_EQ(hl_bit_load_tga(&rle, "rle_bu.tga", 0), 1);
    ASSERT_EQ(hl_bit_load_tga(&raw, "raw_bu.tga", 0), 1);
    const std::vector<uint8_t> pixels = bmp_bytes(rle);
    EXPECT_EQ(pixels, bmp_bytes(raw));
    // The top row holds the last stored pixels, R, G, B.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 3),
              (std::vector<uint8_t>{12, 11, 10}));
    hl_bit_free(&rle);
    hl_bit_free(&raw);
}

TEST_F(Tga, UnsupportedFormatsAreRefusedWithTheMessage) {
    struct Case {
        int type, depth, map_bits;
    };
    const Case cases[] = {
        {3, 8, 0},   // grey
        {9, 8, 24},  // run-length colour-mapped
        {2, 8, 0},   // true colour of 8 bits
        {10, 12, 0}, // odd depth
        {1, 16, 24}, // colour-mapped pixels must be 8 bits
        {1, 8, 8},   // colour-map entries of 8 bits, asked for the palette
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type * 100 + c.depth);
        plat_scripted_boxes_reset();
        img_put("odd.tga", tga_header(0, c.type, c.map_bits ? 2 : 0, c.map_bits, 2, 2, c.depth, 0) +
                               std::string(64, '\x01'));
        HL_BITMAP b;
        std::memset(&b, 0xAB, sizeof b);
        EXPECT_EQ(hl_bit_load_tga(&b, "odd.tga", HL_BIT_LOAD_PALETTE), 0);
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(b.palette, nullptr);
        EXPECT_EQ(bmp_boxes(),
                  std::vector<std::string>{"TGA format not supported yet. (File odd.tga)"});
    }
}

TEST_F(Tga, ShortOrEmptyFilesFailQuietly) {
    HL_BITMAP b;
    EXPECT_EQ(hl_bit_load_tga(&b, "missing.tga", 0), 0);
    img_put("short.tga", std::string(10, '\0'));
    EXPECT_EQ(hl_bit_load_tga(&b, "short.tga", 0), 0);
    img_put("empty.tga", tga_header(0, 2, 0, 0, 0, 5, 24, 0));
    EXPECT_EQ(hl_bit_load_tga(&b, "empty.tga", 0), 0);
    img_put("wide.tga", tga_header(0, 2, 0, 0, 40000, 1, 24, 0));
    EXPECT_EQ(hl_bit_load_tga(&b, "wide.tga", 0), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Tga, EveryTruncationLoadsABoundedPictureOrFails) {
    for (const char *name :
         {"tga_10_32_bu.tga", "tga_10_16_td.tga", "tga_1_15_id.tga", "tga_2_24_bu.tga"}) {
        SCOPED_TRACE(name);
        const std::string whole = img_fixture_bytes(name);
        for (size_t n = 0; n < whole.size(); n++) {
            img_put("cut.tga", whole.substr(0, n));
            HL_BITMAP b;
            if (hl_bit_load_tga(&b, "cut.tga", HL_BIT_LOAD_PALETTE)) {
                ASSERT_GE(n, 18u);
                EXPECT_EQ(b.width, 37);
                EXPECT_EQ(b.height, 11);
                hl_bit_free(&b);
            } else {
                ASSERT_LT(n, 18u);
                EXPECT_EQ(b.pixels, nullptr);
            }
        }
    }
}

} // namespace
