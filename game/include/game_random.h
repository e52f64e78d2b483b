// The program's standard random generator and the game's logged random numbers.
//
// The standard generator is our own, so that every platform draws the same sequence: the
// classic 15-bit linear congruential generator (state = state x 214013 + 2531011, the result
// is bits 16 to 30 of the new state, 0 to 32767). It is seeded once at start-up with the tick
// count; before any seed its state is 1.
//
// game_random() is what the rules draw piece colours with: in the attract mode it returns the
// values of the random log in order, in the record mode it appends each value it draws to the
// log, and otherwise it only draws.
#pragma once
#include <cstdint>

void game_srand(uint32_t seed);
int32_t game_rand(void);

// Number of values a random log holds (the .rnd file is this many int32 values).
#define GAME_RANDOM_LOG_SIZE 512

extern int32_t game_random_log[GAME_RANDOM_LOG_SIZE];
// Values of the log used so far (0 to GAME_RANDOM_LOG_SIZE).
extern int32_t game_random_index;
// The record mode ([Options] Record_demo): games are recorded into the demo and random logs.
extern int32_t game_record_demo;

int32_t game_random(void);
// All values 0 and the index 0.
void game_random_log_clear(void);
