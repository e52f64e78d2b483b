// SDL events and scancodes as the program sees them: the translation on SDL_Event values.
#include "plat_input.h"
#include "plat_sdl_events.h"
#include "plat_sys.h"
#include "plat_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

namespace {
// Handles nothing itself. The tests judge the messages that plat_sdl_translate returns, not what
// arrives here.
plat_lresult proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    return plat_def_window_proc(w, m, wp, lp);
}

// Gives each test a real window and builds SDL events addressed to it. The events are handed
// straight to plat_sdl_translate and never go through SDL's queue, so a test controls their exact
// order.
class SdlEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // so plat_shutdown is also called after a failed plat_init.
        if (!plat_init())
            GTEST_SKIP() << "no display";
        PlatWindowDesc d{"VelmoSdlEvents",
                         "events",
                         PLAT_WS_CAPTION | PLAT_WS_THICKFRAME,
                         50,
                         60,
                         320,
                         240,
                         proc,
                         0};
        win = plat_window_create(&d);
        ASSERT_NE(0u, win);
        plat_window_show(win);
        // Let the window system's own reports of the new window arrive and pass, and the
        // program's geometry stop counting as just set.
        for (int i = 0; i < 40; i++) {
            // Forty rounds with a 10 ms sleep give the window system at least 400 ms. Each round
            // empties the queue, so no early report is left to mix with the test's own events.
            PlatMsg m;
            while (plat_peek_message(&m, 1))
                plat_dispatch_message(&m);
            plat_sleep(10);
        }
        // The events built below carry this id, which ties them to win.
        sdl_id = plat_win_get(win)->native_id;
        // Whatever the display reported meanwhile, the table starts from an active window.
        plat_sdl_translate(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    }
    void TearDown() override { plat_shutdown(); }

    // The two data values are the position for a move and the size for a size change; the other
    // window events leave them 0.
    SDL_Event window_event(uint8_t what, int32_t a = 0, int32_t b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = sdl_id;
        e.window.event = what;
        e.window.data1 = a;
        e.window.data2 = b;
        return e;
    }
    SDL_Event key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = sdl_id;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        // The key symbol follows the current keyboard layout, while the scancode names the
        // physical key. The expected messages are written for the scancode.
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        return e;
    }
    SDL_Event button(bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = sdl_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    // Sets no window id. The table still expects the messages for a quit request or a plugged
    // joystick to be addressed to win.
    SDL_Event plain(uint32_t type) {
        SDL_Event e{};
        e.type = type;
        return e;
    }

    plat_window_t win = 0;
    uint32_t sdl_id = 0;
};

// One expected message. lparam is 64 bits wide so that -1 cannot be confused with a 32-bit value
// that has its top bit set, such as 0xC03E0001.
struct Want {
    uint32_t message;
    plat_wparam wparam;
    int64_t lparam; // -1: not checked
};

// The high word of an activate message's wparam says that the window is minimised.
constexpr plat_wparam MIN = plat_wparam(1) << 16;

// All steps run against one translator that remembers focus, held keys and size, so their order is
// part of the test. A second focus loss yields nothing, Return becomes a system key only while Alt
// is down, and the restore reports the 400 x 300 set by the earlier size step. Inserting or moving
// a step can change what later ones should give.
TEST_F(SdlEvents, EachEventYieldsTheMessagesInOrder) {
    struct Step {
        const char *what;
        SDL_Event event;
        std::vector<Want> want;
    };
    // In a key's lparam the low word is the repeat count 1 and bits 16 to 23 are the scan code: F4
    // is 62 = 0x3E, giving 0x003E0001. A release adds bits 30 and 31 (0xC03E0001), Alt held adds
    // bit 29 (0x201C0001 for Return), and an extended key adds bit 24 (0x01480001 for Up).
    const Step steps[] = {
        {"focus lost",
         window_event(SDL_WINDOWEVENT_FOCUS_LOST),
         {{PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE, 0}, {PLAT_WM_KILLFOCUS, 0, 0}}},
        {"focus lost again", window_event(SDL_WINDOWEVENT_FOCUS_LOST), {}},
        {"focus gained",
         window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
         {{PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0}, {PLAT_WM_SETFOCUS, 0, 0}}},
        {"exposed", window_event(SDL_WINDOWEVENT_EXPOSED), {{PLAT_WM_PAINT, 0, 0}}},
        {"F4", key(SDL_SCANCODE_F4, true), {{PLAT_WM_KEYDOWN, PLAT_VK_F4, 0x003E0001}}},
        {"F4 up", key(SDL_SCANCODE_F4, false), {{PLAT_WM_KEYUP, PLAT_VK_F4, 0xC03E0001}}},
        {"F9", key(SDL_SCANCODE_F9, true), {{PLAT_WM_KEYDOWN, PLAT_VK_F9, -1}}},
        {"F1", key(SDL_SCANCODE_F1, true), {{PLAT_WM_KEYDOWN, PLAT_VK_F1, -1}}},
        {"1", key(SDL_SCANCODE_1, true), {{PLAT_WM_KEYDOWN, '1', 0x00020001}}},
        {"4", key(SDL_SCANCODE_4, true), {{PLAT_WM_KEYDOWN, '4', -1}}},
        {"Escape", key(SDL_SCANCODE_ESCAPE, true), {{PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, -1}}},
        {"Up (extended)", key(SDL_SCANCODE_UP, true), {{PLAT_WM_KEYDOWN, PLAT_VK_UP, 0x01480001}}},
        {"Alt", key(SDL_SCANCODE_LALT, true), {{PLAT_WM_SYSKEYDOWN, PLAT_VK_MENU, 0x20380001}}},
        {"Alt+Return",
         key(SDL_SCANCODE_RETURN, true),
         {{PLAT_WM_SYSKEYDOWN, PLAT_VK_RETURN, 0x201C0001}}},
        {"Alt+Return up",
         key(SDL_SCANCODE_RETURN, false),
         {{PLAT_WM_SYSKEYUP, PLAT_VK_RETURN, 0xE01C0001}}},
        {"Alt+Tab", key(SDL_SCANCODE_TAB, true), {{PLAT_WM_SYSKEYDOWN, PLAT_VK_TAB, -1}}},
        {"Alt+Tab up", key(SDL_SCANCODE_TAB, false), {{PLAT_WM_SYSKEYUP, PLAT_VK_TAB, -1}}},
        {"Alt up", key(SDL_SCANCODE_LALT, false), {{PLAT_WM_SYSKEYUP, PLAT_VK_MENU, -1}}},
        {"Return alone", key(SDL_SCANCODE_RETURN, true), {{PLAT_WM_KEYDOWN, PLAT_VK_RETURN, -1}}},
        {"unmapped key", key(SDL_SCANCODE_AC_BACK, true), {}},
        {"left button",
         button(true, 12, 34),
         {{PLAT_WM_SETCURSOR, 0, -1},
          {PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, plat_make_lparam(12, 34)}}},
        {"left button up",
         button(false, 12, 34),
         {{PLAT_WM_SETCURSOR, 0, -1}, {PLAT_WM_LBUTTONUP, 0, plat_make_lparam(12, 34)}}},
        // The active window hears a move or size it did not make as a drag of its caption.
        {"user move",
         window_event(SDL_WINDOWEVENT_MOVED, 300, 200),
         {{PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE, 0},
          {PLAT_WM_ENTERSIZEMOVE, 0, 0},
          {PLAT_WM_MOVE, 0, plat_make_lparam(300, 200)},
          {PLAT_WM_EXITSIZEMOVE, 0, 0}}},
        {"user size",
         window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300),
         {{PLAT_WM_SYSCOMMAND, PLAT_SC_DRAGMOVE, 0},
          {PLAT_WM_ENTERSIZEMOVE, 0, 0},
          {PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(400, 300)},
          {PLAT_WM_EXITSIZEMOVE, 0, 0}}},
        {"resized (followed by size changed)", window_event(SDL_WINDOWEVENT_RESIZED, 400, 300), {}},
        {"minimised",
         window_event(SDL_WINDOWEVENT_MINIMIZED),
         {{PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0},
          {PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0},
          {PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | MIN, 0},
          {PLAT_WM_KILLFOCUS, 0, 0}}},
        {"restored",
         window_event(SDL_WINDOWEVENT_RESTORED),
         {{PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE | MIN, 0},
          {PLAT_WM_SETFOCUS, 0, 0},
          {PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0},
          {PLAT_WM_SIZE, PLAT_SIZE_RESTORED, plat_make_lparam(400, 300)}}},
        {"maximised",
         window_event(SDL_WINDOWEVENT_MAXIMIZED),
         {{PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0}}},
        {"close button", window_event(SDL_WINDOWEVENT_CLOSE), {{PLAT_WM_CLOSE, 0, 0}}},
        {"quit request", plain(SDL_QUIT), {{PLAT_WM_CLOSE, 0, 0}}},
        {"joystick plugged",
         plain(SDL_JOYDEVICEADDED),
         {{PLAT_WM_DEVICECHANGE, PLAT_DBT_DEVNODES_CHANGED, 0}}},
        {"shown", window_event(SDL_WINDOWEVENT_SHOWN), {}},
        {"text input", plain(SDL_TEXTINPUT), {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        std::vector<PlatMsg> got = plat_sdl_translate(s.event);
        // This has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(s.want.size(), got.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(win, got[i].window);
            EXPECT_EQ(s.want[i].message, got[i].message);
            // The wparam of the cursor message is left out of the comparison, so the 0 in the
            // table says nothing about it.
            if (s.want[i].message != PLAT_WM_SETCURSOR) {
                EXPECT_EQ(s.want[i].wparam, got[i].wparam);
            }
            // Both sides are cut to 32 bits, so 0xC03E0001 matches even if the message holds it
            // sign-extended as a negative number.
            if (s.want[i].lparam >= 0) {
                EXPECT_EQ(uint32_t(s.want[i].lparam), uint32_t(got[i].lparam));
            }
        }
    }
}

// The counterpart of the user move and user size steps: the same two event types give no messages
// when they report a change the program has just made itself. The events must follow the call
// promptly, since SetUp relies on such a change ceasing to count as recent after a while.
TEST_F(SdlEvents, ProgramMovesAreNotEchoed) {
    plat_window_set_pos(win, 100, 90, 360, 250, PLAT_SWP_NOZORDER);
    PlatRect c;
    // The position and size passed above are those of the whole window with its frame, whereas the
    // events carry the client area. The expected values are therefore read back: the client size
    // here, and the client origin by converting point (0, 0) to the screen.
    plat_window_client_rect(win, &c);
    int32_t cx = 0, cy = 0;
    plat_window_client_to_screen(win, &cx, &cy);
    // The window system's reports of the change the program made.
    EXPECT_TRUE(plat_sdl_translate(window_event(SDL_WINDOWEVENT_MOVED, cx, cy)).empty());
    EXPECT_TRUE(
        plat_sdl_translate(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, c.right, c.bottom)).empty());
}

// Needs no window, as plat_sdl_dik is a plain lookup. Chosen keys are compared with codes written
// out by hand, then a sweep over all scancodes checks rules that the whole table must keep.
TEST(SdlScancodes, TableGivesTheKeyboardScanCodes) {
    struct Case {
        SDL_Scancode sc;
        // Extended keys have 128 added to the code of the key they share a number with: Return is
        // 28 and keypad Enter 156, keypad 7 is 71 and Home 199. A 0 means that the key has no
        // code, as for AC_BACK.
        uint8_t dik;
    };
    // The codes the program binds, polls or names: arrows, I, O, Space, Return, N, Escape, the
    // round-end chord (L, left Ctrl, left Shift), paste (V with a Ctrl or Windows key), F1..F4,
    // F9, the digits, and extended keys.
    const Case cases[] = {
        {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_I, 23},
        {SDL_SCANCODE_O, 24},
        {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_N, 49},
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_L, 38},
        {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_V, 47},
        {SDL_SCANCODE_LGUI, 219},
        {SDL_SCANCODE_RGUI, 220},
        {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F2, 60},
        {SDL_SCANCODE_F3, 61},
        {SDL_SCANCODE_F4, 62},
        {SDL_SCANCODE_F9, 67},
        {SDL_SCANCODE_F10, 68},
        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_4, 5},
        {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_P, 25},
        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_TAB, 15},
        {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_PAUSE, 197},
        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_GRAVE, 41},
        {SDL_SCANCODE_AC_BACK, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.dik, plat_sdl_dik(c.sc)) << SDL_GetScancodeName(c.sc);

    // No two keys share a scan code (the two backslash positions are one key on each
    // keyboard), and every key with a code has a virtual key for its messages.
    std::set<int> seen;
    // Scancodes without a code give 0 and are passed over. NONUSHASH is left out because it may
    // repeat the code of the other backslash position, which would count as a duplicate.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        uint8_t d = plat_sdl_dik(SDL_Scancode(sc));
        if (!d || sc == SDL_SCANCODE_NONUSHASH)
            continue;
        // insert reports false in second when the code is already in the set, which means an
        // earlier key has it.
        EXPECT_TRUE(seen.insert(d).second) << "scan code " << int(d) << " twice";
        if (d < 0x64 || d > 0x66) { // F13 to F15 have no message key here
            // A key message carries the virtual key in its wparam, so a code without one could be
            // polled but not sent as a usable message.
            EXPECT_NE(0u, plat_vk_from_dik(d)) << "scan code " << int(d);
        }
    }
    // Keys that map to 0 are skipped above, so a largely empty table would pass the sweep; this
    // minimum of 100 distinct codes rules that out.
    EXPECT_GE(seen.size(), 100u);
}
} // namespace
