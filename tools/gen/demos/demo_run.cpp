/*
 * Starts a listed board for recording or for replay, then steps the game and hashes its state
 * after each step, so two runs can be compared step by step. Everything passes through the game's
 * globals: both starts set the same score, round, block count and colour level before the restart.
 * One of them must come before demo_run, which only steps whatever game is set up.
 */
#include "demo_run.h"

#include <cstring>

#include "game_demo.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"
#include "hl_io.h"

namespace {

uint64_t state_hash() {
    uint64_t h = 1469598103934665603ull;
    auto mixin = [&](const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    mixin(game_board, sizeof game_board);
    mixin(&game_score, sizeof game_score);
    mixin(&game_state, sizeof game_state);
    mixin(&game_blocks_left, sizeof game_blocks_left);
    // Hashed field by field, so padding or other members of the cell cannot make equal states
    // differ.
    for (const GAME_CELL &b : game_piece)
        mixin(&b.colour, 4), mixin(&b.column, 4), mixin(&b.z, 4);
    return h;
}

void board(int b) {
    // Five bytes: the four letters and the terminating zero.
    std::memcpy(game_level_section, "Demo", 5);
    game_level_index = b;
    game_level_list_read(0);
}

} // namespace

// Leaves the section and index globals pointing at board 0; a failed list read counts as no
// boards.
int demo_board_count(void) {
    std::memcpy(game_level_section, "Demo", 5);
    game_level_index = 0;
    return game_level_list_read(0) ? game_level_count : 0;
}

void demo_record_start(int b) {
    game_record_demo = 1;
    game_attract_mode = 0;
    game_paused = 0;
    board(b);
    game_demo_clear();
    game_random_log_clear();
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_colour_level = 3;
    game_level_restart();
}

void demo_attract_start(int b) {
    game_record_demo = 0;
    game_attract_mode = 1;
    game_paused = 0;
    board(b);
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_colour_level = 3;
    // The item's start: the level loaded at once (its logs with it) and its round started...
    game_level_unload();
    game_load_level(game_level_def, game_level_map);
    // ...then the main loop's pending reload: unload, load, start.
    game_level_restart();
}

DemoTrace demo_run(const std::function<void()> &act) {
    DemoTrace t;
    game_level_change_pending = 0;
    // The cap ends a run that never asks for a level change; saved may then still be false.
    for (int guard = 0; guard < 200000 && !game_level_change_pending; guard++) {
        if (act)
            act();
        else
            std::memset(game_actions, 0, sizeof game_actions);
        game_step();
        // The input tick saves the logs when the index reaches the end, then asks for the
        // next level.
        if (game_record_demo && game_demo_index >= GAME_DEMO_STEPS)
            t.saved = true;
        t.hashes.push_back(state_hash());
        if (game_round != 1 || game_state == GAME_STATE_ROUND_DONE)
            t.left_round = true;
        if (game_state == GAME_STATE_GAME_OVER || game_state == GAME_STATE_INITIALS)
            t.game_over = true;
        // A step that leaves a level change pending does not update the score, so the last value
        // before it stands.
        if (!game_level_change_pending)
            t.score = game_score;
    }
    return t;
}
