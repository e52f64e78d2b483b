// The attract playlist over a scripted clock: item order and timing, skipping while a menu is
// open, animations one frame a step, keys, stopping and resuming, and damaged playlists.
#include "inp_support.h"

#include <string>
#include <vector>

#include "flc_writer.h"
#include "hl_demos.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

namespace {

// The playlist callbacks append one entry per call here, in call order, so comparing whole logs
// checks the order as well as the calls. A test that calls the module directly clears it first;
// step() does so itself.
std::vector<std::string> g_log;
// Counts on with each load, so a reloaded tune gets a new number: StopAndResume sees slot 1 before
// the stop and slot 2 after it.
int32_t g_next_slot = 1;

// A null argument is logged as an empty one, because appending a null pointer to a std::string is
// undefined.
void log_arg(const char *what, const char *arg) {
    g_log.push_back(std::string(what) + " " + (arg ? arg : ""));
}

// The lambdas capture nothing and record only through the globals. The config keeps the addresses
// of the bitmap and the slot, so both must outlive the playlist.
HL_DEMOS_CONFIG make_config(HL_BITMAP *screen, std::atomic<int32_t> *slot) {
    HL_DEMOS_CONFIG c{};
    c.screen = screen;
    c.music_slot = slot;
    c.game_start = [](char *a) { log_arg("game_start", a); };
    c.game_draw = [](char *a) { log_arg("game_draw", a); };
    c.game_stop = [](char *a) { log_arg("game_stop", a); };
    c.before = [] { g_log.push_back("before"); };
    c.started = [](char *a) { log_arg("started", a); };
    c.resumed = [] { g_log.push_back("resumed"); };
    c.stopped = [](HL_DEMOS *, int32_t) { g_log.push_back("stopped"); };
    c.music_load = [](const char *f) {
        log_arg("load", f);
        return g_next_slot++;
    };
    c.music_start = [](int32_t s) {
        g_log.push_back("start " + std::to_string(s));
        return 1;
    };
    c.music_stop = [](int32_t s) {
        g_log.push_back("stop " + std::to_string(s));
        return 1;
    };
    c.music_unload = [](int32_t s) {
        g_log.push_back("unload " + std::to_string(s));
        return 1;
    };
    return c;
}

// An uncompressed 24-bit TGA: an 18-byte header, then pixels in blue, green, red order, with 0x20
// putting the first row at the top. Only the low size bytes are written, so w and h must stay
// below 256.
std::string tga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w);
    s[14] = char(h);
    s[16] = 24;
    s[17] = 0x20;
    for (int i = 0; i < w * h; i++) {
        s += char(b);
        s += char(g);
        s += char(r);
    }
    return s;
}

class Demos : public InputTest {
  public:
    void SetUp() override {
        InputTest::SetUp();
        // The base SetUp resets the scripted platform, so the clock is taken over after it. From
        // here time moves only when a test advances it.
        plat_scripted_manual_time(true, 5000);
        g_log.clear();
        g_next_slot = 1;
        const HL_RECT r{0, 0, 8, 4};
        ASSERT_EQ(1, hl_bit_alloc(&screen, &r, 24));
        config = make_config(&screen, &slot);
        ASSERT_EQ(1, hl_demos_init(&config));
        const std::string dir = velmo_test_work() + "/";
        // Half the screen's size each way, so covering the 8 x 4 screen needs scaling. The three
        // different channel values show up a swapped colour order.
        velmo_write_file(dir + "pic.tga", tga(4, 2, 10, 200, 30));
        flc::Writer wr;
        wr.w = 8;
        wr.h = 4;
        wr.speed = 50;
        std::vector<flc::Rgb> pal;
        // Entry i has red and green equal to i, so index 20 also appears as the byte 20 in the
        // 24-bit screen.
        for (int i = 0; i < 256; i++)
            pal.push_back({uint8_t(i), uint8_t(i), 100});
        // Each frame is one solid index, 20, 21 or 22, over all 32 pixels, which tells from any
        // pixel which frame is shown. Only the first frame brings the palette.
        wr.frame({flc::color(4, {{0, pal}}), flc::copy(flc::Pixels(32, 20))});
        wr.frame({flc::copy(flc::Pixels(32, 21))});
        wr.frame({flc::copy(flc::Pixels(32, 22))});
        velmo_write_file(dir + "anim.flc", wr.file());
    }
    void TearDown() override {
        // The playlist goes before the screen it draws into, and both before the base class shuts
        // the platform down. DamagedPlaylists leaves d null here.
        hl_demos_free(d);
        hl_bit_free(&screen);
        plat_scripted_manual_time(false, 0);
        InputTest::TearDown();
    }
    // Overwrites d without freeing it, so a test that loads again must free the earlier playlist
    // first.
    void load(const std::string &text) {
        velmo_write_file(velmo_test_work() + "/demos.txt", text);
        d = hl_demos_load("demos.txt", "Demos");
        ASSERT_NE(nullptr, d);
    }
    // One pass: the clock moves on, then the playlist steps; what it logged.
    std::vector<std::string> step(uint32_t ms, int32_t flags = 0) {
        g_log.clear();
        plat_scripted_advance(ms);
        hl_demos_step(d, flags);
        return g_log;
    }
    using Log = std::vector<std::string>;
    HL_BITMAP screen{};
    std::atomic<int32_t> slot{0};
    // Hides the input module's config of the same name in InputTest; the base SetUp still uses its
    // own.
    HL_DEMOS_CONFIG config{};
    HL_DEMOS *d = nullptr;
};

TEST_F(Demos, ItemsInOrderWithTheirTimes) {
    load("[Demos]\nNumDemos=5\n"
         "Demo_01=m1.s3m\nType_01=1\nTime_01=0\n"
         "Demo_02=level1\nType_02=4\nTime_02=1000\n"
         "Demo_03=pic.tga\nType_03=2\nTime_03=500\n"
         "Demo_04=m1.s3m\nType_04=1\n"
         "Demo_05=level2\nType_05=4\nTime_05=100\n");
    EXPECT_EQ((Log{"before", "load m1.s3m", "start 1", "started m1.s3m"}), step(0));
    EXPECT_EQ(1, slot) << "the shared slot is written back";
    EXPECT_EQ(Log{}, step(0)) << "the same tick: the music item lasts";
    // Item 1 has time 0, so 1 ms is already over it. The game is started and drawn in the same
    // step.
    EXPECT_EQ((Log{"before", "game_start level1", "started level1", "game_draw level1"}), step(1));
    EXPECT_EQ(Log{"game_draw level1"}, step(1000)) << "1000 ms is not yet over 1000";
    EXPECT_EQ((Log{"game_stop level1", "before", "started pic.tga"}), step(1));
    EXPECT_EQ(10, screen.pixels[0]) << "the picture fills the screen bitmap";
    // Byte 94 of 96 is the middle byte of the last pixel, its green, so the picture reaches the
    // far corner.
    EXPECT_EQ(200, screen.pixels[3 * (8 * 4) - 2]);
    // 501 ms is over the picture's 500, so item 4 is entered, but its file is already playing and
    // not even "before" is called.
    EXPECT_EQ(Log{}, step(501)) << "the music already playing is not restarted";
    EXPECT_EQ((Log{"before", "game_start level2", "started level2", "game_draw level2"}), step(1));
    EXPECT_EQ((Log{"game_stop level2"}), step(101)) << "round again: the same music goes on";
    EXPECT_EQ(0, d->position);
    EXPECT_EQ(1, slot);
}

TEST_F(Demos, AMenuSkipsGamesAndAnimationsButNotPictures) {
    load("[Demos]\nNumDemos=3\n"
         "Demo_01=level1\nType_01=4\nTime_01=10\n"
         "Demo_02=anim.flc\nType_02=3\n"
         "Demo_03=pic.tga\nType_03=2\nTime_03=10\n");
    EXPECT_EQ((Log{"before", "started pic.tga"}), step(0, HL_DEMOS_MENU_OPEN));
    // Positions count from 0: items 1 and 2 were passed over within the single step.
    EXPECT_EQ(2, d->position);
    // Nothing that can start: the step goes once round the list and waits.
    HL_DEMOS *only = nullptr;
    velmo_write_file(velmo_test_work() + "/skip.txt",
                     "[Demos]\nNumDemos=2\nDemo_01=g\nType_01=4\nDemo_02=anim.flc\nType_02=3\n");
    only = hl_demos_load("skip.txt", "Demos");
    ASSERT_NE(nullptr, only);
    // These calls bypass step(), so the log is cleared by hand and gathers both passes, and the
    // clock stands still.
    g_log.clear();
    hl_demos_step(only, HL_DEMOS_MENU_OPEN);
    hl_demos_step(only, HL_DEMOS_MENU_OPEN);
    EXPECT_EQ(Log{}, g_log) << "no game was started, none is stopped";
    hl_demos_step(only, 0);
    EXPECT_EQ((Log{"before", "game_start g", "started g", "game_draw g"}), g_log);
    hl_demos_free(only);
}

TEST_F(Demos, AnAnimationShowsOneFrameAStepAndAKeyEndsIt) {
    load("[Demos]\nNumDemos=2\n"
         "Demo_01=anim.flc\nType_01=3\n"
         "Demo_02=level1\nType_02=4\nTime_02=10\n");
    EXPECT_EQ((Log{"before", "started anim.flc"}), step(0));
    // The counter holds the frames shown so far: the first appears in the step that starts the
    // item, without any waiting.
    EXPECT_EQ(1, d->animation.frame);
    EXPECT_EQ(20, d->animation.pixels[0]);
    EXPECT_EQ(20, screen.pixels[0]) << "drawn into the frame being built";
    step(10);
    EXPECT_EQ(1, d->animation.frame) << "not yet time for the next frame";
    // 60 ms have now passed since the first frame, over the 50 ms frame time.
    step(50);
    EXPECT_EQ(2, d->animation.frame);
    hl_inp_key_set(56, 0x80); // Alt alone is no key here
    step(0);
    EXPECT_EQ(1, d->animation_state);
    hl_inp_key_set(PLAT_DIK_SPACE, 0x80);
    // The clock does not move in this step, so only the key can have ended the animation.
    EXPECT_EQ((Log{"before", "game_start level1", "started level1", "game_draw level1"}), step(0))
        << "the key ends the animation at once, without the fade";
    EXPECT_EQ(nullptr, d->animation.pixels);
    hl_inp_key_set(PLAT_DIK_SPACE, 0);
}

TEST_F(Demos, AnAnimationFadesAfterItsLastFrame) {
    load("[Demos]\nNumDemos=2\n"
         "Demo_01=anim.flc\nType_01=3\n"
         "Demo_02=level1\nType_02=4\nTime_02=10\n");
    step(0);
    // Exactly 50 ms is enough for the next frame, unlike an item's time, which must be exceeded.
    step(50);
    step(50);
    EXPECT_EQ(3, d->animation.frame);
    int fades = 0;
    // The limit of 100 keeps a fade that never ends from hanging the test; the check below then
    // fails instead.
    while (d->animation_state == 1 && fades < 100) {
        step(50);
        fades++;
    }
    EXPECT_GT(fades, 10) << "the palette faded step by step";
    EXPECT_LT(fades, 100);
    // step() clears the log each time, so this is the step that ended the fade. Entry 0 is
    // "before", and the size test avoids reading past a shorter log.
    EXPECT_EQ("game_start level1", g_log.size() > 1 ? g_log[1] : "");
}

TEST_F(Demos, StopAndResume) {
    load("[Demos]\nNumDemos=3\n"
         "Demo_01=m1.s3m\nType_01=1\n"
         "Demo_02=level1\nType_02=4\nTime_02=1000\n"
         "Demo_03=level2\nType_03=4\nTime_03=1000\n");
    step(0);
    step(1);
    g_log.clear();
    hl_demos_stop(d, 0);
    // The music is stopped and unloaded before the game is stopped, and the shared slot goes back
    // to 0.
    EXPECT_EQ((Log{"stop 1", "unload 1", "game_stop level1", "stopped"}), g_log);
    EXPECT_EQ(0, d->active);
    EXPECT_EQ(0, slot);
    EXPECT_EQ(Log{}, step(5000)) << "a stopped playlist does nothing";
    g_log.clear();
    // A second argument of 1 resumes the playlist. The music is loaded afresh and the next item
    // starts within this call, without a step.
    hl_demos_stop(d, 1);
    EXPECT_EQ((Log{"resumed", "load m1.s3m", "start 2", "before", "game_start level2",
                   "started level2", "game_draw level2"}),
              g_log)
        << "the interrupted item ends (stopped already), the next one starts";
    EXPECT_EQ(2, slot);
}

TEST_F(Demos, DamagedPlaylists) {
    // A missing item key is a null item: reported at load, skipped when stepped onto.
    load("[Demos]\nNumDemos=3\nDemo_01=a\nType_01=4\nTime_01=5\nDemo_03=b\nType_03=4\n"
         "Time_03=5\n");
    // Checked straight after the load, before another call can replace the error.
    EXPECT_EQ(HL_DEMOS_ERR_FORMAT, hl_error_code);
    EXPECT_STREQ("Sorry, I can't find key Demo_02 in demos.txt", hl_error_text);
    EXPECT_EQ(nullptr, d->items[1]);
    step(0);
    // 6 ms is over item 1's 5, and the null item is passed in the same step, so b starts without a
    // gap.
    EXPECT_EQ((Log{"game_stop a", "before", "game_start b", "started b", "game_draw b"}), step(6));
    hl_demos_free(d);
    d = nullptr;

    load("[Demos]\nNumDemos=0\n");
    EXPECT_EQ(Log{}, step(10)) << "an empty playlist";
    hl_demos_free(d);
    d = nullptr;

    load("[Demos]\nNumDemos=1\nDemo_01=x\nType_01=9\nTime_01=5\n");
    // Clears any error left by the load, so the one checked below comes from the step: an unknown
    // type loads and is reported only when its turn comes.
    hl_error_code = -1;
    step(0);
    EXPECT_EQ(HL_DEMOS_ERR_TYPE, hl_error_code);
    hl_demos_free(d);
    d = nullptr;

    // Unlike a single missing item, a count this far beyond the list fails the whole load. The
    // calls after it cover a missing file, a missing section and a null name.
    velmo_write_file(velmo_test_work() + "/bad.txt", "[Demos]\nNumDemos=99999999\n");
    EXPECT_EQ(nullptr, hl_demos_load("bad.txt", "Demos"));
    EXPECT_EQ(nullptr, hl_demos_load("none.txt", "Demos"));
    EXPECT_EQ(nullptr, hl_demos_load("bad.txt", "Other"));
    EXPECT_EQ(nullptr, hl_demos_load(nullptr, "Demos"));
    // Null playlists must be ignored; there is no result to check, so returning at all is the
    // test.
    hl_demos_step(nullptr, 0);
    hl_demos_stop(nullptr, 1);
}

} // namespace
