// Mode switching with its minimum check and fall-back, the toggle and the presets, the mode
// menu's checks, the minimise from full screen and the window geometry, over the scripted
// platform.
#include "dsp_support.h"

namespace {

int g_fail_below; // 3D mode sets of modes narrower than this fail
int failing_mode_set(HL_VIDEO_MODE *m, int fullscreen) {
    g_dsp3d.mode_sets++;
    g_dsp3d.last_fullscreen = fullscreen;
    return m->width >= g_fail_below ? 1 : 0;
}

class DspSwitch : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_fail_below = 0;
    }
    // The installed 3D interface's mode set fails for modes narrower than g_fail_below.
    void fail_narrow_modes() {
        hl_dsp_data()->iface_3d.hl_dsp_3d_video_mode_set = failing_mode_set;
    }
    int16_t find(int w, int h, int bpp) { return int16_t(hl_dsp_video_mode_find(w, h, bpp)); }
    static int w_of(const PlatRect &r) { return r.right - r.left; }
    static int h_of(const PlatRect &r) { return r.bottom - r.top; }
};

TEST_F(DspSwitch, RefusedBelowTheMinimumAndFallingBack) {
    plat_scripted_modes({{320, 240, 16, 60, 0, 0, 0},
                         {640, 480, 16, 60, 0, 0, 0},
                         {800, 600, 16, 60, 0, 0, 0},
                         {1024, 768, 16, 60, 0, 0, 0}},
                        {1024, 768, 32, 60, 0, 0, 0});
    config.flags = HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_WINDOW; // boxes show in a window
    start_and_init();
    fail_narrow_modes();
    const int16_t before = st()->current;
    plat_scripted_boxes_reset();
    EXPECT_EQ(0, hl_dsp_video_mode_switch(find(320, 240, 16)));
    EXPECT_EQ(
        (std::vector<std::string>{"New video mode resolution must be at least equal to 640x480x16.",
                                  "Requested video mode resolution was: 320x240x16."}),
        boxes());
    EXPECT_EQ(before, st()->current);

    // A failed switch falls back to the desktop mode in a window, and says so.
    g_fail_below = 1000;
    plat_scripted_boxes_reset();
    st()->fullscreen = 1;
    EXPECT_EQ(1, hl_dsp_video_mode_switch(find(800, 600, 16)));
    EXPECT_EQ(0, st()->fullscreen);
    EXPECT_EQ(st()->desktop, st()->current);
    EXPECT_EQ((std::vector<std::string>{
                  "An error occured while switching video mode. Using default video mode.",
                  "Requested video mode resolution was: 800x600x16."}),
              boxes());
    EXPECT_EQ(find(800, 600, 16), st()->full_mode) << "the full-screen index is kept";

    // With configuration flags 8 and 2 it falls back silently; when even the desktop mode
    // fails the program closes.
    config.flags = HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_FULLSCREEN | HL_DSP_FLAG_FIXED_SIZE;
    plat_scripted_boxes_reset();
    st()->fullscreen = 1;
    EXPECT_EQ(1, hl_dsp_video_mode_switch(find(800, 600, 16)));
    EXPECT_TRUE(boxes().empty());
    config.flags = HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_WINDOW;
    st()->fullscreen = 0;
    g_fail_below = 5000;
    drain();
    EXPECT_EQ(1, hl_dsp_video_mode_switch(find(800, 600, 16)));
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ("Error switching mode, Quitting!", boxes().back());
    bool close = false;
    for (auto &m : drain())
        close = close || m.first == PLAT_WM_CLOSE;
    EXPECT_TRUE(close);
}

TEST_F(DspSwitch, TogglesRefusedByTheForceFlagsAndTheHardwareToggle) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    ASSERT_EQ(0, st()->fullscreen);
    EXPECT_EQ(0, hl_dsp_fullscreen_toggle()) << "forced window, windowed: nothing";
    EXPECT_EQ(0, st()->fullscreen);
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    st()->fullscreen = 1;
    EXPECT_EQ(0, hl_dsp_fullscreen_toggle());
    EXPECT_EQ(1, st()->fullscreen) << "forced full screen: nothing";
    st()->task_switch = 1;
    hl_dsp_fullscreen_toggle();
    EXPECT_EQ(0, st()->fullscreen) << "unless task-switched";
    st()->task_switch = 0;

    // On the hardware 3D display the toggle goes to the full-screen index either way, unless
    // the window was task-switched.
    st()->active_3d = st()->hardware_3d = 1;
    st()->full_mode = find(800, 600, 16);
    st()->window_mode = find(1024, 768, 16);
    st()->fullscreen = 1;
    EXPECT_EQ(0, hl_dsp_fullscreen_toggle());
    EXPECT_EQ(find(800, 600, 16), st()->current) << "leaving full screen";
    st()->window_mode = find(1024, 768, 16);
    st()->task_switch = 1;
    hl_dsp_fullscreen_toggle();
    EXPECT_EQ(find(1024, 768, 16), st()->current) << "task-switched: the window index";
    st()->task_switch = 0;
    st()->active_3d = st()->hardware_3d = 0;
}

TEST_F(DspSwitch, PresetsMenuModesAndTheMinimise) {
    plat_scripted_modes({{320, 240, 16, 60, 0, 0, 0},
                         {640, 480, 16, 60, 0, 0, 0},
                         {800, 600, 16, 60, 0, 0, 0},
                         {1024, 768, 16, 60, 0, 0, 0}},
                        {1024, 768, 32, 60, 0, 0, 0});
    app.mode_menu_pos = 1;
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    drain();
    // No preset chosen: nothing happens.
    st()->lowres_index = -1;
    const int16_t before = st()->current;
    EXPECT_EQ(1, hl_dsp_fullscreen_low());
    EXPECT_EQ(before, st()->current);
    EXPECT_TRUE(drain().empty());
    // A 320 x 240 mode chosen from the mode menu means full screen.
    st()->fullscreen = 0;
    hl_dsp_menu_mode_select(find(320, 240, 16));
    EXPECT_EQ(1, st()->fullscreen);
    EXPECT_EQ(1, st()->same_depth);

    // The minimise from full screen goes through the window mode and comes back marked full.
    st()->fullscreen = 1;
    st()->window_mode = find(1024, 768, 16);
    drain();
    EXPECT_EQ(1, hl_dsp_minimize());
    EXPECT_EQ(1, st()->fullscreen);
    EXPECT_EQ(0, st()->task_switch);
    EXPECT_EQ(-1, st()->saved_fullscreen);
    EXPECT_EQ(0, active);
    bool minimise = false;
    for (auto &m : drain())
        minimise = minimise || (m.first == PLAT_WM_SYSCOMMAND && m.second == PLAT_SC_MINIMIZE);
    EXPECT_TRUE(minimise);
}

TEST_F(DspSwitch, GeometryKeepsTheAspectTheMinimumAndTheWorkArea) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    plat_scripted_work_area({0, 30, 1024, 738});
    start_and_init();
    struct Case {
        int w, h, want_w, want_h;
    } cases[] = {{800, 500, 800, 600}, {660, 700, 933, 700}, {300, 200, 640, 480}};
    for (const Case &c : cases) {
        PlatRect r{};
        hl_dsp_window_geometry(100, 100, 640, 480, &r); // back to the base size
        hl_dsp_window_geometry(100, 100, c.w, c.h, &r);
        PlatRect client{0, 0, 0, 0};
        plat_adjust_window_rect(&client, plat_window_style(window()), 1);
        const int frame_w = w_of(client), frame_h = h_of(client);
        EXPECT_EQ(c.want_w, w_of(r) - frame_w) << c.w << "x" << c.h;
        EXPECT_EQ(c.want_h, h_of(r) - frame_h) << c.w << "x" << c.h;
        EXPECT_EQ(c.want_w, screen.width);
    }
    // A rectangle starting above the work area moves down to it with its height kept; one
    // larger than the work area is cut to it.
    config.keep_aspect = 0;
    PlatRect r{}, frame{0, 0, 0, 0};
    plat_adjust_window_rect(&frame, plat_window_style(window()), 1);
    hl_dsp_window_geometry(10, 0, 640, 480, &r);
    EXPECT_EQ(30, r.top);
    EXPECT_EQ(480 + h_of(frame), h_of(r)) << "moved down, its height kept";
    hl_dsp_window_geometry(0, 40, 1200, 900, &r);
    EXPECT_EQ(1024, w_of(r));
    EXPECT_EQ(708, h_of(r));
    hl_dsp_window_geometry(2000, 40, 640, 480, &r);
    EXPECT_EQ(0, r.left) << "beyond the right edge: back to x 0";
}

TEST_F(DspSwitch, AWindowSizedByTheUserKeepsItsAspect) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    PlatRect wr{};
    plat_window_rect(window(), &wr);
    PlatRect frame{0, 0, 0, 0};
    plat_adjust_window_rect(&frame, plat_window_style(window()), 1);
    plat_window_set_pos(window(), wr.left, wr.top, 800 + w_of(frame), 500 + h_of(frame),
                        PLAT_SWP_NOZORDER);
    hl_dsp_window_moved();
    PlatRect client{};
    plat_window_client_rect(window(), &client);
    EXPECT_EQ(800, w_of(client));
    EXPECT_EQ(600, h_of(client));
    EXPECT_EQ(800, screen.width);
    EXPECT_EQ(600, screen.height);
    EXPECT_EQ(0, st()->geometry_guard);
}

} // namespace
