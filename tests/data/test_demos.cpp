// The recorded games of the [Demo] boards replay through the program's rules: the inputs from
// the .dmo, the colours from the .rnd, to the end of the demo, staying in the first round and
// ending no game, whatever the live generator holds.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_objects.h"
#include "game_demo.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"
#include "pack_support.h"

// The cell engine's object calls: the replay draws nothing.
Engine_State engine_state = {};
void move_object(int, double, double, double) {}
void asign_animation_to_object(int, int, int, int) {}
void update_animated_bitmaps(double) {}
void update_moving_cells(double) {}
void update_animated_objects(double) {}

namespace {

bool demo_over = false;
void on_next_level() { demo_over = true; }

void lay_out_board() {
    engine_state = Engine_State{};
    engine_state.cell_size = 6;
    int object = 1;
    for (GAME_CELL &p : game_piece)
        p = GAME_CELL{}, p.object = object++;
    for (int r = 0; r < GAME_ROWS; r++)
        for (int c = 0; c < GAME_COLUMNS; c++) {
            GAME_CELL &b = game_cells[GAME_AT(c, r)];
            b = GAME_CELL{}, b.object = object++, b.x = (float)(15 + 6 * c), b.z = (float)(9 + 6 * r);
            GAME_CELL &f = game_flash_cells[GAME_AT(c, r)];
            f = GAME_CELL{}, f.object = object++, f.x = b.x, f.z = b.z + 1.0f;
            game_board[GAME_AT(c, r)] = 0;
        }
}

class PackDemos : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

TEST_F(PackDemos, EveryDemoBoardReplaysToItsEndInItsFirstRound) {
    *game_rules_hooks() = GAME_RULES_HOOKS{};
    game_rules_hooks()->next_level = on_next_level;
    int n = pack_int("data\\lvllist.txt", "Demo", "num_of_levels", 0);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++) {
        std::string base = pack_key("data\\lvllist.txt", "Demo", "level_" + std::to_string(i));
        SCOPED_TRACE(base);
        std::string dmo = pack_bytes(base + ".dmo"), rnd = pack_bytes(base + ".rnd");
        ASSERT_EQ(dmo.size(), 9216u);
        ASSERT_EQ(rnd.size(), 2048u);
        std::memcpy(game_demo_log, dmo.data(), dmo.size());
        for (int k = 0; k < GAME_RANDOM_LOG_SIZE; k++) {
            const uint8_t *p = (const uint8_t *)rnd.data() + 4 * k;
            game_random_log[k] = (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
            ASSERT_GE(game_random_log[k], 0);
            ASSERT_LE(game_random_log[k], 32767);
        }
        // The attract mode's reload of the board: both logs from their start, the first round
        // started twice, then steps until the demo's 1536 controllable steps are used.
        game_srand(4242u + (uint32_t)i);
        game_record_demo = 0;
        game_attract_mode = 1;
        game_paused = 0;
        game_level_change_pending = 0;
        lay_out_board();
        game_score = 0, game_round = 1, game_blocks_left = 15, game_colour_level = 3, game_level_index = i;
        game_demo_index = 0, game_random_index = 0;
        game_start_level();
        game_start_level();
        demo_over = false;
        int steps = 0, landed_runs = 0, last_score = 0;
        for (; steps < 100000 && !demo_over; steps++) {
            game_step();
            ASSERT_EQ(game_round, 1) << "step " << steps;
            ASSERT_NE(game_state, GAME_STATE_ROUND_DONE) << "step " << steps;
            ASSERT_NE(game_state, GAME_STATE_GAME_OVER) << "step " << steps;
            if (game_score != last_score)
                landed_runs++, last_score = game_score;
        }
        EXPECT_TRUE(demo_over) << "the demo never reached its end";
        EXPECT_EQ(game_demo_index, GAME_DEMO_STEPS);
        EXPECT_LE(game_random_index, GAME_RANDOM_LOG_SIZE);
        EXPECT_GT(landed_runs, 0) << "a demo shows runs clearing";
    }
}

} // namespace
