// Loading by extension: which reader a name goes to, and the debug names of the pixel block.
#include "img_support.h"

#include "hl_dsp_data.h"
#include "hl_image.h"
#include "hl_mem.h"

#include <cstring>

namespace {

class Load : public ImgTest {};

TEST_F(Load, TheExtensionChoosesTheReader) {
    const std::string pcx = img_fixture_bytes("pcx_1x8.pcx");
    const std::string tga = img_fixture_bytes("tga_2_24_td.tga");
    const std::string jpg = img_fixture_bytes("jpeg_odd_420.jpg");
    struct Case {
        const char *name;
        const std::string *bytes;
        int ok, bpp;
    };
    const Case cases[] = {
        {"a.pcx", &pcx, 1, 8},
        {"b.PCC", &pcx, 1, 8},
        {"c.tga", &tga, 1, 24},
        {"d.jpeg", &jpg, 1, 24},
        {"e.JPE", &jpg, 1, 24},
        {"f.jpg", &jpg, 1, 24},
        {"g.gif", &pcx, 0, 0},
        {"noext", &tga, 0, 0},
        // The first test that finds its text anywhere in the name decides.
        {"h.pcx.png", &pcx, 1, 8},
        {"i.tga.jpg", &tga, 1, 24},
        // To the PNG reader, which refuses a TGA.
        {"j.png", &tga, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        img_put(c.name, *c.bytes);
        HL_BITMAP b;
        std::memset(&b, 0, sizeof b);
        ASSERT_EQ(hl_bit_load(&b, c.name, 0), c.ok);
        EXPECT_EQ(b.bpp, c.bpp);
        hl_bit_free(&b);
    }
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Load, PathsPast255CharactersAreRefused) {
    HL_BITMAP b;
    std::memset(&b, 0, sizeof b);
    const std::string fits = std::string(251, 'p') + ".tga";
    img_put(fits, img_fixture_bytes("tga_2_24_td.tga"));
    ASSERT_EQ(hl_bit_load(&b, fits.c_str(), 0), 1);
    hl_bit_free(&b);
    const std::string longer = std::string(252, 'p') + ".tga";
    EXPECT_EQ(hl_bit_load(&b, longer.c_str(), 0), 0);
}

TEST_F(Load, PixelBlocksAreNamedAfterTheFile) {
    img_put("named.tga", img_fixture_bytes("tga_2_24_td.tga"));
    HL_BITMAP b;
    ASSERT_EQ(hl_bit_load_dbg("caller.cpp", 12, &b, "named.tga", 0), 1);
    const char *name = hl_mem_name_get(b.pixels);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::strstr(name, "named.tga"), nullptr) << name;
    EXPECT_NE(std::strstr(name, "caller.cpp"), nullptr) << name;
    hl_bit_free(&b);

    // The readers name the pixels and the palette after the path while debugging.
    hl_dsp_data()->debug = 1;
    img_put("named.pcx", img_fixture_bytes("pcx_1x8.pcx"));
    ASSERT_EQ(hl_bit_load(&b, "named.pcx", HL_BIT_LOAD_PALETTE), 1);
    ASSERT_NE(hl_mem_name_get(b.pixels), nullptr);
    EXPECT_STREQ(hl_mem_name_get(b.pixels), "named.pcx");
    ASSERT_NE(hl_mem_name_get(b.palette), nullptr);
    EXPECT_EQ(std::strncmp(hl_mem_name_get(b.palette), "named.pcx", 9), 0);
    hl_bit_free(&b);
}

} // namespace
