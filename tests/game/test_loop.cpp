// The main loop's pass and catch-up, the timer callback and the window procedure, with the
// modules the pass calls replaced by recording doubles.
#include "engine_double.h"
#include "game_demo.h"
#include "game_front.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_random.h"
#include "hl_dsp_sys.h"
#include "hl_error.h"
#include "modules_double.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "plat_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The calls of the modules the pass reaches, in order (draws and effects included).
std::vector<std::string> pass_calls() {
    std::vector<std::string> out;
    for (const std::string &c : mods().calls) {
        if (c == "hl_inp_poll" || c == "hl_play_update" || c == "free_level" ||
            c.rfind("Load_Level", 0) == 0 || c.rfind("hl_demos_step", 0) == 0 ||
            c.rfind("draw_world", 0) == 0 || c.rfind("hl_menu_draw", 0) == 0 ||
            c.rfind("engine_play_sound", 0) == 0 || c.rfind("hl_play_setup", 0) == 0)
            out.push_back(c.substr(0, c.find(' ')));
    }
    return out;
}

class GameLoop : public ::testing::Test {
  protected:
    HL_DEMOS *playlist = nullptr;
    void SetUp() override {
        mods_playlist_free(playlist);
        playlist = nullptr;
        board_fixture(6);
        game_language_chosen = 1;
        game_window_active = 1;
        game_display_ready = 1;
        game_ready = 1;
        game_timer_running = 1;
        game_state = GAME_STATE_INTRO;
        game_state_counter = 1000;
    }
    void TearDown() override { mods_playlist_free(playlist); }
    int steps() const { return engine_double().updates; }
    void menu_open(bool open) { game_menu(game_current_menu)->active = open; }
    void with_playlist(int item_type) {
        playlist = mods_playlist({item_type}, 1);
        game_playlist = playlist;
    }
};

} // namespace

TEST_F(GameLoop, CatchUp) {
    struct Case {
        const char *name;
        int pending, menu, item, skip;
        int steps, counter_after;
    };
    const Case cases[] = {
        {"35 pending: 20 run, the excess dropped", 35, 0, 0, 0, 20, 0},
        {"5 pending", 5, 0, 0, 0, 5, 0},
        {"1 pending", 1, 0, 0, 0, 1, 0},
        {"negative count reset", -4, 0, 0, 0, 0, 0},
        {"menu open: the counter keeps growing", 35, 1, 0, 0, 0, 35},
        {"playlist shows a picture", 3, 0, 2, 0, 0, 3},
        {"playlist shows a recorded game", 3, 0, GAME_PLAYLIST_ITEM_GAME, 0, 3, 0},
        {"level change pending from before", 3, 0, 0, 1, 0, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        menu_open(t.menu);
        if (t.item)
            with_playlist(t.item);
        game_step_skip = t.skip;
        game_ticks_set(t.pending);
        game_pass();
        EXPECT_EQ(steps(), t.steps);
        EXPECT_EQ(game_ticks_pending(), t.counter_after);
        EXPECT_EQ(game_step_skip, 0);
        if (t.steps > 0) {
            EXPECT_EQ(game_time_factor, 0.3);
        }
    }
}

TEST_F(GameLoop, SlowStepsStillEndThePass) {
    // Each step takes longer than a tick: the timer adds two ticks per step.
    mods().on_step = [] { game_ticks_set(game_ticks_pending() + 2); };
    game_ticks_set(3);
    game_pass();
    EXPECT_EQ(steps(), 20);
    EXPECT_EQ(game_ticks_pending(), 3 + 2 * 20 - 20);
}

TEST_F(GameLoop, NothingRunsOrDrawsBeforeALevelIsLoaded) {
    game_level_loaded = 0;
    game_ticks_set(5);
    game_pass();
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(mods_calls("draw_world").size(), 0u);
}

TEST_F(GameLoop, LevelChangeSkipsTheRestAndLoadsBeforeTheNextFrame) {
    game_attract_mode = 1; // so that the random index counts the values drawn
    static int n;
    n = 0;
    mods().on_step = [] {
        if (++n == 3) {
            game_level_change_pending = 1;
            game_step_skip = 1;
        }
    };
    std::snprintf(game_level_def, sizeof game_level_def, "lvl.def");
    std::snprintf(game_level_map, sizeof game_level_map, "lvl.map");
    game_ticks_set(10);
    game_demo_index = 500;
    game_random_index = 40;
    game_pass();
    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(game_ticks_pending(), 0);
    EXPECT_EQ(game_step_skip, 0);
    EXPECT_EQ(game_level_change_pending, 1);

    mods().calls.clear();
    mods().on_step = nullptr;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_level_change_pending, 0);
    EXPECT_EQ(game_demo_index, 0);
    // Rewound, then the level load's round start and the loop's own: nine values each.
    EXPECT_EQ(game_random_index, 18);
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    std::vector<std::string> calls = pass_calls();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              std::vector<std::string>(
                  {"hl_inp_poll", "hl_play_update", "free_level", "Load_Level", "draw_world"}));
}

TEST_F(GameLoop, PassOrder) {
    game_ticks_set(2);
    menu_open(false);
    game_pass();
    EXPECT_EQ(pass_calls(),
              std::vector<std::string>({"hl_inp_poll", "hl_play_update", "draw_world"}));
    EXPECT_EQ(steps(), 2);
    // With the playlist running: its frame, and a menu drawn over it.
    SetUp();
    with_playlist(2);
    menu_open(true);
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(pass_calls(), std::vector<std::string>({"hl_inp_poll", "hl_play_update",
                                                      "hl_demos_step", "hl_menu_draw"}));
    EXPECT_EQ(mods_calls("hl_demos_step").back(), "hl_demos_step 2");
    EXPECT_EQ(mods_calls("hl_menu_draw").back(), "hl_menu_draw 12");
}

TEST_F(GameLoop, TheLanguageScreenKeepsTheKeysFromTheMenus) {
    game_language_chosen = 0;
    game_attract_mode = 1;
    mods().any_key = 1;
    mods().released = {GAME_KEY_ESCAPE, 28};
    game_ticks_set(1);
    game_pass();
    EXPECT_FALSE(game_menu_is_open());
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(mods_calls("hl_menu_draw").size(), 0u);
    EXPECT_EQ(mods_calls("engine_play_sound").size(), 0u);
    ASSERT_EQ(game_language_chosen, 1);

    // The confirming key still held does not open the attract mode's menu; once every key is
    // up, the next key does.
    mods().released.clear();
    game_ticks_set(1);
    game_pass();
    EXPECT_FALSE(game_menu_is_open());
    mods().any_key = 0;
    game_ticks_set(1);
    game_pass();
    mods().any_key = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_TRUE(game_menu_is_open());
}

TEST_F(GameLoop, EscapeAndTheAttractMode) {
    // Escape during a game with no menu open does nothing.
    mods().released = {GAME_KEY_ESCAPE};
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_paused, 0);
    EXPECT_FALSE(game_menu_is_open());
    // In the attract mode any control opens the menu and pauses the game.
    SetUp();
    game_attract_mode = 1;
    mods().any_key = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_TRUE(game_menu_is_open());
    EXPECT_EQ(game_paused, 1);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(mods().sounds, std::vector<int>({1}));
    // Escape closes it again.
    mods().any_key = 0;
    mods().released = {GAME_KEY_ESCAPE};
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_paused, 0);
    EXPECT_FALSE(game_menu_is_open());
}

TEST_F(GameLoop, AMenuThatTimesOutLetsTheGameRunAgain) {
    // The menu closes itself on the idle call (code 0): the attract demo must not freeze.
    game_attract_mode = 1;
    menu_open(true);
    game_paused = 1;
    mods().close_on_code = 0;
    game_ticks_set(3);
    game_pass();
    EXPECT_FALSE(game_menu_is_open());
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(mods().sounds.size(), 0u);
}

TEST_F(GameLoop, CtrlShiftLEndsTheRound) {
    game_state = GAME_STATE_PLAY;
    mods().released = {GAME_KEY_L};
    mods().held = {GAME_KEY_LCTRL};
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_state, GAME_STATE_PLAY);
    mods().held = {GAME_KEY_LCTRL, GAME_KEY_LSHIFT};
    menu_open(true); // works with a menu open too
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_state, GAME_STATE_ROUND_DONE);
    EXPECT_EQ(game_controllable, 0);
}

TEST_F(GameLoop, MenuNavigationCodes) {
    // An open menu takes every code; each taken code plays the menu effect.
    struct Case {
        int action;
        int key;
    };
    for (Case t : {Case{GAME_ACTION_UP, 0}, Case{GAME_ACTION_DOWN, 0}, Case{GAME_ACTION_LEFT, 0},
                   Case{GAME_ACTION_RIGHT, 0}, Case{-1, 28}, Case{-1, 57}}) {
        SetUp();
        menu_open(true);
        if (t.action >= 0)
            game_actions[t.action] = 1;
        else
            mods().released = {t.key};
        game_ticks_set(1);
        game_pass();
        EXPECT_EQ(mods().sounds, std::vector<int>({1})) << t.action << " " << t.key;
    }
    // Nothing pressed: the idle call, no effect.
    SetUp();
    menu_open(true);
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(mods().sounds.size(), 0u);
}

TEST_F(GameLoop, TimerCallback) {
    struct Case {
        int active, ready, music, sound;
        int tick, refill;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 1},
        {1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 1, 0},
    };
    for (const Case &t : cases) {
        SetUp();
        game_window_active = t.active;
        game_display_ready = t.ready;
        game_digital_music = t.music;
        game_sound_active = t.sound;
        game_music_slot = 7;
        game_tick_timer_proc(1, 0, 0, 0, 0);
        EXPECT_EQ(game_ticks_pending(), t.tick);
        EXPECT_EQ(mods_calls("hl_snd_music_refill").size(), (size_t)t.refill);
        if (t.refill) {
            EXPECT_EQ(mods_calls("hl_snd_music_refill")[0], "hl_snd_music_refill 7");
        }
    }
}

// The real 10 ms timer counts on its own thread while this one writes the words it reads, as
// the display and the sound module do, and counts the ticks down (ThreadSanitizer runs this).
TEST_F(GameLoop, TheTimerThreadCountsWhileTheWindowThreadWritesItsWords) {
    plat_scripted_reset();
    game_digital_music = 0; // no refill: the sound module's double is not for two threads
    game_ticks_set(0);
    int32_t id = hl_dsp_timer_init(game_tick_timer_proc, 10);
    ASSERT_NE(id, 0);
    int counted = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; counted < 5 && std::chrono::steady_clock::now() < until; i++) {
        game_window_active = i % 4 != 3;
        game_display_ready = i % 8 != 5;
        game_sound_active = i & 1;
        game_music_slot = i & 7;
        counted += game_catch_up();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hl_dsp_timer_deinit(&id);
    EXPECT_GE(counted, 5);
    EXPECT_EQ(steps(), counted);
    EXPECT_EQ(mods_calls("hl_snd_music_refill").size(), 0u);
}

TEST_F(GameLoop, MessageLoopTurns) {
    plat_scripted_reset();
    // The loop runs on a started platform: an inactive window's wait passes virtual time.
    ASSERT_EQ(plat_init(), 1);
    plat_scripted_manual_time(true, 1000);
    int code = 0;
    game_window_active = 0;
    game_ticks_set(5);
    const uint32_t before = plat_tick_count();
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(plat_tick_count() - before, 250u) << "an inactive window waits a quarter second";
    game_window_active = 1;
    game_ready = 0;
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(steps(), 0);
    game_ready = 1;
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(steps(), 5);
    plat_post_quit(42);
    EXPECT_EQ(game_loop_run(), 42);
    plat_scripted_manual_time(false, 0);
    plat_shutdown();
}

TEST_F(GameLoop, BoxesRaisedOnTheTimerThreadAreShownByTheLoop) {
    plat_scripted_reset();
    plat_scripted_boxes_reset();
    plat_scripted_manual_time(true, 1000);
    std::thread([] { hl_error_message_box("The music stream stopped", "Sound", 0); }).join();
    EXPECT_TRUE(plat_scripted_boxes().empty());
    ASSERT_EQ(hl_error_message_box_queued(), 1);
    game_window_active = 0; // a turn that only sleeps shows it too
    int code = 0;
    EXPECT_EQ(game_loop_turn(&code), 1);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].text, "The music stream stopped");
    EXPECT_EQ(plat_scripted_boxes()[0].caption, "Sound");
    EXPECT_EQ(hl_error_message_box_queued(), 0);
    plat_scripted_manual_time(false, 0);
}

TEST_F(GameLoop, WindowProcedureCommands) {
    plat_scripted_reset();
    struct Case {
        uintptr_t command;
        uint32_t posted; // 0: none
    };
    for (Case t : {Case{GAME_ID_BACK_TO_GAME, GAME_WM_LBUTTONDOWN},
                   Case{GAME_ID_EXIT, GAME_WM_CLOSE}, Case{12345, 0}}) {
        PlatMsg m{};
        while (plat_peek_message(&m, 1)) {
        }
        mods().calls.clear();
        game_window_proc(0, GAME_WM_COMMAND, t.command, 0);
        std::vector<uint32_t> posted;
        while (plat_peek_message(&m, 1))
            posted.push_back(m.message);
        // (The display's own procedure may post more after the game's.)
        if (t.posted) {
            ASSERT_FALSE(posted.empty());
            EXPECT_EQ(posted.front(), t.posted) << t.command;
        }
        // Every message goes on to the input filter and the sound module's hook.
        EXPECT_EQ(mods_calls("hl_inp_wnd_filter").size(), 1u);
        EXPECT_EQ(mods_calls("hl_snd_window_hook").size(), 1u);
    }
}
