// Windows and the message queue on the scripted backend.
#include "plat_menu.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "plat_test_util.h"
#include "plat_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {
// Plays the window system's part through the plat_scripted functions and checks which window
// messages come out, in what order and with what parameters. Injected events and posted messages
// are taken out by plat_test_pump, which dispatches them and returns the list, while plat_test_log
// records what the window procedure received. The two can differ: WM_QUIT is pumped but not
// dispatched, and WM_DESTROY goes straight to the procedure. Tests therefore pump before they look
// at the log, and clear it to drop what their setup produced.
class Messages : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_scripted_reset();
        plat_test_log().clear();
        ASSERT_EQ(1, plat_init());
    }
    void TearDown() override { plat_scripted_reset(); }

    // Hands back a window whose activation and focus messages are already pumped and forgotten, so
    // the log starts empty. It uses EXPECT because the test framework's fatal ASSERT macros need a
    // function that returns void.
    plat_window_t shown_window() {
        PlatWindowDesc d = plat_test_desc();
        plat_window_t w = plat_window_create(&d);
        EXPECT_NE(0u, w);
        plat_window_show(w);
        plat_test_pump();
        plat_test_log().clear();
        return w;
    }
};

// The high word of WM_ACTIVATE's wparam tells that the window is minimised; the low word holds the
// kind of activation.
constexpr plat_wparam MINIMISED = plat_wparam(1) << 16;

// Although posted first, the quit comes out sixth, after the five user messages, so work already
// queued is still done before the loop ends.
TEST_F(Messages, PostedMessagesComeOutInOrderAndQuitLast) {
    plat_window_t w = shown_window();
    plat_post_quit(3);
    for (uint32_t i = 0; i < 5; i++)
        ASSERT_EQ(1, plat_post_message(w, PLAT_WM_USER + i, i, -plat_lparam(i)));
    // Posting never calls the procedure.
    EXPECT_TRUE(plat_test_log().empty());
    PlatMsg m;
    ASSERT_EQ(1, plat_peek_message(&m, 0));
    EXPECT_EQ(PLAT_WM_USER, m.message) << "a peek without remove leaves the message";
    std::vector<PlatMsg> got = plat_test_pump();
    ASSERT_EQ(6u, got.size());
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(PLAT_WM_USER + i, got[i].message);
        EXPECT_EQ(plat_wparam(i), got[i].wparam);
    }
    EXPECT_EQ(PLAT_WM_QUIT, got[5].message) << "WM_QUIT waits for the messages posted before";
    EXPECT_EQ(3u, got[5].wparam);
    // Five and not six: the quit is for the loop and is not handed to the window procedure.
    EXPECT_EQ(5u, plat_test_log().size());
    // The quit is given out once; after it the queue is simply empty.
    EXPECT_EQ(0, plat_peek_message(&m, 1));
    EXPECT_EQ(0, plat_post_message(w + 1000, PLAT_WM_USER, 0, 0)) << "no such window";
}

TEST_F(Messages, PostsFromAnotherThreadAreQueuedInOrder) {
    plat_window_t w = shown_window();
    std::thread t([w] {
        for (uint32_t i = 0; i < 200; i++)
            plat_post_message(w, PLAT_WM_USER, i, 0);
    });
    // Joined before the queue is read, so the order seen is that of the posts, with no race
    // between posting and reading.
    t.join();
    // Messages are already waiting, so the result is 1 and not a timeout.
    ASSERT_EQ(1, plat_wait_message(100));
    std::vector<PlatMsg> got = plat_test_pump();
    ASSERT_EQ(200u, got.size());
    for (uint32_t i = 0; i < 200; i++)
        ASSERT_EQ(plat_wparam(i), got[i].wparam);
    EXPECT_EQ(0, plat_wait_message(20)) << "nothing left: the wait times out";
}

TEST_F(Messages, ShownWindowIsActiveWithoutAWindowManager) {
    PlatWindowDesc d = plat_test_desc();
    plat_window_t a = plat_window_create(&d);
    EXPECT_EQ(0u, plat_foreground_window()) << "created hidden";
    plat_window_show(a);
    // The foreground window changes inside the show call itself; the messages about it are
    // delivered by the later pump.
    EXPECT_EQ(a, plat_foreground_window());
    plat_test_pump();
    std::vector<LoggedMsg> want = {{a, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0},
                                   {a, PLAT_WM_SETFOCUS, 0, 0}};
    EXPECT_EQ(want, plat_test_log());

    // A second window shown takes the activation from the first.
    plat_test_log().clear();
    plat_window_t b = plat_window_create(&d);
    plat_window_show(b);
    plat_test_pump();
    // The old window hears its whole deactivation before the new one hears its activation, and for
    // both windows WM_ACTIVATE comes ahead of the focus message.
    want = {{a, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE, 0},
            {a, PLAT_WM_KILLFOCUS, 0, 0},
            {b, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0},
            {b, PLAT_WM_SETFOCUS, 0, 0}};
    EXPECT_EQ(want, plat_test_log());

    // A focus event for a window already active changes nothing.
    plat_test_log().clear();
    plat_scripted_focus(b, true);
    plat_test_pump();
    EXPECT_TRUE(plat_test_log().empty());
}

TEST_F(Messages, CloseButtonClosesAndOnlyAPostedQuitEndsTheLoop) {
    plat_window_t w = shown_window();
    plat_scripted_close(w);
    std::vector<PlatMsg> got = plat_test_pump();
    // WM_CLOSE, whose default processing destroys the window; its WM_DESTROY posted the quit.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(PLAT_WM_CLOSE, got[0].message);
    EXPECT_EQ(PLAT_WM_QUIT, got.back().message);
    EXPECT_EQ(0, plat_window_exists(w));
    // The log holds exactly the close and the destroy, so one press of the button destroys the
    // window once.
    ASSERT_EQ(2u, plat_test_log().size());
    EXPECT_EQ(PLAT_WM_DESTROY, plat_test_log()[1].message);
}

TEST_F(Messages, CloseHandledByTheProgramDoesNotQuit) {
    // A procedure that answers WM_CLOSE itself (as the game runs its shutdown first) keeps the
    // window; nothing but plat_post_quit produces WM_QUIT.
    PlatWindowDesc d = plat_test_desc();
    // A lambda without captures converts to the plain function pointer the description takes; it
    // can still log because plat_test_log is reachable without a capture.
    d.proc = [](plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) -> plat_lresult {
        plat_test_log().push_back({w, m, wp, lp});
        // Returning 0 without the default processing is what keeps the window, since the default
        // answer to WM_CLOSE destroys it.
        return m == PLAT_WM_CLOSE ? 0 : plat_def_window_proc(w, m, wp, lp);
    };
    plat_window_t w = plat_window_create(&d);
    plat_window_show(w);
    plat_scripted_close(w);
    plat_scripted_quit(); // the session's request is the same close
    std::vector<uint32_t> ids = plat_test_ids(plat_test_pump());
    // One close comes from the button and one from the session. The activation messages from
    // showing the window were not drained first, which is why the test counts message numbers
    // instead of comparing the whole list.
    EXPECT_EQ(2, std::count(ids.begin(), ids.end(), PLAT_WM_CLOSE));
    EXPECT_EQ(0, std::count(ids.begin(), ids.end(), PLAT_WM_QUIT));
    EXPECT_EQ(1, plat_window_exists(w));
}

TEST_F(Messages, AltF4BecomesTheCloseMessage) {
    plat_window_t w = shown_window();
    // Alt goes down first and stays down, which makes the F4 after it a system key.
    plat_scripted_key(w, 0x38, true); // left Alt
    plat_scripted_key(w, 0x3E, true); // F4
    plat_test_pump();
    std::vector<uint32_t> seen;
    for (const LoggedMsg &m : plat_test_log())
        seen.push_back(m.message);
    // One step leads to the next: the system key gives SC_CLOSE, that gives WM_CLOSE, and its
    // default processing destroys the window. A program therefore hears Alt+F4 as the same
    // WM_CLOSE that the close button sends.
    std::vector<uint32_t> want = {PLAT_WM_SYSKEYDOWN, PLAT_WM_SYSKEYDOWN, PLAT_WM_SYSCOMMAND,
                                  PLAT_WM_CLOSE, PLAT_WM_DESTROY};
    EXPECT_EQ(want, seen);
    EXPECT_EQ(PLAT_VK_F4, plat_test_log()[1].wparam);
    EXPECT_EQ(PLAT_SC_CLOSE, plat_test_log()[2].wparam);
}

// Feeds a fixed key sequence and compares each step with one logged message. The message family
// depends on Alt at that moment: F4 alone is WM_KEYDOWN, Return is a system key while Alt is held
// and a plain key again after Alt is released.
TEST_F(Messages, KeysBecomeKeyOrSystemKeyMessages) {
    plat_window_t w = shown_window();
    struct Step {
        // Keyboard scan code whose 0x80 bit marks an extended key: the last step's 0xC8 is code
        // 0x48 with the extended flag.
        uint8_t dik;
        bool down;
        uint32_t message;
        uint32_t vk;
    };
    // F4, F9, '1' and Escape alone; Return and Tab with Alt held; Alt released.
    const Step steps[] = {
        {0x3E, true, PLAT_WM_KEYDOWN, PLAT_VK_F4},
        {0x3E, false, PLAT_WM_KEYUP, PLAT_VK_F4},
        {0x43, true, PLAT_WM_KEYDOWN, PLAT_VK_F9},
        {0x02, true, PLAT_WM_KEYDOWN, '1'},
        {0x05, true, PLAT_WM_KEYDOWN, '4'},
        {0x01, true, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE},
        {0x38, true, PLAT_WM_SYSKEYDOWN, PLAT_VK_MENU},
        {0x1C, true, PLAT_WM_SYSKEYDOWN, PLAT_VK_RETURN},
        {0x1C, false, PLAT_WM_SYSKEYUP, PLAT_VK_RETURN},
        {0x0F, false, PLAT_WM_SYSKEYUP, PLAT_VK_TAB},
        {0x38, false, PLAT_WM_SYSKEYUP, PLAT_VK_MENU},
        {0x1C, true, PLAT_WM_KEYDOWN, PLAT_VK_RETURN},
        {0xC8, true, PLAT_WM_KEYDOWN, PLAT_VK_UP},
    };
    for (const Step &s : steps)
        plat_scripted_key(w, s.dik, s.down);
    plat_test_pump();
    const auto &log = plat_test_log();
    // One message per key event, with no character message or command added. A release without a
    // press before it, as for Tab here, is reported too. The equal sizes also keep the indexing of
    // steps below in range.
    ASSERT_EQ(std::size(steps), log.size());
    for (size_t i = 0; i < log.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].message, log[i].message);
        EXPECT_EQ(steps[i].vk, log[i].wparam);
        // Packed as Windows does it: scan code in bits 16 to 23, extended flag in bit 24, Alt in
        // 29, previous state in 30, release in 31.
        uint32_t lp = uint32_t(log[i].lparam);
        EXPECT_EQ(steps[i].dik & 0x7Fu, (lp >> 16) & 0xFF) << "scan code";
        EXPECT_EQ((steps[i].dik & 0x80) != 0, ((lp >> 24) & 1) != 0) << "extended key";
        EXPECT_EQ(!steps[i].down, (lp >> 31) != 0) << "transition";
    }
    // Index 7 is Return going down while Alt is held; bit 30 would be set if the key had been down
    // already.
    EXPECT_EQ(0u, (uint32_t(log[7].lparam) >> 30) & 1) << "first press";
    EXPECT_EQ(1u, (uint32_t(log[7].lparam) >> 29) & 1) << "Alt held";
}

TEST_F(Messages, UserMinimiseAndRestoreArriveAsSystemCommands) {
    plat_window_t w = shown_window();
    plat_scripted_user_minimize(w);
    plat_test_pump();
    // The window is already minimised when it is deactivated, so WM_SIZE comes before WM_ACTIVATE
    // and the latter carries the minimised flag. In the next test, where the program minimises,
    // the size comes last and the flag is absent.
    std::vector<LoggedMsg> want = {{w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0},
                                   {w, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0},
                                   {w, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | MINIMISED, 0},
                                   {w, PLAT_WM_KILLFOCUS, 0, 0}};
    EXPECT_EQ(want, plat_test_log());
    EXPECT_EQ(1, plat_window_is_iconic(w));

    plat_test_log().clear();
    plat_scripted_user_restore(w);
    plat_test_pump();
    // Activation comes first, while the window still counts as minimised, hence the flag. The
    // restore command and the new size follow.
    want = {{w, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE | MINIMISED, 0},
            {w, PLAT_WM_SETFOCUS, 0, 0},
            {w, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0},
            {w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(640, 480)}};
    EXPECT_EQ(want, plat_test_log());
    EXPECT_EQ(0, plat_window_is_iconic(w));
}

TEST_F(Messages, ProgramMinimiseIsIconicOnlyWhenTheWindowSystemMinimises) {
    for (bool wm : {true, false}) {
        SCOPED_TRACE(wm ? "a window manager that minimises" : "no window manager");
        // The fixture's setup ran once for both rounds, so the second needs its own reset;
        // otherwise it would start with the first round's window and log.
        plat_scripted_reset();
        plat_test_log().clear();
        ASSERT_EQ(1, plat_init());
        plat_scripted_window_manager_minimises(wm);
        plat_window_t w = shown_window();
        // The display's deactivation handling posts SC_MINIMIZE; the default processing asks
        // the window system to minimise.
        plat_post_message(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
        plat_test_pump();
        if (wm) {
            plat_scripted_user_minimize(w); // the window system's report once more: no echo
            plat_test_pump();
        }
        // WM_ACTIVATE has no minimised flag here because the deactivation precedes the minimise,
        // which is confirmed by the WM_SIZE at the end.
        std::vector<LoggedMsg> want = {{w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0},
                                       {w, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE, 0},
                                       {w, PLAT_WM_KILLFOCUS, 0, 0},
                                       {w, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0}};
        // Without a window manager nothing minimised it: the window is not iconic, and focus
        // coming back is a plain activation (no minimised flag that would make it none).
        if (!wm)
            want.pop_back();
        EXPECT_EQ(want, plat_test_log());
        EXPECT_EQ(wm ? 1 : 0, plat_window_is_iconic(w));
        plat_test_log().clear();
        if (wm) {
            // The program's restore brings the activation and focus back but, unlike the user's
            // restore, logs no WM_SIZE.
            plat_post_message(w, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0);
            plat_test_pump();
            want = {{w, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0},
                    {w, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0},
                    {w, PLAT_WM_SETFOCUS, 0, 0}};
            EXPECT_EQ(want, plat_test_log());
            // The rest of the round concerns a window that was asked to minimise but did not.
            continue;
        }
        // Losing the focus adds no message, because the minimise request already deactivated the
        // window; just the return of the focus is heard.
        plat_scripted_focus(w, false);
        plat_scripted_focus(w, true);
        plat_test_pump();
        want = {{w, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0}, {w, PLAT_WM_SETFOCUS, 0, 0}};
        EXPECT_EQ(want, plat_test_log());

        // A window the program minimised keeps the focus without a window manager: a click
        // into it activates it again.
        plat_post_message(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
        plat_test_pump();
        plat_test_log().clear();
        // The click does two things: it activates the window, marked CLICKACTIVE, and it is still
        // delivered as a button message after that.
        plat_scripted_mouse_button(w, 0, true, 5, 6);
        plat_test_pump();
        // Checked before the log is indexed, since [0] and back() on an empty vector are
        // undefined.
        ASSERT_GE(plat_test_log().size(), 2u);
        EXPECT_EQ((LoggedMsg{w, PLAT_WM_ACTIVATE, PLAT_WA_CLICKACTIVE, 0}), plat_test_log()[0]);
        EXPECT_EQ(PLAT_WM_LBUTTONDOWN, plat_test_log().back().message);
    }
}

TEST_F(Messages, ProgramGeometryIsNotEchoedButTheUsersIs) {
    plat_window_t w = shown_window();
    plat_scripted_frame(4, 24, 4, 4);
    // Position and size are those of the outer frame. Borders of 4, 24, 4 and 4 leave a client
    // area of 808 - 8 = 800 by 628 - 28 = 600, and the right edge is 100 + 808 = 908.
    plat_window_set_pos(w, 100, 50, 808, 628, PLAT_SWP_NOZORDER);
    PlatRect r, c;
    plat_window_rect(w, &r);
    plat_window_client_rect(w, &c);
    EXPECT_EQ((PlatRect{100, 50, 908, 678}).left, r.left);
    EXPECT_EQ(908, r.right);
    EXPECT_EQ(678, r.bottom);
    EXPECT_EQ(800, c.right);
    EXPECT_EQ(600, c.bottom);
    // The window system confirms the change: no message.
    plat_scripted_user_move(w, 104, 74);
    // These reports describe the client area: 104 = 100 + 4, 74 = 50 + 24, and 800 by 600 is what
    // the frame leaves. They match what the program set, so they count as its echo and stay
    // silent.
    plat_scripted_user_size(w, 800, 600);
    plat_test_pump();
    EXPECT_TRUE(plat_test_log().empty());

    // Later the user drags and sizes it: the active window hears one drag of its caption.
    plat_scripted_manual_time(true, plat_tick_count());
    // One second is well past the time in which a report may still be an echo of the program's
    // change, so what follows counts as the user's doing.
    plat_scripted_advance(1000);
    plat_scripted_user_move(w, 200, 120);
    plat_scripted_user_size(w, 900, 700);
    plat_test_pump();
    // The move and the size share one enter and exit pair, opened by a single SC_DRAGMOVE.
    std::vector<LoggedMsg> want = {
        {w, PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE, 0},
        {w, PLAT_WM_ENTERSIZEMOVE, 0, 0},
        {w, PLAT_WM_MOVE, 0, plat_make_lparam(200, 120)},
        {w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(900, 700)},
        {w, PLAT_WM_EXITSIZEMOVE, 0, 0}};
    EXPECT_EQ(want, plat_test_log());
    plat_window_client_rect(w, &c);
    EXPECT_EQ(900, c.right);

    // An inactive window hears the bare move; back where the program once put it is a move too.
    plat_test_log().clear();
    plat_scripted_focus(w, false);
    plat_test_pump();
    plat_test_log().clear();
    // This is the same client position as the earlier echo. A target kept as an expected echo
    // beyond its time would swallow this real move.
    plat_scripted_user_move(w, 104, 74);
    plat_test_pump();
    want = {{w, PLAT_WM_MOVE, 0, plat_make_lparam(104, 74)}};
    EXPECT_EQ(want, plat_test_log());
}

TEST_F(Messages, AWindowManagersOwnPlacementIsReportedOnceTheEchoWaitEnds) {
    // The clock is put under the test's control before the window exists, so the wait for the echo
    // starts at a known time and ends when the test advances it.
    plat_scripted_manual_time(true, 5000);
    plat_scripted_frame(1, 20, 1, 5);
    PlatWindowDesc d = plat_test_desc();
    // That client position is the requested outer corner (40, 30) plus the frame's 1 on the left
    // and 20 on top. The stale report below carries the corner without the frame.
    plat_window_t w = plat_window_create(&d); // client asked for at (41, 50)
    plat_window_show(w);
    plat_test_pump();
    plat_test_log().clear();
    // A stale report and the echo: nothing. Then the manager puts the window elsewhere.
    plat_scripted_user_move(w, 40, 30);
    plat_scripted_user_move(w, 41, 50);
    plat_test_pump();
    EXPECT_TRUE(plat_test_log().empty());
    plat_scripted_user_move(w, 141, 90);
    plat_scripted_user_size(w, 640, 470);
    plat_test_pump();
    EXPECT_TRUE(plat_test_log().empty()); // held while the echo may still come
    // Once 300 ms have passed, a report that differs from the request is no longer held back, and
    // the position and size received meanwhile are passed on.
    plat_scripted_advance(300);
    plat_test_pump();
    // Wrapped like a drag by the user, but here the size comes ahead of the move.
    std::vector<LoggedMsg> want = {
        {w, PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE, 0},
        {w, PLAT_WM_ENTERSIZEMOVE, 0, 0},
        {w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(640, 470)},
        {w, PLAT_WM_MOVE, 0, plat_make_lparam(141, 90)},
        {w, PLAT_WM_EXITSIZEMOVE, 0, 0}};
    EXPECT_EQ(want, plat_test_log());
    PlatRect r;
    plat_window_rect(w, &r);
    // The outer rectangle follows from the reported client area and the frame: 141 - 1 = 140, 90 -
    // 20 = 70, and 90 + 470 + 5 = 565.
    EXPECT_EQ(140, r.left);
    EXPECT_EQ(70, r.top);
    EXPECT_EQ(565, r.bottom);
}

namespace {
// Posts a message from inside the handling of the A key, then passes the key on to plat_test_proc
// like the other messages.
plat_lresult post_on_first_key(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    if (m == PLAT_WM_KEYDOWN && wp == 'A')
        plat_post_message(w, PLAT_WM_USER, 1, 0);
    return plat_test_proc(w, m, wp, lp);
}
} // namespace

// B is injected before A is handled, yet the message posted during A overtakes it. Keys therefore
// have to wait apart from posted messages and be let in one at a time; otherwise a program that
// answers a key by posting would see the next key before its own message. The focus notices go
// ahead of both keys.
TEST_F(Messages, WhatIsPostedWhileAKeyIsHandledComesBeforeTheNextKey) {
    PlatWindowDesc d = plat_test_desc();
    d.proc = post_on_first_key;
    plat_window_t w = plat_window_create(&d);
    plat_window_show(w);
    plat_test_pump();
    plat_test_log().clear();
    plat_scripted_key(w, 0x1E, true); // A
    plat_scripted_key(w, 0x30, true); // B
    plat_scripted_focus(w, false);    // a notice queued after the keys still comes first
    std::vector<uint32_t> ids = plat_test_ids(plat_test_pump());
    std::vector<uint32_t> want = {PLAT_WM_ACTIVATE, PLAT_WM_KILLFOCUS, PLAT_WM_KEYDOWN,
                                  PLAT_WM_USER, PLAT_WM_KEYDOWN};
    EXPECT_EQ(want, ids);
}

TEST_F(Messages, InvalidateQueuesOnePaint) {
    plat_window_t w = shown_window();
    plat_window_invalidate(w);
    plat_window_invalidate(w);
    plat_scripted_expose(w); // the window system's own expose comes as well
    std::vector<uint32_t> ids = plat_test_ids(plat_test_pump());
    // The two invalidates merge into one paint and the expose adds its own, which makes 2 and not
    // 3.
    EXPECT_EQ(2, std::count(ids.begin(), ids.end(), PLAT_WM_PAINT));
}

TEST_F(Messages, DestroyDropsItsQueuedMessages) {
    plat_window_t w = shown_window();
    plat_post_message(w, PLAT_WM_USER, 0, 0);
    // The user message is still queued when its window goes; left there, it would be dispatched to
    // a handle that no longer exists.
    plat_window_destroy(w);
    std::vector<uint32_t> ids = plat_test_ids(plat_test_pump());
    EXPECT_EQ(0, std::count(ids.begin(), ids.end(), PLAT_WM_USER));
    EXPECT_EQ(0, plat_window_exists(w));
}

TEST_F(Messages, FindWindowByClassAndAdjustRect) {
    plat_window_t w = shown_window();
    EXPECT_EQ(w, plat_find_window("VelmoTest"));
    EXPECT_EQ(0u, plat_find_window("Nobody"));
    plat_scripted_frame(3, 20, 3, 3);
    PlatRect r{0, 0, 640, 480};
    // The client rectangle grows outward by the frame: 0 - 3, 0 - 20, 640 + 3 and 480 + 3.
    plat_adjust_window_rect(&r, PLAT_WS_CAPTION | PLAT_WS_SYSMENU, 1);
    EXPECT_EQ(-3, r.left);
    EXPECT_EQ(-20, r.top);
    EXPECT_EQ(643, r.right);
    EXPECT_EQ(483, r.bottom);
    // Only a caption or a sizing frame gets the window manager's frame.
    for (uint32_t style : {PLAT_WS_POPUP, PLAT_WS_POPUP | PLAT_WS_DLGFRAME, PLAT_WS_BORDER}) {
        // In the Windows style bits a caption is the border and the dialog frame together, so one
        // of the two alone must not pass for a caption. Testing for a shared bit instead of the
        // full mask would widen these rectangles.
        PlatRect p{0, 0, 640, 480};
        plat_adjust_window_rect(&p, style, 0);
        EXPECT_EQ(640, p.right) << std::hex << style;
    }
    PlatRect t{0, 0, 640, 480};
    plat_adjust_window_rect(&t, PLAT_WS_THICKFRAME, 0);
    // A sizing frame is enough without a caption: 640 + 3.
    EXPECT_EQ(643, t.right);
}
} // namespace

namespace {
TEST(WindowDestroy, DestroyFromWmDestroyAndTheMenuGoesWithTheWindow) {
    plat_scripted_reset();
    plat_init();
    // Static, because a lambda used as a plain function pointer cannot capture a local variable.
    static int destroys = 0;
    // Set again by hand because the initialiser runs once per process; a repeated run of the test
    // would otherwise go on counting from 1.
    destroys = 0;
    PlatWindowDesc d = plat_test_desc();
    d.proc = [](plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) -> plat_lresult {
        if (m == PLAT_WM_DESTROY) {
            destroys++;
            // The outer destroy is still under way here, so the call has to notice that and
            // return; sending WM_DESTROY again would recurse without end.
            plat_window_destroy(w); // again, from inside: no second WM_DESTROY
        }
        return plat_def_window_proc(w, m, wp, lp);
    };
    plat_window_t w = plat_window_create(&d);
    plat_menu_t bar = plat_menu_create();
    plat_menu_t held = plat_menu_create();
    // Attaching hands the menu to the window, so bar is destroyed with it, while held stays the
    // caller's and is destroyed by hand below.
    plat_window_set_menu(w, bar);
    // WM_DESTROY is delivered inside this call, so the count can be checked without pumping the
    // queue.
    plat_window_destroy(w);
    EXPECT_EQ(1, destroys);
    EXPECT_EQ(0, plat_window_exists(w));
    EXPECT_EQ(0, plat_menu_exists(bar));
    EXPECT_EQ(1, plat_menu_exists(held)) << "a menu not attached stays";
    plat_menu_destroy(held);
    plat_scripted_reset();
}
} // namespace
