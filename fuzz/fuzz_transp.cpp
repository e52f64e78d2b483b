// Transparency tables (data\transp.tab): the input is the file's bytes.
#include "engine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    engine_fuzz_start();
    char fatal[300];
    engine_transparency_read(data, size, "transp.tab", fatal, sizeof fatal);
    free_transparency_tables();
    return 0;
}
