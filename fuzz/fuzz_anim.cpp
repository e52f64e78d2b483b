// Fuzz target of the FLI/FLC reader: the header, the chunk walk and every sub-chunk decoder,
// stepped through more frames than the file holds so that the loop back is taken too. Small
// animations are drawn into a 16-bit bitmap after every frame, so that the decoders keep the
// 16-bit copy as well; a drawn pixel that is not its index's colour stops the run.
#include "hl_anim.h"
#include "hl_bitmap.h"
#include "hl_convert.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
        HL_BITMAP shown{};
        const HL_RECT r{0, 0, a.width, a.height};
        const bool draw = a.frame_bytes <= (1 << 16) && hl_bit_alloc(&shown, &r, 16);
        for (int i = 0; i < steps; i++) {
            anim_next_frame(&a, 1);
            sink = sink + a.pixels[a.frame_bytes - 1] + a.palette->rgb[255].b;
            if (!draw)
                continue;
            anim_draw(&a, &shown, 0);
            for (int32_t p = 0; p < a.frame_bytes; p++) {
                const HL_PALETTE_RGB c = a.palette->rgb[a.pixels[p]];
                uint16_t got;
                memcpy(&got, shown.pixels + size_t(p) * 2, 2);
                if (got != hl_dsp_rgb_to_pixel(c.r, c.g, c.b))
                    abort();
            }
        }
        if (draw)
            hl_bit_free(&shown);
        anim_close(&a);
    }
    return 0;
}
