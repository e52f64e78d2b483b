// The table of the five best scores, best first, as the game keeps it in memory.
#pragma once
#include <cstdint>

struct GAME_HIGHSCORE {
    char name[4]; // three letters and a NUL
    int32_t score;
};

#define GAME_HIGHSCORE_COUNT 5

extern GAME_HIGHSCORE game_highscores[GAME_HIGHSCORE_COUNT];

// The place 0 to 4 that game_score takes in the table, -1 when it places nowhere. A score
// equal to an entry's places below it.
int32_t game_highscore_place(void);
// Makes room at a place: the entries from there down move one place down and the last drops
// out; the entry at the place keeps its old contents until the initials overwrite it.
void game_highscore_insert(int32_t place);

// The table from highscor.dat in the per-user folder, made from data\highscor.ori when it is
// missing. Every name is terminated after the load; a file shorter than the table is not used.
void game_highscores_load(void);
// The table to highscor.dat: written beside it and then put in its place, so that a failed
// write leaves the old table. Failures are silent.
void game_highscores_save(void);
// The 40 bytes of the stored table (names with their NUL, scores little-endian).
#define GAME_HIGHSCORE_BYTES 40
void game_highscores_encode(uint8_t out[GAME_HIGHSCORE_BYTES]);
void game_highscores_decode(const uint8_t in[GAME_HIGHSCORE_BYTES]);
