// Menus at run time: opening, input (navigation, wrap, delay, time-out, notifications) and
// drawing (callbacks, rewritten texts, the highlight box, texts printed as they stand).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "font_support.h"
#include "hl_bitmap.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_menu.h"
#include "plat_scripted.h"
#include "plat_sys.h"

namespace {

struct Note {
    int32_t value, code;
    HL_MENU_LINE *line;
};
std::vector<Note> g_notes;
std::vector<HL_MENU_LINE *> g_drawn;
void (*g_on_draw)(HL_MENU_LINE *) = nullptr;

void notify(int32_t value, int32_t code, HL_MENU_LINE *line) {
    g_notes.push_back({value, code, line});
}
void draw(HL_MENU_LINE *line) {
    g_drawn.push_back(line);
    if (g_on_draw)
        g_on_draw(line);
}

// Line k of a menu file: kind, value, notif, text.
std::string line(int k, int type, int value, int notif, const std::string &text) {
    char t[256];
    std::snprintf(t, sizeof t,
                  "Type_%02d=%d\nValue_%02d=%d\nNotif_%02d=%d\nFont_%02d=1\nAlign_%02d=1\n", k,
                  type, k, value, k, notif, k, k);
    return t + ("Line_" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=" + text + "\n");
}

struct MenuRun : ::testing::Test {
    HL_FONT font{};
    HL_MENU menu{};
    void SetUp() override {
        iface_start();
        plat_scripted_manual_time(true, 5000);
        g_notes.clear();
        g_drawn.clear();
        g_on_draw = nullptr;
        iface_glyph_picture("mr\\g.pcx", {codes_of("ABCDEFGH%d")}, 8, 10);
        iface_write("mr\\f.fnt", "[Font Properties]\nName=m\nWidth=8\nHeight=10\nNumFiles=1\n"
                                 "[File001]\nName=g.pcx\nType=1\nNumLines=1\n"
                                 "Line001=ABCDEFGH%d\n");
        ASSERT_EQ(hl_font_load(&font, "mr\\f.fnt", HL_FONT_LOAD_PROPORTIONAL), 1);
    }
    void TearDown() override {
        hl_menu_free(&menu);
        hl_font_free(&font);
        plat_scripted_manual_time(false, 0);
    }
    void load(const std::string &head, const std::string &lines) {
        iface_write("mr\\m.txt", "[M]\n" + head + lines);
        ASSERT_EQ(hl_menu_load(&menu, "mr\\m.txt", "M", draw, notify, &font, 1), 1);
    }
};

TEST_F(MenuRun, Input) {
    // 0 static, 1 item 1001 on select, 2 list 1002 on left/right, 3 an item shown only with
    // hardware 3D (hidden here), 4 item 1 (toggles the menu), 5 item 500.
    load("NumLines=6\nPosition=0,0,100,100\nSpace=2\nDelay=100\nTimeout=1000\n",
         line(1, 1, 0, 0, "A") + line(2, 4, 1001, 2, "B") + line(3, 8, 1002, 48, "C") +
             line(4, 4 | 0x10, 1003, 2, "D") + line(5, 4, 1, 2, "E") + line(6, 4, 500, 2, "F"));
    hl_menu_start(&menu, 1);
    EXPECT_EQ(menu.current, 5); // the last item
    EXPECT_EQ(menu.active, 1);
    struct Step {
        const char *what;
        uint32_t wait;
        int code, result, current, active;
        std::vector<int32_t> notes; // value, code pairs
    } steps[] = {
        {"within the delay", 50, 4, 0, 5, 1, {}},
        {"500 does nothing", 50, 2, 1, 5, 1, {}},
        {"up", 100, 4, 1, 4, 1, {}},
        {"up past the hidden line", 100, 4, 1, 2, 1, {}},
        {"right on the list", 100, 32, 1, 2, 1, {1002, 32}},
        {"select on the list: not in its notif", 100, 2, 1, 2, 1, {}},
        {"up", 100, 4, 1, 1, 1, {}},
        {"up wraps to the last item", 100, 4, 1, 5, 1, {}},
        {"down wraps past the static line", 100, 8, 1, 1, 1, {}},
        {"select reports 1001", 100, 2, 1, 1, 1, {1001, 2}},
        {"an unknown code", 100, 3, 0, 1, 1, {}},
        {"a code above 32", 100, 64, 0, 1, 1, {}},
        {"Escape closes", 100, 1, 1, 1, 0, {}},
        {"a closed menu takes no move", 100, 8, 0, 1, 0, {}},
        {"Escape opens", 100, 1, 1, 1, 1, {}},
        {"no input yet", 900, 0, 0, 1, 1, {}},
        {"the time-out closes", 100, 0, 1, 1, 0, {}},
        {"closed: no time-out", 2000, 0, 0, 1, 0, {}},
        {"open again", 0, 1, 1, 1, 1, {}},
        {"down, down, down to the toggle", 100, 8, 1, 2, 1, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        g_notes.clear();
        plat_scripted_advance(s.wait);
        EXPECT_EQ(hl_menu_input(&menu, s.code), s.result);
        EXPECT_EQ(menu.current, s.current);
        EXPECT_EQ(menu.active, s.active);
        ASSERT_EQ(g_notes.size() * 2, s.notes.size());
        if (!g_notes.empty()) {
            EXPECT_EQ(g_notes[0].value, s.notes[0]);
            EXPECT_EQ(g_notes[0].code, s.notes[1]);
            EXPECT_EQ(g_notes[0].line, menu.lines[menu.current]);
        }
    }
    plat_scripted_advance(100);
    hl_menu_input(&menu, 8);
    plat_scripted_advance(100);
    ASSERT_EQ(menu.current, 4);
    EXPECT_EQ(hl_menu_input(&menu, 2), 1); // value 1 toggles
    EXPECT_EQ(menu.active, 0);
}

TEST_F(MenuRun, DefaultAndLoneLines) {
    // Default names a navigable line: it gets the cursor; a single navigable line keeps it.
    load("NumLines=3\nPosition=0,0,100,100\nSpace=2\nDelay=0\nDefault=2\n",
         line(1, 1, 0, 0, "A") + line(2, 4, 1001, 2, "B") + line(3, 64, 7, 0, "C"));
    hl_menu_start(&menu, 1);
    EXPECT_EQ(menu.current, 1);
    EXPECT_EQ(hl_menu_input(&menu, 4), 1);
    EXPECT_EQ(menu.current, 1);
    EXPECT_EQ(hl_menu_input(&menu, 8), 1);
    EXPECT_EQ(menu.current, 1);
    hl_menu_free(&menu);

    // No navigable line at all: the cursor stays -1 and every code is safe.
    load("NumLines=2\nPosition=0,0,100,100\nSpace=2\nDelay=0\n",
         line(1, 1, 0, 0, "A") + line(2, 2, 1001, 2, "B"));
    hl_menu_start(&menu, 1);
    EXPECT_EQ(menu.current, -1);
    for (int code : {2, 4, 8, 16, 32})
        EXPECT_EQ(hl_menu_input(&menu, code), 1) << code;
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(hl_menu_input(nullptr, 2), 0);
}

TEST_F(MenuRun, DrawCallbacksAndRewrites) {
    // Kinds 2, 8, 64 and 128 get the draw callback; the callback may choose an option out of
    // range (nothing is drawn for that line) or rewrite a text, bounded by its length at load.
    load("NumLines=5\nPosition=0,0,100,100\nSpace=2\nDelay=0\n",
         line(1, 1, 0, 0, "A") + line(2, 2, 0, 0, "BBB") +
             "Type_03=8\nNumOptions_03=2\nValue_03=1\nNotif_03=0\nFont_03=1\nAlign_03=1\n"
             "Line_03_01=C\nLine_03_02=CC\n" +
             line(4, 64, 0, 0, "D") + line(5, 128, 1001, 2, "EE"));
    hl_menu_start(&menu, 1);
    Canvas c(640, 480);
    g_on_draw = [](HL_MENU_LINE *l) {
        if ((l->type & 0xFF) == 8)
            l->current_option = 7;
        if ((l->type & 0xFF) == 2)
            hl_menu_text_set(l->texts[0], "ABCDEFG");
        if ((l->type & 0xFF) == 128)
            hl_menu_text_set(l->texts[0], "A");
    };
    hl_error_code = -1;
    hl_menu_draw(&menu, &font, &c.b, nullptr, 0);
    ASSERT_EQ(g_drawn.size(), 4u);
    EXPECT_EQ(g_drawn[0], menu.lines[1]);
    EXPECT_EQ(g_drawn[3], menu.lines[4]);
    EXPECT_STREQ(menu.lines[1]->texts[0]->text, "ABC"); // cut to its 3 characters
    EXPECT_EQ(hl_error_code, HL_MENU_ERR_TOO_LONG);
    EXPECT_STREQ(menu.lines[4]->texts[0]->text, "A");
    EXPECT_GT(c.ink(), 0);
    // Nothing is drawn while the menu is closed, or without a font or target.
    Canvas d(640, 480);
    hl_menu_draw(&menu, nullptr, &d.b, nullptr, 0);
    hl_menu_draw(&menu, &font, nullptr, nullptr, 0);
    menu.active = 0;
    hl_menu_draw(&menu, &font, &d.b, nullptr, 0);
    EXPECT_EQ(d.ink(), 0);
}

TEST_F(MenuRun, TextsArePrintedAsTheyStand) {
    // A '%' in a menu text is a character: the line shows the same glyphs as printing the text
    // with "%s".
    load("NumLines=1\nPosition=0,0,50,20\nSpace=0\nDelay=0\n", line(1, 1, 0, 0, "A%d%s%%"));
    hl_menu_start(&menu, 1);
    Canvas got(640, 480), want(640, 480);
    hl_menu_draw(&menu, &font, &got.b, nullptr, 0);
    HL_MENU_TEXT *t = menu.lines[0]->texts[0];
    HL_RECT m;
    const int mw = hl_font_text_size(&font, t->text, &m, 8);
    const int c = mw * t->rect.h / m.h;
    const int p = (c <= t->rect.w && c != 0) || t->rect.w < menu.rect.w ? 324 : 260;
    hl_font_print(&font, &want.b, &t->rect, 8 | 2 | p, "%s", "A%d%s%%");
    EXPECT_EQ(canvas_diff(got, want), "");
    EXPECT_GT(got.ink(), 0);
}

TEST_F(MenuRun, HighlightBoxAndCursor) {
    load("NumLines=2\nPosition=0,0,100,100\nSpace=2\nDelay=0\nTransparency=30\n",
         line(1, 4, 1001, 2, "AB") + line(2, 4, 1002, 2, "CD"));
    hl_menu_start(&menu, 1);
    ASSERT_EQ(menu.current, 1);
    HL_MENU_CURSOR cursor = {nullptr, nullptr, 77};
    Canvas c(640, 480);
    hl_menu_draw(&menu, &font, &c.b, &cursor, HL_MENU_DRAW_BOX | HL_MENU_DRAW_CURSOR_LEFT);
    const HL_RECT &r = menu.lines[1]->texts[0]->rect;
    HL_RECT m;
    const int mw = hl_font_text_size(&font, "CD", &m, 8);
    const int fitted = mw * r.h / m.h;
    ASSERT_LE(fitted, r.w);
    // The box is the fitted text's width + 2, centred on the text rectangle, one pixel above.
    const int bx = r.x + (r.w - fitted) / 2 - 1;
    EXPECT_EQ(c.at(bx, r.y - 1), 77);
    EXPECT_EQ(c.at(bx + fitted + 1, r.y - 1), 77);
    EXPECT_NE(c.at(bx + fitted + 2, r.y - 1), 77);
    EXPECT_NE(c.at(bx - 1, r.y), 77);
    // Not on the other line.
    const HL_RECT &o = menu.lines[0]->texts[0]->rect;
    EXPECT_NE(c.at(o.x + (o.w - fitted) / 2 - 1, o.y + 1), 77);

    // The translucent mode leaves the unselected lines at the menu's level.
    hl_bit_translucency_set(0);
    menu.current = 0;
    hl_menu_draw(&menu, &font, &c.b, &cursor, HL_MENU_DRAW_TRANSLUCENT);
    EXPECT_EQ(hl_bit_translucency_get(), 30);
    hl_bit_translucency_set(0);
}

} // namespace
