// The cell engine's declarations, found through the engine's include folder once the game
// links the engine, and beside this folder until then.
#pragma once
#if __has_include("engine_objects.h")
#include "engine_objects.h"
#else
#include "../engine/include/engine_objects.h"
#endif
