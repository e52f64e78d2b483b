// What the game reads of the level the engine holds. Kept in a file of its own: tests that
// replace the engine by a double give their own answer instead.
#include "game_links.h"

int32_t game_sprite_param(int32_t sprite, int32_t p) {
    if (!engine_level.sprites || sprite < 0 || sprite >= 300 || p < 4 || p > 11)
        return 0;
    return engine_level.sprites[sprite].p[p - 4];
}
