// The real program under a virtual X server, played through keys pressed at the server: a
// fresh per-user folder, the language screen, the attract mode, the menu, a game to its end,
// the initials, quitting from a second start, and a start that finds its language saved.
//
// The run folder is the build's (resource.dat, Default.ini) with one loose file of the test's
// own: data\highscor.ori with every score 0, so that any score of the scripted game places.
// Seed 7 with the default level (five colours) and Down held all the way scores with the
// pieces stacked in the spawn column.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "whole_program.h"

namespace {

std::string read_file(const std::string &path) {
    return velmo_read_file(path);
}

int32_t score_at(const std::string &table, int k) {
    uint32_t v = 0;
    for (int b = 0; b < 4; b++)
        v |= uint32_t(uint8_t(table[8 * k + 4 + b])) << (8 * b);
    return int32_t(v);
}

} // namespace

TEST(XvfbGame, APlayerGameFromTheLanguageScreenToTheHighScoreTable) {
    const std::string bin = VELMO_BINARY_DIR;
    const std::string velmo = bin + "/game/velmo";
    if (const std::string missing = whole_program_missing(bin); !missing.empty())
        GTEST_SKIP() << missing;

    const std::string dir = velmo_test_work() + "/game";
    const std::string xdg = dir + "/xdg";
    const std::string user = xdg + "/Harlund/Velmo";
    ASSERT_TRUE(make_run_folder(dir, bin));
    ASSERT_EQ(run_shell("mkdir -p '" + dir + "/run/data' '" + xdg + "'"), 0);
    std::string fresh;
    for (int k = 0; k < 5; k++)
        fresh += std::string("---\0\0\0\0\0", 8);
    ASSERT_TRUE(velmo_write_file(dir + "/run/data/highscor.ori", fresh));

    const std::string script = dir + "/play.sh";
    ASSERT_TRUE(velmo_write_file(
        script,
        "#!/bin/bash\n"
        "cd '" + dir + "/run'\n"
        "export XDG_DATA_HOME='" + xdg + "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0\n" +
        kShellKeys +
        "'" + velmo + "' -seed 7 > '" + dir + "/first.log' 2>&1 &\n"
        "pid=$!\n"
        "ready\n"
        "press Return 3      # the language screen: the first language\n"
        "press Escape 1      # the attract mode: any key opens the menu\n"
        "press Return 1      # Play: the boards\n"
        "press Return 1      # the first board: the levels\n"
        "press Return 2      # the default level: the game starts\n"
        "xdotool keydown Down; sleep 45; xdotool keyup Down   # a slowed game ends later\n"
        "sleep 2\n"
        "press Return 0.5; press Return 0.5; press Return 2   # initials AAA\n"
        "'" + velmo + "' -stop > '" + dir + "/stop.log' 2>&1\n"
        "wait $pid; echo $? > '" + dir + "/first.rc'\n"
        "'" + velmo + "' -exit-after-first-frame > '" + dir + "/second.log' 2>&1\n"
        "echo $? > '" + dir + "/second.rc'\n"));
    const int rc = run_shell("timeout 180 xvfb-run -a -s '-screen 0 640x480x24' bash '" + script +
                       "' > '" + dir + "/xvfb.log' 2>&1");
    ASSERT_EQ(rc, 0) << read_file(dir + "/xvfb.log");
    EXPECT_EQ(read_file(dir + "/first.rc"), "0\n") << read_file(dir + "/first.log");
    EXPECT_EQ(read_file(dir + "/second.rc"), "0\n") << read_file(dir + "/second.log");

    // The new entry leads the table, under the three letters confirmed (Down held into the
    // entry may have turned the first from A).
    const std::string table = read_file(user + "/highscor.dat");
    ASSERT_EQ(table.size(), 40u);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(table[i] >= 'A' && table[i] <= 'Z') << table.substr(0, 3);
    EXPECT_EQ(table[3], '\0');
    EXPECT_GT(score_at(table, 0), 0);
    EXPECT_EQ(table.substr(8, 4), std::string("---\0", 4));
    // The language is saved: the next start goes straight to the attract mode.
    const std::string ini = read_file(user + "/Velmo.ini");
    EXPECT_NE(ini.find("Language=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Background=1"), std::string::npos);
    // No message box came up on the way.
    EXPECT_FALSE(velmo_file_exists(user + "/Warning.txt")) << read_file(user + "/Warning.txt");
}
