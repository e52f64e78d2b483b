// WAV reader: the input is a whole WAV file image, checked by the from-memory core. What it
// accepts must lie inside the input, in whole blocks of a format a buffer can take.
#include "hl_snd.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 24))
        return 0;
    HL_SND_WAVE w{};
    int32_t offset = 0, bytes = 0;
    if (hl_snd_wav_parse(data, (int32_t)size, &w, &offset, &bytes) != 0)
        return 0;
    if (offset < 44 || bytes <= 0 || (size_t)offset + (size_t)bytes > size ||
        bytes % w.block_align != 0 || (w.bits_per_sample != 8 && w.bits_per_sample != 16) ||
        (w.channels != 1 && w.channels != 2))
        std::abort();
    // Touch every accepted byte, so that a wrong range is seen by the sanitizer.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < bytes; i++)
        sum = (uint8_t)(sum + data[offset + i]);
    return 0;
}
