// PCX reader: the input is the whole file, loaded with and without the palette option.
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Pictures above a million pixels only cost the fuzzer time and memory.
    if (size >= 12 &&
        ((uint64_t)(data[8] | data[9] << 8) + 1) * ((data[10] | data[11] << 8) + 1) > (1u << 20))
        return 0;
    return fuzz_image_file(data, size, "pcx", hl_bit_load_pcx);
}
