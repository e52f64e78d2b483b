// The real program's sound under a virtual X server, heard through SDL's disk audio driver:
// the attract mode runs for a few seconds with music only; a game is started from the menu and
// played (the round start, pieces landing) with effects only, and again with both off; each
// run's capture of the device is checked. The attract mode plays no effects, hence the game.
// The silent run shows that a capture of a game without sound is silence, so that the other
// two really hear the music and the effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "whole_program.h"

namespace {

// How much of a capture is sound: the share of its 16-bit words that differ from the first
// word (a silent device repeats its silence, whatever its format), and the loudest swing.
struct Heard {
    double moving = 0;
    int swing = 0;
};

Heard listen(const std::string &capture) {
    Heard h;
    const size_t words = capture.size() / 2;
    if (words == 0)
        return h;
    auto word = [&](size_t i) {
        return int(int16_t(uint16_t(uint8_t(capture[2 * i])) |
                           uint16_t(uint8_t(capture[2 * i + 1])) << 8));
    };
    const int first = word(0);
    size_t moving = 0;
    int lo = first, hi = first;
    for (size_t i = 0; i < words; i++) {
        const int w = word(i);
        moving += w != first;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    h.moving = double(moving) / double(words);
    h.swing = hi - lo;
    return h;
}

struct Case {
    const char *name;
    int music;
    int effects;
    bool play; // start a game from the menu and hold Down
};

const char kPlay[] = "ready\n"
                     "press Escape 1; press Return 1; press Return 1; press Return 2\n"
                     "xdotool keydown Down; sleep 5; xdotool keyup Down\n";

} // namespace

TEST(XvfbSound, TheAttractModeIsHeardThroughTheDiskDriver) {
    const std::string bin = VELMO_BINARY_DIR;
    const std::string velmo = bin + "/game/velmo";
    if (const std::string missing = whole_program_missing(bin); !missing.empty())
        GTEST_SKIP() << missing;

    const Case cases[] = {{"music", 1, 0, false}, {"effects", 0, 1, true}, {"silent", 0, 0, true}};
    const std::string dir = velmo_test_work() + "/sound";
    ASSERT_TRUE(make_run_folder(dir, bin));

    // One virtual X server, the three runs one after the other, each with a per-user folder
    // of its own whose config has the language chosen and the sound switched as the case says.
    std::string script = "#!/bin/bash\ncd '" + dir + "/run'\n" + kShellKeys;
    for (const Case &c : cases) {
        const std::string xdg = dir + "/" + c.name;
        const std::string user = xdg + "/Harlund/Velmo";
        ASSERT_EQ(run_shell("mkdir -p '" + user + "'"), 0);
        ASSERT_TRUE(velmo_write_file(user + "/Velmo.ini",
                                     "[Application]\r\nLanguage=1\r\n[Sound]\r\nDigitalMusic=" +
                                         std::to_string(c.music) + "\r\nSoundEffects=" +
                                         std::to_string(c.effects) + "\r\n"));
        script += "XDG_DATA_HOME='" + xdg + "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir +
                  "/" + c.name + ".raw' ASAN_OPTIONS=detect_leaks=0 '" + velmo + "' > '" + dir +
                  "/" + c.name + ".log' 2>&1 &\n"
                  "pid=$!\n" + (c.play ? kPlay : "sleep 12\n") + "XDG_DATA_HOME='" + xdg + "' '" + velmo +
                  "' -stop >/dev/null 2>&1\n"
                  "wait $pid; echo $? > '" + dir + "/" + c.name + ".rc'\n";
    }
    ASSERT_TRUE(velmo_write_file(dir + "/listen.sh", script));
    const int rc = run_shell("timeout 150 xvfb-run -a -s '-screen 0 640x480x24' bash '" + dir +
                       "/listen.sh' > '" + dir + "/xvfb.log' 2>&1");
    ASSERT_EQ(rc, 0) << velmo_read_file(dir + "/xvfb.log");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmo_read_file(dir + "/" + c.name + ".rc"), "0\n")
            << velmo_read_file(dir + "/" + c.name + ".log");
        const std::string capture = velmo_read_file(dir + "/" + c.name + ".raw");
        // The device ran for the whole attract run (seconds of 44.1 kHz output at least).
        ASSERT_GT(capture.size(), 100000u);
        const Heard h = listen(capture);
        std::printf("%s: %zu bytes, %.3f of the words moving, swing %d\n", c.name, capture.size(),
                    h.moving, h.swing);
        if (c.music || c.effects) {
            EXPECT_GT(h.moving, c.music ? 0.25 : 0.005) << "the capture is (nearly) silent";
            EXPECT_GT(h.swing, 2000);
        } else {
            EXPECT_EQ(h.moving, 0.0);
        }
    }
}
