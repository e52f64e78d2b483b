// TGA reader: the input is the whole file, loaded with and without the palette option.
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Pictures above a million pixels only cost the fuzzer time and memory.
    if (size >= 16 &&
        (uint64_t)(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > (1u << 20))
        return 0;
    return fuzz_image_file(data, size, "tga", hl_bit_load_tga);
}
