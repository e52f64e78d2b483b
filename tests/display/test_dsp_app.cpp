// Display start, init and deinit over the scripted platform: the published words after each
// transition, the [Display] keys, the screen-saver state and the desktop mode at the end.
#include "dsp_support.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool has_call(const std::string &prefix) {
    for (const std::string &c : plat_scripted_calls())
        if (c.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST_F(DspTest, StartBuildsWindowModesAndMenuButIsNotReady) {
    start();
    EXPECT_NE(app.window_out, 0u);
    EXPECT_EQ(app.window_out, window());
    EXPECT_EQ(ready, 0);
    EXPECT_GT(st()->mode_count, 0);
    // Desktop 1024x768x32 of the scripted screen is current, desktop and window mode.
    ASSERT_GE(st()->desktop, 0);
    const HL_VIDEO_MODE &d = st()->modes[st()->desktop];
    EXPECT_EQ(d.width, 1024);
    EXPECT_EQ(d.height, 768);
    EXPECT_EQ(d.bpp, 32);
    EXPECT_EQ(st()->current, st()->desktop);
    EXPECT_EQ(st()->window_mode, st()->desktop);
    // The window menu is English; the presets fill the size submenu behind the placeholder.
    const plat_menu_t bar = plat_window_menu(window());
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(item_text(bar, 0, PLAT_MF_BYPOSITION), "&Game");
    EXPECT_EQ(item_text(st()->size_menu, 0, PLAT_MF_BYPOSITION), "320x240");
    EXPECT_EQ(st()->lowres_index, 1);
    EXPECT_EQ(st()->highres_index, 2);
    EXPECT_EQ(st()->size_count, 4);
    // The 3D interface from the getter is installed; the process runs at high priority.
    EXPECT_EQ(hl_dsp_data()->iface_3d.hl_dsp_3d_init, dsp3d_init);
    EXPECT_EQ(plat_priority(), PLAT_PRIORITY_HIGH);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DspTest, GamePathReachesFullScreen640x480ThroughThe3dInterface) {
    ini("[Display]\nResolution=640x480x16\n");
    start_and_init();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(lowres, 1);
    EXPECT_EQ(highres, 0);
    EXPECT_EQ(g_dsp3d.mode_sets, 1);
    EXPECT_EQ(g_dsp3d.last_mode.width, 640);
    EXPECT_EQ(g_dsp3d.last_mode.height, 480);
    EXPECT_EQ(g_dsp3d.last_mode.bpp, 16);
    EXPECT_EQ(g_dsp3d.last_fullscreen, 1);
    EXPECT_EQ(g_dsp3d.inits, 1);
    EXPECT_EQ(g_dsp3d.init_place.x, 0);
    EXPECT_EQ(g_dsp3d.init_place.w, 640);
    EXPECT_EQ(g_dsp3d.init_place.h, 480);
    // Published mode: hardware 3D, card table hit on "NVIDIA".
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.flags & HL_VIDEO_MODE_HARDWARE_3D, HL_VIDEO_MODE_HARDWARE_3D);
    EXPECT_EQ(mode.card_id, 32);
    EXPECT_EQ(st()->active_3d, 1);
    EXPECT_EQ(hl_dsp_data()->active_3d, 1);
    EXPECT_EQ(st()->same_depth, 1);
    // Nothing draws into the virtual screen on the 3D display.
    EXPECT_EQ(screen.pixels, nullptr);
    EXPECT_EQ(screen.width, 640);
    EXPECT_TRUE(plat_screensaver_is_running());
    // The menu is held and hidden; the Display menu is grey for flags 9.
    EXPECT_EQ(plat_window_menu(window()), 0u);
    ASSERT_NE(st()->held_menu, 0u);
    EXPECT_NE(plat_menu_item_state(st()->held_menu, 1, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    EXPECT_EQ(plat_window_style(window()) & PLAT_WS_CAPTION, 0u);

    hl_dsp_deinit();
    started = false;
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(g_dsp3d.deinits, 1);
    EXPECT_EQ(st()->active_3d, 0);
    EXPECT_FALSE(plat_screensaver_is_running());
    PlatDisplayMode now{}, desk{};
    plat_display_current_mode(&now);
    plat_display_desktop_mode(&desk);
    EXPECT_EQ(now.width, desk.width);
    EXPECT_EQ(now.height, desk.height);
    // [Display] saved at exit.
    const std::string t = ini_text();
    EXPECT_NE(t.find("Fullscreen=1"), std::string::npos) << t;
    EXPECT_NE(t.find("Resolution=640x480x16"), std::string::npos) << t;
    EXPECT_NE(t.find("WindowPosition="), std::string::npos) << t;
    EXPECT_NE(t.find("FullPosition=0,0,640,480"), std::string::npos) << t;
}

TEST_F(DspTest, ForcedFullScreenWithoutResolutionKeepsTheDesktopMode) {
    start_and_init();
    EXPECT_EQ(g_dsp3d.last_mode.width, 1024);
    EXPECT_EQ(g_dsp3d.last_mode.bpp, 32);
    EXPECT_EQ(lowres, 0);
    EXPECT_EQ(highres, 0);
    EXPECT_EQ(ready, 1);
}

// A Resolution that no display mode can have counts as none: sides past what a screen has,
// a negative side, a depth the display does not know, or one that only a 16-bit cut would
// turn into a known depth.
class DspResolution : public DspTest, public testing::WithParamInterface<const char *> {};

TEST_P(DspResolution, AResolutionNoModeCanHaveIsIgnored) {
    ini(std::string("[Display]\nResolution=") + GetParam() + "\n");
    start_and_init();
    EXPECT_EQ(st()->conf_w, 0);
    EXPECT_EQ(st()->conf_h, 0);
    EXPECT_EQ(st()->conf_bpp, 0);
    EXPECT_EQ(g_dsp3d.last_mode.width, 1024);
    EXPECT_EQ(g_dsp3d.last_mode.bpp, 32);
}

INSTANTIATE_TEST_SUITE_P(Hostile, DspResolution,
                         testing::Values("70000x480x16", "640x-480x16", "640x480x999",
                                         "640x480x65552"));

TEST_F(DspTest, A3dModeSetThatFailsLeavesTheDisplayNotReady) {
    g_dsp3d.mode_set_result = 0;
    start_and_init(0);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(g_dsp3d.inits, 0);
}

TEST_F(DspTest, DisplaySettingsReadAndWrittenBack) {
    ini("[Display]\nFullscreen=0\nResolution=800x600x16\nWindowPosition=5,7,800,600\n"
        "FullPosition=10,20,620,460\nSkipMessageBox=1\n");
    start();
    EXPECT_EQ(st()->conf_w, 800);
    EXPECT_EQ(st()->conf_h, 600);
    EXPECT_EQ(st()->conf_bpp, 16);
    EXPECT_EQ(st()->fullscreen, 0);
    EXPECT_EQ(st()->skip_message_box, 1);
    // Windowed, the menu build places full screen on the high-res preset's mode.
    EXPECT_EQ(st()->full_rect.right, 800);
    EXPECT_EQ(st()->full_rect.bottom, 600);
    // Read for this run, then forced to 1 for the next.
    EXPECT_NE(ini_text().find("Fullscreen=1"), std::string::npos);

    // A windowed run on the 2D path keeps the window's place and size.
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    ASSERT_EQ(hl_dsp_init(&config), 1);
    EXPECT_EQ(fullscreen, 0);
    EXPECT_EQ(ready, 1);
    hl_dsp_deinit();
    started = false;
    const std::string t = ini_text();
    EXPECT_NE(t.find("Fullscreen=0"), std::string::npos) << t;
    EXPECT_NE(t.find("Resolution=1024x768x32"), std::string::npos) << t;
    EXPECT_NE(t.find("WindowPosition=5,7,800,600"), std::string::npos) << t;
    EXPECT_NE(t.find("FullPosition=0,0,800,600"), std::string::npos) << t;
    EXPECT_NE(t.find("SkipMessageBox=1"), std::string::npos) << t;
    EXPECT_NE(t.find("[Application]\nLanguage=1"), std::string::npos) << t;
}

TEST_F(DspTest, HostilePositionsAreHeldToScreenSizes) {
    ini("[Display]\nFullscreen=1\nFullPosition=2147483647,-2147483648,2147483647,2147483647\n"
        "WindowPosition=99999999999,1,2,3\nResolution=1x\n");
    start();
    EXPECT_EQ(st()->conf_w, 0); // "1x" does not give three numbers
    EXPECT_EQ(st()->full_rect.left, 1 << 20);
    EXPECT_EQ(st()->full_rect.right, 2 << 20);
    EXPECT_EQ(st()->full_rect.top, -(1 << 20));
    EXPECT_EQ(st()->full_rect.bottom, 0);
}

TEST_F(DspTest, FullPositionIsKeptForAFullScreenStart) {
    ini("[Display]\nFullscreen=1\nFullPosition=10,20,620,460\n");
    start();
    EXPECT_EQ(st()->full_rect.left, 10);
    EXPECT_EQ(st()->full_rect.top, 20);
    EXPECT_EQ(st()->full_rect.right, 630);
    EXPECT_EQ(st()->full_rect.bottom, 480);
}

TEST_F(DspTest, MissingDisplaySectionGivesTheCentredDefaults) {
    app.default_fullscreen = 1;
    start();
    EXPECT_EQ(st()->fullscreen, 1);
    EXPECT_EQ(st()->conf_w, 0);
    // 1024x768 desktop, 640x480 client without a frame: centred at (192, 144).
    EXPECT_EQ(st()->window_rect.left, 192);
    EXPECT_EQ(st()->window_rect.top, 144);
    EXPECT_EQ(st()->full_rect.right - st()->full_rect.left, 640);
}

// The game's whole run twice in one process: the window goes with the close, the platform
// shuts down and starts again, and the second start builds its window and menu afresh.
TEST_F(DspTest, StartShutDownAndStartAgainInOneProcess) {
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        start_and_init(); // full screen on the 3D path: the menu bar is held off the window
        const plat_menu_t held = st()->held_menu;
        ASSERT_NE(held, 0u);
        EXPECT_EQ(item_text(held, 0, PLAT_MF_BYPOSITION), "&Game");
        EXPECT_EQ(item_text(st()->size_menu, 0, PLAT_MF_BYPOSITION), "320x240");
        hl_dsp_deinit();
        started = false;
        send(PLAT_WM_CLOSE); // the window goes (Alt+F4)
        pump();
        EXPECT_FALSE(plat_window_exists(app.window_out));
        plat_shutdown();
        EXPECT_FALSE(plat_menu_exists(held)); // no menu outlives the platform's run
        // The core goes and comes back as well, its heap with it.
        velmo_core_stop();
        VelmoCoreConfig core;
        core.heap_bytes = 64 << 20;
        core.ini = "Velmo.ini";
        core.config_setup = false;
        ASSERT_EQ(velmo_core_start(core), 1);
        ASSERT_EQ(plat_init(), 1);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DspTest, DeinitSwitchesOffOnlyWhatInitSwitchedOn) {
    // Another part of the program keeps the screen saver off; a windowed 2D run never set it.
    plat_screensaver_running(1);
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    hl_dsp_deinit();
    started = false;
    EXPECT_TRUE(plat_screensaver_is_running());
}

TEST_F(DspTest, UnknownDesktopModeIsNotRestored) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    st()->desktop = -1;
    plat_scripted_calls_clear();
    hl_dsp_deinit();
    started = false;
    EXPECT_FALSE(has_call("windowed"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DspTest, StopOnTheCommandLinePostsCloseAndWaitsAtMostElevenSeconds) {
    plat_scripted_manual_time(true, 1000);
    start();
    snprintf(command_line, sizeof command_line, "-x -STOP");
    app.window_out = window(); // as if it were the running instance's window
    hl_dsp_cmdline_stop(&app);
    EXPECT_EQ(plat_tick_count() - 1000, 11000u);
    auto q = drain();
    EXPECT_EQ(std::count(q.begin(), q.end(), std::make_pair(PLAT_WM_CLOSE, plat_wparam(0))), 1);

    // A long command line is read to its end.
    std::string long_line(3000, 'a');
    long_line += " -stop";
    app.command_line = long_line.data();
    hl_dsp_cmdline_stop(&app);
    EXPECT_EQ(drain().size(), 1u);
    EXPECT_EQ(long_line.substr(3000), " -stop"); // the game's line is left as it was
    app.command_line = command_line;

    // Without "-stop" nothing is posted.
    snprintf(command_line, sizeof command_line, "-stopx stop");
    hl_dsp_cmdline_stop(&app);
    EXPECT_TRUE(drain().empty());
}

TEST_F(DspTest, QuitClearsActiveAndPostsClose) {
    start();
    active = 1;
    hl_dsp_quit();
    EXPECT_EQ(active, 0);
    auto q = drain();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().first, PLAT_WM_CLOSE);
}

// ---- A second start, as its own process ----

namespace {

// Runs this test program once more as the second instance (the child test below), with the
// parent's per-user folder and the command line given; its pid.
pid_t spawn_second(const char *command_line) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = 0;
    const std::string filter = "--gtest_filter=DspTest.SecondStartChild";
    const std::string second = std::string("VELMO_DSP_SECOND=") + command_line;
    const std::string xdg = std::string("VELMO_DSP_PARENT_XDG=") + getenv("XDG_DATA_HOME");
    std::vector<std::string> env_strings = {second, xdg};
    for (char **e = environ; *e; e++)
        env_strings.push_back(*e);
    std::vector<char *> envp;
    for (std::string &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char *argv[] = {self, const_cast<char *>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, self, &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return r == 0 ? pid : -1;
}

} // namespace

TEST_F(DspTest, SecondStartChild) {
    const char *line = getenv("VELMO_DSP_SECOND");
    if (!line)
        GTEST_SKIP() << "runs only as the second instance of SecondStart tests";
    setenv("XDG_DATA_HOME", getenv("VELMO_DSP_PARENT_XDG"), 1);
    snprintf(command_line, sizeof command_line, "%s", line + (line[0] == '=' ? 1 : 0));
    EXPECT_EQ(hl_dsp_start(&app), 0);
    const bool window_expected = getenv("VELMO_DSP_NO_WINDOW") == nullptr;
    if (window_expected)
        EXPECT_GT(app.window_out, 1u);
    else
        EXPECT_EQ(app.window_out, 1u);
    EXPECT_EQ(window(), 0u); // no window of its own
}

TEST_F(DspTest, SecondStartWithStopClosesTheFirstInstance) {
    start();
    const pid_t child = spawn_second("-foo -Stop");
    ASSERT_GT(child, 0);
    bool closed = false;
    int status = -1;
    for (int i = 0; i < 400; i++) {
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            if (m.message == PLAT_WM_CLOSE && !closed) {
                closed = true;
                hl_dsp_deinit(); // the first instance ends: its instance socket goes
                started = false;
            }
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        plat_sleep(50);
    }
    EXPECT_TRUE(closed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DspTest, SecondStartWithoutStopOnlyActivatesTheFirst) {
    start();
    const pid_t child = spawn_second("-foo");
    ASSERT_GT(child, 0);
    int status = -1;
    bool closed = false;
    for (int i = 0; i < 400 && waitpid(child, &status, WNOHANG) != child; i++) {
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            closed = closed || m.message == PLAT_WM_CLOSE;
        plat_sleep(25);
    }
    EXPECT_FALSE(closed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DspTest, SecondStartWhileTheFirstHasNoWindowYet) {
    ASSERT_EQ(plat_instance_lock(class_name), 1);
    setenv("VELMO_DSP_NO_WINDOW", "1", 1);
    const pid_t child = spawn_second("");
    unsetenv("VELMO_DSP_NO_WINDOW");
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    plat_instance_release();
}
