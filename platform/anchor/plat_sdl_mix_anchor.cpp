// SDL's conversion and mixing path, for benchmarks only.
#include "plat_sound_anchor.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Converts several looping PCM sources to one device format through an SDL audio stream each and
// adds them into an output buffer. Create opens the streams, mix can then be called repeatedly,
// and free releases everything. Each source keeps its read position and its stream's leftover data
// between calls, so consecutive mixes continue without a gap.
struct PlatSdlMixAnchor {
    PlatSoundFormat device{};
    struct Source {
        SDL_AudioStream *stream = nullptr;
        const uint8_t *data = nullptr;
        uint32_t bytes = 0, pos = 0, frame = 0, rate = 0;
        int volume = 128;
    };
    std::vector<Source> sources;
    std::vector<uint8_t> feed, converted;
};

namespace {
SDL_AudioFormat sdl_format(const PlatSoundFormat &f) {
    return f.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
}
} // namespace

// The sample data is referenced, not copied, so it must stay valid until the last mix. A stream
// that cannot be opened frees those made so far and gives null.
PlatSdlMixAnchor *plat_sdl_anchor_create(const PlatSoundFormat *device, int count,
                                         const PlatSoundFormat *formats,
                                         const uint8_t *const *data, const uint32_t *bytes,
                                         const int *volumes) {
    auto *a = new PlatSdlMixAnchor;
    a->device = *device;
    for (int i = 0; i < count; i++) {
        PlatSdlMixAnchor::Source s;
        s.stream = SDL_NewAudioStream(sdl_format(formats[i]), (Uint8)formats[i].channels,
                                      (int)formats[i].rate, sdl_format(*device),
                                      (Uint8)device->channels, (int)device->rate);
        if (!s.stream) {
            plat_sdl_anchor_free(a);
            return nullptr;
        }
        s.data = data[i];
        s.bytes = bytes[i];
        s.frame = formats[i].bits / 8 * formats[i].channels;
        s.rate = formats[i].rate;
        s.volume = volumes[i];
        a->sources.push_back(s);
    }
    a->feed.resize(PLAT_SOUND_CHUNK_FRAMES * 16);
    a->converted.resize(PLAT_SOUND_CHUNK_FRAMES * 8);
    return a;
}

void plat_sdl_anchor_mix(PlatSdlMixAnchor *a, uint8_t *out, uint32_t frames) {
    const uint32_t out_frame = a->device.bits / 8 * a->device.channels;
    // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0. The chunk must start from this
    // level because the sources are added on top of it.
    const uint8_t silence = a->device.bits == 8 ? 0x80 : 0;
    while (frames > 0) {
        const uint32_t n = std::min(frames, PLAT_SOUND_CHUNK_FRAMES);
        const int want = (int)(n * out_frame);
        std::memset(out, silence, (size_t)want);
        for (auto &s : a->sources) {
            // Feed the stream until it holds the chunk, looping over the source.
            while (SDL_AudioStreamAvailable(s.stream) < want) {
                // Source frames needed for n device frames: 100 frames at 44100 Hz from a 22050 Hz
                // source give 50 + 2 = 52. The extra 2 cover the rounded-down division and keep
                // the request above zero.
                uint32_t in_frames = n * s.rate / a->device.rate + 2;
                uint32_t in_bytes = std::min<uint32_t>(in_frames * s.frame, (uint32_t)a->feed.size());
                for (uint32_t k = 0; k < in_bytes;) {
                    uint32_t take = std::min(in_bytes - k, s.bytes - s.pos);
                    std::memcpy(a->feed.data() + k, s.data + s.pos, take);
                    k += take;
                    // Wraps to the start when the copy reached the end of the data, so one feed
                    // may pass over a short source several times.
                    s.pos = (s.pos + take) % s.bytes;
                }
                SDL_AudioStreamPut(s.stream, a->feed.data(), (int)in_bytes);
            }
            int got = SDL_AudioStreamGet(s.stream, a->converted.data(), want);
            // The stream already delivers the device format, so its bytes can be mixed as they
            // are; volume 128 is SDL's full level.
            if (got > 0)
                SDL_MixAudioFormat(out, a->converted.data(), sdl_format(a->device), (Uint32)got,
                                   s.volume);
        }
        out += want;
        frames -= n;
    }
}

void plat_sdl_anchor_free(PlatSdlMixAnchor *a) {
    if (!a)
        return;
    for (auto &s : a->sources)
        if (s.stream)
            SDL_FreeAudioStream(s.stream);
    delete a;
}
