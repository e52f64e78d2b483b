// The scripted audio device: no sound card, the test pulls frames by hand. Every pull runs the
// same mixer the real device's callback runs, so cursors move by exactly the frames pulled. The
// test can take the device away, refuse chosen formats or steps, and lose every buffer.
#include "plat_internal.h"
#include "plat_scripted.h"
#include "plat_sound.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
struct AudioScripted {
    bool available = true;
    // Indexed by PlatAudioStep; plat_scripted_audio_refuse_step sets entries by position in its
    // name table, so the table's order must match the enum's.
    bool steps_refused[4] = {};
    bool start_refused = false; // the device opens but will not run
    std::vector<PlatSoundFormat> refused; // 0 fields match anything
    std::vector<PlatSoundFormat> tried;
    uint32_t caps = PLAT_SOUND_CAPS_PRIMARY_MONO | PLAT_SOUND_CAPS_PRIMARY_STEREO |
                    PLAT_SOUND_CAPS_PRIMARY_8BIT | PLAT_SOUND_CAPS_PRIMARY_16BIT;
    // Set by init and cleared by quit; an open fails while it is false.
    bool subsystem = false;
    bool open = false, running = false;
    PlatSoundFormat format{};
};
std::mutex g_lock;
AudioScripted g_a;

// A zero field in the rule is a wildcard: {16, 0, 0} matches 16-bit formats at any channel count
// and rate, and {0, 0, 0} matches every format.
bool matches(const PlatSoundFormat &rule, const PlatSoundFormat &f) {
    return (!rule.bits || rule.bits == f.bits) && (!rule.channels || rule.channels == f.channels) &&
           (!rule.rate || rule.rate == f.rate);
}
} // namespace

int plat_native_audio_init(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    // Availability is read only here, so taking the device away later makes the next init fail but
    // does not stop a device already running.
    if (!g_a.available)
        return 0;
    g_a.subsystem = true;
    return 1;
}

void plat_native_audio_quit(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_a.subsystem = g_a.open = g_a.running = false;
}

int plat_native_audio_step(PlatAudioStep step) {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_a.steps_refused[step] ? 0 : 1;
}

uint32_t plat_native_audio_caps(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_a.caps;
}

int plat_native_audio_open(const PlatSoundFormat *format) {
    std::lock_guard<std::mutex> lk(g_lock);
    // Recorded before any check, so the list also holds the formats that were turned down, in the
    // order they were asked for.
    g_a.tried.push_back(*format);
    if (!g_a.subsystem)
        return 0;
    for (const PlatSoundFormat &r : g_a.refused)
        if (matches(r, *format))
            return 0;
    g_a.open = true;
    // Opening leaves the device stopped; pulls fail until plat_native_audio_start succeeds.
    g_a.running = false;
    g_a.format = *format;
    return 1;
}

int plat_native_audio_start(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_a.open && !g_a.start_refused)
        g_a.running = true;
    // Reports the state, not this call's effect: a device already running still gives 1 after
    // starts are refused.
    return g_a.running ? 1 : 0;
}

void plat_native_audio_close(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    // The subsystem stays up, so another open needs no new init.
    g_a.open = g_a.running = false;
}

// ---- test controls ----
void plat_scripted_audio_reset(void) {
    // Closed before g_lock is taken: the mutex is not recursive, and the plat_native functions
    // here lock it themselves.
    plat_sound_close();
    std::lock_guard<std::mutex> lk(g_lock);
    g_a = AudioScripted();
}

void plat_scripted_audio_available(bool available) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_a.available = available;
}

void plat_scripted_audio_refuse_step(const char *step) {
    static const char *const names[] = {"cooperative", "caps", "primary", "buffer"};
    std::lock_guard<std::mutex> lk(g_lock);
    for (int i = 0; i < 4; i++)
        if (std::strcmp(step, names[i]) == 0)
            g_a.steps_refused[i] = true;
    if (std::strcmp(step, "play") == 0)
        g_a.start_refused = true;
}

void plat_scripted_audio_caps(uint32_t caps) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_a.caps = caps;
}

void plat_scripted_audio_refuse(uint16_t bits, uint16_t channels, uint32_t rate) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_a.refused.push_back({bits, channels, rate});
}

const std::vector<PlatSoundFormat> &plat_scripted_audio_tried(void) {
    return g_a.tried;
}

bool plat_scripted_audio_running(void) {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_a.running;
}

bool plat_scripted_audio_pull(uint32_t frames, std::vector<uint8_t> *out) {
    PlatSoundFormat f{};
    {
        // The lock covers only the state check and the format copy, so the mixer runs without it.
        // When not running, out is left untouched.
        std::lock_guard<std::mutex> lk(g_lock);
        if (!g_a.running)
            return false;
        f = g_a.format;
    }
    std::vector<uint8_t> local;
    std::vector<uint8_t> &buf = out ? *out : local;
    // Starts as silence: 0x80 is the midpoint of unsigned 8-bit samples, 0 that of 16-bit. For
    // example, 100 frames of 16-bit stereo take 100 * 2 * 16 / 8 = 400 bytes.
    buf.assign((size_t)frames * f.channels * f.bits / 8, f.bits == 8 ? 0x80 : 0);
    plat_sound_mix(buf.data(), frames);
    return true;
}

void plat_scripted_audio_lose_buffers(void) {
    plat_sound_lose_all();
}
