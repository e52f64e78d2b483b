// The pack's boards, their pictures, music names and maps, the sound list and the playlist.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "hl_bitmap.h"
#include "hl_image.h"
#include "pack_support.h"

namespace {

const char *LEVELS = "data\\lvllist.txt";

class PackLevels : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, so the checks do not run on empty reads.
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

// The keys count from 0 without padding, level_0 to level_(n-1). A missing count is taken as 0 and
// gives an empty list, which the size checks of the first test catch.
std::vector<std::string> board_names(const char *section) {
    std::vector<std::string> out;
    int n = pack_int(LEVELS, section, "num_of_levels", 0);
    for (int i = 0; i < n; i++)
        out.push_back(pack_key(LEVELS, section, "level_" + std::to_string(i)));
    return out;
}

// Splits at CRLF. Empty lines inside the text are kept, a last line without CRLF is kept as well,
// and a final CRLF adds no empty line: "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string &bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            end = bytes.size();
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The value part of a .def line after its name: "NAME = a, b" -> "a, b".
std::string def_value(const std::string &line) {
    size_t eq = line.find('=');
    std::string v = eq == std::string::npos ? "" : line.substr(eq + 1);
    // With nothing but spaces the search gives npos, and erase then empties the value.
    v.erase(0, v.find_first_not_of(' '));
    return v;
}

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (char &c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

TEST_F(PackLevels, ListsHaveFiveBoardsAndTheirDemoBoards) {
    std::vector<std::string> level = board_names("Level"), demo = board_names("Demo");
    EXPECT_GE(level.size(), 5u);
    EXPECT_LE(level.size(), 24u);
    EXPECT_GE(demo.size(), 1u);
    for (const std::string &b : level)
        EXPECT_LT(b.size(), 252u);
    // Each demo board must also be in the Level list, and the next test checks the files of that
    // list only.
    for (const std::string &b : demo)
        EXPECT_NE(std::find(level.begin(), level.end(), b), level.end()) << b << " is a demo board of no level";
}

// The first character of a .def line selects its kind. The file is read in one pass and the name
// sets grow on the way, so a bitmap or animation must be defined above the line that uses it.
TEST_F(PackLevels, EveryBoardHasItsDefinitionPicturesAnimationsAndMusic) {
    for (const std::string &base : board_names("Level")) {
        SCOPED_TRACE(base);
        std::string def = pack_bytes(base + ".def");
        ASSERT_FALSE(def.empty());
        EXPECT_TRUE(pack_exists(base + ".map"));
        std::string music = pack_key(base + ".txt", "Music", "s3m_file");
        EXPECT_TRUE(pack_exists(music)) << "[Music] s3m_file=" << music;
        std::map<char, int> settings;
        std::set<std::string> sprite_bitmaps, animations;
        std::set<int> sprites;
        int sprite10_p[8] = {0};
        for (const std::string &line : lines_of(def)) {
            if (line.empty())
                continue;
            char kind = line[0];
            // The letter after '@' is the key and the number follows it: "@c 6" stores 6 under
            // 'c'.
            if (kind == '@' && line.size() > 2)
                settings[line[1]] = std::atoi(line.c_str() + 2);
            std::string file;
            if (kind == '#' || kind == '$' || kind == '^')
                file = def_value(line);
            // This setting carries a file name instead of a number: the text from the fourth
            // character up to the comma.
            if (kind == '@' && line[1] == 'j')
                file = line.substr(3, line.find(',') - 3);
            if (!file.empty()) {
                HL_BITMAP b{};
                // Fatal on failure, so the depth below is not read from a bitmap that did not
                // load.
                ASSERT_EQ(hl_bit_load(&b, file.c_str(), 1), 1) << line;
                if (kind == '^') {
                    EXPECT_EQ(b.bpp, 32) << file << ": a sprite needs its transparency";
                }
                hl_bit_free(&b);
            }
            // The name runs from the second character to the first space or '='. In "^BALL =
            // x.png" the space is at 5, so 4 characters are taken.
            std::string name = line.substr(1, line.find_first_of(" =") - 1);
            if (kind == '^')
                sprite_bitmaps.insert(upper(name));
            if (kind == '<' || kind == ']') {
                // A leading '*' is not part of the name, and upper case makes later lookups ignore
                // case.
                std::string n = upper(name[0] == '*' ? name.substr(1) : name);
                animations.insert(n);
                // Animations also go into the bitmap set, so a sprite line may name either.
                sprite_bitmaps.insert(n);
            }
            if (kind == ']') {
                // The numbered frames BASE00.png ... must all be there.
                std::string v = def_value(line);
                std::string base_name = v.substr(0, v.find(','));
                int count = std::atoi(v.c_str() + v.find(',') + 1);
                for (int i = 0; i < count; i++) {
                    char frame[300];
                    // A count of 3 asks for the base name followed by 00, 01 and 02.
                    std::snprintf(frame, sizeof frame, "%s%02d.png", base_name.c_str(), i);
                    HL_BITMAP b{};
                    ASSERT_EQ(hl_bit_load(&b, frame, 1), 1) << frame;
                    EXPECT_EQ(b.bpp, 32) << frame;
                    hl_bit_free(&b);
                }
            }
            if (kind == '<') {
                std::string v = def_value(line);
                for (size_t at = 0; at < v.size();) {
                    // The list alternates between a frame name and a second field. In "A, 3, B, 3"
                    // the name ends at the comma at 1, the next comma is at 4, and the search goes
                    // on at 5, where B follows after its space.
                    size_t end = v.find(',', at);
                    std::string frame = v.substr(at, end - at);
                    frame.erase(0, frame.find_first_not_of(' '));
                    EXPECT_TRUE(sprite_bitmaps.count(upper(frame))) << line << ": frame " << frame;
                    at = v.find(',', end + 1);
                    at = at == std::string::npos ? v.size() : at + 1;
                }
            }
            if (kind == '&') {
                int n = std::atoi(line.c_str() + 1);
                sprites.insert(n);
                std::string v = def_value(line);
                // The first field of a sprite line must be a bitmap or animation already defined.
                EXPECT_TRUE(sprite_bitmaps.count(upper(v.substr(0, v.find(','))))) << line;
                if (n == 10) {
                    int values[12] = {0};
                    char dummy[64];
                    // Twelve conversions: the name, limited to 63 characters to fit its buffer,
                    // and eleven numbers. They are stored from index 1 so that the index matches
                    // the parameter number.
                    ASSERT_EQ(std::sscanf(v.c_str(), "%63[^,], %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", dummy,
                                          &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                                          &values[7], &values[8], &values[9], &values[10], &values[11]),
                              12);
                    for (int p = 4; p <= 11; p++)
                        sprite10_p[p - 4] = values[p];
                }
            }
        }
        // Looking up a setting that was never given creates it as 0, so a missing line fails these
        // checks as well.
        EXPECT_EQ(settings['c'], 6) << "the board's formulas are made for cells of 6";
        EXPECT_GE(settings['a'], 10);
        EXPECT_GE(settings['b'], 12);
        for (int s : {1, 10, 11, 12, 13, 14, 15})
            EXPECT_TRUE(sprites.count(s)) << "sprite " << s;
        for (const char *a : {"ANIM_BLOCK_1", "ANIM_BLOCK_2", "ANIM_BLOCK_3", "ANIM_BLOCK_4", "ANIM_BLOCK_5",
                              "ANIM_BLOCK_6", "ANIM_BLIZ"})
            EXPECT_TRUE(animations.count(a)) << a;
        EXPECT_LE(animations.size(), 120u);
        // The preview: P5 x, P6 y and P7 the step, on the screen at depth 100 (about 160 x 120).
        EXPECT_GT(sprite10_p[1], 0);
        // The array starts as zeros, so a board without sprite 10 fails the lower limits here.
        EXPECT_LT(sprite10_p[1], 150);
        EXPECT_GT(sprite10_p[2], 0);
        EXPECT_GE(sprite10_p[3], 10);
    }
}

TEST_F(PackLevels, SoundListNamesNineWavFilesThatTheReaderTakes) {
    std::vector<std::string> names = lines_of(pack_bytes("data\\sndlist.txt"));
    ASSERT_EQ(names.size(), 9u);
    for (const std::string &n : names) {
        std::string w = pack_bytes(n);
        // The fixed offsets below reach up to byte 43, so a shorter file must stop the test first.
        ASSERT_GE(w.size(), 44u) << n;
        // RIFF/WAVE, a 16-byte PCM "fmt " chunk and the "data" chunk right after it.
        EXPECT_EQ(w.substr(0, 4), "RIFF") << n;
        EXPECT_EQ(w.substr(8, 8), "WAVEfmt ") << n;
        // Little-endian, as RIFF stores its numbers; u32 is built from two of these.
        auto u16 = [&](size_t at) { return (unsigned)(uint8_t)w[at] | (unsigned)(uint8_t)w[at + 1] << 8; };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        // The format data starts at 20, so a size of 16 puts the next chunk at 36, where "data" is
        // expected.
        EXPECT_EQ(u32(16), 16u) << n;
        EXPECT_EQ(u16(20), 1u) << n;
        EXPECT_EQ(w.substr(36, 4), "data") << n;
        // The sound data must fill everything after the 44 header bytes, so no further chunk may
        // follow.
        EXPECT_EQ(u32(40), w.size() - 44) << n;
        EXPECT_GT(u32(40), 1000u) << n;
    }
}

TEST_F(PackLevels, PlaylistItemsExist) {
    std::string file = pack_key("data\\texts.txt", "Application", "DMOFile");
    // A missing count comes back as -1 and is caught by the next line.
    int n = pack_int(file, "Demos", "NumDemos");
    ASSERT_GT(n, 0);
    std::set<int> types;
    for (int i = 1; i <= n; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Demo_%02d", i);
        std::string item = pack_key(file, "Demos", key);
        std::snprintf(key, sizeof key, "Type_%02d", i);
        int type = pack_int(file, "Demos", key);
        types.insert(type);
        ASSERT_TRUE(type >= 1 && type <= 4) << i;
        // Items of type 4 are not looked up as a file name.
        if (type != 4) {
            EXPECT_TRUE(pack_exists(item)) << item;
        }
        // Pictures are also loaded, since being present does not show that the image reader takes
        // them.
        if (type == 2) {
            HL_BITMAP b{};
            EXPECT_EQ(hl_bit_load(&b, item.c_str(), 1), 1) << item;
            hl_bit_free(&b);
        }
    }
    // Each type is known to be 1 to 4, so four different values mean that every kind occurs at
    // least once.
    EXPECT_EQ(types.size(), 4u) << "music, pictures, animations and recorded games";
}

TEST_F(PackLevels, HighScoresOfAFreshInstallation) {
    std::string h = pack_bytes("data\\highscor.ori");
    // Five records of 8 bytes: a three-character name, its NUL and a 4-byte score.
    ASSERT_EQ(h.size(), 40u);
    int32_t last = INT32_MAX;
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(h[8 * k + 3], '\0');
        // With the NUL at the fourth byte checked above, a length of 3 also rules out an earlier
        // one, so shorter names must be padded.
        EXPECT_EQ(std::strlen(h.c_str() + 8 * k), 3u);
        // Put together byte by byte, lowest first, so the result does not depend on the host's
        // byte order.
        int32_t score = (int32_t)((uint8_t)h[8 * k + 4] | (uint8_t)h[8 * k + 5] << 8 | (uint8_t)h[8 * k + 6] << 16 |
                                  (uint32_t)(uint8_t)h[8 * k + 7] << 24);
        // Equal scores are allowed, and the starting INT32_MAX lets the first one pass.
        EXPECT_LE(score, last) << "best first";
        last = score;
    }
    EXPECT_EQ(pack_bytes("data\\font.dat").size(), 1792u);
    std::string t = pack_bytes("data\\transp.tab");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ((int)t[0], 5);
    // The first byte is 5, and five blocks of 65536 bytes follow it, 327681 bytes in all.
    EXPECT_EQ(t.size(), 1u + 5u * 65536u);
}

} // namespace
