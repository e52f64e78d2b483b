// The main loop's pass and catch-up, the timer callback and the window procedure, with every
// module the pass calls replaced by recording hooks.
#include "engine_double.h"
#include "game_demo.h"
#include "game_loop.h"
#include "game_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct World {
    std::vector<std::string> calls;
    int menu_open = 0;
    int playlist_active = 0;
    int item_type = 0;
    int steps = 0;
    int ticks_per_step = 0;    // what the timer adds while a step runs
    int skip_after_steps = -1; // a step that asks for a level change
    std::vector<int> released; // controls released since the last poll
    std::vector<int> held;
    int any_key = 0;
    int menu_result = 0;
    int refills = 0;
    int refill_slot = -1;
    int digital_music = 0, sound_active = 0, music_slot = 7;
};
World w;

bool has(const std::vector<int> &v, int x) {
    for (int i : v)
        if (i == x)
            return true;
    return false;
}

void install_hooks() {
    GAME_LOOP_HOOKS &h = *game_loop_hooks();
    h.digital_music = &w.digital_music;
    h.sound_active = &w.sound_active;
    h.music_slot = &w.music_slot;
    h.music_refill = [](int32_t slot) {
        w.refills++;
        w.refill_slot = slot;
    };
    h.input_poll = [] { w.calls.push_back("input"); };
    h.level_unload = [] { w.calls.push_back("unload"); };
    h.level_load = [] { w.calls.push_back("load"); };
    h.language_screen = [] { w.calls.push_back("language"); };
    h.text_page_open = [] { return 0; };
    h.playlist_active = [] { return w.playlist_active; };
    h.playlist_item_type = [] { return w.item_type; };
    h.playlist_step = [](int mode) { w.calls.push_back("playlist " + std::to_string(mode)); };
    h.frame = [] { w.calls.push_back("frame"); };
    h.message_show = [](int n) { w.calls.push_back("message " + std::to_string(n)); };
    h.key_released = [](int code) { return has(w.released, code) ? 1 : 0; };
    h.key_state = [](int code) { return has(w.held, code) ? 1 : 0; };
    h.any_key = [] { return w.any_key; };
    h.menu_open = [] { return w.menu_open; };
    h.menu_input = [](int code) {
        w.calls.push_back("menu " + std::to_string(code));
        if (code == 1 && w.menu_result)
            w.menu_open = !w.menu_open;
        return code == 1 ? w.menu_result : 0;
    };
    h.menu_draw = [] { w.calls.push_back("menu draw"); };
    h.play_sound = [](int n) { w.calls.push_back("sound " + std::to_string(n)); };
    h.key_bindings_set = [] { w.calls.push_back("bindings"); };
    h.select_released = [] { return 0; };
    h.help_page_open = [] { w.calls.push_back("help"); };
    h.present = [] { w.calls.push_back("present"); };
    h.step = [] {
        w.steps++;
        w.calls.push_back("step");
        for (int i = 0; i < w.ticks_per_step; i++)
            game_ticks_set(game_ticks_pending() + 1);
        if (w.steps == w.skip_after_steps) {
            game_level_change_pending = 1;
            game_step_skip = 1;
        }
    };
}

class GameLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        board_fixture(6);
        w = World{};
        install_hooks();
        game_language_chosen = 1;
        game_window_active = 1;
        game_display_ready = 1;
        game_ready = 1;
        game_timer_running = 1;
    }
};

} // namespace

TEST_F(GameLoop, CatchUp) {
    struct Case {
        const char *name;
        int pending, menu, playlist, item, skip;
        int steps, counter_after;
    };
    const Case cases[] = {
        {"35 pending: 20 run, the excess dropped", 35, 0, 0, 0, 0, 20, 0},
        {"5 pending", 5, 0, 0, 0, 0, 5, 0},
        {"1 pending", 1, 0, 0, 0, 0, 1, 0},
        {"negative count reset", -4, 0, 0, 0, 0, 0, 0},
        {"menu open: the counter keeps growing", 35, 1, 0, 0, 0, 0, 35},
        {"playlist shows a picture", 3, 0, 1, 1, 0, 0, 3},
        {"playlist shows a recorded game", 3, 0, 1, GAME_PLAYLIST_ITEM_GAME, 0, 3, 0},
        {"level change pending from before", 3, 0, 0, 0, 1, 0, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        w.menu_open = t.menu;
        w.playlist_active = t.playlist;
        w.item_type = t.item;
        game_step_skip = t.skip;
        game_ticks_set(t.pending);
        game_pass();
        EXPECT_EQ(w.steps, t.steps);
        EXPECT_EQ(game_ticks_pending(), t.counter_after);
        EXPECT_EQ(game_step_skip, 0);
        if (t.steps > 0) {
            EXPECT_EQ(game_time_factor, 0.3);
        }
    }
}

TEST_F(GameLoop, SlowStepsStillEndThePass) {
    // Each step takes longer than a tick: the timer adds two ticks per step.
    w.ticks_per_step = 2;
    game_ticks_set(3);
    game_pass();
    EXPECT_EQ(w.steps, 20);
    EXPECT_EQ(game_ticks_pending(), 3 + 2 * 20 - 20);
    // Ticks added during the steps are run, up to 20 per pass.
    SetUp();
    w.ticks_per_step = 1;
    game_ticks_set(2);
    game_pass();
    EXPECT_EQ(w.steps, 20);
}

TEST_F(GameLoop, LevelChangeSkipsTheRestAndLoadsBeforeTheNextFrame) {
    game_attract_mode = 1; // so that the random index counts the values drawn
    w.skip_after_steps = 3;
    game_ticks_set(10);
    game_demo_index = 500;
    game_random_index = 40;
    game_pass();
    EXPECT_EQ(w.steps, 3);
    EXPECT_EQ(game_ticks_pending(), 0);
    EXPECT_EQ(game_step_skip, 0);
    EXPECT_EQ(game_level_change_pending, 1);

    w.calls.clear();
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_level_change_pending, 0);
    EXPECT_EQ(game_demo_index, 0);
    EXPECT_EQ(game_random_index, 9); // rewound, then one round start drew nine values
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    const std::vector<std::string> head(w.calls.begin(), w.calls.begin() + 4);
    EXPECT_EQ(head, std::vector<std::string>({"input", "unload", "load", "frame"}));
}

TEST_F(GameLoop, PassOrder) {
    game_ticks_set(2);
    game_pass();
    EXPECT_EQ(w.calls,
              std::vector<std::string>({"input", "frame", "message 3", "message 12", "message 13",
                                        "menu 0", "menu draw", "present", "step", "step"}));
    // With the playlist running: its frame and captions.
    SetUp();
    w.playlist_active = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(w.calls, std::vector<std::string>({"input", "playlist 0", "message 4", "message 5",
                                                 "menu 0", "menu draw", "present"}));
    // Before a language is chosen: the language screen and no menu.
    SetUp();
    game_language_chosen = 0;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(w.calls, std::vector<std::string>({"input", "language", "message 3", "message 12",
                                                 "message 13", "menu 0", "present", "step"}));
}

TEST_F(GameLoop, EscapeAndTheAttractMode) {
    // Escape during a game with no menu open does nothing.
    w.released = {GAME_KEY_ESCAPE};
    w.menu_result = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(w.menu_open, 0);
    // In the attract mode any control opens the menu and pauses the game.
    SetUp();
    game_attract_mode = 1;
    w.any_key = 1;
    w.menu_result = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_paused, 1);
    EXPECT_EQ(w.steps, 0);
    EXPECT_EQ(w.calls[w.calls.size() - 4], "bindings");
    // Escape closes it again.
    w.any_key = 0;
    w.released = {GAME_KEY_ESCAPE};
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(w.menu_open, 0);
}

TEST_F(GameLoop, AMenuThatTimesOutLeavesTheGamePaused) {
    // The menu closes itself on the idle call (code 0); only Escape or a menu action clears
    // game_paused, so the steps that now run return at once.
    w.menu_open = 1;
    game_paused = 1;
    game_loop_hooks()->menu_input = [](int code) {
        if (code == 0)
            w.menu_open = 0;
        return 1;
    };
    game_loop_hooks()->step = nullptr;
    game_start_level();
    const int32_t counter = game_state_counter;
    game_ticks_set(3);
    game_pass();
    EXPECT_EQ(w.menu_open, 0);
    EXPECT_EQ(game_paused, 1);
    EXPECT_EQ(game_ticks_pending(), 0);
    EXPECT_EQ(game_state_counter, counter);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "sound 1"), 0);
}

TEST_F(GameLoop, CtrlShiftLEndsTheRound) {
    game_state = GAME_STATE_PLAY;
    w.released = {GAME_KEY_L};
    w.held = {GAME_KEY_LCTRL};
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_state, GAME_STATE_PLAY);
    w.held = {GAME_KEY_LCTRL, GAME_KEY_LSHIFT};
    w.menu_open = 1; // works with a menu open too
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(game_state, GAME_STATE_ROUND_DONE);
    EXPECT_EQ(game_controllable, 0);
}

TEST_F(GameLoop, MenuNavigationCodes) {
    struct Case {
        int action;
        int code;
    };
    for (Case t : {Case{GAME_ACTION_UP, 4}, Case{GAME_ACTION_DOWN, 8}, Case{GAME_ACTION_LEFT, 16},
                   Case{GAME_ACTION_RIGHT, 32}}) {
        SetUp();
        game_actions[t.action] = 1;
        game_ticks_set(1);
        game_pass();
        EXPECT_EQ(w.calls[5], "menu " + std::to_string(t.code));
    }
    SetUp();
    w.released = {GAME_KEY_F1};
    game_actions[GAME_ACTION_UP] = 1;
    game_ticks_set(1);
    game_pass();
    EXPECT_EQ(w.calls[5], "help");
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
        w.digital_music = t.music;
        w.sound_active = t.sound;
        game_tick_timer_proc(1, 0, 0, 0, 0);
        EXPECT_EQ(game_ticks_pending(), t.tick);
        EXPECT_EQ(w.refills, t.refill);
        if (t.refill) {
            EXPECT_EQ(w.refill_slot, 7);
        }
    }
}

TEST_F(GameLoop, MessageLoopTurns) {
    static int sleeps, quit_next;
    sleeps = 0;
    quit_next = 0;
    game_loop_hooks()->sleep_ms = [](uint32_t ms) { sleeps += ms == 250; };
    game_loop_hooks()->peek_message = [](int, int *code) {
        if (!quit_next)
            return 0;
        *code = 42;
        return -1;
    };
    int code = 0;
    game_window_active = 0;
    game_ticks_set(5);
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(w.steps, 0);
    game_window_active = 1;
    game_ready = 0;
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(w.steps, 0);
    game_ready = 1;
    EXPECT_EQ(game_loop_turn(&code), 1);
    EXPECT_EQ(w.steps, 5);
    EXPECT_EQ(sleeps, 1);
    quit_next = 1;
    EXPECT_EQ(game_loop_run(), 42);
}

TEST_F(GameLoop, WindowProcedure) {
    static std::vector<std::string> seen;
    seen.clear();
    GAME_LOOP_HOOKS &h = *game_loop_hooks();
    h.app_shutdown = [] { seen.push_back("shutdown"); };
    h.post_message = [](void *, uint32_t m, uintptr_t, intptr_t) {
        seen.push_back("post " + std::to_string(m));
    };
    h.about_box = [](void *) { seen.push_back("about"); };
    h.help_page_open = [] { seen.push_back("help"); };
    h.inp_filter = [](void *, uint32_t, uintptr_t, intptr_t) { seen.push_back("input"); };
    h.snd_hook = [](void *, uint32_t, uintptr_t, intptr_t) { seen.push_back("sound"); };
    h.dsp_wnd_proc = [](void *, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
        seen.push_back("display");
        return m + 1000;
    };
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        const char *first;
    };
    const Case cases[] = {
        {GAME_WM_CLOSE, 0, "shutdown"},
        {GAME_WM_COMMAND, GAME_ID_BACK_TO_GAME, "post 513"},
        {GAME_WM_COMMAND, GAME_ID_EXIT, "post 16"},
        {GAME_WM_COMMAND, GAME_ID_HELP_TOPICS, "help"},
        {GAME_WM_COMMAND, GAME_ID_ABOUT, "about"},
        {GAME_WM_COMMAND, 12345, nullptr},
        {0x0100, 0, nullptr},
    };
    for (const Case &t : cases) {
        seen.clear();
        EXPECT_EQ(game_window_proc(nullptr, t.message, t.wparam, 0), (intptr_t)t.message + 1000);
        std::vector<std::string> expected;
        if (t.first)
            expected.push_back(t.first);
        expected.insert(expected.end(), {"input", "sound", "display"});
        EXPECT_EQ(seen, expected) << t.message << " " << t.wparam;
    }
}
