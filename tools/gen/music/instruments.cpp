#include "instruments.h"

#include <algorithm>
#include <cmath>

#include "gen_out.h"

namespace {

const double PI = 3.14159265358979323846;
const double C4 = 261.6255653;

std::vector<int8_t> to8(const std::vector<double> &w) {
    double peak = 1e-9;
    for (double v : w)
        peak = std::max(peak, std::fabs(v));
    std::vector<int8_t> out(w.size());
    for (size_t i = 0; i < w.size(); i++)
        out[i] = (int8_t)std::lround(std::clamp(w[i] / peak, -1.0, 1.0) * 118);
    return out;
}

// A looped tone: `period` samples per cycle of C-4, `cycles` cycles in the loop, the attack
// part of `attack_periods` cycles before it. wave(phase 0..1 of the base cycle, detune index)
// must be periodic; the chorus voices run (cycles +- 1) / cycles of the base frequency so that
// the loop closes exactly.
template <class Wave>
S3mSample looped(const char *name, int period, int cycles, int attack_periods, double attack_rise, double click,
                 double chorus, Wave wave) {
    S3mSample s;
    s.name = name;
    int loop = period * cycles, attack = period * attack_periods;
    std::vector<double> w((size_t)(attack + loop));
    GenRandom rnd(7);
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / period; // in base cycles
        double v = wave(t);
        if (chorus > 0) {
            v += chorus * wave(t * (cycles + 1) / cycles);
            v += chorus * wave(t * (cycles - 1) / cycles);
        }
        if ((int)i < attack) {
            double a = (double)i / attack;
            double env = attack_rise > 0 ? std::min(1.0, a / attack_rise) : 1.0;
            v = v * env + click * (1 - a) * (1 - a) * (rnd.unit() * 2 - 1);
        }
        w[i] = v;
    }
    s.data = to8(w);
    s.loop_begin = attack;
    s.loop_end = attack + loop;
    s.c2speed = (uint32_t)std::lround(period * C4);
    return s;
}

// A one-shot sound rendered at `rate` with the pitch `hz`; tuned so that C-4 plays it at C4.
template <class Fn> S3mSample oneshot(const char *name, double seconds, int rate, double hz, Fn fn) {
    S3mSample s;
    s.name = name;
    std::vector<double> w((size_t)(seconds * rate));
    for (size_t i = 0; i < w.size(); i++)
        w[i] = fn((double)i / rate, i);
    // A short fade so that the end never clicks.
    size_t fade = std::min<size_t>(w.size(), (size_t)(rate * 0.01));
    for (size_t i = 0; i < fade; i++)
        w[w.size() - 1 - i] *= (double)i / fade;
    s.data = to8(w);
    s.c2speed = (uint32_t)std::lround(rate * C4 / hz);
    return s;
}

double saw(double t, int harmonics) {
    double v = 0;
    for (int k = 1; k <= harmonics; k++)
        v += std::sin(2 * PI * k * t) / k;
    return v;
}

double pulse(double t, int harmonics, double width) {
    double v = 0;
    for (int k = 1; k <= harmonics; k++)
        v += std::sin(PI * k * width) / k * std::cos(2 * PI * k * t);
    return v;
}

} // namespace

std::vector<S3mSample> make_instruments(int flavour) {
    std::vector<S3mSample> set;
    // Lead: a soft pulse (or a rounder saw for some pieces), gently chorused.
    double width = 0.25 + 0.06 * (flavour % 3);
    if (flavour % 2 == 0)
        set.push_back(looped("Lead", 64, 8, 8, 0.08, 0.25, 0.35, [&](double t) { return pulse(t, 9, width); }));
    else
        set.push_back(looped("Lead", 64, 8, 8, 0.08, 0.2, 0.3, [&](double t) {
            return saw(t, 7) * 0.8 + 0.4 * std::sin(2 * PI * 2 * t);
        }));
    // Bell: two-operator FM at C-5, long decay.
    set.push_back(oneshot("Bell", 1.6, 22050, 2 * C4, [&](double t, size_t) {
        double f = 2 * C4, idx = (2.2 + 0.4 * flavour) * std::exp(-t * 3.0);
        return std::exp(-t * 2.6) * std::sin(2 * PI * f * t + idx * std::sin(2 * PI * f * 3.5 * t)) +
               0.3 * std::exp(-t * 6) * std::sin(2 * PI * 2 * f * t);
    }));
    // Bass: rounded saw with a plucky attack; played two octaves down.
    set.push_back(looped("Bass", 64, 4, 8, 0.0, 0.35, 0.12, [](double t) {
        return saw(t, 6) + 0.6 * std::sin(2 * PI * t);
    }));
    // Pad: three detuned saws over a sine, slow rise.
    set.push_back(looped("Pad", 64, 16, 48, 0.9, 0.0, 0.8, [](double t) {
        return 0.5 * saw(t, 5) + std::sin(2 * PI * t) + 0.3 * std::sin(2 * PI * 2 * t);
    }));
    // Kick: a falling sine with a click.
    set.push_back(oneshot("Kick", 0.32, 22050, C4, [](double t, size_t) {
        double f = 45 + 120 * std::exp(-t * 30);
        double phase = 2 * PI * (45 * t + 120 * (1 - std::exp(-t * 30)) / 30);
        (void)f;
        return std::exp(-t * 9) * std::sin(phase) + 0.3 * std::exp(-t * 300);
    }));
    // Snare: tone plus filtered noise.
    {
        GenRandom r(11);
        double lp = 0;
        set.push_back(oneshot("Snare", 0.26, 22050, C4, [&](double t, size_t) {
            lp += 0.55 * ((r.unit() * 2 - 1) - lp);
            return 0.5 * std::exp(-t * 30) * std::sin(2 * PI * 185 * t) + std::exp(-t * 16) * lp;
        }));
    }
    // Hat: high-passed noise, very short.
    {
        GenRandom r(13);
        double prev = 0;
        set.push_back(oneshot("Hat", 0.07, 22050, C4, [&](double t, size_t) {
            double n = r.unit() * 2 - 1, hp = n - prev;
            prev = n;
            return std::exp(-t * 60) * hp;
        }));
    }
    // Pluck: a plucked string (Karplus-Strong) at C-5.
    {
        const int rate = 22050;
        int period = (int)std::lround(rate / (2 * C4));
        std::vector<double> ring((size_t)period);
        GenRandom r(17);
        for (double &v : ring)
            v = r.unit() * 2 - 1;
        size_t at = 0;
        S3mSample s = oneshot("Pluck", 0.7, rate, (double)rate / period, [&](double, size_t) {
            size_t next = (at + 1) % ring.size();
            double v = ring[at];
            ring[at] = 0.5 * (ring[at] + ring[next]) * 0.996;
            at = next;
            return v;
        });
        set.push_back(s);
    }
    // Crash: long bright noise.
    {
        GenRandom r(19);
        double prev = 0, lp = 0;
        set.push_back(oneshot("Crash", 0.9, 22050, C4, [&](double t, size_t) {
            double n = r.unit() * 2 - 1, hp = n - prev;
            prev = n;
            lp += 0.7 * (hp - lp);
            return std::exp(-t * 4.5) * lp;
        }));
    }
    set[0].volume = 56;
    set[3].volume = 40;
    return set;
}
