// The recorded games of the [Demo] boards replay through the game's own attract path: a game
// item's start (the next level chosen, the level and its logs loaded, its round started), the
// main loop's pending reload of the same level (logs from their start, the round started
// again), then the steps of the demo: the inputs from the .dmo, the colours from the .rnd, to
// the demo's end, in the first round, ending no game, whatever the live generator holds. The
// levels load through the cell engine's own reader (the OpenGL table does nothing here).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine_objects.h"
#include "engine_setup.h"
#include "game_demo.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"
#include "pack_support.h"

namespace {

class PackDemos : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

TEST_F(PackDemos, EveryDemoBoardReplaysToItsEndInItsFirstRound) {
    init_3d_engine();
    engine_state.screen_x_max = 639;
    engine_state.screen_y_max = 479;
    game_record_demo = 0;
    game_attract_mode = 1;
    game_paused = 0;
    std::memcpy(game_level_section, "Demo", 5);
    game_level_index = 0;
    ASSERT_EQ(game_level_list_read(0), 1);
    const int boards = game_level_count;
    ASSERT_GT(boards, 0);
    std::set<int> replayed;
    game_srand(4242u);
    for (int item = 0; item < 40 && (int)replayed.size() < boards; item++) {
        // The game item's start.
        game_next_level();
        game_load_level(game_level_def, game_level_map);
        ASSERT_TRUE(game_level_loaded) << game_level_def;
        // The main loop's pending level change.
        ASSERT_TRUE(game_level_change_pending);
        game_level_restart();
        SCOPED_TRACE(game_level_def);
        int board = game_level_index, steps = 0, runs = 0, last_score = game_score;
        for (; steps < 100000 && !game_level_change_pending; steps++) {
            std::memset(game_actions, 0, sizeof game_actions);
            game_step();
            if (game_level_change_pending)
                break;
            ASSERT_EQ(game_round, 1) << "step " << steps;
            ASSERT_NE(game_state, GAME_STATE_ROUND_DONE) << "step " << steps;
            ASSERT_NE(game_state, GAME_STATE_GAME_OVER) << "step " << steps;
            if (game_score != last_score)
                runs++, last_score = game_score;
        }
        EXPECT_TRUE(game_level_change_pending) << "the demo never reached its end";
        EXPECT_GE(game_demo_index, GAME_DEMO_STEPS);
        EXPECT_LE(game_random_index, GAME_RANDOM_LOG_SIZE);
        EXPECT_GT(runs, 0) << "a demo shows runs clearing";
        replayed.insert(board);
        game_level_unload();
    }
    EXPECT_EQ((int)replayed.size(), boards);
}

} // namespace
