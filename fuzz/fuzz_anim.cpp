// Fuzz target of the FLI/FLC reader: the header, the chunk walk and every sub-chunk decoder,
// stepped through more frames than the file holds so that the loop back is taken too.
#include "hl_anim.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstddef>
#include <cstdint>

namespace {

void start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 32 << 20;
    velmo_core_start(core);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    start();
    if (size > (1u << 20))
        return 0;
    ANIM a;
    if (anim_open_memory(&a, data, int32_t(size), "fuzz.flc")) {
        const int steps = (a.frame_count > 8 ? 8 : a.frame_count) + 2;
        volatile uint8_t sink = 0;
        for (int i = 0; i < steps; i++) {
            anim_next_frame(&a, 1);
            sink = sink + a.pixels[a.frame_bytes - 1] + a.palette->rgb[255].b;
        }
        anim_close(&a);
    }
    return 0;
}
