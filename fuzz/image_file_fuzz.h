// The body shared by the fuzz targets of the PCX and TGA readers: the input is the whole file,
// handed to the reader's from-memory core and loaded with and without the palette option. The
// memory module is left unstarted, so every buffer is the system allocator's and the sanitizers
// see each one.
#pragma once
#include "hl_error.h"
#include "hl_image.h"
#include "hl_list.h"
#include "plat_scripted.h"

#include <cstddef>
#include <cstdint>

using FuzzImageLoader = int (*)(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options,
                                const char *name);

inline int fuzz_image_memory(const uint8_t *data, size_t size, const char *name,
                             FuzzImageLoader load) {
    static const bool started = [] {
        static HL_MODULE_CONFIG quiet{};
        hl_error_init(&quiet);
        hl_list_init(&quiet);
        return true;
    }();
    (void)started;
    for (int options : {0, (int)HL_BIT_LOAD_PALETTE}) {
        HL_BITMAP b;
        if (load(&b, data, size, options, name))
            hl_bit_free(&b);
    }
    plat_scripted_boxes_reset();
    return 0;
}
