/*
 * Keeps what the game does to engine objects in a map keyed by object number, and lays out the
 * board that rule tests start from. Moves and animations overwrite an object's record, while the
 * three updaters check their own order through a shared phase counter. board_fixture must run
 * first: board_set relies on the object numbers and positions it gives the cells, and piece_set on
 * its cell size. board_get reads game_board alone, so it does not show where cells or objects
 * stand.
 */
#include "engine_double.h"

#include "game_camera.h"
#include "game_demo.h"
#include "game_effect.h"
#include "game_highscore.h"
#include "game_loop.h"
#include "game_level.h"
#include "game_random.h"
#include "modules_double.h"

#include <cstring>

Engine_State engine_state = {};

namespace {
EngineDouble dbl;
// The updater expected next: 0 animated bitmaps, 1 moving cells, 2 animated objects, then 0 again.
int update_phase = 0;
} // namespace

EngineDouble &engine_double() {
    return dbl;
}

void move_object(int object, double x, double y, double z) {
    EngineObjectRecord &o = dbl.objects[object];
    o.x = x;
    o.y = y;
    o.z = z;
    o.moves++;
}

void asign_animation_to_object(int object, int animated_bitmap, int loop_count, int start_frame) {
    EngineObjectRecord &o = dbl.objects[object];
    o.anim = animated_bitmap;
    o.loop = loop_count;
    o.frame = start_frame;
}

void update_animated_bitmaps(double elapsed) {
    if (mods().on_step)
        mods().on_step();
    // Once cleared, the flag stays false until board_fixture; the phase still advances, so later
    // rounds are checked afresh.
    if (update_phase != 0)
        dbl.updaters_in_order = false;
    update_phase = 1;
    dbl.last_elapsed = elapsed;
}
void update_moving_cells(double elapsed) {
    if (update_phase != 1 || elapsed != dbl.last_elapsed)
        dbl.updaters_in_order = false;
    update_phase = 2;
}
void update_animated_objects(double elapsed) {
    if (update_phase != 2 || elapsed != dbl.last_elapsed)
        dbl.updaters_in_order = false;
    update_phase = 0;
    dbl.updates++;
}

void board_fixture(int cs) {
    dbl = EngineDouble{};
    update_phase = 0;
    engine_state = Engine_State{};
    engine_state.cell_size = cs;

    mods_reset();
    engine_state.cell_size = cs;
    game_level_loaded = 1;
    game_sound_effects = 1;
    game_time_factor = 0.3;
    game_camera_x = 4 * cs + 11;
    game_camera_height = 50.0;

    game_state = GAME_STATE_PLAY;
    game_state_counter = 0;
    game_controllable = 1;
    game_camera_enabled = 1;
    game_fall_speed = 0.05f;
    game_fast_drop = 0;
    game_resting = 0;
    game_lock_counter = 0;
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_chain = 0;
    game_colour_level = 3;
    game_level_index = 0;
    game_clearing = 0;
    game_settled = 0;
    game_flash_frame = 0;
    game_flash_delay = 0;
    game_cleared.count = 0;
    std::memset(game_run_tags, 0, sizeof game_run_tags);
    for (int k = 0; k < 6; k++)
        game_block_anims[k] = 101 + k;
    game_flash_anim = 200;

    // Numbers run on through the loops: the piece takes 1 to 3, cell (0, 0) its block 4 and flash
    // 5, cell (1, 0) 6 and 7.
    int next = 1;
    for (int k = 0; k < 3; k++) {
        game_piece[k] = GAME_CELL{};
        game_piece[k].object = next++;
        move_object(game_piece[k].object, 9999, 9999, 9999);
    }
    for (int r = 0; r < GAME_ROWS; r++) {
        for (int c = 0; c < GAME_COLUMNS; c++) {
            float x = 15.0f + c * cs, z = 9.0f + r * cs;
            GAME_CELL &b = game_cells[GAME_AT(c, r)];
            b = GAME_CELL{0, 0, 0, x, 0.0f, z, next++};
            move_object(b.object, x, 9999, z);
            GAME_CELL &f = game_flash_cells[GAME_AT(c, r)];
            f = GAME_CELL{0, 0, 0, x, 0.0f, z + 1.0f, next++};
            move_object(f.object, x, 9999, z + 1.0);
            game_board[GAME_AT(c, r)] = 0;
        }
    }
}

void board_set(const std::vector<std::string> &rows) {
    for (int r = 0; r < GAME_ROWS; r++) {
        for (int c = 0; c < GAME_COLUMNS; c++) {
            // Missing rows and short rows count as empty, so an empty vector clears the board.
            char ch = r < (int)rows.size() && c < (int)rows[r].size() ? rows[r][c] : '.';
            GAME_CELL &cell = game_cells[GAME_AT(c, r)];
            if (ch >= 'a' && ch <= 'f') {
                // The board holds colour plus one because 0 means empty: 'c' is stored as 3, with
                // colour 2 in the cell.
                game_board[GAME_AT(c, r)] = ch - 'a' + 1;
                cell.colour = ch - 'a';
                cell.y = 0.0f;
                move_object(cell.object, cell.x, 0.0, cell.z);
            } else {
                game_board[GAME_AT(c, r)] = 0;
                cell.y = GAME_HIDDEN;
                move_object(cell.object, cell.x, 9999.0, cell.z);
            }
        }
    }
}

std::vector<std::string> board_get() {
    std::vector<std::string> rows;
    for (int r = 0; r < GAME_ROWS; r++) {
        std::string row;
        for (int c = 0; c < GAME_COLUMNS; c++) {
            int v = game_board[GAME_AT(c, r)];
            row += v == 0 ? '.' : (char)('a' + v - 1);
        }
        rows.push_back(row);
    }
    return rows;
}

// Changes only the piece's cells; its objects stay where they were last moved.
void piece_set(int c, float z, int bottom, int middle, int top) {
    int cs = engine_state.cell_size;
    int colours[3] = {bottom, middle, top};
    for (int k = 0; k < 3; k++) {
        GAME_CELL &b = game_piece[k];
        b.colour = colours[k];
        b.column = c;
        b.x = 15.0f + c * cs;
        b.y = 0.0f;
        b.z = z - k * cs;
        // Inverts z = 9 + row * cs: with cs 6, z 33 gives 5.5 - 1 = 4.5, cut to row 4.
        b.row = (int)(b.z / cs - 1);
    }
}
