#include "engine_double.h"
#include "game_loop.h"
#include "game_random.h"

#include <gtest/gtest.h>

TEST(GameRand, ClassicSequence) {
    // The first values of the classic generator after seed 1 and after seed 0.
    game_srand(1);
    const int32_t seed1[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t v : seed1)
        EXPECT_EQ(game_rand(), v);
    game_srand(0);
    EXPECT_EQ(game_rand(), 38);
    EXPECT_EQ(game_rand(), 7719);
}
