// Fuzz target of the PNG reader: the chunk walk, the bounded inflate, the filters and Adam7.
// Each input is read with and without the palette option.
#include "../display/images/png_decode.h"
#include "hl_bitmap.h"
#include "hl_error.h"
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
    static HL_MODULE_CONFIG error_config{0}, list_config{0};
    static HL_MEM_CONFIG mem_config{0, 32 << 20};
    static HL_IO_CONFIG io_config{0, nullptr, nullptr};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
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
