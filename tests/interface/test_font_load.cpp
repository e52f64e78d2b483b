// Font files: every key the reader takes, the errors of a bad file, lookups and frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "font_support.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_mem.h"

namespace {

struct FontLoad : ::testing::Test {
    HL_FONT font{};
    void SetUp() override {
        iface_start();
        hl_error_code = -1;
        hl_error_module = -1;
    }
    void TearDown() override { hl_font_free(&font); }

    // The Font error raised last, or -1.
    int font_error() const {
        return std::strcmp(hl_error_module_name(hl_error_module), "Font") == 0 ? hl_error_code : -1;
    }
};

const char *kProps = "[Font Properties]\nName=Test\nWidth=8\nHeight=10\n";

TEST_F(FontLoad, ReadsEveryKey) {
    // Type 1 rows in the font's cell; a type 2 picture with its own cell; a palette file; a
    // version 2 font with six-digit section numbers and UTF-8 rows; MapSrc/MapDst aliases.
    iface_glyph_picture("fk\\upper.pcx", {codes_of("ABC"), {0xE9, 'D'}}, 8, 10);
    iface_glyph_picture("fk\\digits.pcx", {codes_of("0123")}, 6, 12);
    iface_write("fk\\font.pal", std::string(768, '\x10'));
    iface_write("fk\\all.fnt", "[Font Properties]\r\nName=All keys\r\nVersion=2\r\nWidth=8\r\n"
                               "Height=10\r\nNbFiles=2\r\nPalette=font.pal\r\n"
                               "[File000001]\r\nName=upper.pcx\r\nType=1\r\nNumLines=2\r\n"
                               "Line001=ABC\r\nLine002=\xc3\xa9"
                               "D\r\n"
                               "[File000002]\r\nName=digits.pcx\r\nType=2\r\nWidth=6\r\n"
                               "Height=12\r\nNbLines=1\r\nLine001=0123\r\n"
                               "[Character Properties]\r\nMapSrc=ab\xc3\xa9\r\nMapDst=ABC\r\n");
    ASSERT_EQ(hl_font_load(&font, "fk\\all.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
    EXPECT_STREQ(font.name, "All keys");
    EXPECT_EQ(font.version, 2u);
    EXPECT_EQ(font.cell_width, 8);
    EXPECT_EQ(font.cell_height, 10);
    ASSERT_NE(font.palette, nullptr);
    EXPECT_EQ(font.palette->rgb[5].r, 0x10);
    // A B C é D 0 1 2 3, the space added, a and b aliased; é keeps its own glyph.
    ASSERT_EQ(font.count, 12);
    for (int i = 1; i < font.count; i++)
        EXPECT_LT(font.chars[i - 1].code, font.chars[i].code);
    EXPECT_EQ(font.chars[font.default_char - 1].code, 32);

    HL_RECT cell, col;
    HL_BITMAP *b = hl_font_char_frame(&font, 0xE9, 1, &cell, &col, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.y, 10);
    EXPECT_EQ(col.x, 1);
    EXPECT_EQ(col.w, ink_width(0xE9, 8));
    EXPECT_EQ(col.h, 10);
    // The type 2 picture's own cells.
    hl_font_char_frame(&font, '2', 1, &cell, nullptr, nullptr);
    EXPECT_EQ(cell.x, 12);
    EXPECT_EQ(cell.w, 6);
    EXPECT_EQ(cell.h, 12);
    // 'a' shares the frames of 'A' without owning them.
    const int a = hl_font_char_find(&font, 'a');
    ASSERT_GT(a, 0);
    EXPECT_EQ(font.chars[a - 1].owner, 0);
    EXPECT_EQ(font.chars[a - 1].frames, hl_font_char_frames(&font, 'A'));
    // A code without a character gives the space.
    EXPECT_EQ(hl_font_char_find(&font, 'z'), font.default_char);
    EXPECT_EQ(font_error(), -1);
}

TEST_F(FontLoad, BadFilesFailWithTheirError) {
    iface_glyph_picture("fe\\g.pcx", {codes_of("AB")}, 8, 10);
    struct Case {
        const char *what;
        std::string text;
        int error;
    } cases[] = {
        {"no Name", "[Font Properties]\nWidth=8\nHeight=10\nNumFiles=0\n", HL_FONT_ERR_FORMAT},
        {"no Height", "[Font Properties]\nName=x\nWidth=8\nNumFiles=1\n", HL_FONT_ERR_FORMAT},
        {"no NumFiles", "[Font Properties]\nName=x\nWidth=8\nHeight=10\n", HL_FONT_ERR_FORMAT},
        {"zero width", "[Font Properties]\nName=x\nWidth=0\nHeight=10\nNumFiles=1\n",
         HL_FONT_ERR_FORMAT},
        {"missing palette", std::string(kProps) + "NumFiles=1\nPalette=none.pal\n",
         HL_FONT_ERR_PALETTE},
        // Every section is missing or unusable: no character at all.
        {"no character",
         std::string(kProps) + "NumFiles=3\n[File001]\nName=g.pcx\nType=3\n"
                               "NumLines=1\nLine001=AB\n"
                               "[File002]\nName=none.pcx\nType=1\nNumLines=1\n",
         HL_FONT_ERR_FORMAT},
        {"NumLines 0",
         std::string(kProps) + "NumFiles=1\n[File001]\nName=g.pcx\nType=1\n"
                               "NumLines=0\nLine001=AB\n",
         HL_FONT_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        iface_write("fe\\bad.fnt", c.text);
        hl_error_code = -1;
        EXPECT_EQ(hl_font_load(&font, "fe\\bad.fnt", 0), 0);
        EXPECT_EQ(font_error(), c.error);
        EXPECT_EQ(font.cell_width, 0);
        EXPECT_EQ(font.chars, nullptr);
        EXPECT_EQ(font.name, nullptr);
    }
    hl_error_code = -1;
    EXPECT_EQ(hl_font_load(&font, "fe\\absent.fnt", 0), 0);
    EXPECT_EQ(font_error(), HL_FONT_ERR_FILE);
    hl_error_code = -1;
    EXPECT_EQ(hl_font_load(nullptr, "fe\\bad.fnt", 0), 0);
    EXPECT_EQ(font_error(), HL_FONT_ERR_POINTER);
    // The detail of a font without characters says so.
    iface_write("fe\\empty.fnt", std::string(kProps) + "NumFiles=0\n");
    hl_error_text[0] = 0;
    EXPECT_EQ(hl_font_load(&font, "fe\\empty.fnt", 0), 0);
    EXPECT_NE(std::strstr(hl_error_text, "defines no character"), nullptr) << hl_error_text;
}

TEST_F(FontLoad, DamagedSectionsLeaveAUsableFont) {
    // Section 2 is missing, 3 has an unknown type, row 2 of section 1 is missing; NumFiles is
    // far above the sections there are.
    iface_glyph_picture("fd\\g.pcx", {codes_of("AB"), codes_of("CD")}, 8, 10);
    iface_write("fd\\d.fnt", std::string(kProps) +
                                 "NumFiles=999999\n[File001]\nName=g.pcx\nType=1\nNumLines=3\n"
                                 "Line001=AB\nLine003=CD\n[File003]\nName=g.pcx\nType=9\n"
                                 "NumLines=1\nLine001=X\n");
    ASSERT_EQ(hl_font_load(&font, "fd\\d.fnt", 0), 1);
    EXPECT_EQ(font_error(), HL_FONT_ERR_MISSING_CHARS);
    // A, B, C, D and the space; row 3 lies below the picture, so C and D have empty cells.
    EXPECT_EQ(font.count, 5);
    HL_RECT cell;
    ASSERT_NE(hl_font_char_frame(&font, 'A', 1, &cell, nullptr, nullptr), nullptr);
    EXPECT_EQ(cell.w, 8);
    ASSERT_NE(hl_font_char_frame(&font, 'C', 1, &cell, nullptr, nullptr), nullptr);
    EXPECT_EQ(cell.w * cell.h, 0);
}

TEST_F(FontLoad, CellsOutsideThePictureAreClamped) {
    // Three characters named for a picture two cells wide, and a row below the picture.
    iface_glyph_picture("fc\\g.pcx", {codes_of("AB")}, 8, 10);
    iface_write("fc\\c.fnt", std::string(kProps) +
                                 "NumFiles=1\n[File001]\nName=g.pcx\nType=1\nNumLines=2\n"
                                 "Line001=ABC\nLine002=D\n");
    for (int report : {0, 1}) {
        SCOPED_TRACE(report);
        hl_error_code = -1;
        // With reporting on, error 8 is raised (the scripted backend only records the box).
        hl_error_report_all = report;
        ASSERT_EQ(hl_font_load(&font, "fc\\c.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
        hl_error_report_all = 0;
        if (report)
            EXPECT_EQ(font_error(), HL_FONT_ERR_BITMAP_SMALL);
        else
            EXPECT_EQ(font_error(), -1);
        for (uint32_t code : {uint32_t('C'), uint32_t('D')}) {
            HL_RECT cell, col, row;
            HL_BITMAP *b = hl_font_char_frame(&font, int32_t(code), 1, &cell, &col, &row);
            ASSERT_NE(b, nullptr);
            ASSERT_NE(hl_font_char_find(&font, int32_t(code)), font.default_char);
            EXPECT_LE(cell.x + cell.w, b->width);
            EXPECT_LE(cell.y + cell.h, b->height);
            EXPECT_EQ(cell.w * cell.h, 0);
            EXPECT_LE(col.x + col.w, b->width);
            EXPECT_LE(col.y + col.h, b->height);
        }
        hl_font_free(&font);
    }
}

TEST_F(FontLoad, ACodeDefinedTwice) {
    iface_glyph_picture("f2\\g.pcx", {codes_of("AB"), codes_of("AC")}, 8, 10);
    iface_write("f2\\t.fnt", std::string(kProps) +
                                 "NumFiles=1\n[File001]\nName=g.pcx\nType=1\nNumLines=2\n"
                                 "Line001=AB\nLine002=AC\n");
    ASSERT_EQ(hl_font_load(&font, "f2\\t.fnt", 0), 1);
    EXPECT_EQ(font_error(), HL_FONT_ERR_DEFINED_TWICE);
    EXPECT_EQ(hl_font_char_frame_count(&font, 'A'), 1);
    EXPECT_EQ(hl_font_char_frame_count(&font, 'C'), 1);
    hl_font_free(&font);

    // With load flag 4 the second definition is a second frame; frames wrap past the count.
    hl_error_code = -1;
    ASSERT_EQ(hl_font_load(&font, "f2\\t.fnt", HL_FONT_LOAD_ADD_FRAMES), 1);
    EXPECT_EQ(font_error(), -1);
    ASSERT_EQ(hl_font_char_frame_count(&font, 'A'), 2);
    HL_RECT cell;
    struct {
        int16_t frame;
        int y;
    } frames[] = {{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 10}, {-5, 0}};
    for (auto f : frames) {
        ASSERT_NE(hl_font_char_frame(&font, 'A', f.frame, &cell, nullptr, nullptr), nullptr);
        EXPECT_EQ(cell.y, f.y) << f.frame;
    }
}

TEST_F(FontLoad, TheAddedSpace) {
    // A proportional font gets a space half a cell wide, a fixed one a full cell; it is blank
    // in the depth of the font's pictures, so a keyed print of it leaves the target alone.
    const struct {
        int depth;
        const char *picture;
    } depths[] = {{8, "fs\\g8.pcx"}, {16, "fs\\g16.tga"}, {24, "fs\\g24.tga"}, {32, "fs\\g32.tga"}};
    for (const auto &d : depths) {
        SCOPED_TRACE(d.depth);
        iface_glyph_picture(d.picture, {codes_of("AB")}, 8, 10, 0, d.depth);
        iface_write("fs\\s.fnt", std::string(kProps) + "NumFiles=1\n[File001]\nName=" +
                                     (d.picture + 3) + "\nType=1\nNumLines=1\nLine001=AB\n");
        for (int flags : {0, int(HL_FONT_LOAD_PROPORTIONAL)}) {
            ASSERT_EQ(hl_font_load(&font, "fs\\s.fnt", flags), 1);
            HL_RECT cell, col;
            HL_BITMAP *b = hl_font_char_frame(&font, ' ', 1, &cell, &col, nullptr);
            ASSERT_NE(b, nullptr);
            HL_BITMAP *a = hl_font_char_frame(&font, 'A', 1, nullptr, nullptr, nullptr);
            EXPECT_EQ(b->bpp, a->bpp);
            EXPECT_EQ(cell.w, 8);
            EXPECT_EQ(col.w, flags ? 4 : 8);
            EXPECT_EQ(col.h, 10);

            // A 15-bit picture (TGA) prints onto the 16-bit screen.
            const int depth = b->bpp == 15 ? 16 : b->bpp;
            const int bytes = 20 * 12 * ((depth + 7) / 8);
            HL_BITMAP target{};
            HL_RECT r = {0, 0, 20, 12};
            ASSERT_TRUE(hl_bit_alloc(&target, &r, depth));
            std::memset(target.pixels, 0x31, size_t(bytes));
            HL_RECT area = {2, 1, 16, 10};
            EXPECT_GT(hl_font_print(&font, &target, &area, HL_FONT_TRANSPARENT, " "), 0);
            EXPECT_EQ(target.bpp, depth);
            // The 32-bit keyed copy writes key pixels too, with alpha 0: transparent.
            for (int i = 0; i < bytes; i++)
                if (depth != 32 || target.pixels[i | 3] != 0) {
                    ASSERT_EQ(target.pixels[i], 0x31) << i;
                }
            hl_bit_free(&target);
            hl_font_free(&font);
        }
    }
}

TEST_F(FontLoad, ProportionalSpaceInAPictureKeepsItsCell) {
    // The space stands second in the row: its box starts at its own cell, not at the picture's
    // corner (where 'A' is).
    iface_glyph_picture("fp\\g.pcx", {codes_of("A B")}, 8, 10);
    iface_write("fp\\p.fnt", std::string(kProps) +
                                 "NumFiles=1\n[File001]\nName=g.pcx\nType=1\nNumLines=1\n"
                                 "Line001=A B\n");
    ASSERT_EQ(hl_font_load(&font, "fp\\p.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
    HL_RECT cell, col;
    ASSERT_NE(hl_font_char_frame(&font, ' ', 1, &cell, &col, nullptr), nullptr);
    EXPECT_EQ(cell.x, 8);
    EXPECT_EQ(col.x, 8);
    EXPECT_EQ(col.y, 0);
    EXPECT_EQ(col.w, 4);
    EXPECT_EQ(col.h, 10);
}

TEST_F(FontLoad, FontFromMemoryFindsPicturesInTheFolder) {
    iface_glyph_picture("fm\\g.pcx", {codes_of("AB")}, 8, 10);
    const std::string text =
        std::string(kProps) + "NumFiles=1\n[File001]\nName=g.pcx\nType=1\nNumLines=1\nLine001=AB\n";
    ASSERT_EQ(hl_font_load_text(&font, text.data(), int32_t(text.size()), "fm\\", "mem", 0), 1);
    EXPECT_EQ(font.count, 3);
    EXPECT_EQ(hl_font_free(&font), 1);
    EXPECT_EQ(hl_font_free(&font), 0);
    EXPECT_EQ(hl_font_free(nullptr), 0);
}

} // namespace
