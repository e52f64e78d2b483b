// The language table: the language file, the current language and its saving, the abbreviation
// every per-language file depends on, and the Language submenu.
#include "dsp_support.h"

#include <cstring>

#include "hl_dsp_language.h"

namespace {

// The fixture owns one table at a time. TearDown frees it before the base class tears down, while
// the display state that the free may touch still exists.
class LanguageTest : public DspTest {
  protected:
    HL_LANGUAGES *table = nullptr;
    void TearDown() override {
        hl_dsp_languages_free(table);
        DspTest::TearDown();
    }
    // Replaces the fixture's table: the text is written to lang.txt in the test's work directory,
    // the previous table is freed, and the file is loaded by its bare name. Entry pointers taken
    // from an earlier table must not be used after a second call. When the load is refused, table
    // becomes null, which the later free accepts.
    HL_LANGUAGES *load(const std::string &text) {
        velmo_write_file(velmo_test_work() + "/lang.txt", text);
        hl_dsp_languages_free(table);
        table = hl_dsp_languages_load("lang.txt");
        return table;
    }
    // The menu bar may be held apart from the window, so held_menu is preferred and the window's
    // own menu is the fallback. The game menu is the bar's first submenu.
    plat_menu_t game_menu() {
        const plat_menu_t bar = st()->held_menu ? st()->held_menu : plat_window_menu(window());
        return plat_menu_submenu(bar, 0);
    }
};

// Shared sections for languages numbered 1 to 3. Only Eng has Characters, Fullscreen and Window,
// so the other two show what absent keys become. The Fra literal is split after \xa7 because the
// following "a" is a hex digit and would be taken into the escape; the "o" after \xb1 is not one
// and needs no split.
const char *kSections = "[Eng]\nName=English\nAbbreviation=US\nFullscreen=&Fullscreen\n"
                        "Window=&Window\nNumber=1\nCharacters=2\n"
                        "[Fra]\nName=Fran\xc3\xa7"
                        "ais\nAbbreviation=FR\nNumber=2\n"
                        "[Esp]\nName=Espa\xc3\xb1ol\nAbbreviation=SP\nNumber=3\n";

TEST_F(LanguageTest, ReadsTheTable) {
    ASSERT_NE(load(std::string("[Languages]\nNumLanguages=3\nDefault=3\nMultiLanguages=1\n"
                               "Included_01=1\nIncluded_02=0\nIncluded_03=1\n"
                               "Language_01=Eng\nLanguage_02=Fra\nLanguage_03=Esp\n") +
                   kSections),
              nullptr);
    EXPECT_EQ(table->count, 3);
    EXPECT_EQ(table->multi_languages, 1);
    // Default counts from one and current from zero, so Default=3 gives position 2.
    EXPECT_EQ(table->current, 2);
    ASSERT_NE(table->entries[0], nullptr);
    EXPECT_EQ(table->entries[1], nullptr); // not included
    const HL_LANGUAGE *e = table->entries[0];
    EXPECT_STREQ(e->Name, "English");
    EXPECT_STREQ(e->Abbreviation, "US");
    EXPECT_STREQ(e->Fullscreen, "&Fullscreen");
    EXPECT_STREQ(e->Window, "&Window");
    EXPECT_EQ(e->Number, 1);
    EXPECT_EQ(e->Characters, 2);
    // Esp has neither key: an absent Characters reads as 1, while an absent text stays null
    // instead of becoming an empty string.
    EXPECT_EQ(table->entries[2]->Characters, 1);
    EXPECT_EQ(table->entries[2]->Fullscreen, nullptr);
    EXPECT_STREQ(hl_dsp_language_abbreviation(table), "SP");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(LanguageTest, DefaultsLimitsAndMissingParts) {
    // Expected count and current matter only where loads is true. An unusable Default falls to the
    // first included entry: with Default=5 of 3 and languages 2 and 3 included, that is position
    // 1. With no Default key, current stays 0 even though entry 0 is not included. NbLanguages is
    // accepted as the count too, and a count of 500 is cut to 99, the highest that a two-digit key
    // can name.
    struct Case {
        const char *what;
        std::string head;
        bool loads;
        int count, current;
    } cases[] = {
        {"Default past the table: the first existing",
         "NumLanguages=3\nDefault=5\nIncluded_02=1\n"
         "Included_03=1\n",
         true, 3, 1},
        {"negative Default", "NumLanguages=3\nDefault=-4\nIncluded_03=1\n", true, 3, 2},
        {"Default 0 keeps the first position", "NbLanguages=2\nIncluded_02=1\n", true, 2, 0},
        {"no count", "Default=1\n", false, 0, 0},
        {"count 0", "NumLanguages=0\n", false, 0, 0},
        {"count -2", "NumLanguages=-2\n", false, 0, 0},
        {"count above two digits", "NumLanguages=500\nIncluded_03=1\n", true, 99, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case's keys and the Language_NN names must both fall under [Languages], so the
        // sections come last.
        const std::string text = "[Languages]\n" + c.head +
                                 "Language_01=Eng\nLanguage_02=Fra\nLanguage_03=Esp\n" + kSections;
        HL_LANGUAGES *l = load(text);
        ASSERT_EQ(l != nullptr, c.loads);
        if (!l)
            continue;
        EXPECT_EQ(l->count, c.count);
        EXPECT_EQ(l->current, c.current);
    }
    // These calls bypass load(), so the fixture keeps the table of the last case and frees it
    // later.
    EXPECT_EQ(hl_dsp_languages_load("absent.txt"), nullptr);
    EXPECT_EQ(hl_dsp_languages_load(nullptr), nullptr);

    // An included language without its Language_NN key is reported once and not offered; a
    // section without Name keeps its section name and nothing else.
    load("[Languages]\nNumLanguages=3\nIncluded_01=1\nIncluded_02=1\nIncluded_03=1\n"
         "Language_01=Eng\nLanguage_03=Nowhere\n" +
         std::string(kSections));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->entries[1], nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Sorry, I can't find language Language_02 in lang.txt"),
              std::string::npos)
        << boxes()[0];
    ASSERT_NE(table->entries[2], nullptr);
    EXPECT_STREQ(table->entries[2]->Name, "Nowhere");
    EXPECT_EQ(table->entries[2]->Abbreviation, nullptr);
}

TEST_F(LanguageTest, TheAbbreviationIsNeverMissing) {
    EXPECT_STREQ(hl_dsp_language_abbreviation(nullptr), HL_DSP_LANGUAGE_DEFAULT_ABBREVIATION);
    // The current position is a language that is not included: the first abbreviation there is.
    load("[Languages]\nNumLanguages=3\nIncluded_02=1\nIncluded_03=1\nLanguage_02=Bare\n"
         "Language_03=Esp\n[Bare]\nName=Bare\n" +
         std::string(kSections));
    ASSERT_NE(table, nullptr);
    // No Default is given, so current is 0, and entry 0 is empty. The search for an abbreviation
    // then has to pass two obstacles: the empty entry and Bare, which exists but has no
    // abbreviation. It ends at Esp.
    EXPECT_EQ(table->current, 0);
    EXPECT_EQ(hl_dsp_language_current(table), nullptr);
    EXPECT_STREQ(hl_dsp_language_abbreviation(table), "SP");
    table->current = 1; // "Bare" has none
    EXPECT_STREQ(hl_dsp_language_abbreviation(table), "SP");
    // A position past the three entries counts as no current language, not as an index to read.
    table->current = 57;
    EXPECT_EQ(hl_dsp_language_current(table), nullptr);
    EXPECT_STREQ(hl_dsp_language_abbreviation(table), "SP");
}

TEST_F(LanguageTest, SelectSaveAndTheConfigIni) {
    const std::string head = "[Languages]\nNumLanguages=3\nIncluded_01=1\nIncluded_02=1\n"
                             "Included_03=1\nLanguage_01=Eng\nLanguage_02=Fra\nLanguage_03=Esp\n";
    // Two languages with the same Number: the first is chosen.
    load(head + "MultiLanguages=1\n" + kSections + "[Fra]\n");
    ASSERT_NE(table, nullptr);
    // Fra at position 1 already has Number 2, so Esp now shares it. The return value of 1 means
    // "found" and is not the position; current shows which entry was taken. An unknown number
    // returns 0 and leaves current alone.
    table->entries[2]->Number = 2;
    EXPECT_EQ(hl_dsp_language_select(table, 2), 1);
    EXPECT_EQ(table->current, 1);
    EXPECT_EQ(hl_dsp_language_select(table, 9), 0);
    EXPECT_EQ(table->current, 1);
    EXPECT_EQ(hl_dsp_language_select(nullptr, 1), 0);

    // MultiLanguages: the config ini's language is chosen at load, and saved back.
    ini("[Application]\nLanguage=3\n");
    // "[Languages]\n" is 12 characters long, so substr(12) drops the header from head and lets
    // MultiLanguages stand first under a new one.
    load(std::string("[Languages]\nMultiLanguages=1\n") + head.substr(12) + kSections);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->current, 2);
    // Moving current by hand to Fra makes the saved value differ from the 3 read at load, so
    // finding Language=2 proves a write.
    table->current = 1;
    hl_dsp_language_save(table);
    EXPECT_NE(ini_text().find("Language=2"), std::string::npos) << ini_text();

    // Without it the config ini is ignored and nothing is written.
    ini("[Application]\nLanguage=3\n");
    load(head + kSections);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->current, 0);
    table->current = 1;
    hl_dsp_language_save(table);
    // The whole text is compared, so an added key would fail here as well as a changed value.
    EXPECT_EQ(ini_text(), "[Application]\nLanguage=3\n");
    hl_dsp_language_save(nullptr);
}

TEST_F(LanguageTest, TheSubmenu) {
    load(std::string("[Languages]\nNumLanguages=3\nDefault=3\nMultiLanguages=1\n"
                     "Included_01=1\nIncluded_03=1\nLanguage_01=Eng\nLanguage_03=Esp\n") +
         kSections);
    ASSERT_NE(table, nullptr);
    // The table and the window flag are set before the start, so the game menu already holds the
    // submenu when it is first looked at.
    app.languages = table;
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    // The languages 1 and 3 with their ids, the current one checked; no placeholder is left.
    const plat_menu_t sub = plat_menu_submenu(game_menu(), 0);
    ASSERT_EQ(plat_menu_item_count(sub), 2);
    // Command ids follow the table position, not the menu position. Esp is the second item but
    // entry 2 of the table, so its id is the first id plus 2.
    EXPECT_EQ(plat_menu_item_id(sub, 0), HL_DSP_CMD_LANGUAGE_FIRST + 0);
    EXPECT_EQ(plat_menu_item_id(sub, 1), HL_DSP_CMD_LANGUAGE_FIRST + 2);
    EXPECT_EQ(plat_menu_item_state(sub, 0, PLAT_MF_BYPOSITION) & PLAT_MF_CHECKED, 0);
    EXPECT_NE(plat_menu_item_state(sub, 1, PLAT_MF_BYPOSITION) & PLAT_MF_CHECKED, 0);
    // A rebuild of the same menu gives the same items.
    hl_dsp_language_menu_build();
    EXPECT_EQ(plat_menu_item_count(sub), 2);

    // The table freed through the application: the record forgets it, and the next build
    // removes the whole submenu.
    const int before = plat_menu_item_count(game_menu());
    EXPECT_EQ(hl_dsp_languages_free(table), 1);
    // The table is gone, so the fixture's pointer is cleared to keep TearDown from freeing it a
    // second time.
    table = nullptr;
    EXPECT_EQ(app.languages, nullptr);
    hl_dsp_language_menu_build();
    EXPECT_EQ(plat_menu_item_count(game_menu()), before - 1);
    EXPECT_EQ(hl_dsp_languages_free(nullptr), 0);
}

TEST_F(LanguageTest, OneLanguageOrNoChoiceHasNoSubmenu) {
    // Two separate reasons for having no submenu: a table of one language with the choice switched
    // on, and two included languages with the choice switched off.
    for (const char *head : {"[Languages]\nNumLanguages=1\nMultiLanguages=1\nIncluded_01=1\n",
                             "[Languages]\nNumLanguages=3\nMultiLanguages=0\nIncluded_01=1\n"
                             "Included_02=1\n"}) {
        SCOPED_TRACE(head);
        load(head + std::string("Language_01=Eng\nLanguage_02=Fra\n") + kSections);
        ASSERT_NE(table, nullptr);
        app.languages = table;
        config.flags = HL_DSP_FLAG_FORCE_WINDOW;
        start_and_init();
        const plat_menu_t first = plat_menu_submenu(game_menu(), 0);
        // The game menu's first item is no longer the language submenu.
        EXPECT_TRUE(first == 0 || plat_menu_item_id(first, 0) < HL_DSP_CMD_LANGUAGE_FIRST ||
                    plat_menu_item_id(first, 0) > HL_DSP_CMD_LANGUAGE_FIRST + 99);
        // The next pass calls start_and_init again, so the display is shut down and its state
        // reset before the platform is closed, and the platform is then initialised afresh. The
        // table survives this and is freed by the next load() or by TearDown.
        hl_dsp_deinit();
        started = false;
        hl_dsp_state_reset();
        plat_shutdown();
        plat_scripted_reset();
        plat_init();
    }
}

} // namespace
