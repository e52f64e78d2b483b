// The program's start-up and shutdown against recording modules: the order of the modules'
// calls from the first check to the first frame and from WM_CLOSE to the end of the loop, and
// a failure at each step that can end the start-up.
#include "display_double.h"
#include "game_app.h"
#include "game_loop.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "modules_double.h"
#include "plat_scripted.h"
#include "plat_window.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kTexts[] = "[Application]\r\n"
                      "FNTFile=data\\main.fnt\r\n"
                      "StartSplash=Splash\r\n"
                      "INIFile=Velmo.ini\r\n"
                      "Title=Velmo\r\n"
                      "LNGFile=data\\lang.lng\r\n"
                      "Class=VelmoStartTest\r\n"
                      "HLPFile=data\\help.txt\r\n";

// The calls that mark the steps of the start-up and of the shutdown, in the log's words.
const std::vector<std::string> kLandmarks = {
    "hl_dsp_dx_check",       "hl_font_init",          "hl_font_load",
    "hl_menu_init",          "hl_dsp_languages_load", "hl_dsp_splash_on",
    "hl_dsp_start",          "hl_inp_init",           "hl_play_init",
    "hl_snd_init",           "hl_play_add",           "hl_play_setup",
    "hl_dsp_init",           "hl_dsp_timer_init",     "hl_demos_init",
    "hl_dsp_splash_off",     "hl_font_char_frame",    "hl_dsp_update",
    "hl_dsp_timer_deinit",   "hl_demos_free",         "hl_snd_music_stop",
    "hl_snd_music_unload",   "hl_snd_shutdown",       "hl_menu_free",
    "hl_font_free",          "hl_font_deinit",        "hl_dsp_deinit",
    "hl_dsp_languages_free", "gen_info_deinit",       "hl_play_remove_all",
    "hl_inp_deinit",         "hl_dsp_dx_deinit",      "hl_dsp_access_keys_restore",
    "hl_dsp_wnd_proc",       "init_3d_engine",        "deinit_3d_engine"};

std::string first_word(const std::string &s) {
    return s.substr(0, s.find(' '));
}

// The log cut to the landmarks, each run of one name kept once.
std::vector<std::string> landmarks() {
    std::vector<std::string> out;
    for (const std::string &c : mods().calls) {
        const std::string w = first_word(c);
        if (std::find(kLandmarks.begin(), kLandmarks.end(), w) == kLandmarks.end())
            continue;
        if (out.empty() || first_word(out.back()) != w)
            out.push_back(c);
    }
    return out;
}

// The start-up's calls up to the main menu's cursor, in order.
const std::vector<std::string> kStartUp = {
    "hl_dsp_dx_check",
    "hl_font_init",
    "hl_font_load data\\main.fnt",
    "hl_menu_init",
    "hl_dsp_languages_load data\\lang.lng",
    "hl_dsp_splash_on Splash_EN", // no language file: the built-in English
    "hl_dsp_start VelmoStartTest",
    "hl_inp_init",
    "hl_play_init",
    "hl_snd_init",
    "hl_play_add",
    "hl_play_setup 1 200 208 203 205 23 24 57 28 49 1",
    "hl_dsp_init",
    "hl_dsp_timer_init 10",
    "hl_demos_init",
    "init_3d_engine", // the game's set-up
    "hl_play_setup 1 200 208 203 205 23 24 28 57 49 1",
    "hl_dsp_splash_off",
    "hl_font_char_frame 42 1",
};
// WM_CLOSE: the timer goes first (with the loop's work already stopped), then the modules in
// the shutdown order, then the display's own processing ends the loop.
const std::vector<std::string> kShutdown = {
    "hl_dsp_timer_deinit",   "hl_snd_music_stop 0",
    "deinit_3d_engine", // the game's own shutdown
    "hl_snd_music_unload 0", "hl_snd_shutdown",
    "hl_font_free",          "hl_font_deinit",
    "hl_dsp_deinit",         "gen_info_deinit",
    "hl_play_remove_all",    "hl_inp_deinit",
    "hl_dsp_dx_deinit",      "hl_dsp_access_keys_restore",
    "hl_dsp_wnd_proc close",
};

class StartUp : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override { cleanup(); }
    void fresh() {
        mods_reset();
        display_double_reset();
        plat_scripted_reset();
        plat_scripted_boxes_reset();
        const std::string work = velmo_test_work();
        mkdir((work + "/data").c_str(), 0700);
        ASSERT_TRUE(velmo_write_file(work + "/data/texts.txt", kTexts));
        const std::string user = velmo_test_data_home() + "/Harlund";
        mkdir(user.c_str(), 0700);
        mkdir((user + "/Velmo").c_str(), 0700);
        ASSERT_TRUE(velmo_write_file(user + "/Velmo/Velmo.ini", "[Application]\r\nLanguage=1\r\n"));
    }
    void cleanup() {
        display_double_reset();
        // A start-up that failed leaves its modules as they were: the test takes them down.
        hl_io_shutdown();
        hl_string_deinit();
        hl_mem_shutdown();
        hl_list_deinit();
        plat_shutdown();
    }
};

TEST_F(StartUp, FromTheFirstCheckToTheFirstFrameAndBack) {
    EXPECT_EQ(game_win_main("-exit-after-first-frame"), 3) << "WM_QUIT's code ends the program";
    std::vector<std::string> expected = kStartUp;
    expected.push_back("hl_dsp_update"); // the first frame
    expected.insert(expected.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_EQ(landmarks(), expected);
    EXPECT_EQ(display_double_timer_running(), 0);
    EXPECT_EQ(game_ticks_pending(), 0);
    EXPECT_FALSE(hl_mem_started()) << "the core modules are shut down";
    EXPECT_TRUE(plat_scripted_boxes().empty());
}

// Each step that can end the start-up: the program ends with 0 at once. The failing module
// has shown its own message; the start-up adds none, runs nothing after the step and shuts
// nothing down, and no timer thread outlives it. (The archive's name is built in here, so the
// resource-string step cannot fail.)
TEST_F(StartUp, AFailingStepEndsTheStartUpThere) {
    for (const char *step :
         {"hl_dsp_dx_check", "hl_dsp_start", "hl_dsp_init", "hl_dsp_timer_init"}) {
        SCOPED_TRACE(step);
        cleanup();
        fresh();
        display_double().fail = step;
        EXPECT_EQ(game_win_main("-exit-after-first-frame"), 0);
        std::vector<std::string> expected;
        for (const std::string &c : kStartUp) {
            expected.push_back(c);
            if (first_word(c) == step)
                break;
        }
        EXPECT_EQ(landmarks(), expected);
        ASSERT_FALSE(mods().calls.empty());
        EXPECT_EQ(first_word(mods().calls.back()), step) << "nothing runs after the failing step";
        EXPECT_EQ(game_timer_running, 0);
        EXPECT_EQ(display_double_timer_running(), 0);
        EXPECT_EQ(game_ticks_pending(), 0);
        EXPECT_TRUE(plat_scripted_boxes().empty());
    }
}

} // namespace
