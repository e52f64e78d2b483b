// The sound module on the real SDL backend with SDL's disk audio driver: what the device plays
// is written to a file, so an effect at full volume must be found there sample for sample. A
// system without any usable audio driver starts sound as failed, silently.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_snd.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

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

struct Words {
    int32_t active = 0, music = 1, effects = 1, music_volume = 70, sound_volume = 100,
            interpolation = 4;
    HL_SND_CONFIG config{0, &active, &music, &effects, &music_volume, &sound_volume,
                         &interpolation, 0, 0};
};

TEST(SdlDisk, AnEffectAtFullVolumeReachesTheDeviceSampleForSample) {
    const std::string capture = velmo_test_root() + "/capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    core_start();
    // A tenth of a second of distinct 16-bit stereo samples, in the device's own format.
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
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/ramp.wav", wav));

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
