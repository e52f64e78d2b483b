/*
 * Starts the core with a 64 MiB heap on the first call; later calls return at once.
 */
#include "doz_support.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

void doz_core_start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 64 << 20;
    velmo_core_start(core);
}
