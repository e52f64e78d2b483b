// The standard generator and the logged random numbers of recorded games.
#include "game_random.h"

#include "game_loop.h"

namespace {
uint32_t rand_state = 1;
}

int32_t game_random_log[GAME_RANDOM_LOG_SIZE];
int32_t game_random_index = 0;
int32_t game_record_demo = 0;

void game_srand(uint32_t seed) {
    rand_state = seed;
}

int32_t game_rand(void) {
    rand_state = rand_state * 214013u + 2531011u;
    return (int32_t)((rand_state >> 16) & 0x7FFF);
}

int32_t game_random(void) {
    if (game_attract_mode) {
        // A replay past the end of its log gets 0; a value from a damaged file is kept to
        // the generator's range, so a colour drawn from it is never negative.
        if (game_random_index < 0 || game_random_index >= GAME_RANDOM_LOG_SIZE)
            return 0;
        return game_random_log[game_random_index++] & 0x7FFF;
    }
    if (game_record_demo) {
        // A recording that needs more values than the log holds stops storing them, and
        // plays on with the 0 that its replay will get, so the demo still replays exactly.
        if (game_random_index < 0 || game_random_index >= GAME_RANDOM_LOG_SIZE)
            return 0;
        int32_t v = game_rand();
        game_random_log[game_random_index++] = v;
        return v;
    }
    return game_rand();
}

void game_random_log_clear(void) {
    for (int32_t &v : game_random_log)
        v = 0;
    game_random_index = 0;
}
