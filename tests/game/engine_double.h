// A recording stand-in for the cell engine's object calls, and a board fixture: the objects
// a level load creates for the board, its flashes and the piece, and boards drawn as text.
#pragma once
#include "engine_objects.h"
#include "game_rules.h"

#include <map>
#include <string>
#include <vector>

struct EngineObjectRecord {
    double x = 0, y = 0, z = 0;
    int moves = 0;
    int anim = -1, loop = 0, frame = -1; // the last animation given
};

struct EngineDouble {
    std::map<int, EngineObjectRecord> objects;
    int updates = 0; // rounds of the three updaters
    double last_elapsed = 0;
    bool updaters_in_order = true;
};

EngineDouble &engine_double();

// Resets the double and the game's state, then lays out the board at cell size cs as the
// level load does: objects 1 to 3 the piece, then per row and column a block and a flash
// object. Block animations are 101 to 106 (colours 0 to 5), the flash animation 200.
void board_fixture(int cs = 6);

// Fills the board from text, one string per row from the top (11 strings of 8 characters):
// '.' empty, 'a' to 'f' colours 0 to 5. Cells of blocks are shown (y 0).
void board_set(const std::vector<std::string> &rows);
// The board as text in the same form.
std::vector<std::string> board_get();

// Puts the piece with its bottom block at column c with z (its rows follow), colours
// bottom, middle, top.
void piece_set(int c, float z, int bottom, int middle, int top);
