// JPEG decoder: the input is the whole file, decoded from memory. The memory module is left
// unstarted, so every buffer is the system allocator's and the sanitizers see each one.
#include "hl_image.h"
#include "picture_limits.h"
#include "hl_mem.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INT32_MAX || fuzz_jpeg_too_large(data, size))
        return 0;
    auto d = std::make_unique<JPEG_DECODER>();
    d->data = data;
    d->size = (int32_t)size;
    if (jpeg_decode(d.get()))
        hl_mem_free(d->image);
    return 0;
}
