// The game menus' two callbacks, the key bindings, the help page, the language screen and the
// About texts.
#include "engine_double.h"
#include "game_app.h"
#include "game_core.h"
#include "game_front.h"
#include "game_highscore.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_rules.h"
#include "modules_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Drives the menus through their two entry points, game_menu_action by way of act() and
// game_menu_item_text on a TestLine, then checks the game's globals and the calls the module
// doubles have logged. SetUp puts the board fixture and the core in place first, since the level
// list has to be written into the core's own folder. That list holds two boards in [Level] and one
// in [Demo], which is what the board choices count on. The help page, playlist and language table
// are reached through globals, so whatever a test hangs there has to be taken off again before it
// ends.
class GameFront : public ::testing::Test {
  protected:
    GameCore core;
    void SetUp() override {
        board_fixture(6);
        core.start("GameFront");
        game_make_dirs(core.dir + "/data");
        game_make_dirs(core.dir + "/levels");
        std::string f = "[Level]\r\nnum_of_levels=2\r\nlevel_0=levels\\a\r\nlevel_1=levels\\b\r\n"
                        "[Demo]\r\nnum_of_levels=1\r\nlevel_0=levels\\d\r\n";
        ASSERT_TRUE(velmo_write_file(core.dir + "/data/lvllist.txt", f));
    }
    // The page is closed while its structure still holds what the opening put there, and only then
    // cleared, so that no help text reaches the next test.
    void TearDown() override {
        game_text_page_close(&game_help_page);
        game_help_page = GAME_TEXT_PAGE{};
        core.stop();
    }
    // Code 2 stands for plainly choosing a line; the volume tests pass 32 and 16 to step a value
    // up and down.
    void act(int value, int code = 2) { game_menu_action(value, code, nullptr); }
};

} // namespace

TEST_F(GameFront, VolumeBars) {
    struct Case {
        int volume;
        int option;
        const char *bar; // option 0's text after the draw
    };
    // The bar has ten places, one for each 10 of volume: 70 puts the star in the seventh and 100
    // in the tenth, while 5 still gets the first. Zero and the two negative values pick another
    // option and leave option 0's text as it was built.
    const Case cases[] = {
        {70, 0, "Music: ------*---"}, {100, 0, "Music: ---------*"}, {5, 0, "Music: *---------"},
        {10, 0, "Music: *---------"}, {0, 1, "Music: -*--------"},   {-2, 2, "Music: -*--------"},
        {-1, 3, "Music: -*--------"},
    };
    for (const Case &t : cases) {
        // The draw rewrites option 0's text in place, so each case needs a new line; a reused one
        // would show the previous case's star where no redraw is expected.
        TestLine l(3001, {"Music: -*--------", "Music: off", "Music: disabled", "n/a"});
        game_music_volume = t.volume;
        game_menu_item_text(&l.line);
        EXPECT_EQ(l.line.current_option, t.option) << t.volume;
        EXPECT_EQ(l.text(), t.bar) << t.volume;
    }
    // A bar shorter than the volume's place is never written past.
    TestLine shortbar(3002, {"FX.--", "off", "x", "y"});
    // Volume 100 asks for the tenth place, but this text is five characters long in all, so it has
    // to come back unchanged, without a star.
    game_sound_volume = 100;
    game_menu_item_text(&shortbar.line);
    EXPECT_EQ(shortbar.text(), "FX.--");
}

TEST_F(GameFront, VolumeChanges) {
    struct Case {
        int before, code;
        int after, toggles;
    };
    // Code 32 adds 10 and code 16 takes 10 off, held within 0 and 100, so 100 stays 100 and 0
    // stays 0. Codes 2 and 4 change nothing. At -2 either step asks for one toggle of the music
    // instead and the volume keeps its value.
    const Case cases[] = {
        {70, 32, 80, 0}, {100, 32, 100, 0}, {100, 2, 100, 0}, {0, 16, 0, 0},
        {50, 16, 40, 0}, {-2, 32, -2, 1},   {-2, 16, -2, 1},  {60, 4, 60, 0},
    };
    for (const Case &t : cases) {
        mods().toggles_music = 0;
        // No case ends at -99, so finding the expected volume here proves it was applied during
        // this action, even where it did not change.
        mods().music_volume_applied = -99;
        game_music_volume = t.before;
        act(3001, t.code);
        EXPECT_EQ(game_music_volume, t.after) << t.before << " " << t.code;
        EXPECT_EQ(mods().toggles_music, t.toggles);
        // The volume is applied again whatever the code.
        EXPECT_EQ(mods().music_volume_applied, t.after);
    }
    game_sound_volume = 30;
    act(3002, 32);
    EXPECT_EQ(mods().effects_volume_applied, 40);
}

TEST_F(GameFront, HighScoreRowsStayInTheirText) {
    // Entry 1 of the table is drawn by value 5002 with rank 2. The full row takes 15 of its 20
    // characters; the second line has room for 8, so the score is dropped.
    std::memcpy(game_highscores[1].name, "BOB", 4);
    game_highscores[1].score = 123456;
    TestLine row(5002, {std::string(20, ' ')});
    row.line.type = 2;
    game_menu_item_text(&row.line);
    EXPECT_EQ(row.text(), "2 BOB    123456");
    TestLine cut(5002, {"........"});
    game_menu_item_text(&cut.line);
    EXPECT_EQ(cut.text(), "2 BOB   ");
    EXPECT_EQ(cut.storage[0].size(), 8u);
}

TEST_F(GameFront, OptionLines) {
    TestLine attract(1001, {"Start", "Stop"});
    game_attract_mode = 1;
    game_menu_item_text(&attract.line);
    EXPECT_EQ(attract.line.current_option, 1);
    TestLine background(2001, {"Off", "On"});
    game_option_background = 1;
    game_menu_item_text(&background.line);
    EXPECT_EQ(background.line.current_option, 1);
    act(2001);
    EXPECT_EQ(game_option_background, 0);
    // This line runs the other way round from the two above: the flag at 0 selects option 1,
    // "Window".
    TestLine window(3003, {"Full", "Window"});
    game_fullscreen = 0;
    game_menu_item_text(&window.line);
    EXPECT_EQ(window.line.current_option, 1);
}

TEST_F(GameFront, ChooseABoardThenALevelStartsAGame) {
    game_attract_mode = 1;
    HL_DEMOS *playlist = mods_playlist({4}, 1);
    game_playlist = playlist;
    // The same value 1001 is used twice in this test: in attract mode it opens the board menu,
    // during a game the question whether to leave.
    act(1001); // attract mode: the board menu
    EXPECT_EQ(game_current_menu, GAME_MENU_BOARD);
    act(7002);
    EXPECT_EQ(game_current_menu, GAME_MENU_LEVEL);
    EXPECT_STREQ(game_level_section, "Level");
    // Choosing a board resets the colour level to -1; it gets its value from the level menu's
    // choice that follows.
    EXPECT_EQ(game_colour_level, -1);
    // Score and pause get values a new game must not keep, so the zeros checked below can only
    // come from the start itself.
    game_score = 77;
    game_paused = 1;
    // With the log emptied, the first Load_Level entry belongs to this start; it names levels\b
    // because 7002 is the second board, index 1.
    mods().calls.clear();
    act(8002);
    EXPECT_EQ(game_colour_level, 2); // five colours
    EXPECT_EQ(game_attract_mode, 0);
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(game_score, 0);
    EXPECT_EQ(game_round, 1);
    EXPECT_EQ(game_current_menu, GAME_MENU_MAIN);
    EXPECT_FALSE(game_menu_is_open());
    EXPECT_EQ(playlist->active, 0);
    EXPECT_EQ(mods_calls("Load_Level")[0], "Load_Level levels\\b.def levels\\b.map");
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    // Outside the menus and the playlist, action 6 is Return and 7 Space.
    EXPECT_EQ(mods_calls("hl_play_setup").back(),
              "hl_play_setup 1 200 208 203 205 23 24 28 57 49 1");

    // During a game the first line asks whether to leave; leaving goes back to the demos.
    act(1001);
    EXPECT_EQ(game_current_menu, GAME_MENU_QUIT_GAME);
    act(6001);
    EXPECT_EQ(game_attract_mode, 1);
    EXPECT_STREQ(game_level_section, "Demo");
    EXPECT_EQ(playlist->active, 1);
    EXPECT_EQ(game_level_loaded, 0);
    EXPECT_EQ(mods_calls("hl_play_setup").back(),
              "hl_play_setup 1 200 208 203 205 23 24 57 28 49 1");
    // The global lets go of the playlist before it is freed, otherwise TearDown and later tests
    // would run with a dangling pointer.
    game_playlist = nullptr;
    mods_playlist_free(playlist);
}

TEST_F(GameFront, ABoardPastTheListIsRefused) {
    game_level_index = 1;
    game_current_menu = GAME_MENU_BOARD;
    // 7005 would be index 4 in a list of two boards. The colour level is checked as well because
    // an accepted board sets it to -1.
    act(7005);
    EXPECT_EQ(game_current_menu, GAME_MENU_BOARD);
    EXPECT_EQ(game_level_index, 1);
    EXPECT_NE(game_colour_level, -1);
}

TEST_F(GameFront, MenuValuesOpenTheirMenus) {
    struct Case {
        int value;
        int menu;
    };
    for (Case t :
         {Case{1002, GAME_MENU_SETUP}, Case{1003, GAME_MENU_HIGHSCORES},
          Case{1005, GAME_MENU_OPTIONS}, Case{1006, GAME_MENU_QUIT}, Case{2004, GAME_MENU_MAIN},
          Case{8004, GAME_MENU_BOARD}, Case{7006, GAME_MENU_MAIN}}) {
        // A menu number that none of the cases expects, so a value that opens nothing cannot pass
        // on the menu left by the case before.
        game_current_menu = -1;
        act(t.value);
        EXPECT_EQ(game_current_menu, t.menu) << t.value;
        EXPECT_TRUE(game_menu_is_open());
    }
    act(4001);
    // The log is not cleared after the loop, so a count of one also shows that 1006 merely opened
    // the quit menu without ending the engine.
    EXPECT_EQ(mods_calls("engine_quit").size(), 1u);
}

TEST_F(GameFront, HelpPageTiming) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/help.txt",
                                 "[Help]\r\nText_X=20\r\nText_Y=30\r\nTimeout=1000\r\n"
                                 "[Text]\r\nNumberOfLines=2\r\nText=first line\r\n"
                                 "Text=50% second\r\n"));
    std::snprintf(game_help_file, sizeof game_help_file, "help.txt");
    game_screen.width = 640;
    game_screen.height = 480;
    // Time now moves only through plat_scripted_advance, which lets the test stand exactly on
    // either side of the reopening limit.
    plat_scripted_manual_time(true, 5000);
    ASSERT_EQ(game_help_page_open(), 1);
    EXPECT_EQ(game_current_menu, GAME_MENU_HELP);
    ASSERT_EQ(game_help_page.line_count, 2);
    // The percent sign has to come through as plain text; a line treated as a format would lose
    // it.
    EXPECT_STREQ(game_help_page.lines[1], "50% second");
    EXPECT_EQ(game_help_page.text_x, 20);
    EXPECT_EQ(game_help_page.area.w, 640);
    act(9004); // closed, back to the main menu
    EXPECT_EQ(game_text_page_is_open(), 0);
    EXPECT_EQ(game_current_menu, GAME_MENU_MAIN);
    // Within Timeout / 2 of closing it does not open again.
    plat_scripted_advance(499);
    // Timeout is 1000, so the limit is 500 after closing: 499 is refused, and one more step opens
    // the page.
    EXPECT_EQ(game_help_page_open(), 0);
    plat_scripted_advance(1);
    EXPECT_EQ(game_help_page_open(), 1);
    plat_scripted_manual_time(false, 0);
}

TEST_F(GameFront, KeyBindingsFollowTheMenuAndThePlaylist) {
    struct Case {
        bool menu, playlist;
        const char *codes;
    };
    // An open menu or an active playlist is each enough to put 57 before 28; with neither, 28
    // comes first.
    for (Case t :
         {Case{false, false, "28 57"}, Case{true, false, "57 28"}, Case{false, true, "57 28"}}) {
        game_menu(game_current_menu)->active = t.menu;
        HL_DEMOS *p = t.playlist ? mods_playlist({2}, 1) : nullptr;
        game_playlist = p;
        game_key_bindings_set();
        EXPECT_EQ(mods_calls("hl_play_setup").back(),
                  std::string("hl_play_setup 1 200 208 203 205 23 24 ") + t.codes + " 49 1");
        game_playlist = nullptr;
        mods_playlist_free(p);
    }
}

TEST_F(GameFront, LanguageScreen) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/texts.txt",
                                 "[Application]\r\nLNGFile=data\\lang.txt\r\n"));
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/lang.txt",
                                 "[Languages]\r\nIncluded_01=1\r\nLanguage_01=L1\r\n"
                                 "Included_02=0\r\nLanguage_02=L2\r\n"
                                 "Included_03=1\r\nLanguage_03=L3\r\n"
                                 "[L1]\r\nName=English\r\nAbbreviation=EN\r\nNumber=1\r\n"
                                 "[L2]\r\nName=Nope\r\nAbbreviation=NO\r\nNumber=2\r\n"
                                 "[L3]\r\nName=Francais et beaucoup plus long\r\n"
                                 "Abbreviation=FR\r\nNumber=3\r\n"));
    read_languages();
    HL_LANGUAGES table{};
    game_languages = &table;
    game_screen.width = 640;
    game_screen.height = 480;
    // Emptied so that the count of three below covers a single draw.
    mods().printed.clear();
    game_language_screen();
    // The title and the two included languages; a long name is cut to its buffer.
    ASSERT_EQ(mods().printed.size(), 3u);
    EXPECT_EQ(mods().printed[0], "Select a Language:");
    EXPECT_EQ(mods().printed[1], "English");
    // 19 characters are kept of the longer name.
    EXPECT_EQ(mods().printed[2], "Francais et beaucou");
    // Down twice from the first wraps back to it; Up from the first goes to the last.
    mods().released = {208};
    game_language_screen();
    game_language_screen();
    mods().released = {200};
    game_language_screen();
    mods().released = {28};
    game_language_screen();
    EXPECT_EQ(game_language_chosen, 1);
    int32_t saved = 0;
    hl_io_ini_get_int("Application", "Language", &saved, hl_io_config_path());
    // The file gets the language's own Number, 3, and not its position in the list, where it is
    // second because L2 is not included.
    EXPECT_EQ(saved, 3);
    // The table is a local of this test, so the global must not point at it after the return.
    game_languages = nullptr;
}

TEST_F(GameFront, AboutTexts) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/texts.txt",
                                 "[Application]\r\nTitle=Velmo\r\nVersion=1.0\r\n"
                                 "[AboutBox_EN]\r\nTitle=About %s\r\nMemory=%d bytes in use\r\n"
                                 "Copyright1=(c) us\r\nCopyright2=2026\r\nReserved=All kept\r\n"
                                 "License=Free\r\n"));
    GAME_ABOUT a;
    game_about_texts(&a);
    EXPECT_STREQ(a.caption, "About Velmo");
    EXPECT_STREQ(a.items[0], "Velmo");
    EXPECT_STREQ(a.items[1], "1.0");
    EXPECT_STREQ(a.items[2], "Free");
    EXPECT_STREQ(a.items[3], "(c) us");
    EXPECT_STREQ(a.items[4], "2026");
    EXPECT_STREQ(a.items[5], "All kept");
    // The amount in front depends on the memory in use at that moment, so only the fixed end of
    // the text is compared.
    EXPECT_NE(std::strstr(a.items[6], " bytes in use"), nullptr);
    // Formats with the wrong conversions are shown as they stand; long texts are cut to 80.
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/texts.txt",
                                 "[Application]\r\nTitle=Velmo\r\n"
                                 "[AboutBox_EN]\r\nTitle=About %d %s\r\nMemory=%s\r\n"
                                 "Copyright1=" +
                                     std::string(120, 'c') + "\r\n"));
    game_about_texts(&a);
    // The caption takes a single %s; with %d before it the format is not applied, and the text
    // appears unconverted.
    EXPECT_STREQ(a.caption, "About %d %s");
    EXPECT_STREQ(a.items[6], "%s");
    EXPECT_LE(std::strlen(a.items[3]), 80u);
}
