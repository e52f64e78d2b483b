// The falling-block rules on small boards: landing and lock delay, sideways moves, the state
// durations, round start and spawn, initials entry and fall speed.
#include "engine_double.h"
#include "modules_double.h"
#include "game_camera.h"
#include "game_effect.h"
#include "game_highscore.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<int> &effects = mods().sounds;

class GameRules : public ::testing::Test {
  protected:
    void SetUp() override {
        board_fixture(6);
        effects.clear();
        game_srand(1);
    }
    void steps(int n) {
        for (int i = 0; i < n; i++)
            game_step();
    }
};

const std::vector<std::string> EMPTY(11, "........");

// Column 3 filled from row `top` down to the floor with alternating colours (no runs).
std::vector<std::string> column3_from(int top) {
    std::vector<std::string> rows = EMPTY;
    for (int r = top; r < 11; r++)
        rows[r][3] = (r % 2) ? 'a' : 'b';
    return rows;
}

// Bottom block z that sits exactly at the landing point of row r at cell size 6.
float landed_z(int r) {
    return (float)((r + 1) * 6 + 3);
}

} // namespace

TEST_F(GameRules, RestingPieceLocksOnItsFiftySecondStep) {
    board_set(EMPTY);
    piece_set(3, landed_z(10), 2, 3, 4);
    steps(51);
    EXPECT_EQ(board_get(), EMPTY);
    EXPECT_EQ(game_resting, 1);
    EXPECT_TRUE(effects.empty());
    steps(1);
    std::vector<std::string> locked = EMPTY;
    locked[8][3] = 'e';
    locked[9][3] = 'd';
    locked[10][3] = 'c';
    EXPECT_EQ(board_get(), locked);
    EXPECT_EQ(effects, std::vector<int>({8}));
    // The locked blocks' objects are shown with their colours' animations.
    const GAME_CELL &bottom = game_cells[GAME_AT(3, 10)];
    EXPECT_EQ(engine_double().objects[bottom.object].y, 0.0);
    EXPECT_EQ(engine_double().objects[bottom.object].anim, 101 + 2);
    EXPECT_EQ(bottom.y, 0.0f);
    // A lock on the floor leaves game_resting set; the next piece has spawned.
    EXPECT_EQ(game_resting, 1);
    EXPECT_EQ(game_piece[0].row, 0);
    EXPECT_EQ(game_shake_on, 0);
}

TEST_F(GameRules, DownAfterComingToRestKeepsTheLockDelay) {
    // Down only drops a falling piece: once it rests, holding Down neither moves it nor
    // shortens the 52 resting steps, and the lock does not shake.
    board_set(EMPTY);
    piece_set(3, landed_z(10), 0, 1, 2);
    steps(1);
    ASSERT_EQ(game_resting, 1);
    const float z = game_piece[0].z;
    game_actions[GAME_ACTION_DOWN] = 1;
    steps(50);
    EXPECT_EQ(board_get(), EMPTY);
    EXPECT_EQ(game_piece[0].z, z);
    EXPECT_EQ(game_fast_drop, 0);
    steps(1);
    EXPECT_EQ(game_board[GAME_AT(3, 10)], 1);
    EXPECT_EQ(game_shake_on, 0);
}

TEST_F(GameRules, FastDropLocksAtOnceAndShakes) {
    board_set(EMPTY);
    piece_set(3, landed_z(10) - 0.1f, 0, 1, 2);
    game_actions[GAME_ACTION_DOWN] = 1;
    steps(1);
    EXPECT_EQ(game_board[GAME_AT(3, 10)], 1);
    EXPECT_EQ(game_board[GAME_AT(3, 8)], 3);
    EXPECT_EQ(game_shake_on, 1);
    EXPECT_EQ(game_shake_request, 1);
}

TEST_F(GameRules, LandingOnABlockLocksOrEndsTheGame) {
    struct Case {
        int rest_row;
        bool game_over;
    };
    for (Case t : {Case{2, false}, Case{1, true}, Case{0, true}}) {
        SCOPED_TRACE(t.rest_row);
        SetUp();
        board_set(column3_from(t.rest_row + 1));
        piece_set(3, landed_z(t.rest_row), 2, 3, 4);
        game_actions[GAME_ACTION_DOWN] = 1;
        steps(1);
        if (!t.game_over) {
            EXPECT_EQ(game_state, GAME_STATE_PLAY);
            EXPECT_EQ(game_board[GAME_AT(3, 0)], 5); // the top block fills row 0
            EXPECT_EQ(game_board[GAME_AT(3, 2)], 3);
            continue;
        }
        EXPECT_EQ(game_state, GAME_STATE_GAME_OVER);
        EXPECT_EQ(game_state_counter, 300);
        EXPECT_EQ(game_controllable, 0);
        EXPECT_EQ(effects, std::vector<int>({9}));
        EXPECT_EQ(board_get(), column3_from(t.rest_row + 1));
        for (const GAME_CELL &b : game_piece) {
            EXPECT_EQ(b.y, GAME_HIDDEN);
            const EngineObjectRecord &o = engine_double().objects[b.object];
            EXPECT_EQ(o.x, 9999.0);
            EXPECT_EQ(o.y, 9999.0);
            EXPECT_EQ(o.z, 9999.0);
        }
    }
}

TEST_F(GameRules, LockedBlocksSinkAtGameOver) {
    // A round start hides every cell at 9999; a block locked since then sinks from the board
    // at game over like any other, rather than jumping out of sight.
    game_start_level();
    game_state = GAME_STATE_PLAY;
    game_controllable = 1;
    piece_set(3, landed_z(10) - 0.1f, 0, 1, 2);
    game_actions[GAME_ACTION_DOWN] = 1;
    steps(1);
    ASSERT_EQ(game_board[GAME_AT(3, 10)], 1);
    game_state = GAME_STATE_GAME_OVER;
    game_state_counter = 300;
    steps(2);
    const GAME_CELL &cell = game_cells[GAME_AT(3, 10)];
    EXPECT_EQ(cell.y, 2.0f);
    EXPECT_EQ(engine_double().objects[cell.object].y, 2.0);
}

TEST_F(GameRules, LandingTestStaysInsideTheBoard) {
    // The last column's bottom row, not yet in its landing window: nothing below is read
    // (the sanitizer build catches a read past the board).
    board_set(EMPTY);
    piece_set(7, landed_z(10) - 2.0f, 0, 1, 2);
    game_resting = 1;
    EXPECT_EQ(game_piece_land(), 0);
    EXPECT_EQ(game_resting, 0);
    // Above a block but above its landing window: no rest.
    board_set(column3_from(5));
    piece_set(3, landed_z(4) - 0.5f, 0, 1, 2);
    EXPECT_EQ(game_piece_land(), 0);
    EXPECT_EQ(game_resting, 0);
}

TEST_F(GameRules, SidewaysMovesAndRefusals) {
    struct Case {
        const char *name;
        int column;
        float z;
        int kind;
        int resting;
        std::vector<std::string> board;
        int column_after;
        bool objects_moved;
    };
    std::vector<std::string> beside = EMPTY;
    beside[5][2] = 'a'; // left of a piece at column 3 whose bottom block is in row 5
    std::vector<std::string> below = EMPTY;
    below[6][4] = 'a'; // right of a piece at column 3, one row lower
    const Case cases[] = {
        {"left edge", 0, landed_z(5), GAME_MOVE_LEFT, 0, EMPTY, 0, true},
        {"right edge", 7, landed_z(5), GAME_MOVE_RIGHT, 0, EMPTY, 7, true},
        {"free left", 3, landed_z(5), GAME_MOVE_LEFT, 0, EMPTY, 2, true},
        {"block beside", 3, landed_z(5) - 2, GAME_MOVE_LEFT, 0, beside, 3, false},
        {"block below, high in the row", 3, landed_z(5) - 2, GAME_MOVE_RIGHT, 0, below, 4, true},
        {"block below, sunk past the middle", 3, landed_z(5), GAME_MOVE_RIGHT, 0, below, 3, false},
        {"block below, resting", 3, landed_z(5) - 2, GAME_MOVE_RIGHT, 1, below, 3, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        board_set(t.board);
        piece_set(t.column, t.z, 0, 1, 2);
        game_resting = t.resting;
        int moves_before = engine_double().objects[game_piece[0].object].moves;
        game_piece_move(t.kind);
        for (const GAME_CELL &b : game_piece) {
            EXPECT_EQ(b.column, t.column_after);
            EXPECT_EQ(b.x, 15.0f + 6 * t.column_after);
        }
        int moved = engine_double().objects[game_piece[0].object].moves - moves_before;
        EXPECT_EQ(moved, t.objects_moved ? 1 : 0);
        if (t.objects_moved) {
            EXPECT_EQ(engine_double().objects[game_piece[0].object].x, 15.0 + 6 * t.column_after);
        }
    }
}

TEST_F(GameRules, PressLatchesActOncePerPress) {
    board_set(EMPTY);
    piece_set(3, 6.0f, 0, 1, 2);
    game_actions[GAME_ACTION_RIGHT] = 1;
    game_actions[GAME_ACTION_7] = 1;
    game_input_tick();
    game_input_tick();
    EXPECT_EQ(game_piece[0].column, 4);
    EXPECT_EQ(game_piece[0].colour, 1); // rotated once: bottom takes the middle's colour
    EXPECT_EQ(game_piece[2].colour, 0);
    game_actions[GAME_ACTION_RIGHT] = 0;
    game_input_tick();
    game_actions[GAME_ACTION_RIGHT] = 1;
    game_input_tick();
    EXPECT_EQ(game_piece[0].column, 5);
    // I and O move the camera every step they are held.
    double h = game_camera_height;
    game_actions[GAME_ACTION_I] = 1;
    game_input_tick();
    game_input_tick();
    EXPECT_EQ(game_camera_height, h + 2.0);
}

TEST_F(GameRules, StateDurations) {
    game_start_level();
    ASSERT_EQ(game_state, GAME_STATE_INTRO);
    EXPECT_EQ(game_controllable, 0);
    steps(256);
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    steps(1);
    EXPECT_EQ(game_state, GAME_STATE_PLAY);
    EXPECT_EQ(game_controllable, 1);

    game_srand(77);
    game_round_complete_key();
    EXPECT_EQ(game_state, GAME_STATE_ROUND_DONE);
    steps(301);
    EXPECT_EQ(game_state, GAME_STATE_ROUND_DONE);
    game_srand(77);
    int32_t expected_blocks = game_rand() % 6 + 15 + 6 * 2;
    game_srand(77);
    steps(1);
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    EXPECT_EQ(game_round, 2);
    EXPECT_EQ(game_blocks_left, expected_blocks);
    EXPECT_GE(game_blocks_left, 27);
    EXPECT_LE(game_blocks_left, 32);

    // Game over with no place in the table: 301 steps, the blocks rising 1.0 each step, then
    // back to the attract mode with the next level pending.
    board_set(column3_from(6));
    game_state = GAME_STATE_GAME_OVER;
    game_state_counter = 300;
    steps(300);
    EXPECT_EQ(game_state, GAME_STATE_GAME_OVER);
    EXPECT_EQ(game_level_change_pending, 0);
    steps(1);
    EXPECT_EQ(game_cells[GAME_AT(3, 6)].y, 301.0f);
    EXPECT_EQ(engine_double().objects[game_cells[GAME_AT(3, 6)].object].y, 301.0);
    EXPECT_EQ(game_highscore_slot, -1);
    EXPECT_EQ(game_attract_mode, 1);
    EXPECT_EQ(game_level_change_pending, 1);
    EXPECT_EQ(game_step_skip, 1);
    EXPECT_STREQ(game_level_section, "Demo");
    EXPECT_EQ(mods_calls("hl_snd_music_load music\\mainthm.s3m").size(), 1u);
}

TEST_F(GameRules, RoundStartDrawsNineValuesInOrder) {
    game_attract_mode = 1;
    const int32_t log[9] = {1, 2, 3, 4, 5, 0, 9, 10, 11};
    for (int i = 0; i < 9; i++)
        game_random_log[i] = log[i];
    game_random_log[9] = 5;
    game_start_level();
    EXPECT_EQ(game_random_index, 9);
    // The spawn hands the next piece over top first: next 0 becomes the top block.
    EXPECT_EQ(game_piece[2].colour, 1);
    EXPECT_EQ(game_piece[1].colour, 3);
    EXPECT_EQ(game_piece[0].colour, 5);
    EXPECT_EQ(game_next_piece[0].colour, 3);
    EXPECT_EQ(game_next_piece[1].colour, 4);
    EXPECT_EQ(game_next_piece[2].colour, 5);
    // No effect in the attract mode.
    EXPECT_TRUE(effects.empty());
}

TEST_F(GameRules, SpawnGeometryAtCellSizeSix) {
    game_level_index = 3;
    game_start_level();
    EXPECT_EQ(effects, std::vector<int>({5}));
    const float z[3] = {6.0f, 0.0f, -6.0f};
    for (int k = 0; k < 3; k++) {
        const GAME_CELL &b = game_piece[k];
        EXPECT_EQ(b.x, 33.0f);
        EXPECT_EQ(b.column, 3);
        EXPECT_EQ(b.z, z[k]);
        EXPECT_EQ(b.row, -k);
        const EngineObjectRecord &o = engine_double().objects[b.object];
        EXPECT_EQ(o.x, 33.0);
        EXPECT_EQ(o.y, 0.0);
        EXPECT_EQ(o.z, z[k]);
        EXPECT_EQ(o.anim, 101 + b.colour);
        EXPECT_EQ(o.loop, -1);
    }
    // The board is emptied and its objects hidden.
    for (int i = 0; i < GAME_POSITIONS; i++)
        EXPECT_EQ(engine_double().objects[game_cells[i].object].y, 9999.0);
}

TEST_F(GameRules, RoundStartClearsAnyClearingInProgress) {
    game_clearing = 1;
    game_settled = 1;
    game_cleared.count = 3;
    game_flash_frame = 11;
    game_chain = 2;
    game_run_tags[5] = 1;
    game_start_level();
    EXPECT_EQ(game_clearing, 0);
    EXPECT_EQ(game_settled, 0);
    EXPECT_EQ(game_cleared.count, 0);
    EXPECT_EQ(game_flash_frame, 0);
    EXPECT_EQ(game_chain, 0);
    EXPECT_EQ(game_run_tags[5], 0);
}

TEST_F(GameRules, RoundCompleteKeyLeavesAFinishedGameAlone) {
    struct Case {
        int32_t state;
        int32_t after;
    };
    for (Case t : {Case{GAME_STATE_PLAY, GAME_STATE_ROUND_DONE},
                   Case{GAME_STATE_INTRO, GAME_STATE_ROUND_DONE},
                   Case{GAME_STATE_GAME_OVER, GAME_STATE_GAME_OVER},
                   Case{GAME_STATE_INITIALS, GAME_STATE_INITIALS}}) {
        SCOPED_TRACE(t.state);
        game_state = t.state;
        game_state_counter = 123;
        game_controllable = 1;
        game_round_complete_key();
        EXPECT_EQ(game_state, t.after);
        EXPECT_EQ(game_state_counter, t.after == t.state ? 123 : 0);
    }
}

TEST_F(GameRules, FallSpeedPerRound) {
    struct Case {
        int round;
        float speed;
    };
    for (Case t : {Case{1, 0.055f}, Case{2, 0.07f}, Case{10, 0.19f}, Case{198, 3.01f}}) {
        game_round = t.round;
        game_start_level();
        EXPECT_FLOAT_EQ(game_fall_speed, t.speed) << t.round;
    }
    EXPECT_EQ(game_fall_speed, (float)(198 * 0.015 + 0.04));
}

TEST_F(GameRules, FastRoundsCannotJumpOverTheFloor) {
    // From round 198 on a step would be longer than the landing window; just above the
    // window the piece must still land on the floor and never leave the board.
    game_round = 198;
    game_start_level();
    board_set(EMPTY);
    game_state = GAME_STATE_PLAY;
    game_controllable = 1;
    piece_set(3, landed_z(10) - 0.01f, 0, 1, 2);
    game_step();
    EXPECT_LE(game_piece[0].row, 10);
    steps(60);
    EXPECT_EQ(game_board[GAME_AT(3, 10)], 1);
    EXPECT_EQ(game_board[GAME_AT(3, 8)], 3);
    EXPECT_EQ(game_state, GAME_STATE_PLAY);
}

TEST_F(GameRules, InitialsEntry) {
    const int32_t scores[5] = {500, 400, 300, 200, 100};
    const char *names[5] = {"AAA", "BBB", "CCC", "DDD", "EEE"};
    for (int k = 0; k < 5; k++) {
        game_highscores[k].score = scores[k];
        std::memcpy(game_highscores[k].name, names[k], 4);
    }
    game_credits.current = 3;
    game_credits.timer = 10;
    game_score = 350;
    game_state = GAME_STATE_GAME_OVER;
    game_state_counter = 0;
    game_controllable = 0;
    steps(1);
    ASSERT_EQ(game_state, GAME_STATE_INITIALS);
    EXPECT_EQ(game_highscore_slot, 2);
    EXPECT_STREQ(game_initials, "AAA");
    // The table changes only when the initials are confirmed.
    EXPECT_EQ(game_highscores[3].score, 200);
    EXPECT_EQ(game_highscores[4].score, 100);
    EXPECT_STREQ(game_highscores[4].name, "EEE");
    int updates = engine_double().updates;

    // Up held: the letter advances at once and then every 16 steps.
    game_actions[GAME_ACTION_UP] = 1;
    steps(1);
    EXPECT_EQ(game_initials[0], 'B');
    steps(15);
    EXPECT_EQ(game_initials[0], 'B');
    steps(1);
    EXPECT_EQ(game_initials[0], 'C');
    game_actions[GAME_ACTION_UP] = 0;
    steps(15);
    // Down wraps below 'A' to 'Z', up wraps 'Z' to 'A'.
    game_actions[GAME_ACTION_DOWN] = 1;
    for (int i = 0; i < 3; i++)
        steps(16);
    EXPECT_EQ(game_initials[0], 'Z');
    game_actions[GAME_ACTION_DOWN] = 0;
    game_actions[GAME_ACTION_UP] = 1;
    steps(16);
    EXPECT_EQ(game_initials[0], 'A');
    game_actions[GAME_ACTION_UP] = 0;
    steps(16);
    game_actions[GAME_ACTION_DOWN] = 1;
    steps(16);
    EXPECT_EQ(game_initials[0], 'Z');
    game_actions[GAME_ACTION_DOWN] = 0;
    steps(16);
    // The animation updaters do not run in this state.
    EXPECT_EQ(engine_double().updates, updates);

    // Confirm three letters with action 7; the blink never touches the terminator.
    game_actions[GAME_ACTION_7] = 1;
    steps(16);
    steps(16);
    EXPECT_EQ(game_initials_pos, 2);
    EXPECT_EQ(game_state, GAME_STATE_INITIALS);
    game_initials_blink = 0;
    steps(1);
    EXPECT_EQ(game_initials_shown[3], '\0');
    EXPECT_STREQ(game_highscores[2].name, "ZAA");
    EXPECT_EQ(game_highscores[2].score, 350);
    EXPECT_EQ(game_highscores[1].score, 400);
    EXPECT_EQ(game_highscores[3].score, 300);
    EXPECT_STREQ(game_highscores[3].name, "CCC");
    EXPECT_EQ(game_highscores[4].score, 200);
    EXPECT_STREQ(game_highscores[4].name, "DDD");
    EXPECT_EQ(game_attract_mode, 1);
    EXPECT_EQ(game_level_change_pending, 1);
    EXPECT_EQ(game_score, 0);
    EXPECT_EQ(game_credits.current, 0);
    EXPECT_EQ(game_credits.timer, 75);
}

TEST_F(GameRules, InitialsKeysActInTurnOnTheCursorLeftByTheOnesBefore) {
    struct Case {
        const char *name;
        int pos;
        std::vector<int> keys;
        int pos_after;
        const char *initials_after;
        int repeat_after;
    };
    const Case cases[] = {
        {"left", 1, {GAME_ACTION_LEFT}, 0, "AAA", 15},
        {"left at the first letter", 0, {GAME_ACTION_LEFT}, 0, "AAA", 0},
        {"next, then back", 1, {GAME_ACTION_7, GAME_ACTION_LEFT}, 1, "AAA", 15},
        {"next, then up on the new letter", 0, {GAME_ACTION_RIGHT, GAME_ACTION_UP}, 1, "ABA", 15},
        {"up, then down", 2, {GAME_ACTION_UP, GAME_ACTION_DOWN}, 2, "AAA", 15},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        game_state = GAME_STATE_INITIALS;
        std::memcpy(game_initials, "AAA", 4);
        game_initials_pos = t.pos;
        game_initials_repeat = 0;
        game_initials_blink = 30;
        for (int k : t.keys)
            game_actions[k] = 0x80;
        steps(1);
        EXPECT_EQ(game_initials_pos, t.pos_after);
        EXPECT_STREQ(game_initials, t.initials_after);
        EXPECT_EQ(game_initials_repeat, t.repeat_after);
        EXPECT_EQ(game_state, GAME_STATE_INITIALS);
    }
}

TEST_F(GameRules, BlinkAlternatesTheLetterAtTheCursor) {
    game_state = GAME_STATE_INITIALS;
    std::memcpy(game_initials, "KLM", 4);
    std::memcpy(game_initials_shown, "KLM", 4);
    game_initials_pos = 1;
    game_initials_repeat = 0;
    game_initials_blink = 0;
    steps(1);
    EXPECT_STREQ(game_initials_shown, "K M");
    steps(15);
    EXPECT_STREQ(game_initials_shown, "K M");
    steps(1);
    EXPECT_STREQ(game_initials_shown, "KLM");
}

TEST_F(GameRules, PausedStepDoesNothing) {
    game_start_level();
    game_paused = 1;
    int32_t counter = game_state_counter;
    steps(10);
    EXPECT_EQ(game_state_counter, counter);
    EXPECT_EQ(engine_double().updates, 0);
    game_paused = 0;
    game_time_factor = 0.3;
    steps(1);
    EXPECT_EQ(engine_double().updates, 1);
    EXPECT_TRUE(engine_double().updaters_in_order);
    EXPECT_DOUBLE_EQ(engine_double().last_elapsed, 0.9);
}

TEST_F(GameRules, CameraFollowsThePiece) {
    game_piece[0].x = 33.0f;
    game_camera_x = 0.0;
    game_camera_enabled = 0;
    game_camera_follow(0);
    EXPECT_EQ(game_camera_x, 0.0);
    game_camera_follow(1);
    // Target 33 / 3 + 24 = 35; 1/16 of the way.
    EXPECT_DOUBLE_EQ(game_camera_x, 35.0 / 16);
}

TEST_F(GameRules, ReturnConfirmsALetter) {
    game_state = GAME_STATE_INITIALS;
    game_initials_pos = 0;
    game_initials_repeat = 0;
    game_initials_blink = 30;
    mods().released.insert(GAME_KEY_RETURN);
    steps(1);
    EXPECT_EQ(game_initials_pos, 1);
    EXPECT_EQ(game_initials_repeat, 15);
    steps(1);
    EXPECT_EQ(game_initials_pos, 1); // the repeat counter paces it
}
