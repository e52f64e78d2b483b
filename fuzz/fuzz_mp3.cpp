// MP3 decoder: the input is a whole file image, decoded from memory by the frame layer and
// the Layer III code in several output formats, looping, until the stream ends or a bounded
// amount of PCM has been read.
#include "hl_snd.h"
#include "mp3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > (1u << 20))
        return 0;
    // The first byte picks the output format; the rest is the file.
    const uint8_t pick = data[0];
    HL_SND_FORMAT f{uint8_t(pick & 1 ? 8 : 16), uint8_t(pick & 2 ? 1 : 2),
                    (pick & 4) ? 22050u : (pick & 8) ? 48000u : 44100u};
    MP3_STREAM *s = mp3_open_memory(data + 1, int32_t(size - 1), (pick & 16) ? 2u : 0u, &f);
    if (!s)
        return 0;
    // About 16000 output frames (a dozen MPEG frames at the stream's own rate): enough to run
    // past the end of the short seeds and loop, whatever the output format.
    const int32_t frame = (f.bits / 8) * f.channels;
    std::vector<uint8_t> out(size_t(1024 * frame));
    for (int i = 0; i < 16 && mp3_read(s, out.data(), int32_t(out.size())); i++) {
    }
    mp3_close(s);
    return 0;
}
