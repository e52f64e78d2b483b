// The pack's text files: line ends, encoding, and every key the program reads, for every
// language.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "pack_support.h"
#include "velmo_test_env.h"

namespace {

// The starting point of nearly every lookup here: its sections give the file names for each
// language, and those files are then read in turn.
const char *TEXTS = "data\\texts.txt";

// A failed start stops each test before its body. The test of the source files below does without
// this fixture, because it reads the files the pack is made from and not the pack.
class PackTexts : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

// The number of printf conversions in a format, and their letters.
std::string conversions(const std::string &format) {
    // Only the letters are returned, in order: "%1d %3s %9d" gives "dsd". A doubled percent sign
    // counts too and gives "%", so a Format that contains one does not compare equal to a plain
    // "d".
    std::string out;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%')
            continue;
        size_t j = i + 1;
        // Steps over flags, width, precision and the length letter l, so "%ld" gives the same "d"
        // as "%d".
        while (j < format.size() && std::strchr("-+ #0123456789.l", format[j]))
            j++;
        // A lone '%' at the end of the text has no letter and adds nothing.
        if (j < format.size())
            out += format[j];
        i = j;
    }
    return out;
}

TEST(PackSources, TextFilesAreCrLfAndUtf8) {
    int checked = 0;
    for (const std::string &path : source_files()) {
        std::string ext = path.substr(path.rfind('.') + 1);
        // The build files end in .txt as well but are not texts of the game, so the rule on line
        // ends does not cover them.
        if (path.find("CMakeLists") != std::string::npos)
            continue;
        if (ext != "txt" && ext != "mnu" && ext != "lng" && ext != "ini" && ext != "def")
            continue;
        std::string bytes = velmo_read_file(path);
        for (size_t i = 0; i < bytes.size(); i++) {
            // The two checks work as a pair: each LF needs a CR before it and each CR needs an LF
            // after it, so only whole CR LF pairs pass.
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << path << ": a line ends in LF alone at byte " << i;
            }
            if (bytes[i] == '\r') {
                ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << path << ": a CR alone at byte " << i;
            }
        }
        // Has to come before the next check, where size() - 2 would wrap round for an empty file.
        ASSERT_FALSE(bytes.empty()) << path;
        ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << path << ": the last line has no end";
        std::vector<uint32_t> codes;
        ASSERT_TRUE(utf8_codes(bytes, &codes)) << path << " is not UTF-8";
        checked++;
    }
    // Guards against a wrong source list: with no files found, the loop would pass without having
    // checked anything.
    EXPECT_GT(checked, 10);
}

TEST_F(PackTexts, ApplicationKeysNameFilesOfThePack) {
    for (const char *key : {"FNTFile", "StartSplash", "INIFile", "Title", "LNGFile", "Class", "HLPFile", "DMOFile",
                            "Version"})
        EXPECT_FALSE(pack_key(TEXTS, "Application", key).empty()) << key;
    // The buffer sizes the start-up reads them into.
    EXPECT_LT(pack_key(TEXTS, "Application", "FNTFile").size(), 55u);
    EXPECT_LT(pack_key(TEXTS, "Application", "Title").size(), 50u);
    EXPECT_LT(pack_key(TEXTS, "Application", "Version").size(), 80u);
    // Only these values are looked up as files in the pack. StartSplash, for one, is the first
    // part of a section name, as the next test shows.
    for (const char *key : {"FNTFile", "LNGFile", "HLPFile", "DMOFile"})
        EXPECT_TRUE(pack_exists(pack_key(TEXTS, "Application", key))) << key;
    EXPECT_TRUE(pack_exists("data\\lvllist.txt"));
    EXPECT_TRUE(pack_exists("data\\sndlist.txt"));
}

TEST_F(PackTexts, EveryLanguageHasItsFilesAboutBoxAndSplash) {
    std::vector<std::string> langs = pack_languages();
    // Fixing the number here also makes sure that the loops over the languages in the later tests
    // have something to run on.
    ASSERT_EQ(langs.size(), 3u);
    std::string splash = pack_key(TEXTS, "Application", "StartSplash");
    for (const std::string &ab : langs) {
        SCOPED_TRACE(ab);
        ASSERT_FALSE(ab.empty());
        // The section is given with each key because Credits_ is under Messages and has no section
        // of its own. Spelling out the first pair sets the element type for the braced ones after
        // it.
        for (auto [section, key] : {std::pair{"Messages", "Messages_"}, {"Messages", "Credits_"}, {"Menus", "Menu_"},
                                    {"Help", "Help_"}}) {
            std::string file = pack_key(TEXTS, section, key + ab);
            EXPECT_TRUE(pack_exists(file)) << key << ab << " = " << file;
        }
        std::string about = "AboutBox_" + ab;
        EXPECT_EQ(conversions(pack_key(TEXTS, about, "Title")), "s");
        // Exactly one conversion, and an integer one. The length letter is dropped by
        // conversions(), so "%lu" passes as "u".
        std::string mem = conversions(pack_key(TEXTS, about, "Memory"));
        EXPECT_TRUE(mem == "d" || mem == "i" || mem == "u") << mem;
        for (const char *key : {"Copyright1", "Copyright2", "Reserved", "License"}) {
            EXPECT_FALSE(pack_key(TEXTS, about, key).empty()) << key;
            EXPECT_LT(pack_key(TEXTS, about, key).size(), 80u) << key;
        }
        // StartSplash is used as a prefix: with the language's abbreviation it names the section
        // that holds the picture, text, position and colour.
        std::string sp = splash + "_" + ab;
        EXPECT_TRUE(pack_exists(pack_key(TEXTS, sp, "Bitmap")));
        for (const char *key : {"Text", "PosX", "PosY", "ColorR", "ColorG", "ColorB"})
            EXPECT_TRUE(pack_has(TEXTS, sp, key)) << key;
    }
}

TEST_F(PackTexts, MessagesHaveAllFourteenWithTheirFormats) {
    // The value each message is formatted with: d an integer, s a string, - none.
    const std::string want[15] = {"", "", "", "d", "", "", "", "", "", "", "d", "s", "d", "d", "d"};
    for (const std::string &ab : pack_languages()) {
        std::string file = pack_key(TEXTS, "Messages", "Messages_" + ab);
        SCOPED_TRACE(file);
        ASSERT_EQ(pack_int(file, "Messages", "NumMessages"), 14);
        for (int n = 1; n <= 14; n++) {
            char key[16];
            std::snprintf(key, sizeof key, "Message_%02d", n);
            // Two steps: Message_NN gives the name of a section, and that section holds the Text,
            // Format and Rect.
            std::string section = pack_key(file, "Messages", key);
            ASSERT_FALSE(section.empty()) << key;
            EXPECT_FALSE(pack_key(file, section, "Text").empty()) << key;
            std::string format = pack_key(file, section, "Format");
            // A Format of a single blank is exempt from the comparison, whatever want says for
            // that message.
            if (format != " ") {
                EXPECT_EQ(conversions(format), want[n]) << key << " " << format;
            }
            int x, y, w, h;
            // Four numbers must be readable; their values are not checked.
            EXPECT_EQ(std::sscanf(pack_key(file, section, "Rect").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << key;
        }
        std::string credits = pack_key(TEXTS, "Messages", "Credits_" + ab);
        int lines = pack_int(credits, "Credits", "NumLines");
        ASSERT_GT(lines, 0);
        ASSERT_LE(lines, 128);
        for (int i = 0; i < lines; i++) {
            char key[16];
            // Credits lines count from 0, so 20 lines are Line_00 to Line_19. The menus' Line_
            // keys start at 1.
            std::snprintf(key, sizeof key, "Line_%02d", i);
            std::string line = pack_key(credits, "Credits", key);
            EXPECT_FALSE(line.empty()) << key;
            EXPECT_LE(line.size(), 49u) << key;
        }
    }
}

TEST_F(PackTexts, HelpFilesNameTheirPictureFontAndLines) {
    for (const std::string &ab : pack_languages()) {
        std::string file = pack_key(TEXTS, "Help", "Help_" + ab);
        SCOPED_TRACE(file);
        EXPECT_TRUE(pack_exists(pack_key(file, "Help", "Background")));
        EXPECT_TRUE(pack_exists(pack_key(file, "Help", "Font")));
        for (const char *key : {"Text_X", "Text_Y", "Timeout"})
            EXPECT_GE(pack_int(file, "Help", key), 0) << key;
        int n = pack_int(file, "Text", "NumberOfLines");
        EXPECT_GT(n, 5);
        // The reader takes the Text lines of [Text] in order: as many as NumberOfLines says.
        std::string bytes = pack_bytes(file);
        size_t at = bytes.find("[Text]"), count = 0;
        // The search starts at the section header and wants the key at the start of a line. A
        // match is 7 characters long, and stepping over just those leaves the CR LF that ends this
        // line for the next match. If the section is missing, the position is npos and the count
        // stays 0.
        while ((at = bytes.find("\r\nText=", at)) != std::string::npos)
            count++, at += 7;
        EXPECT_EQ((int)count, n);
        // The lines stay on the screen and above the help page's own menu.
        int cell = pack_int(pack_key(file, "Help", "Font"), "Font Properties", "Height");
        std::string menus = pack_key(TEXTS, "Menus", "Menu_" + ab);
        int x, y, w, h;
        ASSERT_EQ(std::sscanf(pack_key(menus, "Help", "Position").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
        // A positive Position is a percentage of the 480 lines, any other one is a pixel row with
        // its sign turned: 80 gives 384 and -400 gives 400.
        int menu_top = y > 0 ? y * 480 / 100 : -y;
        // Each line takes its cell height plus one pixel. With Text_Y 60, 20 lines and a height of
        // 15 the text ends at 60 + 20 * 16 = 380, which still fits above a menu at 384.
        EXPECT_LE(pack_int(file, "Help", "Text_Y") + n * (cell + 1), menu_top);
    }
}

TEST_F(PackTexts, MenusHaveTheOptionsTheCallbacksExpect) {
    const char *names[9] = {"Main Menu", "Game Setup", "Options", "Quit", "High-Scores",
                            "Quit Game", "Select Board", "Select Level", "Help"};
    for (const std::string &ab : pack_languages()) {
        std::string file = pack_key(TEXTS, "Menus", "Menu_" + ab);
        SCOPED_TRACE(file);
        // Gathers the option texts from all nine menus under their Value numbers, so the checks
        // after the loop need not know which menu a value is in. If a value appears twice, the
        // later line replaces the earlier one.
        std::map<int, std::vector<std::string>> by_value;
        for (const char *name : names) {
            int lines = pack_int(file, name, "NumLines");
            ASSERT_GT(lines, 0) << name;
            ASSERT_TRUE(pack_has(file, name, "Space")) << name;
            for (int i = 1; i <= lines; i++) {
                char key[32];
                std::snprintf(key, sizeof key, "Type_%02d", i);
                int type = pack_int(file, name, key);
                // Clears the modifier bits 0x10, 0x20, 0x100 and 0x200 and leaves the basic kind:
                // 0x18 becomes 8 and 0x102 becomes 2. Any other leftover bit, or two kinds at
                // once, fails the check below.
                int kind = type & ~0x330;
                ASSERT_TRUE(kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 64 || kind == 128)
                    << name << " " << key;
                std::snprintf(key, sizeof key, "NumOptions_%02d", i);
                // Only kinds 8 and 64 carry a NumOptions key; every other kind is a single text.
                int options = (kind == 8 || kind == 64) ? pack_int(file, name, key) : 1;
                std::vector<std::string> texts;
                for (int k = 1; k <= options; k++) {
                    if (options < 2)
                        std::snprintf(key, sizeof key, "Line_%02d", i);
                    else
                        std::snprintf(key, sizeof key, "Line_%02d_%02d", i, k);
                    texts.push_back(pack_key(file, name, key));
                    EXPECT_FALSE(texts.back().empty()) << name << " " << key;
                }
                // Lines of kind 1 are not asked for a Value and stay out of the map.
                if (kind != 1) {
                    std::snprintf(key, sizeof key, "Value_%02d", i);
                    by_value[pack_int(file, name, key)] = texts;
                }
            }
        }
        // Gives -1 for a value that no menu has, which sets it apart from a line with no options.
        // Asking count first keeps operator[] from adding an empty entry.
        auto options = [&](int value) { return by_value.count(value) ? (int)by_value[value].size() : -1; };
        EXPECT_EQ(options(1001), 2);
        EXPECT_EQ(options(2001), 2);
        EXPECT_EQ(options(3001), 4);
        EXPECT_EQ(options(3002), 4);
        EXPECT_EQ(options(3003), 2);
        for (int v : {3001, 3002}) {
            // The bar: at least ten '-' after the last blank or '.'.
            const std::string &bar = by_value[v][0];
            // In "Music ----------" the last blank is at 5, so the bar starts at 6 and is 16 - 6 =
            // 10 long, just enough. Without a blank or dot the whole text is taken as the bar.
            size_t start = bar.find_last_of(" .");
            start = start == std::string::npos ? 0 : start + 1;
            EXPECT_GE(bar.size() - start, 10u) << bar;
            EXPECT_EQ(bar.find_first_not_of('-', start), std::string::npos) << bar;
        }
        for (int v = 5001; v <= 5005; v++) {
            // An ASSERT, because the next line reads the first text and must not do so for a value
            // that is missing. The row needs 1 + 1 + 3 + 1 + 9 = 15 characters.
            ASSERT_EQ(options(v), 1) << v;
            EXPECT_GE(by_value[v][0].size(), 15u) << "a high-score row must hold \"%1d %3s %9d\"";
        }
        for (int v : {1002, 1003, 1004, 1005, 1006, 2004, 3006, 4001, 4002, 5006, 6001, 6002, 7001, 7002, 7003, 7004,
                      7005, 7006, 8001, 8002, 8003, 8004, 9004})
            EXPECT_EQ(options(v), 1) << v;
    }
}

} // namespace
