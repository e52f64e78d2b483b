// The whole cell engine.
#pragma once
#include "engine_level.h"
#include "engine_objects.h"
#include "engine_render.h"
#include "engine_setup.h"
