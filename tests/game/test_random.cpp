#include "engine_double.h"
#include "game_loop.h"
#include "game_random.h"

#include <gtest/gtest.h>

TEST(GameRand, ClassicSequence) {
    // The first values of the classic generator after seed 1 and after seed 0.
    game_srand(1);
    const int32_t seed1[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t v : seed1)
        EXPECT_EQ(game_rand(), v);
    game_srand(0);
    EXPECT_EQ(game_rand(), 38);
    EXPECT_EQ(game_rand(), 7719);
}

TEST(GameRandom, LiveRecordAndReplay) {
    board_fixture(6);
    // Live: the standard generator, nothing logged.
    game_srand(1);
    EXPECT_EQ(game_random(), 41);
    EXPECT_EQ(game_random_index, 0);
    EXPECT_EQ(game_random_log[0], 0);

    // Record: every value is logged in order.
    game_record_demo = 1;
    game_srand(1);
    EXPECT_EQ(game_random(), 41);
    EXPECT_EQ(game_random(), 18467);
    EXPECT_EQ(game_random_index, 2);
    EXPECT_EQ(game_random_log[1], 18467);

    // Replay: the log's values in order, whatever the generator says.
    game_record_demo = 0;
    game_attract_mode = 1;
    game_random_index = 0;
    game_srand(99);
    EXPECT_EQ(game_random(), 41);
    EXPECT_EQ(game_random(), 18467);
    EXPECT_EQ(game_random_index, 2);

    game_random_log_clear();
    EXPECT_EQ(game_random_index, 0);
    EXPECT_EQ(game_random_log[1], 0);
}

TEST(GameRandom, StaysInsideItsLog) {
    board_fixture(6);
    // A damaged log: values outside the generator's range come back inside it.
    game_attract_mode = 1;
    game_random_log[0] = -7;
    game_random_log[1] = 0x12345678;
    EXPECT_GE(game_random(), 0);
    EXPECT_LE(game_random(), 32767);
    // Past the end of the log a replay gets 0 and the index stays put.
    game_random_log[GAME_RANDOM_LOG_SIZE - 1] = 1234;
    game_random_index = GAME_RANDOM_LOG_SIZE - 1;
    EXPECT_EQ(game_random(), 1234);
    EXPECT_EQ(game_random(), 0);
    EXPECT_EQ(game_random(), 0);
    EXPECT_EQ(game_random_index, GAME_RANDOM_LOG_SIZE);

    // A recording that fills the log stops storing, and plays on with what its replay gets.
    game_attract_mode = 0;
    game_record_demo = 1;
    game_random_log_clear();
    for (int i = 0; i < GAME_RANDOM_LOG_SIZE; i++)
        game_random();
    const int32_t last = game_random_log[GAME_RANDOM_LOG_SIZE - 1];
    EXPECT_EQ(game_random(), 0);
    EXPECT_EQ(game_random_index, GAME_RANDOM_LOG_SIZE);
    EXPECT_EQ(game_random_log[GAME_RANDOM_LOG_SIZE - 1], last);
    game_record_demo = 0;
}
