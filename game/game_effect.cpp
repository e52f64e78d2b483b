// The game's effect call: effects of the game itself go through the cell engine's sound call,
// which plays them with game_effect_play.
#include "game_effect.h"

#include "game_links.h"
#include "game_loop.h"

void game_effect_play_in_game(int32_t n) {
    if (game_attract_mode || game_paused)
        return;
    engine_play_sound(n);
}
