// The game's sound effects, by number into the sound list: 1 menu input, 2 to 6 the start of
// a round on level index 0 to 4, 7 runs found, 8 a piece locks, 9 game over.
#pragma once
#include <cstdint>

// Effects of the game itself: nothing in the attract mode or while the game is paused.
void game_effect_play_in_game(int32_t n);
