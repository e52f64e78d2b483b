// Menu files: the keys, their defaults and limits, and the two layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "font_support.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_menu.h"

namespace {

// Each test loads the Main section through one glyph font and reads back the HL_MENU. Menu and
// font start zeroed, so TearDown can free them even when a test stops early.
struct MenuLoad : ::testing::Test {
    HL_FONT font{};
    HL_MENU menu{};
    void SetUp() override {
        iface_start();
        // The picture's two rows and its 8 x 10 cells have to agree with Width, Height and the
        // Line keys of the .fnt text below. The cell height of 10 is also the divisor in the width
        // checks of the fixed layout.
        iface_glyph_picture("ml\\g.pcx", {codes_of("ABCDEFGH"), codes_of("abcdefgh")}, 8, 10);
        iface_write("ml\\f.fnt", "[Font Properties]\nName=m\nWidth=8\nHeight=10\nNumFiles=1\n"
                                 "[File001]\nName=g.pcx\nType=1\nNumLines=2\nLine001=ABCDEFGH\n"
                                 "Line002=abcdefgh\n");
        ASSERT_EQ(hl_font_load(&font, "ml\\f.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
        // Cleared after the font load, so that anything found here later was reported by the menu
        // load itself.
        hl_error_code = -1;
        hl_error_module = -1;
    }
    // Some tests have already freed their menu by this point, so this relies on hl_menu_free
    // accepting a menu that was freed before.
    void TearDown() override {
        hl_menu_free(&menu);
        hl_font_free(&font);
    }
    // Gives the last error code only if the Menu module raised it. An error from another module
    // reads as -1, the same as no error.
    int menu_error() const {
        return std::strcmp(hl_error_module_name(hl_error_module), "Menu") == 0 ? hl_error_code : -1;
    }
    // Wraps the given text between two foreign sections, so a reader that ignored section bounds
    // would pick up NumLines=1 from Other or run on into After. The text must bring its own [Main]
    // header and end with a newline. Flags 0 selects the fixed layout and 1 the proportional one.
    int load(const std::string &section_text, int flags = 0) {
        iface_write("ml\\menus.txt", "[Other]\nNumLines=1\n" + section_text + "[After]\nx=1\n");
        return hl_menu_load(&menu, "ml\\menus.txt", "Main", nullptr, nullptr, &font, flags);
    }
};

// This section uses CRLF line ends and the key NbOptions, while the other tests use plain newlines
// and NumOptions; both forms have to load.
TEST_F(MenuLoad, KeysAndFixedLayout) {
    ASSERT_EQ(load("[Main]\r\nNumLines=3\r\nPosition=-10,-20,50,50\r\nTimeout=3000\r\n"
                   "Delay=100\r\nTransparency=30\r\nSpace=10\r\nDefault=2\r\nEscape=1005\r\n"
                   "Type_01=1\r\nFont_01=1\r\nAlign_01=1\r\nLine_01=ABC\r\n"
                   "Type_02=4\r\nValue_02=1001\r\nNotif_02=2\r\nFont_02=0\r\nAlign_02=2\r\n"
                   "Line_02=abcd\r\n"
                   "Type_03=8\r\nNbOptions_03=2\r\nValue_03=7\r\nNotif_03=48\r\nFont_03=1\r\n"
                   "Align_03=3\r\nLine_03_01=AB\r\nLine_03_02=ABCDEFGHABCDEFGHABCDEFGH\r\n"),
              1);
    EXPECT_EQ(menu_error(), -1);
    EXPECT_STREQ(menu.name, "Main");
    // A negative x or y in Position is a pixel offset, so -10,-20 becomes 10,20. Sizes are
    // percentages of the 640 x 480 screen: 50 gives 320 and 240.
    EXPECT_EQ(menu.rect.x, 10);
    EXPECT_EQ(menu.rect.y, 20);
    EXPECT_EQ(menu.rect.w, 320);
    EXPECT_EQ(menu.rect.h, 240);
    EXPECT_EQ(menu.timeout, 3000);
    EXPECT_EQ(menu.delay, 100);
    EXPECT_EQ(menu.transparency, 30);
    EXPECT_EQ(menu.escape, 1005);
    // Default counts lines from 1 in the file but is stored from 0, so 2 becomes 1, and the cursor
    // starts on that line.
    EXPECT_EQ(menu.default_line, 1);
    EXPECT_EQ(menu.current, 1);
    ASSERT_EQ(menu.line_count, 3);
    HL_MENU_LINE *l1 = menu.lines[0], *l2 = menu.lines[1], *l3 = menu.lines[2];
    ASSERT_TRUE(l1 && l2 && l3);
    EXPECT_EQ(l1->value, 0);
    EXPECT_EQ(l2->value, 1001);
    EXPECT_EQ(l2->notif, 2);
    EXPECT_EQ(l3->option_count, 2);
    EXPECT_EQ(l3->notif, 48);
    EXPECT_STREQ(l3->texts[1]->text, "ABCDEFGHABCDEFGHABCDEFGH");
    EXPECT_EQ(l3->texts[1]->length, 24);

    // Rows of (240 - 2 x 10) / 3 = 73 pixels at 20 + 0, 83 and 166. Widths: f x measured
    // width / cell height, at most the menu's width.
    const HL_RECT &r1 = l1->texts[0]->rect, &r2 = l2->texts[0]->rect;
    const HL_RECT &r3a = l3->texts[0]->rect, &r3b = l3->texts[1]->rect;
    EXPECT_EQ(r1.y, 20);
    EXPECT_EQ(r2.y, 103);
    EXPECT_EQ(r3a.y, 186);
    EXPECT_EQ(r1.h, 73);
    // The measuring flags follow the line's Font key: 88 for Font=1 and 64 for Font=0. The
    // expected width multiplies before dividing by 10, since dividing first would lose pixels.
    const int w1 = hl_font_text_size(&font, "ABC", nullptr, 88);
    EXPECT_EQ(r1.w, 73 * w1 / 10);
    EXPECT_EQ(r1.x, 10 + (320 - r1.w) / 2);
    EXPECT_EQ(r2.x, 10);
    EXPECT_EQ(r2.w, 73 * hl_font_text_size(&font, "abcd", nullptr, 64) / 10);
    EXPECT_EQ(r3b.w, 320); // capped
    EXPECT_EQ(r3b.x, 10);
    EXPECT_EQ(r3a.w, 73 * hl_font_text_size(&font, "AB", nullptr, 88) / 10);
    // Align 3 puts the right edge of the text on the menu's right edge, 10 + 320 = 330. Align 1
    // centres the text and align 2 starts it at the menu's x.
    EXPECT_EQ(r3a.x + r3a.w, 330);
}

// With flag 1 the widest text, ABCDEFGH, spans the menu's full 320 pixels. Two lines without
// spacing share the height of 240, 120 each. Positive positions are percentages: 10 % of 640 is 64
// and of 480 is 48.
TEST_F(MenuLoad, ProportionalLayoutScalesByTheWidestText) {
    ASSERT_EQ(load("[Main]\nNumLines=2\nPosition=10,10,50,50\nSpace=0\n"
                   "Type_01=1\nFont_01=1\nAlign_01=1\nLine_01=ABCDEFGH\n"
                   "Type_02=4\nValue_02=0\nNotif_02=0\nFont_02=1\nAlign_02=4\nLine_02=AB\n",
                   1),
              1);
    const HL_RECT &a = menu.lines[0]->texts[0]->rect, &b = menu.lines[1]->texts[0]->rect;
    EXPECT_EQ(menu.rect.x, 64);
    EXPECT_EQ(menu.rect.y, 48);
    EXPECT_EQ(a.w, 320);
    EXPECT_EQ(a.h, 120);
    EXPECT_EQ(b.w, 320); // align 4: the full width
    EXPECT_EQ(b.y, 48 + 120);
}

// Only a missing or non-positive NumLines makes these section texts fail with 0. The other faults
// still return 1 and show only in the error code, so a caller that checks the result alone misses
// them.
TEST_F(MenuLoad, DefaultsAndLimits) {
    struct Case {
        const char *what;
        std::string text;
        int result, error;
    } cases[] = {
        {"no NumLines", "[Main]\nType_01=1\n", 0, HL_MENU_ERR_LINE},
        {"NumLines 0", "[Main]\nNumLines=0\n", 0, HL_MENU_ERR_LINE},
        {"NumLines -3", "[Main]\nNumLines=-3\n", 0, HL_MENU_ERR_LINE},
        {"bad Position",
         "[Main]\nNumLines=1\nPosition=1,2,3\nSpace=0\nType_01=1\nFont_01=1\n"
         "Align_01=1\nLine_01=A\n",
         1, HL_MENU_ERR_POSITION},
        {"no Type", "[Main]\nNumLines=1\nSpace=0\n", 1, HL_MENU_ERR_FORMAT},
        {"kind 3", "[Main]\nNumLines=1\nSpace=0\nType_01=3\n", 1, HL_MENU_ERR_FORMAT},
        {"default Space",
         "[Main]\nNumLines=2\nType_01=1\nFont_01=1\nAlign_01=1\nLine_01=A\n"
         "Type_02=1\nFont_02=1\nAlign_02=1\nLine_02=B\n",
         1, HL_MENU_ERR_SIZE},
        {"no Line",
         "[Main]\nNumLines=1\nSpace=0\nType_01=4\nValue_01=1\nNotif_01=2\n"
         "Font_01=1\nAlign_01=1\n",
         1, HL_MENU_ERR_LINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset, a case that reported nothing could pass on the code left by the case
        // before it.
        hl_error_code = -1;
        EXPECT_EQ(load(c.text), c.result);
        EXPECT_EQ(menu_error(), c.error);
        hl_menu_free(&menu);
    }

    // Position defaults to 25,25,50,50; a missing Notif clears the value.
    ASSERT_EQ(load("[Main]\nNumLines=1\nSpace=0\nType_01=4\nValue_01=1001\nFont_01=1\n"
                   "Align_01=1\nLine_01=A\n"),
              1);
    // The default of 25 % puts the menu at 640 / 4 = 160 and 480 / 4 = 120.
    EXPECT_EQ(menu.rect.x, 160);
    EXPECT_EQ(menu.rect.y, 120);
    EXPECT_EQ(menu.rect.w, 320);
    EXPECT_EQ(menu.timeout, 10000);
    EXPECT_EQ(menu.delay, 500);
    EXPECT_EQ(menu.transparency, 50);
    EXPECT_EQ(menu.escape, 1);
    // Without a Default key there is no default line, and -1 marks that because 0 is a valid
    // index.
    EXPECT_EQ(menu.default_line, -1);
    ASSERT_NE(menu.lines[0], nullptr);
    EXPECT_EQ(menu.lines[0]->value, 0);
    hl_menu_free(&menu);

    // Line and option counts above what two-digit keys can name are capped; an option count
    // below 1 becomes 1.
    ASSERT_EQ(load("[Main]\nNumLines=150\nSpace=0\nType_01=8\nNumOptions_01=500\n"
                   "Type_02=64\nNumOptions_02=0\nLine_02=x\n"),
              1);
    EXPECT_EQ(menu.line_count, 99);
    ASSERT_NE(menu.lines[0], nullptr);
    EXPECT_EQ(menu.lines[0]->option_count, 99);
    ASSERT_NE(menu.lines[1], nullptr);
    EXPECT_EQ(menu.lines[1]->option_count, 1);
    EXPECT_STREQ(menu.lines[1]->texts[0]->text, "x");
    EXPECT_EQ(menu.lines[2], nullptr);
    hl_menu_free(&menu);

    EXPECT_EQ(hl_menu_load(&menu, "ml\\absent.txt", "Main", nullptr, nullptr, &font, 0), 0);
    EXPECT_EQ(menu_error(), HL_MENU_ERR_FILE);
    EXPECT_EQ(hl_menu_load(nullptr, "ml\\menus.txt", "Main", nullptr, nullptr, &font, 0), 0);
    EXPECT_EQ(menu_error(), HL_MENU_ERR_POINTER);
}

// A zeroed font has no cell height to divide by and measures no text, so both layouts must still
// succeed and give a width of 0. A null font has to load as well.
TEST_F(MenuLoad, LayoutWithAFontThatDidNotLoad) {
    HL_FONT none{};
    iface_write("ml\\menus.txt", "[Main]\nNumLines=1\nSpace=0\nType_01=1\nFont_01=1\n"
                                 "Align_01=1\nLine_01=ABC\n");
    for (int flags : {0, 1}) {
        ASSERT_EQ(hl_menu_load(&menu, "ml\\menus.txt", "Main", nullptr, nullptr, &none, flags), 1);
        EXPECT_EQ(menu.lines[0]->texts[0]->rect.w, 0);
        hl_menu_free(&menu);
        ASSERT_EQ(hl_menu_load(&menu, "ml\\menus.txt", "Main", nullptr, nullptr, nullptr, flags),
                  1);
        hl_menu_free(&menu);
    }
}

} // namespace
