// Runs of three or more, their flash, the vanishing, the fall of the blocks above and the
// chain score.
#include "game_rules.h"

#include "game_effect.h"
#include "game_engine_calls.h"

// Nonzero marks live only within one search: the tagging sets them and the listing clears each one
// it reads, so the next search starts from zeros.
int32_t game_run_tags[GAME_POSITIONS];
GAME_CLEARED game_cleared;
// While this or game_settled is set, game_piece_land returns 1 at once, which keeps
// game_clearing_cycle running although no piece is landing.
int32_t game_clearing = 0;
int32_t game_settled = 0;
int32_t game_flash_frame = 0;
int32_t game_flash_delay = 0;

namespace {

// Column and row steps of the four directions: right, down, up-right, down-right.
constexpr int32_t DIR_DC[4] = {1, 0, 1, 1};
constexpr int32_t DIR_DR[4] = {0, 1, -1, 1};

// Start positions from which a run of three fits inside the board, per direction.
struct RANGE {
    int32_t row_first, row_last, col_first, col_last;
};
// Bounds are inclusive. A run to the right needs two more columns, so with columns 0 to 7 its last
// start is 5; an up-right run needs two rows above it, so it starts at row 2 or lower on the
// board.
constexpr RANGE TAG_RANGES[4] = {{0, 10, 0, 5}, {0, 8, 0, 7}, {2, 10, 0, 5}, {0, 8, 0, 5}};

// A flash frame lasts FLASH_DELAY + 1 steps; the blocks vanish at frame 12, the flash ends
// at frame 19.
constexpr int32_t FLASH_DELAY = 5;
constexpr int32_t FLASH_VANISH_FRAME = 12;
constexpr int32_t FLASH_END_FRAME = 19;

bool inside(int32_t c, int32_t r) {
    return c >= 0 && c < GAME_COLUMNS && r >= 0 && r < GAME_ROWS;
}

void place(const GAME_CELL &c) {
    move_object(c.object, c.x, c.y, c.z);
}

// Search: tag every run, then list the tagged positions row by row; a position in several
// runs is listed once. Returns the number listed.
int32_t search() {
    for (int32_t d = 0; d < 4; d++)
        game_tag_runs(d);
    game_cleared.count = 0;
    for (int32_t r = 0; r < GAME_ROWS; r++) {
        for (int32_t c = 0; c < GAME_COLUMNS; c++) {
            int32_t &tag = game_run_tags[GAME_AT(c, r)];
            if (!tag)
                continue;
            tag = 0;
            game_cleared.column[game_cleared.count] = c;
            game_cleared.row[game_cleared.count] = r;
            game_cleared.count++;
        }
    }
    return game_cleared.count;
}

GAME_CELL &flash_cell(int32_t i) {
    return game_flash_cells[GAME_AT(game_cleared.column[i], game_cleared.row[i])];
}

// The locked blocks are already shown by game_cells, so the piece's own objects can be hidden.
// Control stays off until the flash ends, which also stops the fall in game_input_tick.
void flash_start() {
    game_flash_frame = 0;
    game_piece_hide();
    for (int32_t i = 0; i < game_cleared.count; i++) {
        GAME_CELL &f = flash_cell(i);
        f.y = 0.0f;
        move_object(f.object, f.x, 0.0, f.z);
        asign_animation_to_object(f.object, game_flash_anim, -1, 0);
    }
    game_flash_delay = FLASH_DELAY;
    game_clearing = 1;
    game_controllable = 0;
    game_effect_play_in_game(7);
}

// Frame n is reached on call 6n: the blocks vanish on call 72 and the flash ends on call 114. The
// cleared list must stay intact until then, because it also locates the flash cells.
void flash_step() {
    for (int32_t i = 0; i < game_cleared.count; i++)
        asign_animation_to_object(flash_cell(i).object, game_flash_anim, -1, game_flash_frame);
    if (game_flash_delay != 0) {
        game_flash_delay -= 1;
        return;
    }
    game_flash_frame += 1;
    game_flash_delay = FLASH_DELAY;
    if (game_flash_frame == FLASH_VANISH_FRAME) {
        for (int32_t i = 0; i < game_cleared.count; i++) {
            int32_t at = GAME_AT(game_cleared.column[i], game_cleared.row[i]);
            game_board[at] = 0;
            game_cells[at].y = GAME_HIDDEN;
            place(game_cells[at]);
        }
    } else if (game_flash_frame == FLASH_END_FRAME) {
        int32_t count = game_cleared.count;
        for (int32_t i = 0; i < count; i++) {
            GAME_CELL &f = flash_cell(i);
            f.y = GAME_HIDDEN;
            place(f);
        }
        // The count may reach 0 in the middle of a chain; the round still goes on until a search
        // finds no run.
        game_blocks_left -= count;
        if (game_blocks_left < 0)
            game_blocks_left = 0;
        // At colour level 3, three blocks score 11 * 2 * 3 = 66 in the first clearing and 11 * 3 *
        // 3 = 99 in the next one of the chain.
        game_score += (game_colour_level + 8) * (game_chain + 2) * count;
        game_cleared.count = 0;
        game_apply_gravity();
        game_settled = 1;
        game_clearing = 0;
        game_controllable = 1;
    }
}

} // namespace

// Counts forward only, the start included. An empty or outside start gives 0, so empty positions
// never form a run.
int32_t game_run_length(int32_t column, int32_t row, int32_t direction) {
    if (!inside(column, row) || direction < 0 || direction > 3)
        return 0;
    int32_t value = game_board[GAME_AT(column, row)];
    if (value == 0)
        return 0;
    int32_t n = 1;
    for (;;) {
        int32_t c = column + n * DIR_DC[direction];
        int32_t r = row + n * DIR_DR[direction];
        if (!inside(c, r) || game_board[GAME_AT(c, r)] != value)
            return n;
        n++;
    }
}

// Overlapping starts do no harm: a row of four is found as 4 from its first block and as 3 from
// its second, and both set the same marks to 1.
void game_tag_runs(int32_t direction) {
    if (direction < 0 || direction > 3)
        return;
    const RANGE &range = TAG_RANGES[direction];
    for (int32_t r = range.row_first; r <= range.row_last; r++) {
        for (int32_t c = range.col_first; c <= range.col_last; c++) {
            int32_t len = game_run_length(c, r, direction);
            if (len < 3)
                continue;
            for (int32_t n = 0; n < len; n++)
                game_run_tags[GAME_AT(c + n * DIR_DC[direction], r + n * DIR_DR[direction])] = 1;
        }
    }
}

int32_t game_gap_below(int32_t column, int32_t row) {
    if (column < 0 || column >= GAME_COLUMNS)
        return 0;
    int32_t n = 0;
    for (int32_t r = row + 1; r < GAME_ROWS && r >= 0; r++) {
        if (game_board[GAME_AT(column, r)] != 0)
            break;
        n++;
    }
    return n;
}

// Board value and colour move together, since the board holds colour + 1. The cells keep their own
// x and z; only which one is visible changes. The target must be empty, or its block is
// overwritten.
void game_block_drop(int32_t column, int32_t row, int32_t n) {
    if (n <= 0 || !inside(column, row) || !inside(column, row + n))
        return;
    GAME_CELL &from = game_cells[GAME_AT(column, row)];
    GAME_CELL &to = game_cells[GAME_AT(column, row + n)];
    game_board[GAME_AT(column, row + n)] = game_board[GAME_AT(column, row)];
    to.colour = from.colour;
    game_board[GAME_AT(column, row)] = 0;
    from.y = GAME_HIDDEN;
    to.y = 0.0f;
    game_block_colour_set(&to);
    place(from);
    place(to);
}

void game_apply_gravity(void) {
    // Bottom-up, so that every block falls onto blocks that have already fallen.
    for (int32_t c = 0; c < GAME_COLUMNS; c++) {
        // The bottom row cannot fall, so the scan starts one above it. With rows 4 and 5 empty
        // over a filled row 6, the block in row 3 drops to 5, then the one in row 2 drops to 4.
        for (int32_t r = GAME_ROWS - 2; r >= 0; r--) {
            if (game_board[GAME_AT(c, r)] == 0)
                continue;
            int32_t gap = game_gap_below(c, r);
            if (gap > 0)
                game_block_drop(c, r, gap);
        }
    }
}

// Called once per step after a lock until it spawns a piece or ends the round. Settled blocks are
// searched again with the chain raised by one, so a fall that forms new runs scores more.
void game_clearing_cycle(void) {
    if (game_settled) {
        game_chain += 1;
        game_settled = 0;
        game_clearing = 0;
    } else if (game_clearing) {
        flash_step();
        return;
    }
    if (search() > 0) {
        flash_start();
        return;
    }
    game_chain = 0;
    game_settled = 0;
    if (game_blocks_left > 0) {
        game_piece_spawn();
    } else {
        game_piece_hide();
        // state_round_done counts up from 0, so the wait before the next round needs this start
        // value.
        game_state_counter = 0;
        game_state = GAME_STATE_ROUND_DONE;
        game_controllable = 0;
    }
}
