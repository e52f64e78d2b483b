// The error registry, raising, the crash handler and the central message box: its decision
// table, Warning.txt's bytes and the boxes that wait for the window thread.
#include <atomic>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "hl_error.h"
#include "hl_mem.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

namespace {

// Codes 0 to 2 have a text. The null entry ends the table for a registration that gives no count.
const char *const k_table[] = {"zero", "one", "two", nullptr};

std::string warning_file() {
    return velmo_test_work() + "/Warning.txt";
}

// The error module keeps its state in globals shared by the whole process, so each test has to
// begin from a known state: no hooks, reporting off, a fresh registry, no waiting boxes, no log.
class Error : public ::testing::Test {
  protected:
    // The module goes on reading this object after hl_error_init: tests change config.report later
    // and the next report follows it without another init. It therefore has to live as long as the
    // test.
    HL_MODULE_CONFIG config{0};
    void SetUp() override {
        // The order matters. With the hooks gone, boxes left waiting by an earlier test go to the
        // scripted platform when the queue is shown, and the reset after that drops them from the
        // record.
        hl_error_box_hooks_set(nullptr);
        hl_error_report_all = 0;
        hl_error_init(&config);
        hl_error_message_box_show_queued();
        plat_scripted_boxes_reset();
        remove(warning_file().c_str());
    }
    static const std::vector<PlatBoxRecord> &boxes() { return plat_scripted_boxes(); }
};

TEST_F(Error, RegistryHandsOutIdsAndRefusesThe101st) {
    EXPECT_STREQ(hl_error_module_name(0), "Error");
    // Id 0 belongs to the error module itself, so the loop starts at 1 and fills the registry up
    // to its last id.
    for (int i = 1; i < HL_ERROR_MAX_MODULES; i++)
        ASSERT_EQ(hl_error_register(("m" + std::to_string(i)).c_str(), k_table), i);
    // A value no refusal sets, so the check below proves that this very call stored the code. The
    // refusal is raised in the name of module 0.
    hl_error_code = -1;
    EXPECT_EQ(hl_error_register("one too many", k_table), -1);
    EXPECT_EQ(hl_error_code, HL_ERROR_TOO_MANY_MODULES);
    EXPECT_EQ(hl_error_module, 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Error, LongNamesAreCutAndReported) {
    // One character over the limit of 40. The registration still succeeds with id 1 and a
    // shortened name; the error code is just a warning.
    std::string name(41, 'n');
    int32_t id = hl_error_register(name.c_str(), k_table);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(std::string(hl_error_module_name(id)), std::string(40, 'n'));
    EXPECT_EQ(hl_error_code, HL_ERROR_NAME_TOO_LONG);
    EXPECT_TRUE(boxes().empty()); // silent without the report flag
    config.report = 1;
    hl_error_register(name.c_str(), k_table);
    // A report brings two boxes: the message and then the call stack notice. That is why the tests
    // of reports count 2.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text,
              "In module Error \n\n Warning!  Module name over 40 characters.  Tisk Tisk.\n\n");
    EXPECT_EQ(boxes()[0].caption, "Alert");
}

TEST_F(Error, LookupsStayInsideTheRegisteredTables) {
    // The count of 2 hides the third entry, so code 2 is unknown here while the same table
    // registered without a count still gives "two".
    int32_t counted = hl_error_register("Counted", k_table, 2);
    int32_t ended = hl_error_register("Ended", k_table);
    EXPECT_STREQ(hl_error_message_text(counted, 1), "one");
    EXPECT_STREQ(hl_error_message_text(ended, 2), "two");
    // Past the count, on the null entry, far beyond it, below zero, and two module ids that were
    // never registered.
    const struct {
        int32_t module, code;
    } bad[] = {{counted, 2}, {ended, 3}, {ended, 50}, {ended, -1}, {77, 0}, {-1, 0}};
    for (const auto &b : bad)
        EXPECT_STREQ(hl_error_message_text(b.module, b.code), "(unknown error)");
    EXPECT_STREQ(hl_error_module_name(77), "(unknown module)");
    // A report of a code past the table shows the fallback text.
    hl_error_report_all = 1;
    // With hl_error_report_all set, a report appears even though no module config is passed.
    hl_error_raise(counted, 9, nullptr);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0].text, "In module Counted \n\n (unknown error)\n\n");
}

TEST_F(Error, SilentRaiseKeepsTheDetailUntilShown) {
    int32_t id = hl_error_register("Mod", k_table);
    // With config.report at 0 the raise shows nothing but stores code, module and detail.
    // hl_error_detail builds the boxes from these later and then empties the detail text.
    EXPECT_EQ(hl_error_raise(id, 2, &config, "the detail"), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(hl_error_code, 2);
    EXPECT_EQ(hl_error_module, id);
    EXPECT_STREQ(hl_error_text, "the detail");
    hl_error_detail();
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "In module Mod \n\n two\n\nthe detail");
    EXPECT_EQ(boxes()[0].caption, "Alert");
    EXPECT_EQ(boxes()[0].type, HL_MB_ICONEXCLAMATION | HL_MB_FORCED);
    EXPECT_EQ(boxes()[1].text, "CallStack Disabled in this version");
    EXPECT_EQ(boxes()[1].caption, "");
    // An empty caption and a null caption are different things to the box; this one is empty.
    EXPECT_FALSE(boxes()[1].caption_null);
    EXPECT_EQ(boxes()[1].type, HL_MB_FORCED);
    EXPECT_STREQ(hl_error_text, "");

    // The note joins the report; a raise with module -1 does nothing.
    plat_scripted_boxes_reset();
    hl_error_file_line("f.cpp", 12);
    EXPECT_STREQ(hl_error_note, "(File: f.cpp, Line: 12)");
    config.report = 1;
    // The parts follow in a fixed order: module name, table text, formatted detail, then the file
    // and line note.
    hl_error_raisef(id, 1, &config, "n=%d", 5);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "In module Mod \n\n one\n\nn=5\n\n(File: f.cpp, Line: 12)");
    plat_scripted_boxes_reset();
    // config.report is still 1 here, so it is the module id that suppresses the box.
    EXPECT_EQ(hl_error_raise(-1, 1, &config, "x"), 0);
    EXPECT_TRUE(boxes().empty());
    // A detail longer than the buffer is cut to fit.
    config.report = 0;
    // Reporting is off again because showing a report would empty the text. Of the 2000
    // characters, HL_ERROR_TEXT_SIZE - 1 remain, which leaves room for the terminator.
    hl_error_raise(id, 0, &config, std::string(2000, 'd').c_str());
    EXPECT_EQ(std::string(hl_error_text), std::string(HL_ERROR_TEXT_SIZE - 1, 'd'));
}

TEST_F(Error, AlertIsAlwaysShown) {
    hl_error("Something");
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "Something");
    EXPECT_EQ(boxes()[0].caption, "Alert");
    EXPECT_EQ(boxes()[1].text, "CallStack Disabled in this version");
}

// ---- The central message box's decision table ---------------------------------------------

struct World {
    int32_t fullscreen, ready, active_3d, hardware_3d, log, skip, window_active, game_active;
    int toggles, topmost_calls, input_calls;
    int32_t active_seen, game_seen, fullscreen_seen; // while the box was up
    int boxes;
};
// Global because the hooks are plain functions without a context argument, and because the hook
// record points straight at these fields.
World w;
std::atomic<int32_t> g_game_active{0}; // the game's word is atomic: kept beside the record

// Really flips the state, so an even number of calls restores it and the box function can see what
// holds in between.
void toggle() {
    w.toggles++;
    w.fullscreen = !w.fullscreen;
}
void topmost(int32_t) {
    w.topmost_calls++;
}
void input(int32_t) {
    w.input_calls++;
}
// Copies the states at the moment of display. Its answer must come back through
// hl_error_message_box, which gives 1 when no box is shown.
int box(const char *, const char *, uint32_t) {
    w.boxes++;
    w.active_seen = w.window_active;
    w.game_seen = g_game_active;
    w.fullscreen_seen = w.fullscreen;
    return PLAT_IDYES;
}

// Assigns into the existing record, so the addresses given to the hooks stay the same from row to
// row. The start value of game_active moves into the atomic, which the hook uses instead of the
// field.
void install_world(const World &start) {
    w = start;
    g_game_active = start.game_active;
    HL_ERROR_BOX_HOOKS h{};
    h.fullscreen = &w.fullscreen;
    h.ready = &w.ready;
    h.active_3d = &w.active_3d;
    h.hardware_3d = &w.hardware_3d;
    h.config_log = &w.log;
    h.skip_message_box = &w.skip;
    h.window_active = &w.window_active;
    h.game_active = &g_game_active;
    h.fullscreen_toggle = toggle;
    h.front_topmost = topmost;
    h.input_activate = input;
    h.box = box;
    hl_error_box_hooks_set(&h);
}

TEST_F(Error, MessageBoxDecisionTable) {
    // Two things suppress the box and log the text instead: the skip flag, and hardware 3D in a
    // ready full screen. The log flag alone logs and still shows. A ready full screen without
    // hardware 3D is left for the box and entered again, hence 2 toggles.
    const struct {
        const char *what;
        World start;
        bool logged, shown;
        int toggles;
    } rows[] = {
        {"window mode, inactive", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, 0},
        {"window mode, active", {0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, true, 0},
        {"full screen, ready", {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, true, 2},
        {"full screen, not ready", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, 0},
        {"software 3D full screen", {1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, true, 2},
        {"hardware 3D full screen", {1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, true, false, 0},
        {"hardware 3D in a window", {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, false, true, 0},
        {"log flag only", {0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, true, true, 0},
        {"SkipMessageBox", {1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, true, false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // The log is checked by its existence, so one left by an earlier row would count for this
        // one.
        remove(warning_file().c_str());
        install_world(r.start);
        int32_t result = hl_error_message_box("text", "Cap", 0);
        EXPECT_EQ(result, r.shown ? static_cast<int32_t>(PLAT_IDYES) : 1);
        EXPECT_EQ(w.boxes, r.shown ? 1 : 0);
        EXPECT_EQ(velmo_file_exists(warning_file()), r.logged);
        EXPECT_EQ(w.toggles, r.toggles);
        // Every state is back as it was, and the window counted as inactive while shown.
        EXPECT_EQ(w.fullscreen, r.start.fullscreen);
        EXPECT_EQ(w.window_active, r.start.window_active);
        EXPECT_EQ(g_game_active, r.start.game_active);
        if (r.shown) {
            EXPECT_EQ(w.active_seen, 0);
            // An active window has the game's flag cleared while the box is up; for an inactive
            // one the flag is left alone.
            EXPECT_EQ(w.game_seen, r.start.window_active ? 0 : r.start.game_active);
            // With 2 toggles the first comes before the box, so it sees 0. A full screen that is
            // not ready is never toggled, and the box sees 1.
            EXPECT_EQ(w.fullscreen_seen, r.toggles ? 0 : r.start.fullscreen);
            EXPECT_EQ(w.topmost_calls, 2);
            EXPECT_EQ(w.input_calls, 2);
        } else {
            EXPECT_EQ(w.topmost_calls + w.input_calls, 0);
        }
    }
    hl_error_box_hooks_set(nullptr);
    EXPECT_TRUE(boxes().empty()); // the recording hook took every box
}

TEST_F(Error, WarningLinesEndCrCrLf) {
    World start{};
    start.log = 1;
    install_world(start);
    // A null caption is logged as "Error"; a given caption is used as it is. Each call appends one
    // line.
    hl_error_message_box("first", nullptr, 0);
    hl_error_message_box("second", "Title", 0);
    EXPECT_EQ(velmo_read_file(warning_file()), "Error: first\r\r\nTitle: second\r\r\n");
    hl_error_box_hooks_set(nullptr);
    // The error module's report flag deletes the old log at start-up.
    HL_MODULE_CONFIG report{1};
    hl_error_init(&report);
    EXPECT_FALSE(velmo_file_exists(warning_file()));
}

TEST_F(Error, BoxesOfOtherThreadsWaitForTheWindowThread) {
    int32_t result = 0;
    std::thread timer([&] { result = hl_error_message_box("from the timer", "Timer", 0x30); });
    // Joined before the checks, so result is read after the thread has finished writing it.
    timer.join();
    // The caller gets 1 at once and does not wait for an answer. The text goes to the log
    // immediately, the box into the queue.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(hl_error_message_box_queued(), 1);
    EXPECT_EQ(velmo_read_file(warning_file()), "Timer: from the timer\r\r\n");
    hl_mem_used_bytes(); // leaving the memory lock shows only this thread's own boxes
    EXPECT_TRUE(boxes().empty());
    // A call from the wrong thread shows nothing and leaves the queue as it is, so the next call
    // still finds the one box.
    std::thread other([] { EXPECT_EQ(hl_error_message_box_show_queued(), 0); });
    other.join();
    EXPECT_EQ(hl_error_message_box_show_queued(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "from the timer");
    EXPECT_EQ(boxes()[0].type, 0x30u | HL_MB_FORCED);
    EXPECT_EQ(hl_error_message_box_queued(), 0);
}

TEST_F(Error, NoBoxWhileACoreLockIsHeld) {
    hl_error_lock_enter();
    // The lock nests. After the first leave the depth is still one and the box keeps waiting; the
    // second leave brings it to zero and shows it.
    hl_error_lock_enter();
    EXPECT_EQ(hl_error_message_box("inside", nullptr, 0), 1);
    hl_error_lock_leave();
    EXPECT_TRUE(boxes().empty());
    hl_error_lock_leave();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].caption_null);
    EXPECT_FALSE(velmo_file_exists(warning_file())); // shown, so not logged
    // The memory module's reports come out once its lock is released.
    plat_scripted_boxes_reset();
    HL_MEM_CONFIG mem{1, 4096};
    ASSERT_EQ(hl_mem_init(&mem), 1);
    EXPECT_EQ(hl_mem_free(nullptr), 1);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "In module Memory \n\n Tried to free a NULL pointer!\n\n");
    plat_scripted_boxes_reset();
    // The file and line are put in front while the memory module runs with this configuration.
    // After hl_mem_shutdown the same call gives the bare text.
    hl_error_message_box_dbg("a.cpp", 5, "hello", "C", 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "File a.cpp, line 5\nhello");
    EXPECT_EQ(hl_mem_shutdown(), 1);
    plat_scripted_boxes_reset();
    hl_error_message_box_dbg("a.cpp", 5, "plain", "C", 0);
    EXPECT_EQ(boxes()[0].text, "plain");
}

TEST_F(Error, SignalBoxes) {
    const struct {
        int sig;
        const char *caption;
    } rows[] = {{SIGILL, "Illegal operation"},
                {SIGFPE, "Division by zero"},
                {SIGSEGV, "Memory Access Violation"}};
    for (const auto &r : rows) {
        plat_scripted_boxes_reset();
        // Calls the handler as a plain function, so the box can be checked without ending the test
        // program.
        hl_error_signal(r.sig);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, r.caption);
        EXPECT_EQ(boxes()[0].text, "CallStack Disabled in this version");
        struct sigaction action;
        // A null new action makes this a pure query. The handler has to be in place still, with
        // SA_RESETHAND, under which the system restores the default action on delivery, so a
        // second signal ends the program.
        sigaction(r.sig, nullptr, &action);
        EXPECT_NE(action.sa_flags & SA_RESETHAND, 0);
        EXPECT_NE(action.sa_handler, SIG_DFL);
    }
    plat_scripted_boxes_reset();
    hl_error_signal(SIGINT);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Error, CrashHandlerLogsThenEndsTheProgram) {
    // In this style the test program is started again for the child, so SetUp runs there as well.
    // That suits a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to die from the signal itself, not from an exit code, and its error output
    // must match the text. The 8 is the number of SIGFPE.
    EXPECT_EXIT(
        {
            hl_error_init(&config);
            raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "fatal signal 8: Division by zero");
}

} // namespace
