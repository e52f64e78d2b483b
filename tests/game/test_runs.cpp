// Runs in the four directions, the flash and its timing, gravity and chain scores.
#include "engine_double.h"
#include "modules_double.h"
#include "game_effect.h"
#include "game_loop.h"
#include "game_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// This is a reference to the double's own list, so clearing it in SetUp drops the sounds an
// earlier test left there.
std::vector<int> &effects = mods().sounds;

// Each test lays out a board, runs the first search through locked(), then counts steps from that
// moment. The step numbers in the tests therefore start at the search, not at a landing.
class GameRuns : public ::testing::Test {
  protected:
    // The tests share the game's globals, so everything they rely on is set again here.
    // ShapesAreClearedTogetherAndSharedBlocksCountOnce also calls this itself before each row of
    // its table.
    void SetUp() override {
        board_fixture(6);
        effects.clear();
        game_srand(5);
        game_state = GAME_STATE_PLAY;
        piece_set(3, 6.0f, 0, 1, 2);
    }
    // As after a lock: the cycle's first search, then steps.
    void locked() { game_clearing_cycle(); }
    void steps(int n) {
        for (int i = 0; i < n; i++)
            game_step();
    }
    // Column and row are parallel arrays in which only the first `count` entries belong to the
    // current clearing.
    std::vector<std::pair<int, int>> cleared() {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < game_cleared.count; i++)
            v.push_back({game_cleared.column[i], game_cleared.row[i]});
        return v;
    }
};

} // namespace

TEST_F(GameRuns, RunLengthInEachDirection) {
    board_set({
        "aaaab..c", // row 0
        "a....b.c", //
        "a.....c.", //
        "b....c..", //
        "........", //
        "........", //
        "........", //
        "........", //
        "a.......", //
        ".a......", //
        "..a.....", // row 10
    });
    struct Case {
        int c, r, dir, len;
    };
    // The length counts forward from the start cell and includes it: (1,0) gives 3 although the
    // run of a's is four long, because (0,0) lies behind it. An empty start gives 0, not a run of
    // empty cells.
    const Case cases[] = {
        {0, 0, 0, 4}, {1, 0, 0, 3}, {4, 0, 0, 1}, {5, 0, 0, 0}, // right, empty start
        {0, 0, 1, 3}, {0, 3, 1, 1},                             // down
        {5, 3, 2, 3}, {6, 2, 2, 2}, // up-right, stops at the last column
        {5, 1, 3, 1}, {0, 8, 3, 3}, // down-right, stops at row 10
        {7, 0, 0, 1}, {7, 0, 3, 1}, // the last column
    };
    for (const Case &t : cases)
        EXPECT_EQ(game_run_length(t.c, t.r, t.dir), t.len) << t.c << "," << t.r << " dir " << t.dir;
}

TEST_F(GameRuns, ShapesAreClearedTogetherAndSharedBlocksCountOnce) {
    struct Case {
        const char *name;
        std::vector<std::string> board;
        int count;
    };
    // Crossing runs share a cell: the L is three down plus three across less the common corner, so
    // 5. Runs that do not touch still go in the same clearing, as 3 + 3 = 6.
    const Case cases[] = {
        {"three across", {"", "", "", "", "", "", "", "", "", "", "bbb....."}, 3},
        {"four across", {"", "", "", "", "", "", "", "", "", "", "..cccc.."}, 4},
        {"L", {"", "", "", "", "", "", "", "", "a.......", "a.......", "aaa....."}, 5},
        {"T", {"", "", "", "", "", "", "", "", "ddd.....", ".d......", ".d......"}, 5},
        {"plus", {"", "", "", "", "", "", "", "", ".e......", "eee.....", ".e......"}, 5},
        {"diagonal to the top edge",
         {"...f....", "..f.....", ".f......", "f.......", "", "", "", "", "", "", ""},
         4},
        {"diagonal to the bottom corner",
         {"", "", "", "", "", "", "", "", ".....a..", "......a.", ".......a"},
         3},
        {"two runs apart", {"", "", "", "", "", "", "", "", "", "", "aaa.bbb."}, 6},
        {"two of a colour only", {"", "", "", "", "", "", "", "", "", "", "aa.aa..."}, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        board_set(t.board);
        locked();
        EXPECT_EQ(game_cleared.count, t.count);
        EXPECT_EQ(game_clearing, t.count > 0 ? 1 : 0);
        // The tags must be back at zero after the search, whether or not it found a run.
        for (int v : game_run_tags)
            ASSERT_EQ(v, 0);
    }
}

TEST_F(GameRuns, ClearedPositionsAreListedRowByRow) {
    board_set({"", "", "", "", "", "", "", "", "a.......", "a.......", "aaa....."});
    locked();
    // The order is top row first, then left to right, and the corner (0,10) shared by both runs
    // appears once.
    EXPECT_EQ(cleared(),
              (std::vector<std::pair<int, int>>{{0, 8}, {0, 9}, {0, 10}, {1, 10}, {2, 10}}));
}

TEST_F(GameRuns, FlashTimingAndScore) {
    game_colour_level = 1;
    board_set({"", "", "", "", "", "", "", "", "", "b.......", "aaab...."});
    locked();
    EXPECT_EQ(effects, std::vector<int>({7}));
    EXPECT_EQ(game_controllable, 0);
    // The falling piece is out of sight while the clearing runs.
    for (const GAME_CELL &b : game_piece)
        EXPECT_EQ(engine_double().objects[b.object].y, 9999.0);
    const GAME_CELL &flash = game_flash_cells[GAME_AT(1, 10)];
    EXPECT_EQ(engine_double().objects[flash.object].y, 0.0);
    EXPECT_EQ(engine_double().objects[flash.object].anim, 200);

    steps(71);
    EXPECT_EQ(game_board[GAME_AT(1, 10)], 1);
    EXPECT_EQ(game_flash_frame, 11);
    steps(1); // 72 steps after the start: the blocks vanish
    // The board cell and its block object go at this step, but the flash object stays in view
    // until step 114.
    EXPECT_EQ(game_board[GAME_AT(1, 10)], 0);
    EXPECT_EQ(engine_double().objects[game_cells[GAME_AT(1, 10)].object].y, 9999.0);
    EXPECT_EQ(engine_double().objects[flash.object].y, 0.0);
    EXPECT_EQ(engine_double().objects[flash.object].frame, 11);
    steps(41);
    EXPECT_EQ(game_score, 0);
    steps(1); // 114: the flash ends, the score counts and the blocks above fall
    // The scores in these tests fit (colour level + 8) * (chain + 2) * blocks cleared: here (1 +
    // 8) * 2 * 3 = 54.
    EXPECT_EQ(game_score, 54);
    EXPECT_EQ(game_blocks_left, 12);
    EXPECT_EQ(engine_double().objects[flash.object].y, 9999.0);
    // A board cell holds the colour plus one, with 0 for empty, so 2 is the 'b' that fell from row
    // 9.
    EXPECT_EQ(game_board[GAME_AT(0, 10)], 2);
    // Settled blocks may form new runs, so the next step searches again before any new piece
    // appears.
    EXPECT_EQ(game_settled, 1);
    EXPECT_EQ(game_controllable, 1);
    // The next search finds nothing: the chain ends and the next piece comes.
    steps(1);
    EXPECT_EQ(game_settled, 0);
    EXPECT_EQ(game_chain, 0);
    EXPECT_EQ(game_piece[0].row, 0);
    EXPECT_EQ(engine_double().objects[game_piece[0].object].y, 0.0);
}

TEST_F(GameRuns, CascadeScoresItsSecondLinkWithChainOne) {
    game_colour_level = 1;
    // Clearing the a's drops the b at column 2 into a run with the two b's beside it.
    board_set({"", "", "", "", "", "", "", "", "", "..b.....", "aaabb..."});
    locked();
    steps(114);
    EXPECT_EQ(game_score, 54);
    // This step only searches and starts the second flash, so the second score comes a full 114
    // steps after it.
    steps(1);
    EXPECT_EQ(game_chain, 1);
    EXPECT_EQ(game_clearing, 1);
    EXPECT_EQ(game_cleared.count, 3);
    steps(114);
    // The second link has chain 1: (1 + 8) * 3 * 3 = 81.
    EXPECT_EQ(game_score, 54 + 81);
    EXPECT_EQ(game_blocks_left, 9);
    steps(1);
    EXPECT_EQ(game_chain, 0);
    EXPECT_EQ(board_get(), std::vector<std::string>(11, "........"));
}

TEST_F(GameRuns, BlocksLeftStopsAtZeroAndTheRoundEnds) {
    game_colour_level = 2;
    game_blocks_left = 2;
    board_set({"", "", "", "", "", "", "", "", "", "", "cccc...."});
    locked();
    steps(114);
    // Four blocks against two left would give -2, but the count is held at 0.
    EXPECT_EQ(game_blocks_left, 0);
    EXPECT_EQ(game_score, (2 + 8) * 2 * 4); // every cleared block still scores
    // The round ends one step after the count reaches zero, not in the step that scores.
    steps(1);
    EXPECT_EQ(game_state, GAME_STATE_ROUND_DONE);
    EXPECT_EQ(game_state_counter, 0);
    EXPECT_EQ(game_controllable, 0);
    for (const GAME_CELL &b : game_piece) {
        EXPECT_EQ(b.y, GAME_HIDDEN);
        EXPECT_EQ(engine_double().objects[b.object].z, 9999.0);
    }
}

TEST_F(GameRuns, GravitySettlesAColumnWithSeveralGaps) {
    board_set({"a..", "", "b..", "", "", "c.e", "", "d..", "", ".f.", ""});
    game_apply_gravity();
    // One call settles everything and keeps each column's order: in column 0 the a falls seven
    // rows, b six, c four and d three.
    EXPECT_EQ(board_get(), std::vector<std::string>({"........", "........", "........", "........",
                                                     "........", "........", "........", "a.......",
                                                     "b.......", "c.......", "dfe....."}));
    // Objects stay with their positions, so a fall hands the colour and animation to the object at
    // the new place and hides the one at the old.
    const GAME_CELL &moved = game_cells[GAME_AT(0, 7)];
    EXPECT_EQ(moved.colour, 0);
    EXPECT_EQ(engine_double().objects[moved.object].y, 0.0);
    EXPECT_EQ(engine_double().objects[moved.object].anim, 101);
    EXPECT_EQ(engine_double().objects[game_cells[GAME_AT(0, 0)].object].y, 9999.0);
    // The f now lies in row 10, so rows 1 to 9 below the start are empty. From the bottom row
    // there is nothing below to count.
    EXPECT_EQ(game_gap_below(1, 0), 9);
    EXPECT_EQ(game_gap_below(1, 10), 0);
}
