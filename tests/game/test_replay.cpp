// A recorded game replays step for step: its inputs come from the demo log and its colours
// from the random log, whatever the live generator's state.
#include "engine_double.h"
#include "game_core.h"
#include "game_level.h"
#include "modules_double.h"
#include "game_demo.h"
#include "game_loop.h"
#include "game_camera.h"
#include "game_random.h"
#include "game_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int32_t saved_random_count;
bool demo_over;

void hash_bytes(uint64_t &h, const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
}

uint64_t state_hash() {
    uint64_t h = 1469598103934665603ull;
    hash_bytes(h, game_board, sizeof game_board);
    hash_bytes(h, &game_score, sizeof game_score);
    hash_bytes(h, &game_state, sizeof game_state);
    hash_bytes(h, &game_state_counter, sizeof game_state_counter);
    hash_bytes(h, &game_blocks_left, sizeof game_blocks_left);
    hash_bytes(h, &game_chain, sizeof game_chain);
    for (const GAME_CELL &b : game_piece) {
        hash_bytes(h, &b.colour, sizeof b.colour);
        hash_bytes(h, &b.column, sizeof b.column);
        hash_bytes(h, &b.z, sizeof b.z);
    }
    for (const GAME_CELL &b : game_next_piece)
        hash_bytes(h, &b.colour, sizeof b.colour);
    return h;
}

// A player of our own: presses and holds chosen by a small generator of the test's own.
struct ScriptedPlayer {
    uint32_t s;
    int hold = 0;
    uint8_t bytes[10] = {};
    void next() {
        if (hold-- > 0)
            return;
        s = s * 1664525u + 1013904223u;
        uint32_t r = s >> 8;
        std::memset(bytes, 0, sizeof bytes);
        switch (r % 8) {
        case 0:
            bytes[GAME_ACTION_LEFT] = 0x80;
            break;
        case 1:
            bytes[GAME_ACTION_RIGHT] = 0x80;
            break;
        case 2:
            bytes[GAME_ACTION_7] = 0x80;
            break;
        default:
            bytes[GAME_ACTION_DOWN] = 0x80;
            break;
        }
        hold = 2 + (int)((r >> 4) % 30);
    }
};

void new_game(uint32_t seed) {
    game_srand(seed);
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_colour_level = 1;
    game_demo_index = 0;
    game_random_index = 0;
    // The menu's game start: the level load starts the round, and the start runs once more.
    game_start_level();
    game_start_level();
    demo_over = false;
}

// The level the demo belongs to: its .dmo and .rnd lie beside this name.
void level_here() {
    game_make_dirs("levels");
    std::snprintf(game_level_def, sizeof game_level_def, "levels\\board.def");
}

std::vector<uint64_t> play(ScriptedPlayer player, int *locks) {
    std::vector<uint64_t> hashes;
    int32_t last_blocks_on_board = 0;
    *locks = 0;
    for (int step = 0; step < 20000 && !demo_over; step++) {
        player.next();
        std::memcpy(game_actions, player.bytes, sizeof game_actions);
        int32_t index = game_random_index;
        game_step();
        // The demo's end asks for the next level (there is no list here, so none follows).
        if (game_level_change_pending) {
            demo_over = true;
            saved_random_count = index;
        }
        hashes.push_back(state_hash());
        int32_t on_board = 0;
        for (int32_t v : game_board)
            on_board += v != 0;
        if (on_board > last_blocks_on_board)
            ++*locks;
        last_blocks_on_board = on_board;
    }
    return hashes;
}

} // namespace

class GameReplay : public ::testing::Test {
  protected:
    GameCore core;
    void SetUp() override { core.start("GameReplay"); }
    void TearDown() override { core.stop(); }
};

TEST_F(GameReplay, RecordedGameReplaysStepForStepFromItsFiles) {
    board_fixture(6);
    level_here();
    game_record_demo = 1;
    new_game(12345);
    EXPECT_EQ(game_random_index, 18); // the first round is started twice
    int record_locks = 0;
    std::vector<uint64_t> recorded = play(ScriptedPlayer{7}, &record_locks);
    ASSERT_TRUE(demo_over);
    // Several pieces (three values each after the eighteen of the start) and a clearing.
    EXPECT_GT(record_locks, 3);
    EXPECT_GE(saved_random_count, 18 + 3 * 5);
    EXPECT_GT(game_score, 0);
    const int32_t recorded_score = game_score;

    EXPECT_EQ(velmo_read_file(core.dir + "/levels/board.dmo").size(), 9216u);
    EXPECT_EQ(velmo_read_file(core.dir + "/levels/board.rnd").size(), 2048u);

    // Replay from the files with the live generator seeded otherwise and a player pressing
    // other keys.
    board_fixture(6);
    level_here();
    game_attract_mode = 1;
    game_demo_load();
    game_random_log_load();
    EXPECT_TRUE(mods().engine_errors.empty());
    new_game(999);
    int replay_locks = 0;
    std::vector<uint64_t> replayed = play(ScriptedPlayer{31337}, &replay_locks);
    ASSERT_TRUE(demo_over);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++)
        ASSERT_EQ(replayed[i], recorded[i]) << "step " << i;
    EXPECT_EQ(game_random_index, saved_random_count);
    EXPECT_EQ(game_score, recorded_score);
    std::printf("steps %zu, locks %d, score %d, random values %d\n", recorded.size(), record_locks,
                recorded_score, saved_random_count);
}

TEST(GameDemo, EntriesHoldUpDownLeftRightAndActionsSixAndSeven) {
    board_fixture(6);
    piece_set(3, 30.0f, 0, 1, 2);
    game_record_demo = 1;
    const uint8_t bytes[10] = {0x81, 0x82, 0x83, 0x84, 0, 0, 0x87, 0x88, 0x89, 0x8A};
    std::memcpy(game_actions, bytes, sizeof bytes);
    game_input_tick();
    const uint8_t recorded[GAME_DEMO_ENTRY] = {0x81, 0x82, 0x83, 0x84, 0x87, 0x88};
    EXPECT_EQ(std::memcmp(game_demo_log[0], recorded, GAME_DEMO_ENTRY), 0);
    EXPECT_EQ(game_demo_index, 1);

    // A replay writes the entry over those six bytes and leaves the other four alone.
    board_fixture(6);
    std::memset(game_actions, 0, sizeof game_actions);
    game_input_tick(); // releases the press latches of the recorded step
    piece_set(3, 30.0f, 0, 1, 2);
    game_attract_mode = 1;
    const uint8_t entry[GAME_DEMO_ENTRY] = {0, 0x80, 0, 0x80, 0, 0x80};
    std::memcpy(game_demo_log[0], entry, GAME_DEMO_ENTRY);
    std::memset(game_actions, 0x11, sizeof game_actions);
    game_input_tick();
    const uint8_t after[10] = {0, 0x80, 0, 0x80, 0x11, 0x11, 0, 0x80, 0x11, 0x11};
    EXPECT_EQ(std::memcmp(game_actions, after, sizeof after), 0);
    EXPECT_EQ(game_piece[0].column, 4);
    EXPECT_EQ(game_fast_drop, 1);
}

TEST(GameDemo, TheLastEntryEndsTheStep) {
    board_fixture(6);
    game_attract_mode = 1;
    piece_set(3, 30.0f, 0, 1, 2);
    game_demo_index = GAME_DEMO_STEPS - 1;
    game_demo_log[GAME_DEMO_STEPS - 1][3] = 0x80; // Right
    game_resting = 1;                             // a landing check would clear it
    const double camera = game_camera_x = 0.0;
    game_step();
    EXPECT_EQ(game_level_change_pending, 1);
    EXPECT_EQ(game_step_skip, 1);
    EXPECT_EQ(game_demo_index, GAME_DEMO_STEPS);
    // Neither the last entry's moves nor the state nor the camera ran.
    EXPECT_EQ(game_piece[0].column, 3);
    EXPECT_EQ(game_piece[0].z, 30.0f);
    EXPECT_EQ(game_resting, 1);
    EXPECT_EQ(game_camera_x, camera);
}

TEST(GameDemo, ARoundStartsWithNoKeyLatched) {
    // The game before ends with Right and action 7 held; the replay of the next level must
    // still act on the first press in its log, as its recording did.
    board_fixture(6);
    piece_set(3, 30.0f, 0, 1, 2);
    game_actions[GAME_ACTION_RIGHT] = 0x80;
    game_actions[GAME_ACTION_7] = 0x80;
    game_input_tick();

    game_attract_mode = 1;
    game_demo_log[0][3] = 0x80; // Right
    game_demo_log[0][5] = 0x80; // action 7
    for (int i = 0; i < 9; i++)
        game_random_log[i] = i;
    game_start_level();
    for (int i = 0; i < 257; i++)
        game_step();
    ASSERT_EQ(game_state, GAME_STATE_PLAY);
    ASSERT_EQ(game_demo_index, 0);
    const int32_t bottom = game_piece[0].colour, middle = game_piece[1].colour;
    game_step();
    EXPECT_EQ(game_demo_index, 1);
    EXPECT_EQ(game_piece[0].column, 4);
    EXPECT_EQ(game_piece[0].colour, middle);
    EXPECT_EQ(game_piece[2].colour, bottom);
}

TEST_F(GameReplay, ReplayDoesNotDependOnTheGameBefore) {
    board_fixture(6);
    level_here();
    game_record_demo = 1;
    new_game(12345);
    int locks = 0;
    std::vector<uint64_t> recorded = play(ScriptedPlayer{7}, &locks);
    ASSERT_TRUE(demo_over);

    // The demo played before this one ended with its piece resting on the floor, part-way
    // through its lock delay.
    board_fixture(6);
    level_here();
    game_resting = 1;
    game_lock_counter = 40;
    game_attract_mode = 1;
    game_demo_load();
    game_random_log_load();
    new_game(1);
    std::vector<uint64_t> replayed = play(ScriptedPlayer{5}, &locks);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++)
        ASSERT_EQ(replayed[i], recorded[i]) << "step " << i;
}
