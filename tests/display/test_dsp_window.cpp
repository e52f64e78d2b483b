// The display's window procedure: messages in, posted messages, published words and results
// out; task switches; the window menu after a language change.
#include "dsp_support.h"

#include <algorithm>

namespace {

using Queue = std::vector<std::pair<uint32_t, plat_wparam>>;

bool queued(const Queue &q, uint32_t message, plat_wparam w) {
    return std::find(q.begin(), q.end(), std::make_pair(message, w)) != q.end();
}

} // namespace

class DspWndProcTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        ini("[Display]\nResolution=640x480x16\n");
        start_and_init();
        drain();
        plat_scripted_boxes_reset();
    }
};

TEST_F(DspWndProcTest, ResultsOfTheAnsweredMessages) {
    struct Case {
        uint32_t message;
        plat_wparam wparam;
        plat_lresult result;
    } cases[] = {
        {PLAT_WM_SYSCOMMAND, PLAT_SC_SCREENSAVE, 0},
        {PLAT_WM_SYSCOMMAND, PLAT_SC_MONITORPOWER, 0},
        // Task switching is refused in hardware 3D full screen.
        {PLAT_WM_SYSCOMMAND, PLAT_SC_TASKLIST, 1},
        {PLAT_WM_SYSCOMMAND, PLAT_SC_NEXTWINDOW, 1},
        {PLAT_WM_NCPAINT, 0, 0},
        {PLAT_WM_NCACTIVATE, 1, 0},
        {PLAT_WM_PAINT, 0, 1},
        {PLAT_WM_ENTERMENULOOP, 0, 0},
    };
    st()->active = 1;
    for (const Case &c : cases)
        EXPECT_EQ(send(c.message, c.wparam), c.result) << std::hex << c.message << " " << c.wparam;
}

TEST_F(DspWndProcTest, KeysAndCommandsPostTheirFollowUps) {
    send(PLAT_WM_KEYDOWN, PLAT_VK_F4);
    Queue q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_SYSKEYUP, PLAT_VK_RETURN));
    EXPECT_TRUE(queued(q, PLAT_WM_LBUTTONDOWN, 0));

    send(PLAT_WM_COMMAND, HL_DSP_CMD_FULLSCREEN);
    q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_SYSKEYUP, PLAT_VK_RETURN));

    // The game's own commands still end with the click that re-activates.
    send(PLAT_WM_COMMAND, HL_DSP_CMD_BACK_TO_GAME);
    q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_LBUTTONDOWN, 0));

    // SC_MAXIMIZE never maximises: it answers 0 and asks for the low-res preset.
    EXPECT_EQ(send(PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE), 0);
    EXPECT_FALSE(plat_window_is_iconic(window()));
    q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_LBUTTONDOWN, 0));

    // The hardware 3D display keeps the menu loop out and the cursor hidden.
    send(PLAT_WM_ENTERMENULOOP);
    q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_EXITMENULOOP, 0));
}

TEST_F(DspWndProcTest, AltEnterIsRefusedWithForcedFullScreenButF4sPathWorksWithout) {
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    EXPECT_EQ(st()->fullscreen, 1);
    EXPECT_EQ(g_dsp3d.mode_sets, 1);

    config.flags = HL_DSP_FLAG_3D; // no forced full screen
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    EXPECT_EQ(fullscreen, 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(g_dsp3d.last_fullscreen, 0);
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(g_dsp3d.last_fullscreen, 1);
    EXPECT_EQ(g_dsp3d.last_mode.width, 640);
}

TEST_F(DspWndProcTest, DeactivationMinimisesAndReactivationReturnsToFullScreen) {
    send(PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE);
    EXPECT_EQ(active, 0);
    Queue q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE));

    send(PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(st()->task_switch, 1);
    EXPECT_EQ(st()->saved_fullscreen, 1);
    EXPECT_EQ(st()->fullscreen, 0);

    // Back from the taskbar: the activation asks for SC_RESTORE, which toggles back.
    send(PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE);
    q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE));
    const int sets = g_dsp3d.mode_sets;
    send(PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(st()->task_switch, 0);
    EXPECT_EQ(st()->saved_fullscreen, -1);
    EXPECT_EQ(g_dsp3d.mode_sets, sets + 1);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(g_dsp3d.last_mode.width, 640);

    // A caption drag takes the same path, and toggles nothing when nothing was saved.
    send(PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE);
    EXPECT_EQ(g_dsp3d.mode_sets, sets + 1);
    EXPECT_EQ(fullscreen, 1);
}

TEST_F(DspWndProcTest, ActivationWhileMinimisedDoesNothing) {
    send(PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE);
    ASSERT_EQ(st()->task_switch, 1);
    drain();
    // The taskbar's restore activates the still-iconic window first: the minimised flag in
    // the high word makes it no activation of its own, so no second SC_RESTORE is posted.
    const plat_wparam minimised = plat_wparam(1) << 16;
    for (plat_wparam w : {plat_wparam(PLAT_WA_ACTIVE), plat_wparam(PLAT_WA_CLICKACTIVE),
                          plat_wparam(PLAT_WA_INACTIVE)}) {
        send(PLAT_WM_ACTIVATE, w | minimised);
        EXPECT_TRUE(drain().empty()) << w;
        EXPECT_EQ(active, 0) << w;
        EXPECT_EQ(st()->task_switch, 1) << w;
    }
}

TEST_F(DspWndProcTest, TaskbarMinimiseAndRestoreReturnToFullScreenWithOneRestore) {
    // Dispatches everything queued and counts the restores that reached the window procedure.
    auto run = [this] {
        int restores = 0;
        PlatMsg m;
        for (int i = 0; i < 64 && plat_peek_message(&m, 1); i++) {
            restores += m.message == PLAT_WM_SYSCOMMAND && m.wparam == PLAT_SC_RESTORE;
            plat_dispatch_message(&m);
        }
        return restores;
    };
    plat_scripted_user_minimize(uint32_t(window()));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(st()->task_switch, 1);

    plat_scripted_user_restore(uint32_t(window()));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(st()->task_switch, 0);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(ready, 1);
}

TEST_F(DspWndProcTest, AltTabLeavesFullScreenAsATaskSwitch) {
    send(PLAT_WM_SYSKEYUP, PLAT_VK_TAB);
    EXPECT_EQ(st()->task_switch, 1);
    EXPECT_EQ(st()->saved_fullscreen, 1);
    EXPECT_EQ(st()->fullscreen, 0);
    // In 3D a mode set during a task switch succeeds without making the display ready.
    EXPECT_EQ(ready, 0);
    Queue q = drain();
    EXPECT_TRUE(queued(q, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE));
    // A click while task-switched does nothing.
    send(PLAT_WM_LBUTTONDOWN);
    EXPECT_EQ(ready, 0);
}

TEST_F(DspWndProcTest, ResizeKeysLeaveTheHardware3dScreenAlone) {
    HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
    ASSERT_NE(vs, nullptr);
    for (plat_wparam key : {plat_wparam('1'), plat_wparam('2'), plat_wparam('3'), plat_wparam('4')})
        send(PLAT_WM_KEYDOWN, key);
    EXPECT_EQ(vs->width, 640);
    EXPECT_EQ(vs->height, 480);
    EXPECT_EQ(g_dsp3d.resizes, 0);
}

TEST_F(DspWndProcTest, RemovingTheLaunchDrivesMediumCloses) {
    struct Volume {
        uint32_t size, device_type, reserved, unit_mask;
        uint16_t flags;
    };
    st()->launch_drive = 'E';
    Volume other{20, 2, 0, 1u << 3, 1}, launch{20, 2, 0, 1u << 4, 1};
    send(PLAT_WM_DEVICECHANGE, PLAT_DBT_DEVICEREMOVECOMPLETE, plat_lparam(&other));
    EXPECT_FALSE(queued(drain(), PLAT_WM_CLOSE, 0));
    send(PLAT_WM_DEVICECHANGE, PLAT_DBT_DEVICEREMOVECOMPLETE, plat_lparam(&launch));
    EXPECT_TRUE(queued(drain(), PLAT_WM_CLOSE, 0));
}

TEST_F(DspWndProcTest, DestroyPostsQuit) {
    send(PLAT_WM_DESTROY);
    PlatMsg m;
    bool quit = false;
    while (plat_peek_message(&m, 1))
        quit = quit || m.message == PLAT_WM_QUIT;
    EXPECT_TRUE(quit);
}

// ---- The window menu ----

class DspMenuTest : public DspTest {
  protected:
    plat_menu_t bar() { return st()->held_menu ? st()->held_menu : plat_window_menu(window()); }
    std::string fullscreen_item() {
        return item_text(st()->display_menu, HL_DSP_CMD_FULLSCREEN, PLAT_MF_BYCOMMAND);
    }
};

TEST_F(DspMenuTest, LanguageChangeReloadsTheMenuAndRebuildsItsSubmenus) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    after_menu_calls = 0;
    EXPECT_EQ(item_text(bar(), 1, PLAT_MF_BYPOSITION), "&Display");
    EXPECT_EQ(fullscreen_item(), "&Fullscreen\tF4");

    send(PLAT_WM_COMMAND, HL_DSP_CMD_LANGUAGE_FIRST + 1); // French
    EXPECT_EQ(languages.current, 1);
    EXPECT_EQ(item_text(bar(), 0, PLAT_MF_BYPOSITION), "&Jeu");
    EXPECT_EQ(item_text(bar(), 1, PLAT_MF_BYPOSITION), "&Affichage");
    EXPECT_EQ(fullscreen_item(), "&Plein \xc3\xa9"
                                 "cran\tF4");
    EXPECT_EQ(after_menu_calls, 1);
    // The size submenu holds the presets again, the current one (the desktop's) checked.
    EXPECT_EQ(item_text(st()->size_menu, 3, PLAT_MF_BYPOSITION), "1024x768");
    EXPECT_NE(plat_menu_item_state(st()->size_menu, 3, PLAT_MF_BYPOSITION) & PLAT_MF_CHECKED, 0);
    // 320x240 is greyed in window mode.
    EXPECT_NE(plat_menu_item_state(st()->size_menu, 0, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED, 0);
    // The language submenu lists the three included languages, French checked.
    const plat_menu_t lang = plat_menu_submenu(plat_menu_submenu(bar(), 0), 0);
    EXPECT_EQ(plat_menu_item_count(lang), 3);
    EXPECT_NE(plat_menu_item_state(lang, HL_DSP_CMD_LANGUAGE_FIRST + 1, PLAT_MF_BYCOMMAND) &
                  PLAT_MF_CHECKED,
              0);

    // The current language again: nothing reloads.
    send(PLAT_WM_COMMAND, HL_DSP_CMD_LANGUAGE_FIRST + 1);
    EXPECT_EQ(after_menu_calls, 1);
    // A language that is not included (no entry) and one past the table are ignored.
    send(PLAT_WM_COMMAND, HL_DSP_CMD_LANGUAGE_FIRST + 3);
    send(PLAT_WM_COMMAND, HL_DSP_CMD_LANGUAGE_FIRST + 9);
    EXPECT_EQ(languages.current, 1);
    EXPECT_EQ(after_menu_calls, 1);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DspMenuTest, PositionWithoutAMenuKeepsTheOldMenu) {
    start();
    const plat_menu_t before = plat_window_menu(window());
    ASSERT_NE(before, 0u);
    struct Case {
        int32_t position;
        bool table;
    } cases[] = {{3, true} /* German: no template */, {7, true}, {-1, true}, {0, false}};
    for (const Case &c : cases) {
        plat_scripted_boxes_reset();
        languages.current = c.position;
        app.languages = c.table ? &languages : nullptr;
        hl_dsp_menu_language_set(&app);
        ASSERT_EQ(boxes().size(), 1u) << c.position;
        EXPECT_EQ(boxes()[0], "Menu not found in the resource");
        EXPECT_EQ(plat_window_menu(window()), before);
        EXPECT_EQ(item_text(before, 0, PLAT_MF_BYPOSITION), "&Game");
    }
}

TEST_F(DspMenuTest, MissingLanguageWordFallsBackToEnglish) {
    start();
    langs[0].Fullscreen = nullptr;
    langs[0].Window = nullptr;
    hl_dsp_menu_update();
    EXPECT_EQ(fullscreen_item(), "&Fullscreen\tF4");
    st()->fullscreen = 1;
    hl_dsp_menu_update();
    EXPECT_EQ(fullscreen_item(), "&Window\tF4");
    // A word longer than the item's buffer is cut, never overrun.
    std::string long_word(300, 'x');
    langs[0].Window = long_word.data();
    hl_dsp_menu_update();
    EXPECT_EQ(fullscreen_item().substr(0, 10), "xxxxxxxxxx");
}

TEST_F(DspMenuTest, SameDepthToggleWithoutSuchAModeIsRefused) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    config.bpp = 8;
    start_and_init();
    ASSERT_EQ(st()->same_depth, 0); // 8-bit picture on the 32-bit desktop
    // Every size is offered at every depth: the toggle switches to 8 bits.
    send(PLAT_WM_COMMAND, HL_DSP_CMD_SAME_DEPTH);
    EXPECT_EQ(st()->same_depth, 1);
    EXPECT_EQ(st()->modes[st()->current].bpp, 8);
    // A table without the desktop depth at this size refuses with the message.
    for (int i = 0; i < st()->mode_count; i++)
        if (st()->modes[i].bpp == 32)
            st()->modes[i].width = 1;
    plat_scripted_boxes_reset();
    send(PLAT_WM_COMMAND, HL_DSP_CMD_SAME_DEPTH);
    EXPECT_EQ(st()->same_depth, 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "This resolution isn't supported!");
}

TEST_F(DspMenuTest, LanguageChangeIn3dFullScreenKeepsTheNewMenuHidden) {
    ini("[Display]\nResolution=640x480x16\n");
    start_and_init();
    after_menu_calls = 0;
    ASSERT_EQ(plat_window_menu(window()), 0u);
    send(PLAT_WM_COMMAND, HL_DSP_CMD_LANGUAGE_FIRST + 2); // Spanish
    EXPECT_EQ(plat_window_menu(window()), 0u);
    ASSERT_NE(st()->held_menu, 0u);
    EXPECT_EQ(item_text(st()->held_menu, 0, PLAT_MF_BYPOSITION), "&Juego");
    // In full screen the item offers the way back to a window.
    EXPECT_EQ(fullscreen_item(), "&Ventana\tF4");
    EXPECT_EQ(after_menu_calls, 1);
}

TEST_F(DspTest, ResizeKeysIn2dFullScreenStepByTwelvePixelsKeepingTheAspect) {
    config.flags = 0;
    start_and_init(); // windowed: Fullscreen=0 and no forcing
    ASSERT_EQ(fullscreen, 0);
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN); // to full screen, on the high-res preset
    ASSERT_EQ(fullscreen, 1);
    ASSERT_EQ(mode.width, 800);
    HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
    ASSERT_EQ(vs->width, 800);
    ASSERT_EQ(vs->height, 600);
    send(PLAT_WM_KEYDOWN, '1');
    EXPECT_EQ(vs->width, 788);
    EXPECT_EQ(vs->height, 591);
    EXPECT_EQ(vs->x, 6);
    EXPECT_EQ(vs->y, 4);
    EXPECT_EQ(screen.width, 788); // the game's record follows
    send(PLAT_WM_KEYDOWN, '4');   // cannot grow past the mode
    EXPECT_EQ(vs->height, 591);
    send(PLAT_WM_KEYDOWN, '3');
    EXPECT_EQ(vs->height, 579);
    EXPECT_EQ(vs->width, 772);
    // Back to a window: the keys do nothing there.
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    ASSERT_EQ(fullscreen, 0);
    const int w = vs->width;
    send(PLAT_WM_KEYDOWN, '2');
    EXPECT_EQ(vs->width, w);
}

TEST_F(DspTest, F4AndTwoTypedInOnePassToggleFirstThenResize) {
    config.flags = 0;
    start_and_init(); // windowed
    pump();
    ASSERT_EQ(fullscreen, 0);
    // Full screen once with the picture made smaller, then back to a window.
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    send(PLAT_WM_KEYDOWN, '1');
    send(PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
    pump();
    ASSERT_EQ(fullscreen, 0);
    // F4 posts the toggle; the '2' typed with it waits behind what was posted, so it grows the
    // full-screen picture back (in a window it would do nothing).
    plat_scripted_key(uint32_t(window()), 0x3E, true); // F4
    plat_scripted_key(uint32_t(window()), 0x03, true); // '2'
    pump();
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(hl_dsp_data()->virtual_screen->width, 800);
    EXPECT_EQ(hl_dsp_data()->virtual_screen->height, 600);
}

TEST_F(DspTest, DisplayChangeFollowsTheNewDesktopModeUnlessForced) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    drain();
    send(PLAT_WM_DISPLAYCHANGE, 16, plat_make_lparam(800, 600));
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.bpp, 16);
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    send(PLAT_WM_DISPLAYCHANGE, 32, plat_make_lparam(1024, 768));
    EXPECT_EQ(mode.width, 800);
    bool minimise = false;
    for (auto &m : drain())
        minimise = minimise || (m.first == PLAT_WM_SYSCOMMAND && m.second == PLAT_SC_MINIMIZE);
    EXPECT_TRUE(minimise);
}
