// Places in the high-score table and making room for a new entry.
#include "engine_double.h"
#include "game_highscore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Checks the five-entry high-score table first in memory, where a score is given its place and the
// entries below move down, and then on disk. table() refills the global game_highscores that the
// tests share, copying four bytes a name so that the NUL goes along. The file tests compare saved
// bytes with an image built independently by table_bytes(), and load from the per-user file, then
// from the original table, and with neither keep what is in memory.
void table(const int32_t (&scores)[5]) {
    const char *names[5] = {"AAA", "BBB", "CCC", "DDD", "EEE"};
    for (int k = 0; k < 5; k++) {
        game_highscores[k].score = scores[k];
        std::memcpy(game_highscores[k].name, names[k], 4);
    }
}
} // namespace

TEST(GameHighscore, Place) {
    board_fixture(6);
    table({500, 400, 300, 200, 100});
    struct Case {
        int32_t score, place;
    };
    // A score has to beat an entry to take its place, so a tie ranks below: 300 gets place 3,
    // under the existing 300, and 301 gets place 2. A score of 100 only equals the last entry and
    // gets -1.
    for (Case t : {Case{0, -1}, Case{100, -1}, Case{101, 4}, Case{300, 3}, Case{301, 2},
                   Case{500, 1}, Case{501, 0}}) {
        game_score = t.score;
        EXPECT_EQ(game_highscore_place(), t.place) << t.score;
    }
}

TEST(GameHighscore, InsertMovesEntriesDown) {
    board_fixture(6);
    table({500, 400, 300, 200, 100});
    // Entries 0 to 3 move to 1 to 4 and the old last one, EEE with 100, drops out.
    game_highscore_insert(0);
    EXPECT_EQ(game_highscores[0].score, 500); // kept until the initials overwrite it
    EXPECT_EQ(game_highscores[1].score, 500);
    EXPECT_STREQ(game_highscores[1].name, "AAA");
    EXPECT_EQ(game_highscores[4].score, 200);
    EXPECT_STREQ(game_highscores[4].name, "DDD");
    // The last place moves nothing.
    table({500, 400, 300, 200, 100});
    game_highscore_insert(4);
    EXPECT_EQ(game_highscores[3].score, 200);
    EXPECT_EQ(game_highscores[4].score, 100);
}

// ---- The table on disk ----

#include "game_core.h"

namespace {
class GameHighscoreFile : public ::testing::Test {
  protected:
    GameCore core;
    void SetUp() override {
        board_fixture(6);
        core.start("GameHighscoreFile");
        game_make_dirs(core.dir + "/data");
    }
    void TearDown() override { core.stop(); }
    std::string stored() const { return velmo_read_file(core.user_folder() + "/highscor.dat"); }
};

// Builds the expected file: for each entry three letters, a NUL and the score as four bytes,
// lowest first, so 500 becomes F4 01 00 00. Five entries of 8 bytes make 40. The score is made
// unsigned before shifting, which gives -1 as four FF bytes.
std::string table_bytes(const char *names, const int32_t (&scores)[5]) {
    std::string s;
    for (int k = 0; k < 5; k++) {
        s.append(names + 3 * k, 3);
        s += '\0';
        for (int b = 0; b < 4; b++)
            s += (char)(uint8_t)((uint32_t)scores[k] >> (8 * b));
    }
    return s;
}
} // namespace

TEST_F(GameHighscoreFile, SavedByteForByte) {
    table({500, 400, 300, 200, -1});
    game_highscores[4].name[3] = 'X'; // never written: the stored name ends in its NUL
    game_highscores_save();
    game_highscores[4].name[3] = 0;
    EXPECT_EQ(stored(), table_bytes("AAABBBCCCDDDEEE", {500, 400, 300, 200, -1}));
}

TEST_F(GameHighscoreFile, AFreshInstallationStartsFromTheOriginalTable) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/highscor.ori",
                                 table_bytes("ZZZYYYXXXWWWVVV", {50, 40, 30, 20, 10})));
    game_highscores_load();
    EXPECT_STREQ(game_highscores[0].name, "ZZZ");
    EXPECT_EQ(game_highscores[4].score, 10);
    // From then on the per-user folder holds the table.
    EXPECT_EQ(stored().size(), 40u);
}

TEST_F(GameHighscoreFile, LoadedNamesAreAlwaysTerminated) {
    std::string bytes = table_bytes("ABCDEFGHIJKLMNO", {5, 4, 3, 2, 1});
    for (int k = 0; k < 5; k++)
        bytes[8 * k + 3] = 'Q';
    ASSERT_TRUE(velmo_write_file(core.user_folder() + "/highscor.dat", bytes));
    game_highscores_load();
    // The Q fills each name's fourth byte, where the NUL belongs; a length of 3 shows that loading
    // puts the NUL back.
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(std::strlen(game_highscores[k].name), 3u) << k;
    EXPECT_STREQ(game_highscores[1].name, "DEF");
}

TEST_F(GameHighscoreFile, AShortOrMissingFileLeavesTheTable) {
    // A cut table is not used: the original one is read instead.
    ASSERT_TRUE(velmo_write_file(core.user_folder() + "/highscor.dat", std::string(20, 'A')));
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/highscor.ori",
                                 table_bytes("ZZZYYYXXXWWWVVV", {50, 40, 30, 20, 10})));
    game_highscores_load();
    EXPECT_EQ(game_highscores[0].score, 50);
    // Neither file: the table keeps what it had.
    std::remove((core.user_folder() + "/highscor.dat").c_str());
    std::remove((core.dir + "/data/highscor.ori").c_str());
    // Values unlike the 50 loaded above, so the 9 can only be what memory held before the load.
    table({9, 8, 7, 6, 5});
    game_highscores_load();
    EXPECT_EQ(game_highscores[0].score, 9);
}

TEST_F(GameHighscoreFile, AFailedWriteKeepsTheOldTable) {
    table({500, 400, 300, 200, 100});
    game_highscores_save();
    const std::string old = stored();
    // Makes sure a whole table was stored, as comparing two empty strings later would prove
    // nothing.
    ASSERT_EQ(old.size(), 40u);
    // The new table cannot be written beside the old one.
    mkdir((core.user_folder() + "/highscor.new").c_str(), 0755);
    table({9, 9, 9, 9, 9});
    game_highscores_save();
    EXPECT_EQ(stored(), old);
    rmdir((core.user_folder() + "/highscor.new").c_str());
    // With the directory gone the same save succeeds, which shows that it alone was in the way.
    game_highscores_save();
    EXPECT_NE(stored(), old);
}
