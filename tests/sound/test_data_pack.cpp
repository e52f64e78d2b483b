// The game's own data pack through the sound module: the nine effects of data\sndlist.txt and
// the levels' S3M music load from resource.dat and sound when played.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_snd.h"
#include "hl_snd_engine.h"
#include "hl_snd_test.h"
#include "plat_scripted.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const std::string kPack = std::string(VELMO_BINARY_DIR) + "/run/resource.dat";

void start_core_with_pack() {
    std::string link = velmo_test_work() + "/resource.dat";
    // A link left by an earlier run would make symlink() fail, because it does not replace an
    // existing name.
    unlink(link.c_str());
    ASSERT_EQ(0, symlink(kPack.c_str(), link.c_str()));
    // Static storage keeps these records and the two names alive after the function returns.
    static HL_MODULE_CONFIG quiet{0};
    static HL_MEM_CONFIG mem{0, 64 << 20};
    static char archive[] = "resource.dat";
    static char ini[] = "Velmo.ini";
    static HL_IO_CONFIG io{0, archive, ini};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_mem_init(&mem);
    // The archive is given by its bare name, so the link in the work folder must be in place
    // before this call.
    ASSERT_EQ(1, hl_io_init(&io));
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
}

// Adds up the absolute values of 16-bit little-endian samples: the bytes E8 03 count as 1000, FF
// FF as 1. Silence and an empty vector give 0, and a last odd byte is ignored. The 64-bit sum
// leaves ample room for a second of loud stereo.
int64_t energy(const std::vector<uint8_t> &b) {
    int64_t e = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        e += std::abs((int16_t)(uint16_t)(b[i] | (b[i + 1] << 8)));
    return e;
}

// The lines of a text file in the pack.
std::vector<std::string> lines(const char *name) {
    std::vector<std::string> out;
    HL_FILE *f = hl_io_fopen(name, "r");
    // A missing file looks like an empty one, which the callers' count check turns into a failure.
    if (!f)
        return out;
    char line[512];
    while (hl_io_fgets(line, sizeof line, f)) {
        std::string s = line;
        // Line ends and trailing spaces would otherwise become part of the file name passed to the
        // loader. Lines left empty are dropped.
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
            s.pop_back();
        if (!s.empty())
            out.push_back(s);
    }
    hl_io_fclose(f);
    return out;
}

TEST(DataPack, TheGamesEffectsAndMusicLoadAndSound) {
    ASSERT_EQ(0, access(kPack.c_str(), R_OK)) << "the data pack is built with the tests";
    plat_scripted_reset();
    start_core_with_pack();
    std::atomic<int32_t> active{0}, music{1};
    int32_t effects = 1, music_volume = 100, sound_volume = 100, interpolation = 4;
    HL_SND_CONFIG config{0, &active, &music, &effects, &music_volume, &sound_volume,
                         &interpolation, 0, 0};
    // No fake table here: the songs below must produce real sound, not a fill pattern.
    hl_snd_engine_set(nullptr);
    ASSERT_EQ(1, hl_snd_init(&config));
    // active starts at 0, and the stream buffer is stopped while the window is inactive, so the
    // window is activated before any music is pulled.
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);

    std::vector<std::string> sounds = lines("data\\sndlist.txt");
    // The exact count also keeps the loop from passing with nothing to check.
    ASSERT_EQ(9u, sounds.size());
    for (const std::string &name : sounds) {
        HL_SND *e = hl_snd_load(name.c_str());
        ASSERT_NE(nullptr, e) << name;
        ASSERT_EQ(1, hl_snd_play(e, 0, 0));
        std::vector<uint8_t> out;
        // 4410 frames are a tenth of a second at 44100 Hz.
        ASSERT_TRUE(plat_scripted_audio_pull(4410, &out));
        EXPECT_GT(energy(out), 0) << name;
        // Freed before the next one loads, so the energy measured in each round belongs to one
        // effect.
        EXPECT_EQ(1, hl_snd_free(e));
    }

    // Every level's music, named in its settings file ([Music] s3m_file).
    const char *list = "data\\lvllist.txt";
    // Stays 0 if the key is missing; the loop then does nothing and the check on found at the end
    // fails.
    int32_t levels = 0;
    hl_io_ini_get_int("Level", "num_of_levels", &levels, list);
    int found = 0;
    for (int32_t i = 0; i < levels; i++) {
        char level[256] = "", song[256] = "";
        std::string key = "level_" + std::to_string(i);
        ASSERT_GT(hl_io_ini_get_string("Level", key.c_str(), level, sizeof level, list), 0);
        // The level's name from the list is also the name of its settings file, less the
        // extension.
        std::string settings = std::string(level) + ".txt";
        ASSERT_GT(hl_io_ini_get_string("Music", "s3m_file", song, sizeof song, settings.c_str()), 0)
            << settings;
        int32_t slot = hl_snd_music_load(song);
        // 0 is the failure value, so valid slots are nonzero.
        ASSERT_NE(0, slot) << song;
        ASSERT_EQ(1, hl_snd_music_start(slot)) << song;
        std::vector<uint8_t> out;
        // One second of sound, longer than for the effects, so a quiet opening does not count as
        // silence.
        ASSERT_TRUE(plat_scripted_audio_pull(44100, &out));
        EXPECT_GT(energy(out), 0) << song;
        EXPECT_EQ(1, hl_snd_music_refill(slot));
        // Each song leaves before the next is loaded, otherwise its sound could hide a silent
        // successor.
        EXPECT_EQ(1, hl_snd_music_unload(slot));
        found++;
    }
    EXPECT_GT(found, 0) << "the levels name their music";
    EXPECT_EQ(1, hl_snd_shutdown());
    plat_scripted_reset();
}
} // namespace
