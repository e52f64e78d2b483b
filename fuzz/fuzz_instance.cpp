// The single-instance socket's message: the input is what a peer sent on its connection.
#include "plat_instance.h"
#include "plat_sys.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int word = plat_instance_word(reinterpret_cast<const char *>(data), size);
    if (word < PLAT_INSTANCE_NONE || word > PLAT_INSTANCE_ACTIVATE)
        __builtin_trap();
    return 0;
}
