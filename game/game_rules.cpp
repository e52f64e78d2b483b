// The falling-block rules: the step, the states, the piece's moves, landing and lock delay.
#include "game_rules.h"

#include "game_camera.h"
#include "game_demo.h"
#include "game_effect.h"
#include "game_engine_calls.h"
#include "game_highscore.h"
#include "game_level.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"

#include <cstring>

// The player module writes the action bytes straight into the game's player record.
HL_PLAYER_INPUT game_player_record = {};
uint8_t (&game_actions)[10] = game_player_record.action;

int32_t game_board[GAME_POSITIONS];
GAME_CELL game_cells[GAME_POSITIONS];
GAME_CELL game_flash_cells[GAME_POSITIONS];
GAME_CELL game_piece[3];
GAME_CELL game_next_piece[3];

int32_t game_state = GAME_STATE_PLAY;
int32_t game_state_counter = 0;
int32_t game_controllable = 1;
int32_t game_camera_enabled = 1;
float game_fall_speed = 0.05f;
int32_t game_fast_drop = 0;
int32_t game_resting = 0;
int32_t game_lock_counter = 0;
int32_t game_score = 0;
int32_t game_round = 1;
int32_t game_blocks_left = 15;
int32_t game_chain = 0;
int32_t game_colour_level = 3;
int32_t game_level_index = 0;

char game_initials[4] = "AAA";
char game_initials_shown[4] = "AAA";
int32_t game_initials_pos = 0;
int32_t game_initials_repeat = 0;
int32_t game_initials_blink = 0;
int32_t game_highscore_slot = -1;

int32_t game_block_anims[6];
int32_t game_flash_anim = 0;

uint8_t game_demo_log[GAME_DEMO_STEPS][GAME_DEMO_ENTRY];
int32_t game_demo_index = 0;

namespace {

// Press latches: each press of Right, Left and action 7 acts once.
int32_t latch_right = 0;
int32_t latch_left = 0;
int32_t latch_rotate = 0;

// Elapsed time handed to the engine's updaters per step.
constexpr double UPDATE_SCALE = 3.0;

void place(const GAME_CELL &c) {
    move_object(c.object, c.x, c.y, c.z);
}

void place_piece() {
    for (const GAME_CELL &c : game_piece)
        place(c);
}

int32_t draw_colour() {
    int32_t colours = game_colour_level + 3;
    if (colours < 1)
        colours = 1;
    return game_random() % colours;
}

// The fall of one step stays below half a cell: the landing window is the lower half of a
// row, so a larger step (from round 198 on at cell size 6) could jump over it and carry the
// piece past the floor.
float fall_cap() {
    return (float)(game_cell_size() * (0.5 - 1e-4));
}

int32_t row_of(float z) {
    return (int32_t)(z / game_cell_size() - 1);
}

bool occupied(int32_t c, int32_t r) {
    if (c < 0 || c >= GAME_COLUMNS || r < 0 || r >= GAME_ROWS)
        return false;
    return game_board[GAME_AT(c, r)] != 0;
}

// Back to the attract mode after a finished game: recorded games of the "Demo" levels, the
// next one pending.
void back_to_attract() {
    game_attract_mode = 1;
    game_level_index = 0;
    std::memcpy(game_level_section, "Demo", 5);
    game_level_list_read(1);
    game_level_change_pending = 1;
    game_step_skip = 1;
}

void lock_piece(int32_t c, int32_t r) {
    if (game_fast_drop)
        game_shake_start();
    game_effect_play_in_game(8);
    for (int32_t k = 0; k < 3; k++) {
        int32_t row = r - k;
        if (row < 0 || row >= GAME_ROWS)
            continue;
        GAME_CELL &cell = game_cells[GAME_AT(c, row)];
        cell.colour = game_piece[k].colour;
        game_block_colour_set(&cell);
        // The cell is shown, as its object is: the game-over sinking starts from the cell's y,
        // and from the round start's 9999.0 a locked block would vanish instead of sinking.
        cell.y = 0.0f;
        move_object(cell.object, cell.x, 0.0, cell.z);
        game_board[GAME_AT(c, row)] = cell.colour + 1;
    }
}

void state_intro() {
    if (game_state_counter-- > 0)
        return;
    game_state = GAME_STATE_PLAY;
    game_camera_enabled = 1;
    game_controllable = 1;
    for (int32_t &v : game_board)
        v = 0;
}

void state_round_done() {
    if (game_state_counter++ <= 300)
        return;
    game_round += 1;
    game_blocks_left = game_rand() % 6 + 15 + 6 * game_round;
    game_start_level();
}

void state_game_over() {
    for (int32_t i = 0; i < GAME_POSITIONS; i++) {
        if (game_board[i] == 0)
            continue;
        GAME_CELL &cell = game_cells[i];
        cell.y += 1.0;
        place(cell);
    }
    if (game_state_counter-- > 0)
        return;
    game_highscore_slot = game_highscore_place();
    game_music_stop();
    game_music_play("music\\mainthm.s3m");
    if (game_highscore_slot < 0) {
        back_to_attract();
        return;
    }
    // The table changes only when the initials are confirmed: a game left during the entry
    // leaves it as it was.
    game_state = GAME_STATE_INITIALS;
    std::memcpy(game_initials, "AAA", 4);
    std::memcpy(game_initials_shown, "AAA", 4);
    game_initials_repeat = 0;
    game_initials_blink = 30;
    game_initials_pos = 0;
}

void show_initials() {
    std::memcpy(game_initials_shown, game_initials, 4);
}

void state_initials() {
    int32_t &pos = game_initials_pos;
    if (game_initials_repeat == 0) {
        bool ret = hl_inp_key_released(GAME_KEY_RETURN) != 0;
        if (game_actions[GAME_ACTION_7] || game_actions[GAME_ACTION_RIGHT] || ret) {
            pos += 1;
            show_initials();
            game_initials_repeat = 15;
        }
        if (game_actions[GAME_ACTION_LEFT] && pos > 0) {
            pos -= 1;
            show_initials();
            game_initials_repeat = 15;
        }
        if (game_actions[GAME_ACTION_UP] && pos >= 0 && pos < 3) {
            char &ch = game_initials[pos];
            ch = ch == 'Z' ? 'A' : (char)(ch + 1);
            game_initials_repeat = 15;
            show_initials();
        }
        if (game_actions[GAME_ACTION_DOWN] && pos >= 0 && pos < 3) {
            char &ch = game_initials[pos];
            ch = ch < 'B' ? 'Z' : (char)(ch - 1);
            game_initials_repeat = 15;
            show_initials();
        }
    } else {
        game_initials_repeat -= 1;
    }

    // The blink only touches the three letters: position 3 is the terminator.
    if (game_initials_blink <= 0) {
        if (pos >= 0 && pos < 3) {
            if (game_initials_shown[pos] == ' ')
                show_initials();
            else
                game_initials_shown[pos] = ' ';
        }
        game_initials_blink = 15;
    } else {
        game_initials_blink -= 1;
    }

    if (pos < 3)
        return;
    if (game_highscore_slot >= 0 && game_highscore_slot < GAME_HIGHSCORE_COUNT) {
        game_highscore_insert(game_highscore_slot);
        std::memcpy(game_highscores[game_highscore_slot].name, game_initials, 4);
        game_highscores[game_highscore_slot].name[3] = 0;
        game_highscores[game_highscore_slot].score = game_score;
    }
    back_to_attract();
    game_credits.current = 0;
    game_credits.timer = 75;
    game_score = 0;
}

} // namespace

int32_t game_cell_size(void) {
    // A level without a usable cell size would divide by zero in every formula here.
    return engine_state.cell_size > 0 ? engine_state.cell_size : 1;
}

void game_demo_clear(void) {
    std::memset(game_demo_log, 0, sizeof game_demo_log);
}

void game_block_colour_set(const GAME_CELL *cell) {
    int32_t colour = cell->colour;
    if (colour < 0 || colour > 5)
        colour = 0;
    asign_animation_to_object(cell->object, game_block_anims[colour], -1, 0);
}

int game_piece_reached_row(const GAME_CELL *cell) {
    int32_t cs = game_cell_size();
    if (cell->row < 0)
        return 0;
    return cell->z >= (float)((cell->row + 1) * cs + (cs >> 1)) ? 1 : 0;
}

int game_lock_delay(void) {
    if (game_fast_drop)
        return 1;
    if (!game_resting) {
        game_resting = 1;
        game_lock_counter = 0;
        return 0;
    }
    return game_lock_counter++ >= 50 ? 1 : 0;
}

void game_piece_hide(void) {
    for (GAME_CELL &c : game_piece) {
        c.y = GAME_HIDDEN;
        move_object(c.object, 9999.0, 9999.0, 9999.0);
    }
}

void game_piece_move(int kind) {
    int32_t cs = game_cell_size();
    if (kind == GAME_MOVE_FALL) {
        float cap = fall_cap();
        for (GAME_CELL &c : game_piece) {
            if (game_fast_drop)
                c.z = 0.4 < cap ? (float)(c.z + 0.4) : c.z + cap;
            else
                c.z = c.z + (game_fall_speed < cap ? game_fall_speed : cap);
            c.row = row_of(c.z);
        }
        place_piece();
        return;
    }
    if (kind != GAME_MOVE_LEFT && kind != GAME_MOVE_RIGHT) {
        place_piece();
        return;
    }
    int32_t c = game_piece[0].column;
    int32_t r = game_piece[0].row;
    int32_t dir = kind == GAME_MOVE_LEFT ? -1 : 1;
    if ((dir < 0 && c <= 0) || (dir > 0 && c >= GAME_COLUMNS - 1)) {
        place_piece();
        return;
    }
    int32_t side = c + dir;
    if (r >= 0 && occupied(side, r))
        return;
    if (r < GAME_ROWS - 1 && occupied(side, r + 1) &&
        (game_resting || game_piece_reached_row(&game_piece[0])))
        return;
    for (GAME_CELL &b : game_piece) {
        b.column += dir;
        b.x += (float)(dir * cs);
    }
    place_piece();
}

void game_piece_rotate(void) {
    int32_t bottom = game_piece[0].colour;
    game_piece[0].colour = game_piece[1].colour;
    game_piece[1].colour = game_piece[2].colour;
    game_piece[2].colour = bottom;
    for (const GAME_CELL &c : game_piece)
        game_block_colour_set(&c);
}

void game_piece_spawn(void) {
    int32_t cs = game_cell_size();
    game_piece[2].colour = game_next_piece[0].colour;
    game_piece[1].colour = game_next_piece[1].colour;
    game_piece[0].colour = game_next_piece[2].colour;
    // Column of x = 33; a level with an odd cell size must still spawn inside the board.
    int32_t column = (int32_t)(33.0 / cs - 2.0);
    if (column < 0)
        column = 0;
    if (column > GAME_COLUMNS - 1)
        column = GAME_COLUMNS - 1;
    for (int32_t k = 0; k < 3; k++) {
        GAME_CELL &b = game_piece[k];
        b.x = 33.0f;
        game_next_piece[k].colour = draw_colour();
        b.column = column;
        b.z = (float)((1 - k) * cs);
        b.row = row_of(b.z);
        b.y = 0.0f;
    }
    for (const GAME_CELL &b : game_piece) {
        move_object(b.object, b.x, 0.0, b.z);
        game_block_colour_set(&b);
    }
}

void game_round_reset(void) {
    // A round never inherits a clearing in progress (a game started from the menu during a
    // recorded game's flash would otherwise score that flash).
    for (int32_t i = 0; i < game_cleared.count && i < GAME_POSITIONS; i++) {
        if (game_cleared.column[i] < 0 || game_cleared.column[i] >= GAME_COLUMNS ||
            game_cleared.row[i] < 0 || game_cleared.row[i] >= GAME_ROWS)
            continue;
        GAME_CELL &f = game_flash_cells[GAME_AT(game_cleared.column[i], game_cleared.row[i])];
        f.y = GAME_HIDDEN;
        move_object(f.object, f.x, 9999.0, f.z);
    }
    game_cleared.count = 0;
    game_clearing = 0;
    game_settled = 0;
    game_flash_frame = 0;
    game_flash_delay = 0;
    game_chain = 0;
    for (int32_t &t : game_run_tags)
        t = 0;
    // Nor a key latched or a rest left by the game before: a recorded level starts with every
    // latch open and its first piece falling, so its replay must too, whatever the previous
    // demo's last step held. (Within a round a lock on the floor still leaves game_resting set.)
    latch_right = 0;
    latch_left = 0;
    latch_rotate = 0;
    game_resting = 0;
    game_lock_counter = 0;
}

void game_rules_reset(void) {
    std::memset(game_actions, 0, sizeof game_actions);
    std::memset(game_board, 0, sizeof game_board);
    for (int32_t i = 0; i < GAME_POSITIONS; i++) {
        game_cells[i] = GAME_CELL{};
        game_flash_cells[i] = GAME_CELL{};
    }
    for (int k = 0; k < 3; k++) {
        game_piece[k] = GAME_CELL{};
        game_next_piece[k] = GAME_CELL{};
    }
    game_cleared.count = 0;
    game_round_reset();
    game_state = GAME_STATE_PLAY;
    game_state_counter = 0;
    game_controllable = 1;
    game_camera_enabled = 1;
    game_fall_speed = 0.05f;
    game_fast_drop = 0;
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_colour_level = 3;
    game_level_index = 0;
    std::memcpy(game_initials, "AAA", 4);
    std::memcpy(game_initials_shown, "AAA", 4);
    game_initials_pos = 0;
    game_initials_repeat = 0;
    game_initials_blink = 0;
    game_highscore_slot = -1;
    for (int32_t &a : game_block_anims)
        a = 0;
    game_flash_anim = 0;
    std::memset(game_demo_log, 0, sizeof game_demo_log);
    game_demo_index = 0;
}

void game_start_level(void) {
    game_state_counter = 256;
    game_state = GAME_STATE_INTRO;
    game_effect_play_in_game(game_level_index + 2);
    for (int32_t k = 0; k < 3; k++) {
        game_next_piece[k].colour = draw_colour();
        game_piece[k].colour = draw_colour();
    }
    for (int32_t i = 0; i < GAME_POSITIONS; i++) {
        GAME_CELL &cell = game_cells[i];
        cell.y = GAME_HIDDEN;
        move_object(cell.object, cell.x, 9999.0, cell.z);
        game_board[i] = 0;
    }
    game_round_reset();

    game_piece_spawn();
    game_camera_enabled = 1;
    game_controllable = 0;
    game_fall_speed = (float)(game_round * 0.015 + 0.04);
    game_camera_follow(1);
}

int game_piece_land(void) {
    if (game_clearing || game_settled)
        return 1;
    if (game_blocks_left < 1)
        return 0;
    int32_t c = game_piece[0].column;
    int32_t r = game_piece[0].row;
    if (c < 0 || c >= GAME_COLUMNS)
        return 0;
    bool reached = game_piece_reached_row(&game_piece[0]) != 0;
    if (r >= GAME_ROWS - 1 && reached) {
        // On the floor. A lock here leaves game_resting set: recorded games rely on the one
        // step without a fall that the next piece then makes.
        if (!game_lock_delay())
            return 0;
        lock_piece(c, r);
        return 1;
    }
    // The reached-row test first: a piece above its landing window never looks below.
    if (!reached || r + 1 >= GAME_ROWS || game_board[GAME_AT(c, r + 1)] == 0) {
        game_resting = 0;
        return 0;
    }
    if (!game_lock_delay())
        return 0;
    game_resting = 0;
    if (r >= 2) {
        lock_piece(c, r);
        return 1;
    }
    game_state_counter = 300;
    game_state = GAME_STATE_GAME_OVER;
    game_effect_play_in_game(9);
    game_controllable = 0;
    game_piece_hide();
    return 0;
}

void game_round_complete_key(void) {
    // A finished game stays finished: in these states the key would revive it, or leave a
    // second copy of the new high-score entry in the table.
    if (game_state == GAME_STATE_GAME_OVER || game_state == GAME_STATE_INITIALS)
        return;
    game_state_counter = 0;
    game_state = GAME_STATE_ROUND_DONE;
    game_controllable = 0;
}

void game_input_tick(void) {
    if (!game_controllable)
        return;
    static const int demo_actions[GAME_DEMO_ENTRY] = {GAME_ACTION_UP,   GAME_ACTION_DOWN,
                                                      GAME_ACTION_LEFT, GAME_ACTION_RIGHT,
                                                      GAME_ACTION_6,    GAME_ACTION_7};
    // The attract mode replays even when the record mode is on too, as game_random does: its
    // inputs and its piece colours come from the same logs, and a replay never writes them.
    if (game_attract_mode) {
        if (game_demo_index >= 0 && game_demo_index < GAME_DEMO_STEPS) {
            for (int i = 0; i < GAME_DEMO_ENTRY; i++)
                game_actions[demo_actions[i]] = game_demo_log[game_demo_index][i];
        }
        game_demo_index++;
        if (game_demo_index >= GAME_DEMO_STEPS) {
            game_next_level();
            return;
        }
    } else if (game_record_demo) {
        if (game_demo_index >= 0 && game_demo_index < GAME_DEMO_STEPS) {
            for (int i = 0; i < GAME_DEMO_ENTRY; i++)
                game_demo_log[game_demo_index][i] = game_actions[demo_actions[i]];
        }
        game_demo_index++;
        if (game_demo_index >= GAME_DEMO_STEPS) {
            game_demo_save();
            game_random_log_save();
            game_demo_clear();
            game_random_log_clear();
            game_next_level();
            return;
        }
    }

    if (game_actions[GAME_ACTION_RIGHT]) {
        if (!latch_right)
            game_piece_move(GAME_MOVE_RIGHT);
        latch_right = 1;
    } else {
        latch_right = 0;
    }
    if (game_actions[GAME_ACTION_LEFT]) {
        if (!latch_left)
            game_piece_move(GAME_MOVE_LEFT);
        latch_left = 1;
    } else {
        latch_left = 0;
    }
    if (!game_resting) {
        game_fast_drop = game_actions[GAME_ACTION_DOWN] ? 1 : 0;
        game_piece_move(GAME_MOVE_FALL);
    } else {
        game_fast_drop = 0;
    }
    if (game_actions[GAME_ACTION_I])
        game_camera_height += 1.0;
    if (game_actions[GAME_ACTION_O])
        game_camera_height -= 1.0;
    if (game_actions[GAME_ACTION_7]) {
        if (!latch_rotate)
            game_piece_rotate();
        latch_rotate = 1;
    } else {
        latch_rotate = 0;
    }
}

void game_step(void) {
    // Nothing to play before a level is loaded, nor while a menu is over the game.
    if (game_paused || !game_level_loaded)
        return;
    if (game_state != GAME_STATE_INITIALS) {
        double elapsed = game_time_factor * UPDATE_SCALE;
        update_animated_bitmaps(elapsed);
        update_moving_cells(elapsed);
        update_animated_objects(elapsed);
    }
    game_input_tick();
    if (game_level_change_pending)
        return;
    switch (game_state) {
    case GAME_STATE_INTRO:
        state_intro();
        break;
    case GAME_STATE_PLAY:
        if (game_piece_land())
            game_clearing_cycle();
        break;
    case GAME_STATE_ROUND_DONE:
        state_round_done();
        break;
    case GAME_STATE_GAME_OVER:
        state_game_over();
        break;
    case GAME_STATE_INITIALS:
        state_initials();
        break;
    default:
        break;
    }
    game_camera_follow(0);
}
