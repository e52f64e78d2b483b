// The game's effect call.
#include "game_effect.h"

#include "game_loop.h"

namespace {
void (*effect_hook)(int32_t) = nullptr;
}

void game_effect_hook_set(void (*play)(int32_t n)) {
    effect_hook = play;
}

void game_effect_play_in_game(int32_t n) {
    if (game_attract_mode || game_paused)
        return;
    if (effect_hook)
        effect_hook(n);
}
