// JPEG decoder: the input is the whole file, decoded from memory. The memory module is left
// unstarted, so every buffer is the system allocator's and the sanitizers see each one.
#include "hl_bitmap.h"
#include "hl_image.h"
#include "hl_mem.h"
#include "picture_limits.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz_jpeg_too_large(data, size))
        return 0;
    HL_BITMAP b;
    if (jpeg_load_memory(&b, data, size, 0))
        hl_mem_free(b.pixels);
    return 0;
}
