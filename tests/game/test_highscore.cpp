// Places in the high-score table and making room for a new entry.
#include "engine_double.h"
#include "game_highscore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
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
    for (Case t : {Case{0, -1}, Case{100, -1}, Case{101, 4}, Case{300, 3}, Case{301, 2},
                   Case{500, 1}, Case{501, 0}}) {
        game_score = t.score;
        EXPECT_EQ(game_highscore_place(), t.place) << t.score;
    }
}

TEST(GameHighscore, InsertMovesEntriesDown) {
    board_fixture(6);
    table({500, 400, 300, 200, 100});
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
