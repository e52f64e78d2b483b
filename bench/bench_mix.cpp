// The sound mixer against SDL's own path: 8 looping effect buffers at 11025 and 22050 Hz (8- and
// 16-bit, mono and stereo, each at its own volume and pan) and the one-second music stream at
// 44100 Hz, mixed into 44100 Hz 16-bit stereo for 10 s of sound. In every round the program's
// mixer (as the audio callback runs it) and SDL's path (an SDL_AudioStream per source for the
// rate, SDL_MixAudioFormat for the volume and the sum) do the same work one after the other.
// Printed: both in x real time and the median ratio of their times (target: at most 1.0).
#include <benchmark/benchmark.h>

#include "plat_scripted.h"
#include "plat_sound.h"
#include "plat_sound_anchor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 10;
const PlatSoundFormat kDevice{16, 2, kRate};

struct Source {
    PlatSoundFormat f;
    std::vector<uint8_t> data;
    int32_t volume, pan; // hundredths of a decibel
};

std::vector<Source> make_sources() {
    const PlatSoundFormat fx[] = {{8, 1, 11025}, {16, 1, 22050}, {16, 2, 22050}, {8, 2, 11025},
                                  {16, 1, 11025}, {8, 1, 22050}, {16, 2, 11025}, {8, 2, 22050}};
    std::vector<Source> out;
    int k = 0;
    auto fill = [](const PlatSoundFormat &f, double seconds, double hz) {
        const uint32_t frames = (uint32_t)(f.rate * seconds);
        std::vector<uint8_t> d;
        for (uint32_t i = 0; i < frames; i++)
            for (int c = 0; c < f.channels; c++) {
                double v = std::sin(2 * M_PI * hz * (i + c * 7) / f.rate) * 0.4;
                if (f.bits == 8) {
                    d.push_back((uint8_t)(128 + v * 127));
                } else {
                    int16_t s = (int16_t)(v * 32767);
                    d.push_back((uint8_t)(s & 0xFF));
                    d.push_back((uint8_t)((s >> 8) & 0xFF));
                }
            }
        return d;
    };
    for (const PlatSoundFormat &f : fx) {
        out.push_back({f, fill(f, 0.37 + 0.05 * k, 220.0 + 55 * k), -150 * k, (k % 3 - 1) * 1500});
        k++;
    }
    out.push_back({kDevice, fill(kDevice, 1.0, 110.0), -300, 0});
    return out;
}

struct Ours {
    std::vector<PlatSoundBuffer *> buffers;
    explicit Ours(const std::vector<Source> &sources) {
        plat_scripted_reset();
        plat_sound_open();
        plat_sound_primary_create();
        plat_sound_primary_set_format(&kDevice);
        plat_sound_primary_play();
        for (const Source &s : sources) {
            PlatSoundBuffer *b = plat_sound_buffer_create(&s.f, (uint32_t)s.data.size());
            void *p1, *p2;
            uint32_t n1, n2;
            plat_sound_buffer_lock(b, 0, 0, &p1, &n1, &p2, &n2);
            std::copy(s.data.begin(), s.data.end(), static_cast<uint8_t *>(p1));
            plat_sound_buffer_unlock(b, p1, n1, p2, n2);
            plat_sound_buffer_set_volume(b, s.volume);
            plat_sound_buffer_set_pan(b, s.pan);
            plat_sound_buffer_play(b, 1);
            buffers.push_back(b);
        }
    }
    ~Ours() { plat_scripted_reset(); }
    void mix(std::vector<uint8_t> &out) {
        // As the device's callback asks: 512 frames at a time.
        for (uint32_t done = 0; done < kRate * kSeconds; done += PLAT_SOUND_CHUNK_FRAMES)
            plat_sound_mix(out.data() + (size_t)done * 4, PLAT_SOUND_CHUNK_FRAMES);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<double> g_ours, g_sdl;

void BM_mix_against_sdl(benchmark::State &state) {
    std::vector<Source> sources = make_sources();
    Ours ours(sources);
    std::vector<PlatSoundFormat> formats;
    std::vector<const uint8_t *> data;
    std::vector<uint32_t> bytes;
    std::vector<int> volumes;
    for (const Source &s : sources) {
        formats.push_back(s.f);
        data.push_back(s.data.data());
        bytes.push_back((uint32_t)s.data.size());
        volumes.push_back((int)std::lround(128 * plat_sound_gain(s.volume)));
    }
    PlatSdlMixAnchor *sdl = plat_sdl_anchor_create(&kDevice, (int)sources.size(), formats.data(),
                                                   data.data(), bytes.data(), volumes.data());
    if (!sdl) {
        state.SkipWithError("SDL cannot convert the sources");
        return;
    }
    const uint32_t frames = kRate * kSeconds + PLAT_SOUND_CHUNK_FRAMES;
    std::vector<uint8_t> out_ours((size_t)frames * 4), out_sdl((size_t)frames * 4);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours.mix(out_ours);
        auto t1 = Clock::now();
        plat_sdl_anchor_mix(sdl, out_sdl.data(), kRate * kSeconds);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(out_ours.data());
        benchmark::DoNotOptimize(out_sdl.data());
        g_ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        g_sdl.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    plat_sdl_anchor_free(sdl);
}
// A fixed number of rounds, so that the median has a few to choose from.
BENCHMARK(BM_mix_against_sdl)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!g_ours.empty()) {
        std::vector<double> ratios;
        for (size_t i = 0; i < g_ours.size(); i++)
            ratios.push_back(g_ours[i] / g_sdl[i]);
        std::printf("mixer: %.0fx real time; SDL's path: %.0fx real time; median ratio mixer / SDL "
                    "over %zu rounds: %.2f (target <= 1.00)\n",
                    kSeconds / median(g_ours), kSeconds / median(g_sdl), ratios.size(),
                    median(ratios));
    }
    return 0;
}
