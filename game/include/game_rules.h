// The falling-block game: the board of 8 columns by 11 rows, the falling piece of three
// blocks, the player's moves, landing and lock delay, the states one 10 ms step advances, and
// the runs, clearing and chains that follow a landing.
//
// Every block is shown by an object of the cell engine: the rules move those objects and give
// them animations; a block is hidden by moving its object (and its cell's y) to 9999.0. The
// level loader creates the objects and fills in their numbers and positions.
#pragma once
#include <cstdint>

#define GAME_COLUMNS 8
#define GAME_ROWS 11
#define GAME_POSITIONS (GAME_COLUMNS * GAME_ROWS)
// Board index of column c, row r (row 0 at the top).
#define GAME_AT(c, r) ((c)*GAME_ROWS + (r))
// The height that hides an object.
#define GAME_HIDDEN 9999.0f

// One block shown by an engine object.
struct GAME_CELL {
    int32_t colour; // 0 to 5 (the board value minus 1)
    int32_t column; // kept for the piece
    int32_t row;    // kept for the piece; negative while above the board
    float x;        // across the board
    float y;        // height: 0.0 shown, 9999.0 hidden
    float z;        // down the board, growing toward the bottom row
    int32_t object; // engine object number
};

enum : int32_t {
    GAME_STATE_PLAY = 0,
    GAME_STATE_INTRO = 1,
    GAME_STATE_ROUND_DONE = 3,
    GAME_STATE_GAME_OVER = 4,
    GAME_STATE_INITIALS = 6,
};

// Indices of the player's ten action bytes. During play 6 is Return and 7 is Space.
enum : int {
    GAME_ACTION_UP = 0,
    GAME_ACTION_DOWN = 1,
    GAME_ACTION_LEFT = 2,
    GAME_ACTION_RIGHT = 3,
    GAME_ACTION_I = 4,
    GAME_ACTION_O = 5,
    GAME_ACTION_6 = 6,
    GAME_ACTION_7 = 7,
    GAME_ACTION_N = 8,
    GAME_ACTION_ESCAPE = 9,
};

// The player's action bytes (0 released, non-zero pressed), written by the player module
// every pass and, in the attract mode, overwritten from the demo log.
extern uint8_t (&game_actions)[10];

extern int32_t game_board[GAME_POSITIONS]; // 0 empty, else colour + 1
extern GAME_CELL game_cells[GAME_POSITIONS];
extern GAME_CELL game_flash_cells[GAME_POSITIONS];
extern GAME_CELL game_piece[3];      // 0 bottom, 1 middle, 2 top
extern GAME_CELL game_next_piece[3]; // colours only; block 0 becomes the top block

extern int32_t game_state;
extern int32_t game_state_counter;
extern int32_t game_controllable;
extern int32_t game_camera_enabled;
extern float game_fall_speed;
extern int32_t game_fast_drop;
extern int32_t game_resting;
extern int32_t game_lock_counter;
extern int32_t game_score;
extern int32_t game_round;
extern int32_t game_blocks_left;
extern int32_t game_chain;
extern int32_t game_colour_level; // 1 to 3: colours are drawn from colour level + 3
extern int32_t game_level_index;

// The initials entry.
extern char game_initials[4];
extern char game_initials_shown[4];
extern int32_t game_initials_pos;
extern int32_t game_initials_repeat;
extern int32_t game_initials_blink;
extern int32_t game_highscore_slot;

// Animation numbers of "anim_block_1" to "anim_block_6" (colours 0 to 5) and "anim_bliz",
// looked up at level load.
extern int32_t game_block_anims[6];
extern int32_t game_flash_anim;

// Clearing state.
extern int32_t game_run_tags[GAME_POSITIONS];
struct GAME_CLEARED {
    int32_t count;
    int32_t column[GAME_POSITIONS];
    int32_t row[GAME_POSITIONS];
};
extern GAME_CLEARED game_cleared;
extern int32_t game_clearing;
extern int32_t game_settled;
extern int32_t game_flash_frame; // 0 to 19
extern int32_t game_flash_delay; // 5 down to 0

// The engine's cell size as the rules use it (at least 1).
int32_t game_cell_size(void);

// One 10 ms step.
void game_step(void);
// The input part of a step: record or replay, then the player's moves.
void game_input_tick(void);
// What no round inherits from the one before: a clearing in progress, the chain, the latched
// keys, the rest and lock counters.
void game_round_reset(void);
// Every word of the rules back to its value at load.
void game_rules_reset(void);
// Starts a round: intro, colours, empty board, spawn, fall speed.
void game_start_level(void);
void game_piece_spawn(void);
// 1 fall, 2 left, 3 right.
enum : int { GAME_MOVE_FALL = 1, GAME_MOVE_LEFT = 2, GAME_MOVE_RIGHT = 3 };
void game_piece_move(int kind);
int game_piece_reached_row(const GAME_CELL *cell);
int game_lock_delay(void);
int game_piece_land(void);
void game_piece_rotate(void);
void game_block_colour_set(const GAME_CELL *cell);
// Ctrl+Shift+L: ends the round at once (not once the game is over).
void game_round_complete_key(void);

// Runs, clearing and chains.
int32_t game_run_length(int32_t column, int32_t row, int32_t direction);
void game_tag_runs(int32_t direction);
int32_t game_gap_below(int32_t column, int32_t row);
void game_block_drop(int32_t column, int32_t row, int32_t n);
void game_apply_gravity(void);
// The clearing cycle of one play step after game_piece_land returned 1.
void game_clearing_cycle(void);
// The piece's three objects (and cells) hidden.
void game_piece_hide(void);
