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

// The current level's .dmo (the demo log, 9216 bytes) and .rnd (the random log, 512 int32
// values little-endian, 2048 bytes), beside its .def. A file that cannot be opened is the
// cell engine's fatal error ("Can't save demo!" and the like); the log keeps its contents.
void game_demo_save(void);
void game_random_log_save(void);
void game_demo_load(void);
void game_random_log_load(void);
// The level's file name with its last four characters (".def") replaced by ext; 0 when the
// name is shorter than four characters or the result does not fit.
int game_level_file_name(const char *def, const char *ext, char *out, int32_t size);
