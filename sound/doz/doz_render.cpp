// The paced render and the skip over the mixer, and raw samples played outside the sequencer.
#include "doz_engine.h"
#include "doz_mix.h"
#include "doz_out.h"
#include "doz_voice.h"

namespace {

void span_mix(uint32_t frames, void *) {
    doz_mix_frames(frames);
}
void span_skip(uint32_t frames, void *) {
    doz_advance_voices(frames);
}

int32_t render(uint8_t *a, uint8_t *b, uint32_t frames) {
    DOZ_MIXER &m = doz_mixer;
    if (!frames)
        return 0;
    m.out = a;
    m.out_b = b;
    if (!(doz_engine.state & DOZ_STATE_PLAYING))
        doz_mix_frames(frames); // the sequencer stands still; only direct voices sound
    else
        doz_pace(frames, span_mix, nullptr);
    m.out = m.out_b = nullptr;
    return 0;
}

} // namespace

int32_t doz_render(void *buffer, uint32_t bytes) {
    const uint8_t fmt = doz_engine.format;
    const uint32_t frames = bytes >> (((fmt >> 1) & 1) + (fmt & 1));
    return render((uint8_t *)buffer, nullptr, frames);
}

int32_t doz_render_split(void *left, void *right, uint32_t bytes) {
    const uint32_t frames = bytes >> (doz_engine.format & 1);
    return render((uint8_t *)left, (uint8_t *)right, frames);
}

int32_t doz_skip(uint32_t bytes) {
    const uint8_t fmt = doz_engine.format;
    const uint32_t frames = bytes >> (((fmt >> 1) & 1) + (fmt & 1));
    if (!frames)
        return 0;
    if (doz_engine.state & DOZ_STATE_PLAYING) {
        doz_pace(frames, span_skip, nullptr);
        return 0;
    }
    // Paused: the song stands still, as in a render; only direct voices move on.
    const uint32_t n = doz_engine.voice ? doz_engine.voice_n.current : 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint16_t f = doz_engine.voice[i].flags;
        if ((f & DOZ_VF_DIRECT) && !(f & (DOZ_VF_FREE | DOZ_VF_RELEASED)))
            doz_voice_advance(i, frames);
    }
    return 0;
}

int32_t doz_voice_play(const int8_t *sample, uint32_t hz, uint8_t volume, uint8_t pan,
                       uint8_t flags, uint32_t loop_start, uint32_t length, uint8_t *out_voice) {
    // A raw sample at 0 Hz would never move: refused, as is a call before any voice exists.
    if (!hz || !sample)
        return 1;
    const uint32_t vi = doz_voice_alloc();
    if (vi == 0xFFFFFFFFu)
        return 1;
    DOZ_VOICE &v = doz_engine.voice[vi];
    v.sample = sample;
    v.pos = 0;
    v.frac = 0;
    v.freq = hz << 8;
    v.step = doz_freq_step(v.freq);
    v.volume = volume;
    v.base_volume = volume;
    v.pan = pan;
    v.gain = 128;
    v.flags = (uint16_t)((flags & (DOZ_VF_FORMAT_MASK | DOZ_VF_LOOP)) | DOZ_VF_DIRECT);
    v.end = length;
    v.loop_length = loop_start < length ? length - loop_start : 0;
    if (!v.loop_length)
        v.flags &= (uint16_t)~DOZ_VF_LOOP;
    v.ramp_cur[0] = -1;
    if (out_voice)
        *out_voice = (uint8_t)vi;
    return 0;
}
