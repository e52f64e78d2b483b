// What the game calls of the modules it sits on: fonts, menus, the attract playlist, input and
// players, sound and music, languages and the splash screen, and the cell engine's level,
// drawing and set-up calls, through the modules' own headers.
#pragma once
#include <cstdint>

#include "game_engine_calls.h"
#include "hl_bitmap.h"
#include "hl_dsp.h"
#include "hl_error.h"
#include "hl_io.h"

#include "hl_font.h"
#include "hl_menu.h"
#include "hl_demos.h"
#include "hl_inp.h"
#include "hl_play.h"
#include "hl_snd.h"
#include "hl_dsp_language.h"
#include "engine.h"

// The menu cursor (the main font's '*'), handed to every menu draw.
extern HL_MENU_CURSOR game_cursor;
// Free parameter p (4 to 11) of sprite s of the level held, 0 when there is none.
int32_t game_sprite_param(int32_t sprite, int32_t p);
