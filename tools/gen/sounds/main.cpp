// velmo_gen_sounds OUT: the nine sound effects, synthesised into 16-bit mono PCM WAV files
// (the "data" chunk right after a 16-byte "fmt " chunk):
//   1 menu input, 2-6 the start of a round on each board, 7 runs found, 8 a piece locks,
//   9 game over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gen_out.h"

namespace {

const int RATE = 22050;
const double PI = 3.14159265358979323846;

using Wave = std::vector<double>;

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Adds a tone: FM bell or plucked voice, with an attack and an exponential decay.
void tone(Wave &w, double start, double length, double hz, double amp, double fm_ratio, double fm_depth,
          double decay, double attack = 0.004) {
    size_t s0 = (size_t)(start * RATE), n = (size_t)(length * RATE);
    if (w.size() < s0 + n)
        w.resize(s0 + n, 0.0);
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / RATE;
        double env = std::min(1.0, t / attack) * std::exp(-t * decay);
        double tail = std::min(1.0, (double)(n - i) / (0.01 * RATE)); // no click at the end
        double mod = fm_depth * std::exp(-t * decay * 0.7) * std::sin(2 * PI * hz * fm_ratio * t);
        w[s0 + i] += amp * env * tail * std::sin(2 * PI * hz * t + mod);
    }
}

// Adds a pitch sweep (for thuds and whooshes).
void sweep(Wave &w, double start, double length, double hz0, double hz1, double amp, double decay) {
    size_t s0 = (size_t)(start * RATE), n = (size_t)(length * RATE);
    if (w.size() < s0 + n)
        w.resize(s0 + n, 0.0);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / RATE, f = hz0 * std::pow(hz1 / hz0, t / length);
        phase += 2 * PI * f / RATE;
        double env = std::min(1.0, t / 0.002) * std::exp(-t * decay);
        w[s0 + i] += amp * env * std::sin(phase);
    }
}

void noise(Wave &w, double start, double length, double amp, double decay, double lowpass, uint32_t seed) {
    size_t s0 = (size_t)(start * RATE), n = (size_t)(length * RATE);
    if (w.size() < s0 + n)
        w.resize(s0 + n, 0.0);
    GenRandom r(seed);
    double y = 0;
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / RATE;
        y += lowpass * ((r.unit() * 2 - 1) - y);
        w[s0 + i] += amp * std::exp(-t * decay) * y;
    }
}

std::vector<uint8_t> wav(const Wave &w) {
    double peak = 1e-9;
    for (double v : w)
        peak = std::max(peak, std::fabs(v));
    double gain = 0.89 / peak;
    Bytes b;
    uint32_t data = (uint32_t)w.size() * 2;
    b.str("RIFF");
    b.u32(36 + data);
    b.str("WAVEfmt ");
    b.u32(16);
    b.u16(1);        // PCM
    b.u16(1);        // mono
    b.u32(RATE);
    b.u32(RATE * 2); // bytes per second
    b.u16(2);        // block align
    b.u16(16);
    b.str("data");
    b.u32(data);
    for (double v : w)
        b.u16((int)std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767) & 0xFFFF);
    return b.b;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo_gen_sounds OUT\n");
        return 2;
    }
    GenOut out(argv[1], "sounds");

    Wave menu; // a short bright tick
    tone(menu, 0, 0.07, 1318.5, 0.8, 2.0, 1.2, 60);
    tone(menu, 0.012, 0.06, 1975.5, 0.35, 1.0, 0.0, 70);
    out.write("sound\\menu.wav", wav(menu));

    // Round starts: a rising arpeggio in each board's key, with a bell on top.
    const double roots[5] = {62, 65, 60, 57, 64}; // D, F, C, A, E
    const bool minor[5] = {false, false, false, true, true};
    for (int k = 0; k < 5; k++) {
        Wave w;
        double third = minor[k] ? 3 : 4;
        double notes[5] = {roots[k], roots[k] + third, roots[k] + 7, roots[k] + 12, roots[k] + 12 + third};
        for (int i = 0; i < 5; i++)
            tone(w, i * 0.085, 0.7 - i * 0.05, midi_hz(notes[i]), 0.5, 3.5, 1.6 - 0.2 * i, 5.5);
        tone(w, 0.43, 0.9, midi_hz(roots[k] + 24), 0.3, 1.4, 2.0, 4.0);
        tone(w, 0, 0.9, midi_hz(roots[k] - 12), 0.4, 1.0, 0.5, 3.5);
        out.write("sound\\round" + std::to_string(k + 1) + ".wav", wav(w));
    }

    Wave runs; // a sparkling upward run and a chime
    for (int i = 0; i < 8; i++)
        tone(runs, i * 0.035, 0.35, midi_hz(76 + i * 2 + (i % 2)), 0.35, 3.0, 1.0, 12);
    tone(runs, 0.28, 0.6, midi_hz(100), 0.25, 1.41, 2.5, 6);
    noise(runs, 0, 0.25, 0.12, 14, 0.6, 7);
    out.write("sound\\runs.wav", wav(runs));

    Wave lock; // a soft wooden knock
    sweep(lock, 0, 0.14, 220, 70, 0.9, 28);
    noise(lock, 0, 0.05, 0.4, 70, 0.25, 8);
    tone(lock, 0, 0.08, 660, 0.15, 1.5, 1.0, 50);
    out.write("sound\\lock.wav", wav(lock));

    Wave over; // a slow falling minor phrase over a low drone
    const double phrase[5] = {69, 67, 64, 62, 57};
    for (int i = 0; i < 5; i++)
        tone(over, i * 0.26, i == 4 ? 1.4 : 0.5, midi_hz(phrase[i]), 0.5, 2.0, 1.2, i == 4 ? 2.2 : 5.0, 0.01);
    tone(over, 0, 2.4, midi_hz(45), 0.35, 1.0, 0.8, 1.3, 0.05);
    tone(over, 1.04, 1.4, midi_hz(60), 0.25, 2.0, 0.6, 2.2, 0.01);
    out.write("sound\\gameover.wav", wav(over));

    return out.finish() ? 0 : 1;
}
