// The window menu model and its templates.
#include "plat_menu.h"
#include "plat_scripted.h"
#include "plat_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A menu template in resource-script form, and the tests that load, edit, attach and destroy menus
// built from it. Template text is stored under a name and a language; each load builds a separate
// tree, whose parts are reached by position through plat_menu_submenu. Items are found by position
// in one menu, or by command number through the sub-menus below it. A parent owns the sub-menus
// attached to it, which governs what delete, remove and destroy leave alive.
const char *kEnglish = R"MENU(
POPUP "&Game"
BEGIN
    POPUP "&Language"
    BEGIN
        MENUITEM "Available Languages", 59999
    END
    MENUITEM "&Back to Game", 40004
    MENUITEM SEPARATOR
    MENUITEM "E&xit\tAlt+F4", 40005
END
POPUP "&Display"
BEGIN
    MENUITEM "&Fullscreen\tF4", 50003, CHECKED
    MENUITEM "256 &Colors (Faster)", 50004, GRAYED
    POPUP "Change &Resolution"
    BEGIN
        MENUITEM "Available Modes", 59999
    END
END
)MENU";

class Menu : public ::testing::Test {
  protected:
    // Templates have a store of their own, so it is cleared along with the backend; a language
    // left behind by another test would change the counts below.
    void SetUp() override {
        plat_scripted_reset();
        plat_menu_templates_clear();
        plat_init();
    }
    void TearDown() override {
        plat_menu_templates_clear();
        plat_scripted_reset();
    }
    // A negative result means there is no such item and becomes a marker text, so a failed lookup
    // shows up in the comparison instead of an unfilled buffer being read.
    std::string text(plat_menu_t m, uint32_t item, uint32_t flags) {
        char buf[64];
        return plat_menu_item_text(m, item, flags, buf, sizeof buf) < 0 ? "<none>" : buf;
    }
};

TEST_F(Menu, TemplatesLoadPerLanguage) {
    ASSERT_EQ(1, plat_menu_template_add("VELMO", 1033, kEnglish));
    // A popup with nothing between BEGIN and END is valid.
    ASSERT_EQ(1, plat_menu_template_add("VELMO", 1036, "POPUP \"&Jeu\"\nBEGIN\nEND\n"));
    uint16_t langs[4];
    // The return value is the number of languages stored under the name; the array receives their
    // numbers.
    ASSERT_EQ(2, plat_menu_template_languages("VELMO", langs, 4));
    EXPECT_EQ(1033, langs[0]);
    EXPECT_EQ(1036, langs[1]);
    // There is no fallback to another language: the caller gets 0 and has to choose a different
    // one itself.
    EXPECT_EQ(0u, plat_menu_template_load("VELMO", 1034)) << "no Spanish menu";

    plat_menu_t bar = plat_menu_template_load("VELMO", 1033);
    ASSERT_NE(0u, bar);
    ASSERT_EQ(2, plat_menu_item_count(bar));
    EXPECT_EQ("&Game", text(bar, 0, PLAT_MF_BYPOSITION));
    plat_menu_t game = plat_menu_submenu(bar, 0);
    // The nested popup and the separator count as items too, so the positions run from 0 to 3.
    ASSERT_EQ(4, plat_menu_item_count(game));
    EXPECT_EQ(-1, plat_menu_item_id(game, 0)) << "a sub-menu has no command";
    EXPECT_EQ(40004, plat_menu_item_id(game, 1));
    EXPECT_EQ(PLAT_MF_SEPARATOR, uint32_t(plat_menu_item_state(game, 2, PLAT_MF_BYPOSITION)));
    // The template is a raw string, so it holds a backslash and a t; loading has to turn them into
    // the real tab expected here.
    EXPECT_EQ("E&xit\tAlt+F4", text(bar, 40005, PLAT_MF_BYCOMMAND)) << "found inside sub-menus";
    // Flags of 0 look the item up by command, just as PLAT_MF_BYCOMMAND does above.
    EXPECT_EQ(int32_t(PLAT_MF_CHECKED), plat_menu_item_state(bar, 50003, 0));
    EXPECT_EQ(int32_t(PLAT_MF_GRAYED), plat_menu_item_state(bar, 50004, 0));

    // Each load is a menu of its own.
    plat_menu_t again = plat_menu_template_load("VELMO", 1033);
    EXPECT_NE(bar, again);
    plat_menu_destroy(again);
    EXPECT_EQ(2, plat_menu_item_count(bar));
}

TEST_F(Menu, BrokenTemplatesAreRefused) {
    // Each entry breaks one rule: a missing END, an item without a number, an open quote, an END
    // without BEGIN, an unknown keyword.
    const char *broken[] = {
        "POPUP \"&Game\"\nBEGIN\n MENUITEM \"x\", 1\n", // no END
        "MENUITEM \"no id\"\n",
        "POPUP \"unterminated\nEND\n",
        "END\n",
        "FROB \"x\", 1\n",
    };
    for (const char *t : broken)
        EXPECT_EQ(0, plat_menu_template_add("BAD", 1033, t)) << t;
    // A refused template leaves no language stored under its name. A null array of length 0 asks
    // for the count alone.
    EXPECT_EQ(0, plat_menu_template_languages("BAD", nullptr, 0));
}

TEST_F(Menu, SizeListIsRebuiltAsTheDisplayDoes) {
    plat_menu_template_add("VELMO", 1033, kEnglish);
    plat_menu_t bar = plat_menu_template_load("VELMO", 1033);
    // Position 1 in the bar is the Display popup, and position 2 inside that is Change Resolution.
    plat_menu_t sizes = plat_menu_submenu(plat_menu_submenu(bar, 1), 2);
    ASSERT_NE(0u, sizes);
    ASSERT_EQ(1, plat_menu_remove(sizes, 0, PLAT_MF_BYPOSITION)); // the placeholder
    EXPECT_EQ(0, plat_menu_item_count(sizes));
    EXPECT_EQ(1, plat_menu_append(sizes, PLAT_MF_GRAYED | PLAT_MF_DISABLED, 50100, "320x240"));
    EXPECT_EQ(1, plat_menu_append(sizes, PLAT_MF_CHECKED, 50101, "640x480"));
    EXPECT_EQ(1, plat_menu_append(sizes, PLAT_MF_SEPARATOR, 0, nullptr));
    EXPECT_EQ(1, plat_menu_insert(sizes, 0, PLAT_MF_STRING, 50006, "1024x768 (Default)"));
    // The inserted entry went in front and pushed 50100 from position 0 to 1.
    EXPECT_EQ(50006, plat_menu_item_id(sizes, 0));
    EXPECT_EQ(50100, plat_menu_item_id(sizes, 1));

    // Check and enable report the previous state.
    EXPECT_EQ(int32_t(PLAT_MF_CHECKED), plat_menu_check(bar, 50101, PLAT_MF_UNCHECKED));
    // The call before already cleared the tick, so this one reports 0.
    EXPECT_EQ(0, plat_menu_check(bar, 50101, PLAT_MF_UNCHECKED));
    EXPECT_EQ(int32_t(PLAT_MF_GRAYED | PLAT_MF_DISABLED), plat_menu_enable(bar, 50100, 0));
    EXPECT_EQ(0, plat_menu_item_state(bar, 50100, 0));
    // -1 keeps a missing item apart from 0, which is the state of an item without flags.
    EXPECT_EQ(-1, plat_menu_check(bar, 12345, PLAT_MF_CHECKED)) << "no such item";

    // The full-screen item's text is replaced by command.
    EXPECT_EQ(
        1, plat_menu_modify(bar, 50003, PLAT_MF_BYCOMMAND | PLAT_MF_STRING, 50003, "Window\tF4"));
    EXPECT_EQ("Window\tF4", text(bar, 50003, 0));
    // The template loaded this item as CHECKED. The flags passed replace the old ones, so a caller
    // that wants to keep the tick has to pass PLAT_MF_CHECKED again.
    EXPECT_EQ(0, plat_menu_item_state(bar, 50003, 0)) << "modify sets the flags given";
}

TEST_F(Menu, DeleteDestroysASubMenuRemoveOnlyDetachesIt) {
    plat_menu_template_add("VELMO", 1033, kEnglish);
    plat_menu_t bar = plat_menu_template_load("VELMO", 1033);
    plat_menu_t game = plat_menu_submenu(bar, 0);
    // The handle is taken before the item goes, since the parent no longer leads to the sub-menu
    // afterwards.
    plat_menu_t lang = plat_menu_submenu(game, 0);
    ASSERT_EQ(1, plat_menu_delete(game, 0, PLAT_MF_BYPOSITION));
    EXPECT_EQ(0, plat_menu_exists(lang));
    EXPECT_EQ(3, plat_menu_item_count(game));

    plat_menu_t display = plat_menu_submenu(bar, 1);
    ASSERT_EQ(1, plat_menu_remove(bar, 1, PLAT_MF_BYPOSITION));
    EXPECT_EQ(1, plat_menu_exists(display));
    EXPECT_EQ(1, plat_menu_item_count(bar));
    // A detached menu can be put back; one still attached cannot be attached twice.
    EXPECT_EQ(1, plat_menu_append(bar, PLAT_MF_POPUP, display, "&Display"));
    EXPECT_EQ(0, plat_menu_append(game, PLAT_MF_POPUP, display, "twice"));
    // A menu inside itself would form a loop, with no end for the search through sub-menus or for
    // the destroy that follows them down.
    EXPECT_EQ(0, plat_menu_append(bar, PLAT_MF_POPUP, bar, "itself"));
    plat_menu_destroy(bar);
    // Appending made bar the owner again, so display is destroyed with it.
    EXPECT_EQ(0, plat_menu_exists(display));
}

TEST_F(Menu, WindowMenuAndCommands) {
    plat_menu_template_add("VELMO", 1033, kEnglish);
    PlatWindowDesc d = plat_test_desc();
    plat_window_t w = plat_window_create(&d);
    plat_menu_t bar = plat_menu_template_load("VELMO", 1033);
    EXPECT_EQ(0u, plat_window_menu(w));
    ASSERT_EQ(1, plat_window_set_menu(w, bar));
    EXPECT_EQ(bar, plat_window_menu(w));

    plat_test_log().clear();
    EXPECT_EQ(1, plat_menu_invoke(w, 40004));
    EXPECT_EQ(0, plat_menu_invoke(w, 50004)) << "a greyed item gives no command";
    EXPECT_EQ(0, plat_menu_invoke(w, 4711));
    plat_test_pump();
    // Of the three calls just the valid one queued a command; its number travels in wparam.
    ASSERT_EQ(1u, plat_test_log().size());
    EXPECT_EQ(PLAT_WM_COMMAND, plat_test_log()[0].message);
    EXPECT_EQ(40004u, plat_test_log()[0].wparam);

    // Full screen takes the menu off the window; the held menu goes back later.
    ASSERT_EQ(1, plat_window_set_menu(w, 0));
    EXPECT_EQ(0u, plat_window_menu(w));
    // Setting the window's menu to 0 detaches the old one without destroying it, so the handle
    // stays good and can be attached again.
    EXPECT_EQ(1, plat_menu_exists(bar));
    EXPECT_EQ(0, plat_menu_invoke(w, 40004)) << "no menu, no command";
    ASSERT_EQ(1, plat_window_set_menu(w, bar));
    // Destroying the attached menu leaves the window without one.
    plat_menu_destroy(bar);
    EXPECT_EQ(0u, plat_window_menu(w));
}
} // namespace
