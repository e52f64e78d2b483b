// JPEG decoder: the input is the whole file, decoded from memory. The memory module is left
// unstarted, so every buffer is the system allocator's and the sanitizers see each one.
#include "hl_image.h"
#include "hl_mem.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Walks the segments the way the decoder does up to the first scan: frames above 256K
// pixels only cost the fuzzer time and memory.
bool too_large(const uint8_t *data, size_t size) {
    size_t pos = 2;
    while (pos + 4 <= size) {
        int code = data[pos + 1];
        size_t length = (size_t)data[pos + 2] << 8 | data[pos + 3];
        if (code == 0xDA || code == 0xD9)
            return false;
        if (code == 0xC0 && pos + 9 <= size) {
            uint64_t h = (uint64_t)data[pos + 5] << 8 | data[pos + 6];
            uint64_t w = (uint64_t)data[pos + 7] << 8 | data[pos + 8];
            if (w * h > (1u << 18))
                return true;
        }
        pos += 2 + (length < 2 ? size : length);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INT32_MAX || too_large(data, size))
        return 0;
    auto d = std::make_unique<JPEG_DECODER>();
    d->data = data;
    d->size = (int32_t)size;
    if (jpeg_decode(d.get()))
        hl_mem_free(d->image);
    return 0;
}
