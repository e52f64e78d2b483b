// The sound module on the real SDL backend with SDL's disk audio driver: what the device plays
// is written to a file, so an effect at full volume must be found there sample for sample. A
// system without any usable audio driver starts sound as failed, silently.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_snd.h"
#include "hl_snd_test.h"
#include "plat_sys.h"
#include "plat_time.h"
#include "s3m_builder.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {
void core_start() {
    static HL_MODULE_CONFIG quiet{0};
    static HL_MEM_CONFIG mem{0, 32 << 20};
    static char ini[] = "Velmo.ini";
    static HL_IO_CONFIG io{0, nullptr, ini};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_mem_init(&mem);
    hl_io_init(&io);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
}

void put16(std::string &s, uint16_t v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}
void put32(std::string &s, uint32_t v) {
    put16(s, (uint16_t)(v & 0xFFFF));
    put16(s, (uint16_t)(v >> 16));
}

// A tenth of a second of distinct 16-bit stereo samples, in the device's own format, written
// as ramp.wav; returns the samples.
std::string write_ramp() {
    std::string samples;
    for (int i = 0; i < 4410; i++) {
        put16(samples, (uint16_t)(int16_t)(i * 7 - 15000));
        put16(samples, (uint16_t)(int16_t)(12000 - i * 5));
    }
    std::string wav = "RIFF";
    put32(wav, 36 + (uint32_t)samples.size());
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 2);
    put32(wav, 44100);
    put32(wav, 44100 * 4);
    put16(wav, 4);
    put16(wav, 16);
    wav += "data";
    put32(wav, (uint32_t)samples.size());
    wav += samples;
    EXPECT_TRUE(velmo_write_file(velmo_test_work() + "/ramp.wav", wav));
    return samples;
}

struct Words {
    std::atomic<int32_t> active{0}, music{1};
    int32_t effects = 1, music_volume = 70, sound_volume = 100, interpolation = 4;
    HL_SND_CONFIG config{0, &active, &music, &effects, &music_volume, &sound_volume,
                         &interpolation, 0, 0};
};

TEST(SdlDisk, AnEffectAtFullVolumeReachesTheDeviceSampleForSample) {
    const std::string capture = velmo_test_root() + "/capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    core_start();
    const std::string samples = write_ramp();

    Words w;
    ASSERT_EQ(1, hl_snd_init(&w.config));
    HL_SND_FORMAT f{};
    ASSERT_EQ(1, hl_snd_format_get(&f));
    EXPECT_EQ(16, f.bits);
    EXPECT_EQ(2, f.channels);
    EXPECT_EQ(44100u, f.rate);
    EXPECT_EQ(100, w.sound_volume);
    HL_SND *e = hl_snd_load("ramp.wav");
    ASSERT_NE(nullptr, e);
    plat_sleep(100);
    ASSERT_EQ(1, hl_snd_play(e, 0, 0));
    for (int i = 0; i < 300 && hl_snd_is_playing(e); i++)
        plat_sleep(10);
    EXPECT_EQ(0, hl_snd_is_playing(e));
    plat_sleep(100);
    EXPECT_EQ(1, hl_snd_free(e));
    EXPECT_EQ(1, hl_snd_shutdown());
    std::string out = velmo_read_file(capture);
    ASSERT_GT(out.size(), samples.size());
    EXPECT_NE(std::string::npos, out.find(samples)) << "the effect's own samples, unchanged";
    unsetenv("SDL_AUDIODRIVER");
}

// One channel of a looped square wave from the first row on.
std::string square_s3m() {
    S3mBuilder b;
    S3mSample s;
    s.length = 64;
    s.flags = 1;
    s.loop_end = 64;
    for (int i = 0; i < 64; i++)
        s.data.push_back(i < 32 ? 0xE0 : 0x20);
    b.samples = {s};
    S3mCell c{0, 0};
    c.note = 0x40;
    c.instrument = 1;
    c.volume = 64;
    b.patterns = {{c}};
    std::vector<uint8_t> img = b.build();
    return std::string(img.begin(), img.end());
}

int64_t energy(const std::string &b, size_t from, size_t to) {
    int64_t e = 0;
    for (size_t i = from; i + 1 < to && i + 1 < b.size(); i += 2)
        e += std::abs((int16_t)(uint16_t)((uint8_t)b[i] | ((uint8_t)b[i + 1] << 8)));
    return e;
}

std::atomic<int32_t> g_slot{0};
std::atomic<int> g_segments_written{0};

void refill_tick(uint32_t, void *) {
    int32_t before = hl_snd_test_write_segment();
    hl_snd_music_refill(g_slot);
    if (hl_snd_test_write_segment() != before)
        g_segments_written++;
}

TEST(SdlDisk, MusicRefilledOnTheTimerThreadAndAnEffectBothReachTheCapture) {
    const std::string capture = velmo_test_root() + "/music.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    core_start();
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/square.s3m", square_s3m()));
    const std::string samples = write_ramp();
    Words w;
    ASSERT_EQ(1, hl_snd_init(&w.config));
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
    int32_t slot = hl_snd_music_load("square.s3m");
    ASSERT_NE(0, slot);
    ASSERT_EQ(1, hl_snd_music_start(slot));
    EXPECT_EQ(1, w.active);
    g_slot = slot;
    // The game's 10 ms timer refills the stream while music is on and the window active.
    uint32_t timer = plat_timer_start(10, refill_tick, nullptr);
    ASSERT_NE(0u, timer);
    HL_SND *e = hl_snd_load("ramp.wav");
    ASSERT_NE(nullptr, e);
    plat_sleep(1500);
    EXPECT_GE(g_segments_written.load(), 5) << "the refill follows the device's play cursor";
    // The music stops (the stream plays silence from here) and the effect plays alone, so
    // its samples can be found unchanged.
    EXPECT_EQ(1, hl_snd_music_stop(slot));
    plat_sleep(100);
    EXPECT_EQ(1, hl_snd_play(e, 0, 0));
    for (int i = 0; i < 300 && hl_snd_is_playing(e); i++)
        plat_sleep(10);
    plat_sleep(100);
    plat_timer_stop(timer);
    EXPECT_EQ(1, hl_snd_music_unload(slot));
    hl_snd_free(e);
    EXPECT_EQ(1, hl_snd_shutdown());
    const std::string out = velmo_read_file(capture);
    const size_t second = 44100 * 4;
    ASSERT_GT(out.size(), second * 3 / 2);
    EXPECT_GT(energy(out, 0, second / 2), 0) << "music from the start";
    // Past the first second only the refill can have put music there.
    EXPECT_GT(energy(out, second + second / 10, second + second / 3), 0) << "music goes on";
    EXPECT_NE(std::string::npos, out.find(samples)) << "and the effect";
    unsetenv("SDL_AUDIODRIVER");
}

// A fatal exit while music streams and the device plays: the exit, with the hook the module set
// to close the device, ends the process with its status and never hangs on the audio thread.
TEST(SdlDisk, TheEmergencyExitEndsWhileMusicStreams) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", (velmo_test_root() + "/exit.raw").c_str(), 1);
            core_start();
            velmo_write_file(velmo_test_work() + "/square.s3m", square_s3m());
            Words w;
            if (hl_snd_init(&w.config) != 1)
                _exit(9);
            hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
            hl_snd_music_start(hl_snd_music_load("square.s3m"));
            plat_sleep(200);
            plat_emergency_exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(SdlDisk, WithoutAnAudioDriverSoundStartsFailedAndSilent) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    core_start();
    Words w;
    EXPECT_EQ(0, hl_snd_init(&w.config));
    EXPECT_EQ(HL_SND_FAILED, w.music_volume);
    EXPECT_EQ(HL_SND_FAILED, w.sound_volume);
    EXPECT_EQ(nullptr, hl_snd_load("ramp.wav"));
    EXPECT_EQ(0, hl_snd_music_load("song.s3m"));
    EXPECT_EQ(0, hl_snd_shutdown());
    unsetenv("SDL_AUDIODRIVER");
}
} // namespace
