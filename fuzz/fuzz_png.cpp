// Fuzz target of the PNG reader: the chunk walk, the bounded inflate, the filters and Adam7.
// Each input is read with and without the palette option.
#include "hl_bitmap.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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
    for (int options : {0, int(PNG_LOAD_PALETTE)}) {
        HL_BITMAP b;
        if (png_load_memory(&b, data, size, options, nullptr)) {
            // Touch every byte the picture claims to hold.
            const uint64_t bytes =
                (uint64_t(b.bpp) * uint16_t(b.width) + 7) / 8 * uint16_t(b.height);
            volatile uint8_t sink = 0;
            for (uint64_t i = 0; i < bytes; ++i)
                sink = sink ^ b.pixels[i];
            (void)sink;
            hl_bit_free(&b);
        }
    }
    return 0;
}
