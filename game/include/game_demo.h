// The demo log of a recorded game: the player's inputs over its first 1536 controllable
// steps. In the record mode the input tick stores them; in the attract mode it replays them
// in place of the player's.
#pragma once
#include <cstdint>

#define GAME_DEMO_STEPS 1536
// Bytes per entry: Up, Down, Left, Right, action 6, action 7.
#define GAME_DEMO_ENTRY 6

extern uint8_t game_demo_log[GAME_DEMO_STEPS][GAME_DEMO_ENTRY];
// Entries used so far (0 to GAME_DEMO_STEPS).
extern int32_t game_demo_index;

// All 9216 bytes 0.
void game_demo_clear(void);
