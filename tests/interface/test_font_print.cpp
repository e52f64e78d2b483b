// Converting, measuring and printing text, compared pixel for pixel with pictures the test
// paints from the glyph rule (unscaled) or from the rectangles it works out (scaled).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "font_support.h"
#include "hl_blit.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_mem.h"

namespace {

constexpr int kCw = 8, kCh = 10;

struct FontPrint : ::testing::Test {
    HL_FONT fixed{}, prop{}, utf{};
    void SetUp() override {
        iface_start();
        const std::string rows = "ABCDEFGH%d";
        iface_glyph_picture("fp\\g.pcx", {codes_of(rows), {0xE9, 0x20AC}}, kCw, kCh);
        const std::string file = "[Font Properties]\nName=p\nWidth=8\nHeight=10\nNumFiles=1\n"
                                 "[File001]\nName=g.pcx\nType=1\nNumLines=1\nLine001=" +
                                 rows + "\n";
        iface_write("fp\\f.fnt", file);
        ASSERT_EQ(hl_font_load(&fixed, "fp\\f.fnt", 0), 1);
        ASSERT_EQ(hl_font_load(&prop, "fp\\f.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
        // Version 2: the second row holds U+00E9 and U+20AC, in UTF-8.
        iface_write("fp\\u.fnt", "[Font Properties]\nName=u\nVersion=2\nWidth=8\nHeight=10\n"
                                 "NumFiles=1\n[File000001]\nName=g.pcx\nType=1\nNumLines=2\n"
                                 "Line001=" +
                                     rows + "\nLine002=\xc3\xa9\xe2\x82\xac\n");
        ASSERT_EQ(hl_font_load(&utf, "fp\\u.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
    }
    void TearDown() override {
        hl_font_free(&fixed);
        hl_font_free(&prop);
        hl_font_free(&utf);
    }
};

// Paints the glyph of code with its cell's left edge at x (proportional: its first ink column
// at x), cut to the width `room` and the height `h`.
void paint(Canvas &c, uint32_t code, int x, int y, int room, int h, bool proportional) {
    if (code == ' ')
        return;
    const int ink = ink_width(code, kCw);
    for (int gy = 1; gy < kCh - 1 && gy < h; gy++)
        for (int gx = 1; gx <= ink; gx++) {
            const int dx = proportional ? gx - 1 : gx;
            if (dx >= room)
                continue;
            const int px = x + dx, py = y + gy;
            if (px >= 0 && py >= 0 && px < c.b.width && py < c.b.height)
                c.b.pixels[py * c.b.width + px] = ink_colour(code);
        }
}

TEST_F(FontPrint, ConvertsTexts) {
    uint32_t *buffer = nullptr;
    int32_t capacity = 0;
    struct Case {
        const char *what;
        const char *text;
        int flags;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"8-bit", "A\xe9", 1, {'A', 0xE9}},
        {"two bytes", "A\xc3\xa9", 3, {'A', 0xE9}},
        {"three and four", "\xe2\x82\xac\xf0\x9f\x98\x80", 3, {0x20AC, 0x1F600}},
        {"stray continuation",
         "A\xa9"
         "B",
         3,
         {'A', 'B'}},
        {"bad lead",
         "\xff"
         "B",
         3,
         {'B'}},
        // A sequence cut off by the end of the text ends it: nothing past the terminator is
        // read (the sanitizers would see it).
        {"cut at the end", "AB\xe2\x82", 3, {'A', 'B'}},
        {"cut four", "\xf0\x9f", 3, {}},
        // Following bytes that are no continuation bytes still make one code of the sequence.
        {"not continued",
         "\xc3"
         "AB",
         3,
         {0xC1, 'B'}},
        {"empty", "", 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The text sits at the very end of its own allocation.
        const size_t n = std::strlen(c.text) + 1;
        char *text = static_cast<char *>(std::malloc(n));
        std::memcpy(text, c.text, n);
        const int32_t got = hl_font_utf_8_to_unicode(&buffer, &capacity, text, c.flags);
        std::free(text);
        ASSERT_EQ(got, int32_t(c.codes.size()));
        for (size_t i = 0; i < c.codes.size(); i++)
            EXPECT_EQ(buffer[i], c.codes[i]) << i;
        EXPECT_EQ(buffer[got], 0u);
    }
    // Without flag 1 the buffer does not grow: conversion stops with the terminator last.
    EXPECT_EQ(hl_font_utf_8_to_unicode(&buffer, &capacity, "ABCDEFGHIJ", 0), capacity - 1);
    uint32_t small[3];
    uint32_t *p = small;
    int32_t cap = 3;
    EXPECT_EQ(hl_font_utf_8_to_unicode(&p, &cap, "ABCD", 2), 2);
    EXPECT_EQ(small[2], 0u);
    hl_mem_free(buffer);
}

TEST_F(FontPrint, Measures) {
    HL_RECT out;
    // Fixed: 3 x 8 + 2 gaps. Proportional: column boxes plus one gap each.
    EXPECT_EQ(hl_font_text_size(&fixed, "ABC", &out, 0), 26);
    EXPECT_EQ(out.w, 26);
    EXPECT_EQ(out.h, 10);
    EXPECT_EQ(hl_font_text_size(&fixed, "ABC", nullptr, HL_FONT_NO_GAP), 24);
    const int a = ink_width('A', kCw), b = ink_width('B', kCw), c = ink_width('C', kCw);
    EXPECT_EQ(hl_font_text_size(&prop, "ABC", &out, HL_FONT_PROPORTIONAL), a + b + c + 3);
    EXPECT_EQ(out.h, 10);
    EXPECT_EQ(hl_font_text_size(&prop, "ABC", nullptr, HL_FONT_PROPORTIONAL | HL_FONT_NO_GAP),
              a + b + c);
    // The space is half a cell; a code without a glyph measures as the space.
    EXPECT_EQ(hl_font_text_size(&prop, " z", nullptr, HL_FONT_PROPORTIONAL), 10);
    // UTF-8 in a version 2 font.
    EXPECT_EQ(hl_font_text_size(&utf, "\xc3\xa9", nullptr, HL_FONT_PROPORTIONAL),
              ink_width(0xE9, kCw) + 1);
    HL_FONT none{};
    EXPECT_EQ(hl_font_text_size(&none, "ABC", &out, 0), 0);
    EXPECT_EQ(out.w, 0);
    EXPECT_EQ(hl_font_text_size(nullptr, "ABC", nullptr, 0), 0);
    EXPECT_EQ(hl_font_text_size(&fixed, "", nullptr, 0), 0);
    EXPECT_EQ(hl_font_text_size(&fixed, nullptr, nullptr, 0), 0);
}

TEST_F(FontPrint, PrintsUnscaled) {
    struct Case {
        const char *what;
        HL_FONT *font;
        const char *text;
        std::vector<uint32_t> codes;
        int flags;
        HL_RECT area;
    } cases[] = {
        {"fixed", &fixed, "ABC", codes_of("ABC"), 0, {3, 2, 100, 10}},
        // Five characters in 16 pixels: one whole, the second cut to 7, then it stops.
        {"fixed cut", &fixed, "ABCDE", codes_of("ABCDE"), 0, {0, 0, 16, 10}},
        {"fixed no gap", &fixed, "ABC", codes_of("ABC"), HL_FONT_NO_GAP, {0, 0, 100, 6}},
        {"proportional", &prop, "AB C", codes_of("AB C"), HL_FONT_PROPORTIONAL, {1, 1, 100, 10}},
        {"centred",
         &prop,
         "ABC",
         codes_of("ABC"),
         HL_FONT_PROPORTIONAL | HL_FONT_CENTER,
         {0, 0, 60, 10}},
        {"keyed",
         &prop,
         "ABC",
         codes_of("ABC"),
         HL_FONT_PROPORTIONAL | HL_FONT_TRANSPARENT | HL_FONT_NO_GAP,
         {0, 0, 60, 10}},
        {"UTF-8",
         &utf,
         "\xc3\xa9"
         "A\xe2\x82\xac",
         {0xE9, 'A', 0x20AC},
         HL_FONT_PROPORTIONAL,
         {0, 0, 60, 10}},
        {"off the left", &fixed, "ABC", codes_of("ABC"), 0, {-12, 0, 40, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Canvas got(120, 16), want(120, 16);
        const bool prop_print = c.flags & HL_FONT_PROPORTIONAL;
        const int gap = (c.flags & HL_FONT_NO_GAP) ? 0 : 1;
        int x = c.area.x, room = c.area.w;
        if (c.flags & HL_FONT_CENTER) {
            const int w = hl_font_text_size(c.font, c.text, nullptr, HL_FONT_PROPORTIONAL);
            x += (c.area.w - w) / 2;
            room = w;
        }
        for (uint32_t code : c.codes) {
            if (room <= 0)
                break;
            paint(want, code, x, c.area.y, room, c.area.h, prop_print);
            const int step =
                (prop_print ? (code == ' ' ? kCw / 2 : ink_width(code, kCw)) : kCw) + gap;
            x += step;
            room -= step;
        }
        HL_RECT area = c.area;
        const int32_t r = hl_font_print(c.font, &got.b, &area, c.flags, "%s", c.text);
        EXPECT_EQ(r, x - c.area.x);
        EXPECT_EQ(canvas_diff(got, want), "");
    }
}

// Expected picture of a scaled print: each glyph copied by the test into its own rectangle.
struct Glyph {
    uint32_t code;
    HL_RECT d;
};
void expect_scaled(HL_FONT *font, const char *text, int flags, HL_RECT area,
                   const std::vector<Glyph> &glyphs, int result, bool uniform) {
    Canvas got(120, 40), want(120, 40);
    for (const Glyph &g : glyphs) {
        HL_RECT cell, col;
        HL_BITMAP *b = hl_font_char_frame(font, int32_t(g.code), 1, &cell, &col, nullptr);
        ASSERT_NE(b, nullptr);
        const int bf = HL_BIT_SCALE | (uniform ? HL_BIT_SCALE_UNIFORM : 0);
        hl_bit_copy(&want.b, b, &g.d, (flags & HL_FONT_PROPORTIONAL) ? &col : &cell, bf);
    }
    EXPECT_EQ(hl_font_print(font, &got.b, &area, flags, "%s", text), result);
    EXPECT_EQ(canvas_diff(got, want), "");
    EXPECT_GT(got.ink(), 0);
}

TEST_F(FontPrint, PrintsScaled) {
    {
        SCOPED_TRACE("fixed: 40 / 3 = 13, two characters a pixel narrower");
        expect_scaled(&fixed, "ABC", HL_FONT_SCALE, {0, 2, 40, 20},
                      {{'A', {0, 2, 12, 20}}, {'B', {13, 2, 12, 20}}, {'C', {26, 2, 13, 20}}}, 40,
                      false);
    }
    {
        SCOPED_TRACE("fixed, aspect kept: 20 x 8 / 10 - 1 = 15, the third cut at the edge");
        expect_scaled(&fixed, "ABC", HL_FONT_SCALE | HL_FONT_KEEP_ASPECT, {0, 0, 40, 20},
                      {{'A', {0, 0, 15, 20}}, {'B', {16, 0, 15, 20}}, {'C', {32, 0, 8, 20}}}, 48,
                      true);
    }
    // C and D have column boxes of 2 and 3 pixels: "CD" measures 7.
    ASSERT_EQ(hl_font_text_size(&prop, "CD", nullptr, HL_FONT_PROPORTIONAL), 7);
    {
        // Enlarged ten times: the 16.16 factor is 7 / 70 = 6553, the glyphs come out 20 and 30
        // wide, and the 19 pixels left over go 9 and 10 to them.
        SCOPED_TRACE("proportional, enlarged");
        expect_scaled(&prop, "CD", HL_FONT_SCALE | HL_FONT_PROPORTIONAL, {0, 0, 70, 20},
                      {{'C', {0, 0, 29, 20}}, {'D', {30, 0, 40, 20}}}, 71, false);
    }
    {
        SCOPED_TRACE("proportional, aspect kept and centred: 7 x 20 / 10 = 14 of 70");
        expect_scaled(&prop, "CD",
                      HL_FONT_SCALE | HL_FONT_PROPORTIONAL | HL_FONT_KEEP_ASPECT | HL_FONT_CENTER,
                      {0, 0, 70, 20}, {{'C', {28, 0, 4, 20}}, {'D', {33, 0, 6, 20}}}, 40, true);
    }
    {
        SCOPED_TRACE("proportional, too wide to keep the aspect: stretched");
        expect_scaled(&prop, "CD",
                      HL_FONT_SCALE | HL_FONT_PROPORTIONAL | HL_FONT_KEEP_ASPECT | HL_FONT_CENTER,
                      {0, 0, 12, 20}, {{'C', {0, 0, 4, 20}}, {'D', {5, 0, 7, 20}}}, 13, false);
    }
}

TEST_F(FontPrint, RefusesWhatItCannotPrint) {
    Canvas c(40, 20);
    HL_RECT zero = {0, 0, 0, 10}, right = {40, 0, 10, 10}, left = {-10, 0, 10, 10};
    HL_RECT fine = {0, 0, 40, 10};
    HL_FONT none{};
    EXPECT_EQ(hl_font_print(&none, &c.b, &fine, 0, "%s", "A"), 0);
    EXPECT_EQ(hl_font_print(&none, &c.b, &fine, HL_FONT_SCALE | HL_FONT_PROPORTIONAL, "%s", "A"),
              0);
    EXPECT_EQ(hl_font_print(&fixed, nullptr, &fine, 0, "%s", "A"), 0);
    EXPECT_EQ(hl_font_print(&fixed, &c.b, &zero, 0, "%s", "A"), 0);
    EXPECT_EQ(hl_font_print(&fixed, &c.b, &right, 0, "%s", "A"), 0);
    EXPECT_EQ(hl_font_print(&fixed, &c.b, &left, 0, "%s", "A"), 0);
    for (int flags : {0, 4, 8, 12, 0x4C, 0x44}) {
        EXPECT_EQ(hl_font_print(&fixed, &c.b, &fine, flags, "%s", ""), 0) << flags;
        EXPECT_EQ(hl_font_print(&prop, &c.b, &fine, flags, "%s", ""), 0) << flags;
    }
    EXPECT_EQ(c.ink(), 0);
    // A null area: the target's width from (0, 0), one cell high.
    EXPECT_EQ(hl_font_print(&fixed, &c.b, nullptr, 0, "%s", "AB"), 18);
    EXPECT_GT(c.ink(), 0);
}

TEST_F(FontPrint, LongTextsAreCut) {
    Canvas c(2100, 10);
    HL_RECT area = {0, 0, 2100, 10};
    const std::string text(300, 'A');
    hl_error_code = -1;
    EXPECT_EQ(hl_font_print(&fixed, &c.b, &area, HL_FONT_NO_GAP, "%s", text.c_str()), 255 * 8);
    EXPECT_EQ(hl_error_code, HL_FONT_ERR_TEXT_LONG);
    // The formatted text is what is printed: "%d" of 12 prints two digits' worth of glyphs
    // (here missing, so spaces), while "%s" of "%d" prints '%' and 'd'.
    EXPECT_EQ(hl_font_print(&fixed, &c.b, &area, 0, "%d", 12), 18);
    Canvas a(40, 10), b(40, 10);
    HL_RECT r = {0, 0, 40, 10};
    hl_font_print(&fixed, &a.b, &r, 0, "%s", "%d");
    paint(b, '%', 0, 0, 40, 10, false);
    paint(b, 'd', 9, 0, 31, 10, false);
    EXPECT_EQ(canvas_diff(a, b), "");
}

TEST_F(FontPrint, DrawsOneCharacter) {
    Canvas got(40, 20), want(40, 20);
    HL_RECT area = {2, 3, 20, 10};
    EXPECT_EQ(hl_font_char_draw(&fixed, 'A', 1, &got.b, &area, 0), kCw);
    paint(want, 'A', 2, 3, 20, 10, false);
    EXPECT_EQ(canvas_diff(got, want), "");
    EXPECT_EQ(hl_font_char_draw(nullptr, 'A', 1, &got.b, &area, 0), 0);
}

} // namespace
