// Names that buffers carry in the memory module's leak report.
#include "bmp_support.h"

#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_mem.h"
#include "velmo_test_env.h"

#include <string>

namespace {

// Checks which name hl_mem_name_get reports for pixel and palette buffers. With the debug field of
// hl_dsp_data() set, the plain allocation, conversion and load calls leave names behind; the _dbg
// twins put the caller's file and line into the name. Both tests read names through name_of.
class BitmapNames : public BmpTest {};

// Turns a null name into an empty string, because building a std::string from a null pointer is
// undefined behaviour.
std::string name_of(const void *p) {
    const char *n = hl_mem_name_get(p);
    return n ? n : "";
}

TEST_F(BitmapNames, DebugFlagNamesTheBuffers) {
    hl_dsp_data()->debug = 1;
    HL_BITMAP b;
    const HL_RECT r{0, 0, 2, 2};
    ASSERT_EQ(hl_bit_alloc(&b, &r, 8), 1);
    EXPECT_EQ(name_of(b.pixels), "HL_DSP bit_alloc bitmap buffer");
    b.palette = hl_pal_alloc(nullptr, 4, HL_PAL_ALLOC_RGB);
    EXPECT_EQ(name_of(b.palette), "HL_DSP pal_alloc mypalette buffer");
    EXPECT_EQ(name_of(b.palette->colors), "HL_DSP pal_alloc mypalette->color buffer");
    // Options 0 instead of HL_PAL_ALLOC_RGB select entries with alpha, which shows in the name of
    // the colors buffer.
    HL_PALETTE *rgba = hl_pal_alloc(nullptr, 4, 0);
    EXPECT_EQ(name_of(rgba->colors), "HL_DSP pal_alloc mypalette->color_alpha buffer");
    hl_pal_free(rgba);

    // The conversions work on b in place, 8 to 24 to 16 to 32, so each expected name depends on
    // the depth the previous step left.
    ASSERT_EQ(hl_bit_convert(&b, 24), 1);
    EXPECT_EQ(name_of(b.pixels), "Bitmap 8->24 BPP Conversion");
    ASSERT_EQ(hl_bit_convert(&b, 16), 1);
    EXPECT_EQ(name_of(b.pixels), "Bitmap 24->16 BPP Conversion");
    ASSERT_EQ(hl_bit_convert_dbg("screen.cpp", 77, &b, 32), 1);
    // The 15-bit routine serves 16-bit sources; the memory module keeps the earlier name too.
    EXPECT_EQ(name_of(b.pixels).rfind("hl_bit_convert () from screen.cpp, line 77\n", 0), 0u);
    EXPECT_NE(name_of(b.pixels).find("Bitmap 15->32 BPP Conversion"), std::string::npos);
    hl_bit_free(&b);

    // A palette file's record carries the file's name.
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/dark.pal", std::string(768, '\x10')));
    HL_PALETTE *loaded = hl_pal_load("dark.pal");
    ASSERT_NE(loaded, nullptr);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(name_of(loaded).rfind("(hl_pal_load (dark.pal)", 0), 0u) << name_of(loaded);
    hl_pal_free(loaded);

    // The same allocation as at the top now leaves its buffer unnamed.
    hl_dsp_data()->debug = 0;
    ASSERT_EQ(hl_bit_alloc(&b, &r, 8), 1);
    EXPECT_EQ(name_of(b.pixels), "");
    hl_bit_free(&b);
}

TEST_F(BitmapNames, DbgTwinsNameWithFileAndLine) {
    HL_PALETTE *p = hl_pal_alloc_dbg("font.cpp", 9, nullptr, 2, HL_PAL_ALLOC_RGB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(name_of(p), "hl_pal_alloc (HL_PALETTE *) (Allocated or Named in file: font.cpp, on "
                          "line: 9)");
    EXPECT_EQ(name_of(p->colors), "hl_pal_alloc (HL_PALETTE_RGB *) (Allocated or Named in file: "
                                  "font.cpp, on line: 9)");
    hl_pal_free(p);
}

} // namespace
