// PCX reader: the input is the whole file, decoded from memory with and without the palette
// option.
#include "image_file_fuzz.h"
#include "picture_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz_pcx_too_large(data, size))
        return 0;
    return fuzz_image_memory(data, size, "fuzz.pcx", hl_bit_load_pcx_memory);
}
