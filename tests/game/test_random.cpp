#include "engine_double.h"
#include "game_demo.h"
#include "game_loop.h"
#include "game_random.h"

#include <gtest/gtest.h>

#include <cstring>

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

// The random numbers and the step's inputs always come from one mode. With both flags set
// (a game over of the record mode goes on in the attract mode) the replay wins for both, so
// the attract mode never writes its replayed game over the level's recorded files.
TEST(GameRandom, NumbersAndInputsTakeTheSameModeForEveryFlagCombination) {
    enum Mode { LIVE, RECORD, REPLAY };
    struct Case {
        int attract, record;
        Mode mode;
    };
    const Case cases[] = {{0, 0, LIVE}, {0, 1, RECORD}, {1, 0, REPLAY}, {1, 1, REPLAY}};
    for (const Case &t : cases) {
        SCOPED_TRACE("attract " + std::to_string(t.attract) + ", record " +
                     std::to_string(t.record));
        board_fixture(6);
        piece_set(3, 30.0f, 0, 1, 2);
        game_attract_mode = t.attract;
        game_record_demo = t.record;
        game_random_log_clear();
        game_random_log[0] = 1234;
        std::memset(game_demo_log[0], 0, GAME_DEMO_ENTRY);
        game_demo_log[0][3] = 0x80; // the log holds Right
        game_demo_index = 0;
        std::memset(game_actions, 0, sizeof game_actions);
        game_actions[GAME_ACTION_LEFT] = 0x80; // the player holds Left
        game_srand(1);

        const int32_t drawn = game_random();
        game_input_tick();
        switch (t.mode) {
        case LIVE:
            EXPECT_EQ(drawn, 41);
            EXPECT_EQ(game_random_index, 0);
            EXPECT_EQ(game_random_log[0], 1234);
            EXPECT_EQ(game_demo_index, 0);
            EXPECT_EQ(game_piece[0].column, 2);
            break;
        case RECORD:
            EXPECT_EQ(drawn, 41);
            EXPECT_EQ(game_random_index, 1);
            EXPECT_EQ(game_random_log[0], 41);
            EXPECT_EQ(game_demo_index, 1);
            EXPECT_EQ(game_demo_log[0][2], 0x80); // Left recorded
            EXPECT_EQ(game_demo_log[0][3], 0);
            EXPECT_EQ(game_piece[0].column, 2);
            break;
        case REPLAY:
            EXPECT_EQ(drawn, 1234);
            EXPECT_EQ(game_random_index, 1);
            EXPECT_EQ(game_demo_index, 1);
            EXPECT_EQ(game_demo_log[0][3], 0x80); // the log is left as it was
            EXPECT_EQ(game_actions[GAME_ACTION_LEFT], 0);
            EXPECT_EQ(game_piece[0].column, 4);
            break;
        }
    }
    game_attract_mode = 0;
    game_record_demo = 0;
}
