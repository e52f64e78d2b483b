// The audio device over SDL2: opened in exactly the format the program negotiated (AUDIO_U8
// and AUDIO_S16LSB are the program's 8-bit unsigned and 16-bit signed little-endian PCM byte
// for byte); its callback only runs the program's own mixer. SDL's queueing is not used: the
// music refill follows the play cursors that the mixer moves.
#include "plat_internal.h"
#include "plat_sound.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

namespace {
// A device that was opened but never started stays open (paused) while the program only
// tries formats before starting it: the sound module's rate probe then costs one opening of
// the device instead of one per rate (each closing waits for SDL's device thread). The start
// opens it again only when the format wanted last is not the one it has.
struct AudioState {
    bool subsystem = false;
    std::atomic<SDL_AudioDeviceID> device{0};
    uint8_t silence = 0;
    PlatSoundFormat device_format{}; // the format the SDL device was opened in
    PlatSoundFormat wanted{};        // the format the program opened last
    // Also read by the emergency exit's close, from whichever thread failed.
    std::atomic<bool> open{false};    // the program holds the device open
    std::atomic<bool> started{false}; // the SDL device was unpaused
};
AudioState g;

bool same_format(const PlatSoundFormat &a, const PlatSoundFormat &b) {
    return a.bits == b.bits && a.channels == b.channels && a.rate == b.rate;
}

void SDLCALL callback(void *, Uint8 *stream, int len);

SDL_AudioDeviceID open_device(const PlatSoundFormat &format) {
    SDL_AudioSpec want{}, have{};
    want.freq = (int)format.rate;
    want.format = format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = (Uint8)format.channels;
    want.samples = PLAT_SOUND_CHUNK_FRAMES;
    want.callback = callback;
    // No changes allowed: SDL converts for the hardware if it must, and the program's buffers
    // keep the format it asked for.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

void close_device() {
    if (SDL_AudioDeviceID dev = g.device.exchange(0))
        SDL_CloseAudioDevice(dev);
    g.started = false;
}

void SDLCALL callback(void *, Uint8 *stream, int len) {
    PlatSoundFormat f{};
    if (!plat_sound_primary_format(&f) || len <= 0) {
        std::memset(stream, g.silence, len > 0 ? (size_t)len : 0);
        return;
    }
    const uint32_t fb = f.bits / 8 * f.channels;
    const uint32_t frames = (uint32_t)len / fb;
    if (!plat_sound_mix(stream, frames))
        std::memset(stream, g.silence, (size_t)len);
    else if ((uint32_t)len > frames * fb)
        std::memset(stream + frames * fb, g.silence, (size_t)len - frames * fb);
}
} // namespace

int plat_native_audio_init(void) {
    if (g.subsystem)
        return 1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    g.subsystem = true;
    return 1;
}

void plat_native_audio_quit(void) {
    close_device();
    g.open = false;
    if (g.subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g.subsystem = false;
}

int plat_native_audio_step(PlatAudioStep) {
    return 1;
}

uint32_t plat_native_audio_caps(void) {
    // SDL converts for the hardware when it must: every PCM layout of the program is offered.
    return PLAT_SOUND_CAPS_PRIMARY_MONO | PLAT_SOUND_CAPS_PRIMARY_STEREO |
           PLAT_SOUND_CAPS_PRIMARY_8BIT | PLAT_SOUND_CAPS_PRIMARY_16BIT;
}

int plat_native_audio_open(const PlatSoundFormat *format) {
    if (!g.subsystem || !format)
        return 0;
    if (g.device.load() && g.started)
        close_device();
    // A device opened before and not started yet is known to open: the format waits for the
    // start.
    if (!g.device.load()) {
        SDL_AudioDeviceID dev = open_device(*format);
        if (dev == 0)
            return 0;
        g.device = dev;
        g.device_format = *format;
    }
    g.wanted = *format;
    g.silence = format->bits == 8 ? 0x80 : 0x00;
    g.open = true;
    return 1;
}

int plat_native_audio_start(void) {
    if (!g.open)
        return 0;
    if (g.device.load() && !same_format(g.device_format, g.wanted))
        close_device();
    if (!g.device.load()) {
        SDL_AudioDeviceID dev = open_device(g.wanted);
        if (dev == 0)
            return 0;
        g.device = dev;
        g.device_format = g.wanted;
    }
    g.started = true;
    SDL_PauseAudioDevice(g.device.load(), 0);
    return 1;
}

void plat_native_audio_close(void) {
    // Not started yet: kept for the next opening (nothing calls back from a paused device).
    if (!g.started) {
        g.open = false;
        return;
    }
    close_device();
    g.open = false;
}
