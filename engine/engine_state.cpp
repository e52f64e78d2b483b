// The settings record on its own: programs that replace the engine's object calls with a double
// of their own bring their own record, and nothing else of the engine is pulled in with this one.
#include "engine_internal.h"

Engine_State engine_state = engine_state_defaults();
