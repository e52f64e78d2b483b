// The display tests' start of the core modules, over either platform backend.
#pragma once
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

// The core modules as the game starts them, with the config ini named.
inline void dsp_core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 64 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
}
