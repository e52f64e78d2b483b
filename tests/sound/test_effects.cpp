// Sound effects through the scripted device: gains, playing once and looping, the effect
// table, the effects switch and the functions the game does not call.
#include "snd_support.h"

#include "plat_time.h"

namespace {
class Effects : public SndTest {
  protected:
    void SetUp() override {
        // The base part has to run first: it starts the core, which the file writing needs, and
        // fills the config that start() passes on.
        SndTest::SetUp();
        // A device of 16-bit stereo at 44100 Hz, which is what the negotiation picks here.
        ASSERT_EQ(1, start());
        // Four frames at the device's own rate, so no resampling alters them, and all different,
        // so a pulled frame shows its position. Being mono, each value comes out on both channels.
        snd_write_file("ping.wav", wav_bytes(1, 1, 44100, 16, samples16({1000, -2000, 3000, -4000})));
    }
    int32_t volume_of(HL_SND *e) {
        // Gains run from -10000 to 0, so a 1 that is still here shows that the buffer's volume was
        // not read.
        int32_t v = 1;
        plat_sound_buffer_volume(e->buffer, &v);
        return v;
    }
};

// Sample i of little-endian 16-bit data. In stereo output the left sample of frame n is at 2 * n
// and the right one at 2 * n + 1.
int16_t s16(const std::vector<uint8_t> &v, size_t i) {
    return (int16_t)(uint16_t)(v[2 * i] | (v[2 * i + 1] << 8));
}

TEST_F(Effects, GainsFollowTheEffectAndEffectsVolumes) {
    // The two volumes are multiplied as percentages and turned into hundredths of a decibel, 2000
    // x log10(percent / 100), cut toward zero. 70 x 70 / 100 = 49 gives -619. 1 x 50 / 100 is 0 in
    // whole numbers, hence the floor of -10000. Volumes outside 0 to 100 are clamped.
    struct {
        int32_t effects_volume, effect, want;
    } cases[] = {{80, 100, -193}, {1, 100, -4000}, {1, 50, -10000}, {100, 100, 0},
                 {50, 0, -10000}, {100, 150, 0},   {100, -5, -10000}, {70, 70, -619}};
    for (auto &c : cases) {
        hl_snd_effects_set_volume(c.effects_volume);
        EXPECT_EQ(c.want, hl_snd_effect_gain(c.effect)) << c.effects_volume << " " << c.effect;
    }
    hl_snd_toggle_effects();
    EXPECT_EQ(-10000, hl_snd_effect_gain(100)) << "effects off";
    // Pan uses the same curve on what is left of 100: 50 leaves 50 and gives 602, 99 leaves 1 and
    // gives 4000, and the sign follows the side. These results hold although effects are off at
    // this point.
    struct {
        int32_t pan, want;
    } pans[] = {{0, 0}, {-100, -10000}, {100, 10000}, {-150, -10000}, {-50, -602}, {50, 602},
                {-99, -4000}, {99, 4000}};
    for (auto &p : pans)
        EXPECT_EQ(p.want, hl_snd_pan_to_db(p.pan)) << p.pan;
}

TEST_F(Effects, AnEffectAtFullVolumePlaysItsOwnSamplesOnceOrLooping) {
    // Full volume means a gain of 0, so the samples can be compared exactly.
    hl_snd_effects_set_volume(100);
    HL_SND *e = hl_snd_load("ping.wav");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(nullptr, e->data) << "the samples live in the buffer only";
    EXPECT_EQ(0, hl_snd_is_playing(e));
    ASSERT_EQ(1, hl_snd_play(e, 0, 0));
    EXPECT_EQ(1, hl_snd_is_playing(e));
    std::vector<uint8_t> out;
    // Three of the four frames, so one is still to come. The second pull gets that one and then
    // silence.
    ASSERT_TRUE(plat_scripted_audio_pull(3, &out));
    EXPECT_EQ(1, hl_snd_is_playing(e));
    ASSERT_TRUE(plat_scripted_audio_pull(3, &out));
    EXPECT_EQ(0, hl_snd_is_playing(e)) << "after its last frame";
    EXPECT_EQ(-4000, s16(out, 0));
    EXPECT_EQ(-4000, s16(out, 1));
    EXPECT_EQ(0, s16(out, 2));

    ASSERT_EQ(1, hl_snd_play(e, 0, 1));
    ASSERT_TRUE(plat_scripted_audio_pull(6, &out));
    // A looping play starts again from the first sample and wraps after the fourth without a gap.
    const int16_t want[] = {1000, -2000, 3000, -4000, 1000, -2000};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(want[i], s16(out, 2 * i)) << i;
    EXPECT_EQ(1, hl_snd_is_playing(e));
    EXPECT_EQ(1, hl_snd_stop(e));
    EXPECT_EQ(0, hl_snd_is_playing(e));
    EXPECT_EQ(1, hl_snd_free(e));
}

TEST_F(Effects, TheTableGrowsByTenAndFreedEntriesAreReused) {
    std::vector<HL_SND *> loaded;
    for (int i = 0; i < 9; i++)
        loaded.push_back(hl_snd_load("ping.wav"));
    // Nine effects leave one entry of the ten free. The table grows when the last free entry is
    // taken, not when an eleventh effect arrives.
    EXPECT_EQ(10, hl_snd_test_effect_capacity());
    loaded.push_back(hl_snd_load("ping.wav"));
    EXPECT_EQ(20, hl_snd_test_effect_capacity()) << "the tenth effect grows the table";
    EXPECT_EQ(10, hl_snd_test_effect_count());
    int32_t volume = 0;
    EXPECT_EQ(loaded[9], hl_snd_test_effect(9, &volume));
    EXPECT_EQ(100, volume);
    // Looping, so the effect is certain to be playing when it is freed.
    hl_snd_play(loaded[3], 0, 1);
    EXPECT_EQ(1, hl_snd_free(loaded[3])) << "a playing effect is stopped and freed";
    EXPECT_EQ(nullptr, hl_snd_test_effect(3, nullptr));
    // The load takes the gap at entry 3 rather than the next unused entry; the other effects keep
    // their positions.
    HL_SND *again = hl_snd_load("ping.wav");
    EXPECT_EQ(again, hl_snd_test_effect(3, nullptr));
    loaded[3] = again;
    for (HL_SND *e : loaded)
        EXPECT_EQ(1, hl_snd_free(e));
    EXPECT_EQ(0, hl_snd_test_effect_count());
    EXPECT_EQ(0, hl_snd_free(nullptr));
    EXPECT_EQ(0, hl_snd_play(nullptr, 0, 0));
    // A zeroed record has a null buffer: stop returns 0 and leaves the reason in hl_error_code.
    HL_SND bare{};
    EXPECT_EQ(0, hl_snd_stop(&bare)) << "no buffer";
    EXPECT_EQ(HL_SND_ERR_NO_BUFFER, hl_error_code);
}

TEST_F(Effects, TheEffectsSwitchSilencesAndRestoresEveryEffect) {
    hl_snd_effects_set_volume(80);
    HL_SND *a = hl_snd_load("ping.wav");
    HL_SND *b = hl_snd_load("ping.wav");
    hl_snd_set_volume(b, 50);
    EXPECT_EQ(-193, volume_of(a));
    EXPECT_EQ(-795, volume_of(b)); // 50 x 80 / 100 = 40
    EXPECT_EQ(0, hl_snd_toggle_effects());
    // The config now holds the marker for off; the 80 is remembered elsewhere in the module, as
    // switching back on shows.
    EXPECT_EQ(HL_SND_OFF, sound_volume);
    EXPECT_EQ(0, effects);
    EXPECT_EQ(-10000, volume_of(a));
    EXPECT_EQ(-10000, volume_of(b));
    // An effect loaded while effects are off plays, silently.
    HL_SND *c = hl_snd_load("ping.wav");
    EXPECT_EQ(-10000, volume_of(c));
    EXPECT_EQ(1, hl_snd_play(c, 0, 0));
    EXPECT_EQ(1, hl_snd_toggle_effects());
    EXPECT_EQ(80, sound_volume);
    EXPECT_EQ(-193, volume_of(a));
    EXPECT_EQ(-795, volume_of(b));
    // The effect keeps its own volume of 100 while silent, so it gets the same gain as the first
    // one: 100 x 80 / 100 = 80.
    EXPECT_EQ(-193, volume_of(c));
    // A volume set while effects are off switches them on.
    hl_snd_toggle_effects();
    hl_snd_effects_set_volume(100);
    EXPECT_EQ(1, effects);
    EXPECT_EQ(0, volume_of(a));
    for (HL_SND *e : {a, b, c})
        hl_snd_free(e);
}

TEST_F(Effects, PlayOnceReturnsZeroWhileItsTimerRunsAndFreesTheEffectWhenDone) {
    // Under manual time the timer runs when the test advances the clock, so both outcomes can be
    // checked in order.
    plat_scripted_manual_time(true, 1000);
    EXPECT_EQ(0, hl_snd_play_once("ping.wav")) << "0 when its timer runs";
    EXPECT_EQ(1, hl_snd_test_effect_count());
    plat_scripted_advance(200);
    EXPECT_EQ(1, hl_snd_test_effect_count()) << "still playing";
    // Playback moves on by pulled frames, not by the clock. Eight frames take the four-frame
    // effect past its end, and the next timer run finds it finished.
    ASSERT_TRUE(plat_scripted_audio_pull(8));
    plat_scripted_advance(200);
    EXPECT_EQ(0, hl_snd_test_effect_count());
    EXPECT_TRUE(plat_scripted_boxes().empty()) << "no box when it is done";
    // 1 reports failure here, the reverse of most calls in this module.
    EXPECT_EQ(1, hl_snd_play_once("missing.wav"));
}

TEST_F(Effects, CreatedBuffersTakeTheCallersFormatAndSilence) {
    HL_SND *s = hl_snd_create(8, 1, 11025, 1000);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(11025u, plat_sound_buffer_bytes(s->buffer));
    // A segment is a tenth of the buffer, 11025 / 10 cut to 1102.
    EXPECT_EQ(1102, s->segment_bytes);
    std::vector<uint8_t> bytes = buffer_bytes(s->buffer);
    // Unsigned 8-bit samples rest at 0x80; zero bytes would be full deflection.
    EXPECT_EQ(std::vector<uint8_t>(11025, 0x80), bytes);
    HL_SND *t = hl_snd_create(16, 2, 22050, 500);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(44100u, plat_sound_buffer_bytes(t->buffer));
    // A tenth of 44100 is 4410, which would split a 4-byte stereo frame, so the size has to be
    // brought to a multiple of 4.
    EXPECT_EQ(0, t->segment_bytes % 4);
    EXPECT_EQ(nullptr, hl_snd_create(12, 1, 11025, 100));
    hl_snd_free(s);
    hl_snd_free(t);
}

TEST_F(Effects, AStreamedWavIsRefilledAndFreedAtItsEnd) {
    plat_scripted_manual_time(true, 5000);
    // 33075 samples, one and a half seconds. The buffer holds one second, 22050 samples, so the
    // remaining 11025 must arrive by refilling. Each value is its index modulo 1000 and so tells
    // where it came from.
    std::vector<int16_t> values(22050 * 3 / 2);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = (int16_t)(i % 1000);
    snd_write_file("long.wav", wav_bytes(1, 1, 22050, 16, samples16(values)));
    HL_SND *s = hl_snd_stream_wav(nullptr, "long.wav");
    ASSERT_NE(nullptr, s);
    EXPECT_NE(nullptr, s->file);
    // The start tick plus the length of 1500 ms, less 150: 6350.
    EXPECT_EQ(5000u + 1500 - 150, s->end_tick);
    // Play half a second at 44100 Hz: the first five segments are refilled with what follows.
    ASSERT_TRUE(plat_scripted_audio_pull(44100 / 2));
    // Called with the effect and no name, the function services a running stream instead of
    // opening one.
    EXPECT_EQ(s, hl_snd_stream_wav(s, nullptr));
    EXPECT_EQ(5, s->write_segment);
    std::vector<uint8_t> b = buffer_bytes(s->buffer);
    // The refill wrapped to the buffer's start. Five segments of 2205 samples take exactly the
    // 11025 that were left, which is why the file is closed as well.
    EXPECT_EQ((int16_t)(22050 % 1000), (int16_t)(b[0] | (b[1] << 8))) << "sample 22050 at the start";
    EXPECT_EQ(nullptr, s->file) << "the file is read to its end";
    plat_scripted_advance(1400);
    // The clock is at 6400, past 6350. The null result means the effect is gone, so the test must
    // not free it again.
    EXPECT_EQ(nullptr, hl_snd_stream_wav(s, nullptr)) << "freed at its end tick";
    EXPECT_EQ(0, hl_snd_test_effect_count());
    // A zero rate can no longer divide the end tick by zero: it is refused first.
    snd_write_file("zero.wav", wav_bytes(1, 1, 0, 16, samples16({1, 2})));
    EXPECT_EQ(nullptr, hl_snd_stream_wav(nullptr, "zero.wav"));
}

TEST_F(Effects, WaveStreamPlayerReadsChunksAndLoops) {
    std::vector<int16_t> values(4410, 7);
    // The explicit length of 8 keeps the zero bytes of the size field, which would otherwise end
    // the string. The reader has to step over this chunk to find the samples.
    snd_write_file("w.wav", wav_bytes(1, 1, 44100, 16, samples16(values), 0, "LIST" + std::string("\x04\0\0\0abcd", 8)));
    HL_SND_WAVE *fmt = nullptr;
    uint32_t n = 0;
    uint8_t *data = nullptr;
    ASSERT_EQ(0, hl_snd_wave_load("w.wav", &fmt, &n, &data));
    // 4410 samples of 2 bytes, with nothing of the extra chunk counted in.
    EXPECT_EQ(8820u, n);
    EXPECT_EQ(44100u, fmt->samples_per_sec);
    EXPECT_EQ(7, data[0]);
    // The caller owns both blocks and returns them to the hl_mem heap.
    hl_mem_free(data);
    hl_mem_free(fmt);
    EXPECT_EQ(HL_SND_ERR_WAV_OPEN, hl_snd_wave_load("none.wav", &fmt, &n, &data));
    plat_scripted_manual_time(true, 0);
    ASSERT_EQ(1, hl_snd_wave_stream_start("w.wav", 1));
    // Ten times the length of the file, so the player has to go past its end.
    ASSERT_TRUE(plat_scripted_audio_pull(44100));
    plat_scripted_advance(50);
    EXPECT_EQ(1, hl_snd_wave_stream_rewind());
    hl_snd_wave_stream_stop();
}
} // namespace
