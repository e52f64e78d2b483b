// Voices and the mixer through the engine: ramps, fades, sample ends, silence, pan laws, direct
// voices, split output, muted channels, voice stealing, instrument changes and the node build's
// rollback.
#include <gtest/gtest.h>

#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_engine.h"
#include "doz_mix.h"
#include "doz_out.h"
#include "doz_voice.h"
#include "fx_harness.h"

namespace {

using fxs3m::Cell;
using fxs3m::note;

fxs3m::Sample dc(uint32_t n, int8_t v, bool loop) {
    fxs3m::Sample s;
    s.data.assign(n, v);
    s.loop = loop;
    s.loop_end = n;
    return s;
}

Cell cell(int row, int nt, int ins, int vol, char cmd = 0, int info = 0) {
    Cell c;
    c.row = row;
    c.note = nt;
    c.instrument = ins;
    c.volume = vol;
    c.command = cmd;
    c.info = info;
    return c;
}

// One channel of a constant sample, type 3 (no 64 -> 63 rule), one tick a row.
fxs3m::Song dc_song(std::vector<Cell> cells, bool loop = true, uint32_t c2 = 8363) {
    fxs3m::Song s = fxs3m::basic(1);
    s.cwt = 0x1400;
    s.speed = 1;
    s.samples.push_back(dc(loop ? 1000 : 100, 100, loop));
    s.samples.back().c2speed = c2;
    s.patterns.push_back(cells);
    return s;
}

std::vector<int16_t> left(const std::vector<int16_t> &pcm) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < pcm.size(); i += 2)
        l.push_back(pcm[i]);
    return l;
}

// Full volume, centre: 100 x (24576 / 2) >> 8 = 4800 on each side.
constexpr int kFull = 4800;

TEST(MixVoices, NewNoteStartsWithoutRampAndVolumeChangesRampIn60Frames) {
    ASSERT_TRUE(fxh::start(dc_song({cell(0, note(4, 0), 1, 64), cell(1, -1, 0, 32)})));
    const std::vector<int16_t> l = left(fxh::render_s16(3000));
    EXPECT_EQ(l[0], kFull);
    size_t first = 0;
    while (first < l.size() && l[first] == kFull)
        first++;
    ASSERT_LT(first, l.size());
    EXPECT_EQ(first, 706u); // row 1 is subtick 6: in the third 8 ms quantum, run at its start
    for (size_t i = first; i < first + 60; i++)
        EXPECT_LT(l[i], l[i - 1]) << i;
    EXPECT_EQ(l[first + 59] > kFull / 2, true);
    for (size_t i = first + 60; i < first + 200; i++)
        EXPECT_EQ(l[i], kFull / 2) << i;
    fxh::stop();
}

TEST(MixVoices, NoteOffFadesLinearlyInsteadOfClicking) {
    ASSERT_TRUE(fxh::start(dc_song({cell(0, note(4, 0), 1, 64), cell(1, 254, 0, -1)})));
    const std::vector<int16_t> l = left(fxh::render_s16(3000));
    size_t first = 0;
    while (first < l.size() && l[first] == kFull)
        first++;
    ASSERT_LT(first, l.size());
    // The output moves toward 0 by 100000 a frame (390 or 391 in 16-bit) and then stays at 0.
    size_t i = first;
    for (; l[i] != 0; i++) {
        const int d = l[i - 1] - l[i];
        EXPECT_TRUE(d == 390 || d == 391 || l[i] < 391) << i << " " << d;
    }
    EXPECT_LE(i - first, 13u);
    for (; i < l.size(); i++)
        ASSERT_EQ(l[i], 0) << i;
    EXPECT_EQ(fxh::now().voices_playing, 0u);
    fxh::stop();
}

TEST(MixVoices, UnloopedSampleEndLeavesTheRestOfTheBlockSilent) {
    // C2 speed 44100 at C-4: a step of exactly 1.0, so 100 frames of sound.
    ASSERT_TRUE(fxh::start(dc_song({cell(0, note(4, 0), 1, 64)}, false, 44100)));
    const std::vector<int16_t> l = left(fxh::render_s16(300));
    for (size_t i = 0; i < 100; i++)
        EXPECT_EQ(l[i], kFull) << i;
    for (size_t i = 100; i < 300; i++)
        EXPECT_EQ(l[i], 0) << i;
    fxh::stop();
}

// A loop of length 0 is no loop: the sample plays to its end once, and an offset past the end
// releases the voice; nothing divides by the loop's length.
TEST(MixVoices, ZeroLengthLoopIsNoLoop) {
    fxs3m::Song s = dc_song({cell(0, note(4, 0), 1, 64)}, true, 44100);
    s.samples[0].loop_start = s.samples[0].loop_end = 500;
    ASSERT_TRUE(fxh::start(s));
    const std::vector<int16_t> l = left(fxh::render_s16(1500));
    for (size_t i = 0; i < 1000; i++)
        ASSERT_EQ(l[i], kFull) << i;
    for (size_t i = 1000; i < 1500; i++)
        ASSERT_EQ(l[i], 0) << i;
    s.patterns[0] = {cell(0, note(4, 0), 1, 64, 'O', 0x08)};
    ASSERT_TRUE(fxh::start(s));
    fxh::run(1);
    EXPECT_TRUE(fxh::now().voice_flags & DOZ_VF_RELEASED);
    fxh::stop();
}

TEST(MixVoices, SilenceInEveryFormatWithoutVoicesAndWhilePaused) {
    for (uint8_t fmt : {0x00, 0x02, 0x11, 0x13, 0x17, 0x33, 0x21, 0x53}) {
        ASSERT_TRUE(fxh::start(dc_song({cell(5, note(4, 0), 1, 64)}), fmt));
        std::vector<uint8_t> want(1000);
        doz_fill_silence(fmt, want.data(), 1000);
        EXPECT_EQ(fxh::render(1000), want) << (int)fmt;
        // Paused on a playing note: silence, and the song does not move.
        fxh::render(40000);
        doz_set_params(-1, 0xFFFF, 0xFF, DOZ_STATE_REPEAT, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        const fxh::Sub before = fxh::now();
        EXPECT_EQ(fxh::render(1000), want) << (int)fmt;
        EXPECT_EQ(fxh::now().row, before.row);
        EXPECT_EQ(fxh::now().pos, before.pos);
        fxh::stop();
    }
}

TEST(MixVoices, MonoSongsIgnoreThePan) {
    for (bool stereo : {true, false}) {
        fxs3m::Song s = dc_song({cell(0, note(4, 0), 1, 64, 'S', 0x80)}); // pan hard left
        s.master = (uint8_t)((stereo ? 0x80 : 0) | 48);
        ASSERT_TRUE(fxh::start(s));
        const std::vector<int16_t> pcm = fxh::render_s16(100);
        EXPECT_EQ(pcm[20], stereo ? 2 * kFull : kFull);
        EXPECT_EQ(pcm[21], stereo ? 0 : kFull);
        fxh::stop();
    }
}

TEST(MixVoices, SplitRenderHoldsTheSameFrames) {
    const fxs3m::Song s = dc_song({cell(0, note(4, 0), 1, 64, 'S', 0x83), cell(3, 254, 0, -1)});
    ASSERT_TRUE(fxh::start(s));
    const std::vector<int16_t> pcm = fxh::render_s16(5000);
    ASSERT_TRUE(fxh::start(s));
    std::vector<int16_t> a(5000), b(5000);
    doz_render_split(a.data(), b.data(), 10000);
    for (size_t i = 0; i < 5000; i++) {
        ASSERT_EQ(a[i], pcm[2 * i]) << i;
        ASSERT_EQ(b[i], pcm[2 * i + 1]) << i;
    }
    fxh::stop();
}

TEST(MixVoices, MutedChannelsAreSilentButTheirVoicesMoveOn) {
    const fxs3m::Song s = dc_song({cell(0, note(4, 0), 1, 64)});
    ASSERT_TRUE(fxh::start(s));
    fxh::render_s16(700);
    const uint32_t pos = fxh::now().pos;
    EXPECT_GT(pos, 100u);
    ASSERT_TRUE(fxh::start(s));
    doz_channel_enable(DOZ_CHANNEL_ALL, 0);
    const std::vector<int16_t> pcm = fxh::render_s16(700);
    for (int16_t v : pcm)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(fxh::now().pos, pos);
    fxh::stop();
}

// A channel with several live sends is mixed once into the temporary buffer, then written into
// each send's node at its level; a channel with no live send is silent but moves on.
TEST(MixVoices, SeveralSendsAndNoSend) {
    const fxs3m::Song s = dc_song({cell(0, note(4, 0), 1, 64)});
    ASSERT_TRUE(fxh::start(s, 0x17, 2));
    DOZ_SEND *send = doz_engine.send; // channel 0: send 0 at 128 after the reset, send 1 at 0
    ASSERT_EQ(send[0].level, 128);
    ASSERT_EQ(send[1].level, 0);
    send[1] = DOZ_SEND{0, 64};
    std::vector<int16_t> l = left(fxh::render_s16(100));
    EXPECT_EQ(l[50], kFull + kFull / 2);
    const uint32_t pos = fxh::now().pos;
    send[0].level = send[1].level = 0;
    l = left(fxh::render_s16(400));
    for (int16_t v : l)
        ASSERT_EQ(v, 0);
    EXPECT_GT(fxh::now().pos, pos + 60);
    fxh::stop();
}

TEST(MixVoices, DirectVoicesSumIntoNodeZeroWithTheBalance) {
    static int8_t hundred[1000], fifty[1000];
    for (int i = 0; i < 1000; i++)
        hundred[i] = 100, fifty[i] = 50;
    ASSERT_TRUE(fxh::start_empty());
    uint8_t v1 = 255, v2 = 255;
    EXPECT_EQ(doz_voice_play(hundred, 44100, 128, 64, 0, 0, 1000, &v1), 0);
    std::vector<int16_t> pcm = fxh::render_s16(10);
    EXPECT_EQ(pcm[0], 6400); // 100 x 128 x 256 / 2 >> 8
    EXPECT_EQ(pcm[1], 6400);
    // A second voice, hard right, adds to what the first stored.
    EXPECT_EQ(doz_voice_play(fifty, 44100, 128, 128, 0, 0, 1000, &v2), 0);
    EXPECT_NE(v1, v2);
    pcm = fxh::render_s16(10);
    EXPECT_EQ(pcm[0], 6400);
    EXPECT_EQ(pcm[1], 6400 + 6400);
    // The balance moves both; direct voices sound while the song is paused.
    doz_set_params(-1, 0xFFFF, 0xFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 64);
    pcm = fxh::render_s16(100);
    EXPECT_EQ(pcm[2 * 90], 6400 * 192 / 128);
    EXPECT_EQ(pcm[2 * 90 + 1], 12800 * 64 / 128);
    // A frequency of 0 is refused.
    EXPECT_EQ(doz_voice_play(hundred, 0, 128, 64, 0, 0, 1000, &v1), 1);
    fxh::stop();
}

TEST(MixVoices, VoiceTakingPrefersFreeThenReleasedThenTheQuietest) {
    static int8_t smp[1000];
    ASSERT_TRUE(fxh::start_empty());
    uint8_t v = 0;
    for (int i = 0; i < 128; i++) {
        ASSERT_EQ(doz_voice_play(smp, 8000, (i == 5 || i == 9) ? 10 : 100, 64, 0x10, 0, 1000, &v),
                  0);
        EXPECT_EQ(v, i);
    }
    const auto play = [&]() {
        EXPECT_EQ(doz_voice_play(smp, 8000, 100, 64, 0x10, 0, 1000, &v), 0);
        return (uint32_t)v;
    };
    EXPECT_EQ(play(), 5u); // every voice plays: the quietest, the first of equals, is stolen
    EXPECT_EQ(play(), 9u);
    doz_voice_release(20);
    EXPECT_EQ(play(), 20u); // a released voice before any playing one
    doz_voice_release(30);
    doz_voice_stop(40);
    EXPECT_EQ(play(), 40u); // a free one before a released one
    EXPECT_EQ(play(), 30u);
    fxh::stop();
}

TEST(MixVoices, BufferAddAtALevel) {
    int32_t temp[4] = {1000, -1000, 256, 7};
    int32_t dest[4] = {1, 2, 3, 4};
    int32_t *saved = doz_mixer.temp;
    doz_mixer.temp = temp;
    doz_mix_buffer_add(dest, 2, 128, 0);
    EXPECT_EQ(std::vector<int32_t>(dest, dest + 4), (std::vector<int32_t>{1000, -1000, 256, 7}));
    doz_mix_buffer_add(dest, 2, 64, 1);
    EXPECT_EQ(std::vector<int32_t>(dest, dest + 4), (std::vector<int32_t>{1500, -1500, 384, 10}));
    doz_mixer.temp = saved;
}

TEST(MixVoices, FailedNodeBuildRollsBack) {
    ASSERT_TRUE(fxh::start_empty());
    doz_song_unselect();
    const uint32_t before = fxh::allocations();
    int32_t r = DOZ_NO_MEMORY;
    for (uint32_t n = 1; n < 40 && r != DOZ_OK; n++) {
        alloc_group_fail_at(n);
        r = doz_song_select(1);
        alloc_group_fail_at(0);
        if (r != DOZ_OK) {
            EXPECT_EQ(r, DOZ_NO_MEMORY);
            EXPECT_EQ(fxh::allocations(), before) << "failing allocation " << n;
            EXPECT_EQ(doz_mixer.node_count, 0u);
        }
    }
    EXPECT_EQ(r, DOZ_OK);
    EXPECT_EQ(doz_mixer.node_count, 1u);
    fxh::stop();
}

// Instrument changes without a note, by the song's tracker version.
TEST(MixVoices, InstrumentChangesByMode) {
    struct Case {
        const char *what;
        uint16_t cwt;
        int ins;
        uint32_t voices;     // not free after the change
        uint16_t instrument; // of the channel's main voice
        uint8_t base_volume;
    } cases[] = {
        {"older trackers swap the sample", 0x1320, 2, 1, 1, 40},
        {"newest start a note", 0x1400, 2, 2, 1, 40},
        {"newest, same instrument: default volume only", 0x1400, 1, 1, 0, 128},
    };
    for (const Case &c : cases) {
        fxs3m::Song s = fxs3m::basic(1);
        s.cwt = c.cwt;
        s.samples.push_back(dc(8000, 100, true));
        s.samples.push_back(dc(8000, 50, true));
        s.samples.back().volume = 20;
        s.patterns.push_back({cell(0, note(4, 0), 1, 30), cell(1, -1, c.ins, -1)});
        ASSERT_TRUE(fxh::start(s));
        fxh::run(36 + 1);
        const fxh::Sub st = fxh::now();
        EXPECT_EQ(st.voices_playing, c.voices) << c.what;
        const DOZ_ENGINE &e = *doz_test_engine();
        EXPECT_EQ(e.voice[e.channels[0].main_voice].instrument_number, c.instrument) << c.what;
        EXPECT_EQ(st.base_volume, c.base_volume) << c.what;
        fxh::stop();
    }
}

TEST(MixVoices, NoteWithoutAnyInstrumentDoesNothing) {
    fxs3m::Song s = dc_song({cell(0, note(4, 0), 0, -1)});
    ASSERT_TRUE(fxh::start(s));
    fxh::run(2);
    EXPECT_EQ(fxh::now().voices_playing, 0u);
    fxh::stop();
}

} // namespace
