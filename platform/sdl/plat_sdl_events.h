// The SDL side of event translation, visible to the platform's own tests.
#pragma once
#include "plat_internal.h"

#include <SDL.h>

// The keyboard-state index of an SDL scancode (0 for keys the keyboard state has no place for).
uint8_t plat_sdl_dik(SDL_Scancode sc);
// Turns one SDL event into backend events (at most max; returns the count).
int plat_sdl_events(const SDL_Event &e, PlatEvent *out, int max);
// The messages one SDL event yields, in order, with the window and input state updated as the
// queue would update them (nothing is queued).
std::vector<PlatMsg> plat_sdl_translate(const SDL_Event &e);
