// The cell engine's declarations, from the engine's include folder.
#pragma once
#include "engine_objects.h"
