// Animated characters: rows cut from every frame of an FLC animation (font types 4-7).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "font_support.h"
#include "hl_error.h"
#include "hl_font.h"

namespace {

constexpr int AW = 32, AH = 20, kFrames = 3;

void le16(std::string &s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void le32(std::string &s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// Pixel (x, y) of frame f: in every 8 x 10 cell columns 1-3 and rows 2-7 are inked with
// 1 + cell column + 4 x cell row + 10 x f; the rest is 0. Columns 24-31 stay blank.
uint8_t pixel(int f, int x, int y) {
    if (x >= 24 || x % 8 < 1 || x % 8 > 3 || y % 10 < 2 || y % 10 > 7)
        return 0;
    return uint8_t(1 + x / 8 + 4 * (y / 10) + 10 * f);
}

// An FLC of three frames, each a full copy (FLI_COPY) after a palette (COLOR_256) in the first.
std::string flc() {
    std::string body;
    for (int f = 0; f < kFrames; f++) {
        std::string subs;
        int count = 0;
        if (f == 0) {
            std::string d;
            le16(d, 1);
            d += char(0);
            d += char(0); // 256 colours
            for (int i = 0; i < 256; i++)
                d += std::string{char(i), char(255 - i), char(i / 2)};
            le32(subs, uint32_t(d.size() + 6));
            le16(subs, 4);
            subs += d;
            count++;
        }
        std::string px;
        for (int y = 0; y < AH; y++)
            for (int x = 0; x < AW; x++)
                px += char(pixel(f, x, y));
        le32(subs, uint32_t(px.size() + 6));
        le16(subs, 16);
        subs += px;
        count++;
        le32(body, uint32_t(subs.size() + 16));
        le16(body, 0xF1FA);
        le16(body, uint32_t(count));
        body += std::string(8, '\0');
        body += subs;
    }
    std::string h(128, '\0');
    std::string head;
    le32(head, uint32_t(128 + body.size()));
    le16(head, 0xAF12);
    le16(head, kFrames);
    le16(head, AW);
    le16(head, AH);
    le16(head, 8);
    le16(head, 0);
    le32(head, 40); // speed
    h.replace(0, head.size(), head);
    return h + body;
}

struct FontAnim : ::testing::Test {
    HL_FONT font{};
    void SetUp() override {
        iface_start();
        iface_write("fa\\a.flc", flc());
    }
    void TearDown() override { hl_font_free(&font); }
};

// The frame of code n (1-based) shows frame n - 1 of the animation at the cell's position in
// the area it was cut from.
void expect_frames(HL_FONT *font, uint32_t code, int ax, int ay) {
    SCOPED_TRACE(code);
    ASSERT_EQ(hl_font_char_frame_count(font, int32_t(code)), kFrames);
    for (int f = 1; f <= kFrames; f++) {
        HL_RECT cell;
        HL_BITMAP *b = hl_font_char_frame(font, int32_t(code), int16_t(f), &cell, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->bpp, 8);
        ASSERT_LE(cell.x + cell.w, b->width);
        ASSERT_LE(cell.y + cell.h, b->height);
        for (int y = 0; y < cell.h; y++)
            for (int x = 0; x < cell.w; x++)
                ASSERT_EQ(b->pixels[(cell.y + y) * b->width + cell.x + x],
                          pixel(f - 1, ax + cell.x + x, ay + cell.y + y))
                    << f << " " << x << "," << y;
    }
}

TEST_F(FontAnim, RowsOfOneCell) {
    // Types 4 and 6: the area is one cell wide and NumLines cells high.
    iface_write("fa\\t4.fnt", "[Font Properties]\nName=a\nWidth=8\nHeight=10\nNumFiles=1\n"
                              "[File001]\nName=a.flc\nType=4\nNumLines=2\nLine001=A\nLine002=B\n");
    ASSERT_EQ(hl_font_load(&font, "fa\\t4.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
    expect_frames(&font, 'A', 0, 0);
    expect_frames(&font, 'B', 0, 0);
    HL_RECT cell;
    hl_font_char_frame(&font, 'B', 1, &cell, nullptr, nullptr);
    EXPECT_EQ(cell.y, 10);
    // Frame numbers past the count wrap.
    EXPECT_EQ(hl_font_char_frame(&font, 'A', 4, nullptr, nullptr, nullptr),
              hl_font_char_frame(&font, 'A', 1, nullptr, nullptr, nullptr));
    // The frames are pictures of their own, with the animation's palette.
    EXPECT_NE(hl_font_char_frame(&font, 'A', 2, nullptr, nullptr, nullptr),
              hl_font_char_frame(&font, 'A', 1, nullptr, nullptr, nullptr));
    ASSERT_NE(font.palette, nullptr);
    EXPECT_EQ(font.palette->rgb[7].g, 248);
}

TEST_F(FontAnim, SeveralCharactersInARowShareItsArea) {
    // An area of two cells across: the characters of a row split it, and every frame picture
    // is owned by one character only (freeing the font frees each once).
    iface_write("fa\\t5.fnt", "[Font Properties]\nName=a\nWidth=8\nHeight=10\nNumFiles=1\n"
                              "[File001]\nName=a.flc\nType=5\nX=8\nY=0\nWidth=16\nHeight=20\n"
                              "NumLines=2\nLine001=CD\nLine002=EF\n");
    ASSERT_EQ(hl_font_load(&font, "fa\\t5.fnt", 0), 1);
    for (uint32_t c : {'C', 'D', 'E', 'F'})
        expect_frames(&font, c, 8, 0);
    HL_RECT cell;
    hl_font_char_frame(&font, 'D', 1, &cell, nullptr, nullptr);
    EXPECT_EQ(cell.x, 8);
    EXPECT_EQ(cell.w, 8);
    HL_CHAR_FRAMES *c = hl_font_char_frames(&font, 'C'), *d = hl_font_char_frames(&font, 'D');
    for (int f = 0; f < kFrames; f++) {
        EXPECT_EQ(c->frames[f].bitmap, d->frames[f].bitmap);
        EXPECT_EQ(c->frames[f].owns_bitmap + d->frames[f].owns_bitmap, 1);
    }
}

TEST_F(FontAnim, AreaFromTheInkOfAllFrames) {
    // Type 7 without Width and Height: the box of the inked pixels over every frame, columns
    // 1 to 19 and rows 2 to 17.
    iface_write("fa\\t7.fnt", "[Font Properties]\nName=a\nWidth=8\nHeight=10\nNumFiles=1\n"
                              "[File001]\nName=a.flc\nType=7\nNumLines=1\nLine001=GH\n");
    ASSERT_EQ(hl_font_load(&font, "fa\\t7.fnt", 0), 1);
    HL_RECT cell;
    HL_BITMAP *b = hl_font_char_frame(&font, 'G', 1, &cell, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 19);
    EXPECT_EQ(b->height, 16);
    expect_frames(&font, 'G', 1, 2);
    expect_frames(&font, 'H', 1, 2);
}

TEST_F(FontAnim, MissingOrUnusableAnimations) {
    struct Case {
        const char *what, *section;
    } cases[] = {
        {"no file", "Name=none.flc\nType=4\nNumLines=1\nLine001=A\n"},
        {"not an animation", "Name=t4.fnt\nType=4\nNumLines=1\nLine001=A\n"},
        {"area outside", "Name=a.flc\nType=5\nX=100\nY=100\nWidth=8\nHeight=8\nNumLines=1\n"
                         "Line001=A\n"},
        {"rows thinner than a pixel", "Name=a.flc\nType=5\nX=0\nY=0\nWidth=8\nHeight=2\n"
                                      "NumLines=5\nLine001=A\n"},
    };
    iface_glyph_picture("fa\\g.pcx", {codes_of("Z")}, 8, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        iface_write("fa\\bad.fnt", std::string("[Font Properties]\nName=a\nWidth=8\nHeight=10\n"
                                               "NumFiles=2\n[File001]\n") +
                                       c.section +
                                       "[File002]\nName=g.pcx\nType=1\nNumLines=1\nLine001=Z\n");
        hl_error_code = -1;
        ASSERT_EQ(hl_font_load(&font, "fa\\bad.fnt", 0), 1);
        EXPECT_EQ(hl_error_code, HL_FONT_ERR_MISSING_CHARS);
        EXPECT_EQ(hl_font_char_find(&font, 'A'), font.default_char);
        hl_font_free(&font);
    }
}

} // namespace
