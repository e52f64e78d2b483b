// The input module over the scripted platform: device states in, control-code states out.
#include "inp_support.h"

#include <functional>
#include <map>
#include <string>

namespace {

// Every control code and the non-codes around them, compared with what a case expects (all
// others 0).
void expect_states(const std::map<int, int> &want, const std::string &what) {
    // Running to 600 takes in the 256 keyboard codes, the mouse codes from 400, the joystick codes
    // from 500 and the gaps between them. A state that leaks into a code the case did not name
    // fails as surely as a missing one.
    for (int code = 0; code < 600; code++) {
        // Looked up with find because the map is const; a code that is not listed has to read 0.
        const auto it = want.find(code);
        const int expected = it == want.end() ? 0 : it->second;
        EXPECT_EQ(expected, hl_inp_key_state(uint16_t(code))) << what << ": code " << code;
    }
}

// Three joysticks: two resting at 0 on all axes and one whose Z rests at its minimum, so the same
// codes can be tried on a stick and on a trigger.
class DeviceStates : public InputTest {
  protected:
    void attach() override {
        plat_scripted_joysticks(2, 4, 8);
        const int32_t rest[4] = {0, 0, -32768, 0}; // a gamepad: Z is a trigger at rest
        // Slot 2: plugged before start, so taken at init.
        plat_scripted_joy_plug(4, 8, rest);
    }
};

// Mouse codes run 400 up, 401 down, 402 left, 403 right, then 408 plus the button. Joystick codes
// run 500 up, 502 left, 503 right, 504 and 505 for Z below and above its rest, 507 for Rz above
// it, then 508 plus the button. Of two mouse directions the larger survives and a tie keeps the
// vertical one, so (20, 20) gives only 401.
TEST_F(DeviceStates, TableOfDevicesToControlCodes) {
    struct Case {
        const char *what;
        std::function<void(DeviceStates *)> set;
        std::map<int, int> want;
    };
    // Each case names only the codes that must be non-zero. Mouse values are counts, ignored up to
    // 8 and capped at 128; keys and buttons read 0x80.
    const Case cases[] = {
        {"nothing", [](DeviceStates *) {}, {}},
        {"a key", [](DeviceStates *t) { t->key(PLAT_DIK_A, true); }, {{PLAT_DIK_A, 0x80}}},
        {"extended keys",
         [](DeviceStates *t) {
             t->key(PLAT_DIK_UP, true);
             t->key(PLAT_DIK_RCONTROL, true);
             t->key(PLAT_DIK_NUMPADENTER, true);
         },
         {{PLAT_DIK_UP, 0x80}, {PLAT_DIK_RCONTROL, 0x80}, {PLAT_DIK_NUMPADENTER, 0x80}}},
        {"mouse: 8 counts is no movement", [](DeviceStates *t) { t->move(8, -8); }, {}},
        {"mouse: 9 counts is", [](DeviceStates *t) { t->move(9, 0); }, {{403, 9}}},
        {"mouse: 200 left is 128", [](DeviceStates *t) { t->move(-200, 0); }, {{402, 128}}},
        {"mouse up-left, x dominant", [](DeviceStates *t) { t->move(-30, -10); }, {{402, 30}}},
        {"mouse up-left, y dominant", [](DeviceStates *t) { t->move(-10, -30); }, {{400, 30}}},
        {"mouse down-right, x dominant", [](DeviceStates *t) { t->move(30, 10); }, {{403, 30}}},
        {"mouse down-right, tie keeps down", [](DeviceStates *t) { t->move(20, 20); }, {{401, 20}}},
        {"mouse down-left, x dominant", [](DeviceStates *t) { t->move(-30, 10); }, {{402, 30}}},
        {"mouse down-left, y dominant", [](DeviceStates *t) { t->move(-10, 30); }, {{401, 30}}},
        {"mouse up-right, x dominant", [](DeviceStates *t) { t->move(30, -10); }, {{403, 30}}},
        {"mouse up-right, y dominant", [](DeviceStates *t) { t->move(10, -30); }, {{400, 30}}},
        {"mouse buttons",
         [](DeviceStates *t) {
             plat_scripted_mouse_button(t->win, 0, true, 5, 5);
             plat_scripted_mouse_button(t->win, 2, true, 5, 5);
             inp_pump();
         },
         {{408, 0x80}, {410, 0x80}}},
        {"joystick: inside the dead zone",
         [](DeviceStates *) {
             // Both values are the last ones inside the dead zone, which takes up half the travel
             // on each side of the centre.
             plat_scripted_joy_axis(0, PLAT_JOY_AXIS_X, 16383);
             plat_scripted_joy_axis(0, PLAT_JOY_AXIS_Y, -16384);
         },
         {}},
        {"joystick: past the dead zone edge",
         [](DeviceStates *) {
             // The outer half of the travel is spread over 128 steps: 24575 is 8192 past 16383,
             // half of the 16384 that remain, hence 64. Full travel gives 128.
             plat_scripted_joy_axis(0, PLAT_JOY_AXIS_X, 24575);  // 3/4 right: 64
             plat_scripted_joy_axis(0, PLAT_JOY_AXIS_Y, -32768); // full up
         },
         {{503, 64}, {500, 128}}},
        {"joystick: Z and Rz",
         [](DeviceStates *) {
             // This is the second joystick, while the earlier cases move the first: the general
             // state query has to see both.
             plat_scripted_joy_axis(1, PLAT_JOY_AXIS_Z, -32768);
             plat_scripted_joy_axis(1, PLAT_JOY_AXIS_RZ, 32767);
         },
         {{504, 128}, {507, 128}}},
        {"joystick buttons",
         [](DeviceStates *) {
             // Button 0 gives 508 and button 7 gives 515, although they sit on different
             // joysticks.
             plat_scripted_joy_button(0, 0, true);
             plat_scripted_joy_button(1, 7, true);
         },
         {{508, 0x80}, {515, 0x80}}},
        {"trigger at rest", [](DeviceStates *) {}, {}},
        {"trigger pressed",
         [](DeviceStates *) { plat_scripted_joy_axis(2, PLAT_JOY_AXIS_Z, 32767); },
         {{505, 128}}},
    };
    // The cases share one running module, so each has to start from rest or it would inherit what
    // the previous one pressed.
    for (const Case &c : cases) {
        // Everything back to rest, one poll to take it in.
        for (int k = 0; k < 3; k++) {
            // Slot 2 has its Z put back to -32768, the rest position it was plugged in with; the
            // other axes go back to 0.
            for (int a = 0; a < 4; a++)
                plat_scripted_joy_axis(k, a, k == 2 && a == PLAT_JOY_AXIS_Z ? -32768 : 0);
            for (int b = 0; b < 8; b++)
                plat_scripted_joy_button(k, b, false);
        }
        // These are the keys the table presses; a case that uses another key needs it added here.
        for (int dik : {PLAT_DIK_A, PLAT_DIK_UP, PLAT_DIK_RCONTROL, PLAT_DIK_NUMPADENTER})
            key(uint8_t(dik), false);
        for (int b = 0; b < 4; b++)
            plat_scripted_mouse_button(win, b, false, 5, 5);
        // The first poll absorbs the reset and the joysticks' acquisition, so the second poll
        // shows only what the case itself set.
        inp_pump();
        hl_inp_poll();
        c.set(this);
        hl_inp_poll();
        expect_states(c.want, c.what);
    }
}

// The same movement as the "up-left, x dominant" case, where 400 is dropped. With the flag set
// both parts are kept: 30 left and 10 up.
TEST_F(DeviceStates, DiagonalsKeptWithTheFlag) {
    config.mouse_diagonals = 1;
    move(-30, -10);
    hl_inp_poll();
    EXPECT_EQ(30, hl_inp_key_state(402));
    EXPECT_EQ(10, hl_inp_key_state(400));
}

// The general query merges the joysticks, the per-joystick query looks at one slot, and the
// any-key search reads only slot 0. Pressing a button on slot 1 tells the three apart.
TEST_F(DeviceStates, JoystickCodesPerJoystickAndAcrossThem) {
    hl_inp_poll(); // joysticks are acquired at their first poll
    plat_scripted_joy_button(1, 0, true);
    hl_inp_poll();
    EXPECT_EQ(0x80, hl_inp_key_state(508)) << "button 0 on the second joystick";
    EXPECT_EQ(0, hl_inp_joy_key_state(0, 508));
    EXPECT_EQ(0x80, hl_inp_joy_key_state(1, 508));
    EXPECT_EQ(0, hl_inp_any_key()) << "the first joystick only";
    plat_scripted_joy_button(1, 0, false);
    hl_inp_poll();
    // A release shows for a single poll: the one that finds the button up after a poll that found
    // it down.
    EXPECT_EQ(1, hl_inp_key_released(508));
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_key_released(508));
    // Indices outside the 16 slots are refused everywhere.
    EXPECT_EQ(0, hl_inp_joy_key_state(16, 508));
    EXPECT_EQ(0, hl_inp_joy_key_state(-1, 508));
    EXPECT_EQ(nullptr, hl_inp_joy_states(16));
    EXPECT_EQ(0, hl_inp_joy_acquire(16));
    EXPECT_EQ(HL_INP_ERR_JOY_NONE, hl_error_code);
    EXPECT_EQ(0, hl_inp_joy_acquire(-1));
    // Slot 5 is within range but holds no joystick, and it reports the same error as an index out
    // of range.
    EXPECT_EQ(0, hl_inp_joy_acquire(5)) << "an empty slot";
    EXPECT_EQ(HL_INP_ERR_JOY_NONE, hl_error_code);
    EXPECT_EQ(1, hl_inp_joy_acquire(1));
}

using KeysAcrossPasses = InputTest;

// The state follows what is held now, while the released query compares the last two polls. The
// any-key part then adds one input at a time without letting go of the earlier ones, so each step
// shows which code wins over those already down.
TEST_F(KeysAcrossPasses, HeldReleasedAndAnyKey) {
    key(PLAT_DIK_SPACE, true);
    hl_inp_poll();
    EXPECT_EQ(0x80, hl_inp_key_state(PLAT_DIK_SPACE));
    EXPECT_EQ(0, hl_inp_key_released(PLAT_DIK_SPACE));
    hl_inp_poll();
    EXPECT_EQ(0x80, hl_inp_key_state(PLAT_DIK_SPACE)) << "held across two polls";
    EXPECT_EQ(0, hl_inp_key_released(PLAT_DIK_SPACE));
    key(PLAT_DIK_SPACE, false);
    hl_inp_poll();
    EXPECT_EQ(1, hl_inp_key_released(PLAT_DIK_SPACE));
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_key_released(PLAT_DIK_SPACE)) << "only at the poll after";

    EXPECT_EQ(0, hl_inp_any_key());
    key(PLAT_DIK_LSHIFT, true);
    hl_inp_poll();
    EXPECT_EQ(42, hl_inp_any_key()) << "left Shift alone";
    key(PLAT_DIK_A, true);
    hl_inp_poll();
    EXPECT_EQ(30, hl_inp_any_key()) << "Shift with A is A";
    key(PLAT_DIK_Q, true); // below Shift: comes first
    hl_inp_poll();
    // Q (16), A (30) and left Shift (42) are all down, and the lowest code is returned.
    EXPECT_EQ(PLAT_DIK_Q, hl_inp_any_key());
    move(0, 50);
    hl_inp_poll();
    EXPECT_EQ(401, hl_inp_any_key()) << "mouse codes come first";

    // Mouse movements count per poll.
    hl_inp_poll();
    // No movement arrived since the last poll, so 401 drops to 0, and that drop counts as a
    // release just as it does for a key.
    EXPECT_EQ(0, hl_inp_key_state(401));
    EXPECT_EQ(1, hl_inp_key_released(401));
}

TEST_F(KeysAcrossPasses, NonCodesReadZeroAndCannotBeSet) {
    // The values lie just past the keyboard codes, on both sides of the mouse codes and beyond the
    // joystick codes, up to the largest a uint16_t holds. Setting one must change nothing.
    for (int code : {256, 300, 399, 440, 450, 499, 540, 1000, 65535}) {
        hl_inp_key_set(uint16_t(code), 0x80);
        EXPECT_EQ(0, hl_inp_key_state(uint16_t(code))) << code;
        EXPECT_EQ(0, hl_inp_key_released(uint16_t(code))) << code;
    }
    EXPECT_EQ(0, hl_inp_any_key());
    hl_inp_key_set(509, 0x80);
    EXPECT_EQ(0x80, hl_inp_joy_key_state(0, 509)) << "joystick codes set joystick 0";
    // Cleared again because the any-key search also looks at joystick 0, and Return has to be the
    // only thing set.
    hl_inp_key_set(509, 0);
    hl_inp_key_set(PLAT_DIK_RETURN, 0x80);
    EXPECT_EQ(PLAT_DIK_RETURN, hl_inp_any_key());
}

// In mode 2 a movement is not dropped at the next poll but adds to what is held: 20 and 30 to the
// left make 50. The caller then takes away what it has used.
TEST_F(KeysAcrossPasses, MouseMovementsAddUpInModeTwo) {
    hl_inp_mouse_mode_set(2);
    move(-20, 0);
    hl_inp_poll();
    move(-30, 0);
    hl_inp_poll();
    EXPECT_EQ(50, hl_inp_key_state(402));
    hl_inp_mouse_moves_set(45);
    // 45 of the 50 are taken off, which leaves 5; taking 45 more stops at 0 instead of wrapping or
    // turning into a movement to the right.
    EXPECT_EQ(5, hl_inp_key_state(402));
    hl_inp_mouse_moves_set(45);
    EXPECT_EQ(0, hl_inp_key_state(402)) << "not below 0";
    move(-20, 0);
    hl_inp_poll();
    // 20 to the left is still held when 40 to the right arrives. They are not netted to 20: the
    // larger is kept whole and the other is cleared.
    move(40, 0);
    hl_inp_poll();
    EXPECT_EQ(40, hl_inp_key_state(403)) << "both ways held: the larger survives";
    EXPECT_EQ(0, hl_inp_key_state(402));
    HL_INP_MOUSE m{};
    ASSERT_EQ(1, hl_inp_mouse_get(&m));
    EXPECT_EQ(40, m.x);
    EXPECT_EQ(0, hl_inp_mouse_swapped());
}

using Activation = InputTest;

TEST_F(Activation, DeactivationUnacquiresAndClears) {
    key(PLAT_DIK_A, true);
    hl_inp_poll();
    ASSERT_EQ(0x80, hl_inp_key_state(PLAT_DIK_A));
    // A minimise: an inactive activation with the minimised flag in the high word.
    plat_scripted_calls_clear();
    hl_inp_wnd_filter(win, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | (1u << 16), 0);
    EXPECT_EQ(0, hl_inp_key_state(PLAT_DIK_A)) << "states cleared";
    // The platform is asked directly, since the module's own states are already cleared and could
    // not show whether the devices were given up.
    uint8_t keys[256];
    EXPECT_NE(PLAT_INPUT_OK, plat_input_keyboard(keys)) << "the keyboard is unacquired";
    PlatMouseState ms{};
    EXPECT_NE(PLAT_INPUT_OK, plat_input_mouse(&ms)) << "the mouse is unacquired";
    // A is still held down on the device, so a 0 here comes from the deactivation and not from the
    // key.
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_key_state(PLAT_DIK_A)) << "polls find nothing while deactivated";
    hl_inp_wnd_filter(win, PLAT_WM_SETCURSOR, 0, 0);
    bool arrow = false;
    for (const std::string &c : plat_scripted_calls())
        arrow = arrow || c == "cursor 1";
    EXPECT_TRUE(arrow) << "the arrow comes back while deactivated";

    // Back through the activation message posted at the focus.
    hl_inp_wnd_filter(win, PLAT_WM_SETFOCUS, 0, 0);
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_key_state(PLAT_DIK_A)) << "not yet: the message is queued";
    inp_pump();
    hl_inp_poll();
    EXPECT_EQ(0x80, hl_inp_key_state(PLAT_DIK_A));
}

TEST_F(Activation, FilterMessages) {
    // The rows form a sequence, not separate cases: each starts in the state the row before left,
    // so their order matters. The paint row checks that an unrelated message leaves input active.
    // The extra 2 on the minimise command stands for the low four bits, which Windows uses itself
    // and which have to be masked off before comparing.
    struct Case {
        uint32_t message;
        plat_wparam wparam;
        bool active_after;
    } cases[] = {
        {PLAT_WM_KILLFOCUS, 0, false},
        {HL_INP_WM_ACTIVATE, 0, true},
        {PLAT_WM_ENTERMENULOOP, 0, false},
        {PLAT_WM_ACTIVATE, PLAT_WA_CLICKACTIVE, true},
        {PLAT_WM_ENTERSIZEMOVE, 0, false},
        {PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, true},
        {PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE | 2, false},
        {PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, true},
        {PLAT_WM_PAINT, 0, true},
        {PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | (1u << 16), false},
        {PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, true},
    };
    // A stays down throughout and serves as the probe: it reads 0x80 exactly while input is
    // active.
    key(PLAT_DIK_A, true);
    for (const Case &c : cases) {
        EXPECT_EQ(1, hl_inp_wnd_filter(win, c.message, c.wparam, 0));
        hl_inp_poll();
        EXPECT_EQ(c.active_after ? 0x80 : 0, hl_inp_key_state(PLAT_DIK_A))
            << std::hex << c.message << " " << c.wparam;
    }
}

TEST_F(Activation, TheMessageBoxHandsInputBack) {
    HL_ERROR_BOX_HOOKS h{};
    hl_error_box_hooks_get(&h);
    // Initialising the module registers its activation function with the error box, so the box can
    // suspend and restore input without knowing the module.
    EXPECT_EQ(&hl_inp_activate, h.input_activate);
    plat_scripted_calls_clear();
    hl_error_message_box("text", "caption", HL_MB_OK);
    std::vector<std::string> cursor;
    for (const std::string &c : plat_scripted_calls())
        if (c.rfind("cursor", 0) == 0)
            cursor.push_back(c);
    // Comparing the whole list checks both the order and the number of cursor calls: shown for the
    // box, hidden once afterwards.
    EXPECT_EQ((std::vector<std::string>{"cursor 1", "cursor 0"}), cursor);
    hl_inp_deinit();
    hl_error_box_hooks_get(&h);
    // The hook has to go with the module, or a later box would call into input that is shut down.
    EXPECT_EQ(nullptr, h.input_activate);
}

class SeventeenJoysticks : public InputTest {
  protected:
    void attach() override { plat_scripted_joysticks(17, 2, 4); }
};

TEST_F(SeventeenJoysticks, OneBoxPerRunAndSixteenUsed) {
    // The box was already raised while the fixture started the module, before this body ran.
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("More than 16 joysticks connected to this computer!?!? You must be kidding!",
              plat_scripted_boxes()[0].text);
    EXPECT_EQ("hl_inp_init_joy ()", plat_scripted_boxes()[0].caption);
    EXPECT_EQ(16, hl_inp_joy_count());
    // Slot 15 is the last usable one, and its button 1 reads as code 509.
    plat_scripted_joy_button(15, 1, true);
    hl_inp_poll();
    hl_inp_poll(); // the first poll acquires
    EXPECT_EQ(0x80, hl_inp_joy_key_state(15, 509));
    plat_scripted_joy_plug(2, 4, nullptr); // an 18th
    hl_inp_poll();
    EXPECT_EQ(1u, plat_scripted_boxes().size()) << "once per run";
}

class HotPlug : public InputTest {
  protected:
    void attach() override { plat_scripted_joysticks(3, 2, 4); }
};

TEST_F(HotPlug, JoysticksTakenAndDroppedAtTheNextPollKeepingNumbers) {
    EXPECT_EQ(3, hl_inp_joy_count());
    // Joystick k holds button k, so codes 508, 509 and 510 each identify one slot in the checks
    // below.
    for (int k = 0; k < 3; k++)
        plat_scripted_joy_button(k, k, true);
    hl_inp_poll();
    hl_inp_poll();
    EXPECT_EQ(0x80, hl_inp_joy_key_state(2, 510));
    plat_scripted_joy_unplug(1);
    hl_inp_poll();
    EXPECT_EQ(2, hl_inp_joy_count());
    EXPECT_EQ(0, hl_inp_joy_key_state(1, 509)) << "the slot is empty";
    EXPECT_EQ(0x80, hl_inp_joy_key_state(2, 510)) << "the third keeps its number";
    EXPECT_EQ(0x80, hl_inp_joy_key_state(0, 508));

    // Two triggers resting at opposite ends. Measured from the centre, they would read 128 on 504
    // and 128 on 507, as in the "Z and Rz" case, so their rest position has to be taken into
    // account.
    const int32_t rest[4] = {0, 0, -32768, 32767};
    // The new joystick gets index 1, the one the unplugged joystick freed.
    ASSERT_EQ(1, plat_scripted_joy_plug(4, 4, rest));
    plat_scripted_joy_axis(1, PLAT_JOY_AXIS_X, -32768);
    hl_inp_poll(); // taken; acquired
    EXPECT_EQ(3, hl_inp_joy_count());
    hl_inp_poll();
    EXPECT_EQ(128, hl_inp_joy_key_state(1, 502));
    EXPECT_EQ(0, hl_inp_joy_key_state(1, 504)) << "its triggers at rest read nothing";
    EXPECT_EQ(0, hl_inp_joy_key_state(1, 507));
}

TEST_F(HotPlug, CalibrationCheckDropsAStuckJoystick) {
    plat_scripted_joy_axis(1, PLAT_JOY_AXIS_X, -32768); // held left throughout
    // An axis at full travel during the check counts as stuck: the check returns 0, warns and
    // drops that joystick, leaving two.
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_joy_check());
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("Warning!", plat_scripted_boxes()[0].caption);
    EXPECT_EQ(2, hl_inp_joy_count());
    // The joystick is still plugged in, so these polls could pick it up as new; it has to stay
    // out.
    hl_inp_poll();
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_joy_key_state(1, 502)) << "the dropped joystick is not taken again";
    plat_scripted_joy_axis(1, PLAT_JOY_AXIS_X, 0);
    EXPECT_EQ(1, hl_inp_joy_check());
}

using Characters = InputTest;

// Flag 1 asks for the shifted character. Return, Tab and similar keys give their control
// character, shifted or not, and a key without a character, or a value that is no code, gives 0.
TEST_F(Characters, ScanCodesToUsCharacters) {
    struct Case {
        uint16_t code;
        int32_t flags, want;
    } cases[] = {
        {PLAT_DIK_A, 0, 'a'},
        {PLAT_DIK_A, 1, 'A'},
        {0x02, 0, '1'},
        {0x02, 1, '!'},
        {PLAT_DIK_0, 1, ')'},
        {PLAT_DIK_EQUALS, 1, '+'},
        {PLAT_DIK_SLASH, 1, '?'},
        {PLAT_DIK_GRAVE, 1, '~'},
        {PLAT_DIK_BACKSLASH, 0, '\\'},
        {PLAT_DIK_MULTIPLY, 1, '*'},
        {PLAT_DIK_SPACE, 0, ' '},
        {PLAT_DIK_RETURN, 0, '\r'},
        {PLAT_DIK_RETURN, 1, '\r'},
        {PLAT_DIK_ESCAPE, 0, 0x1B},
        {PLAT_DIK_BACK, 0, 8},
        {PLAT_DIK_TAB, 1, 9},
        {PLAT_DIK_F1, 0, 0},
        {PLAT_DIK_UP, 0, 0},
        {PLAT_DIK_LSHIFT, 0, 0},
        {300, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, hl_inp_scan_to_char(c.code, c.flags)) << c.code << " " << c.flags;
}

TEST_F(Characters, ClipboardPasteOncePerRequestInTheFontEncoding) {
    // The target is a single-byte encoding: é becomes E9, the euro sign 80, and the snowman, which
    // has no place in it, a question mark.
    plat_scripted_clipboard("h\xC3\xA9llo \xE2\x82\xAC \xE2\x98\x83"); // héllo € snowman
    char text[32] = "say ";
    // Without a request the text stays as it is and its present length comes back, here 4.
    EXPECT_EQ(4, hl_inp_clipboard_paste(text, sizeof text)) << "no request yet";
    EXPECT_EQ(0, hl_inp_paste_pending());
    key(PLAT_DIK_LCONTROL, true);
    key(PLAT_DIK_V, true);
    hl_inp_poll();
    EXPECT_EQ(1, hl_inp_paste_pending());
    // The paste goes after the existing text: 4 characters plus 9 from the clipboard make 13, each
    // a single byte after conversion.
    EXPECT_EQ(13, hl_inp_clipboard_paste(text, sizeof text));
    EXPECT_STREQ("say h\xE9llo \x80 ?", text);
    EXPECT_EQ(13, hl_inp_clipboard_paste(text, sizeof text)) << "once per request";
    // Ctrl+V is still held, and a further poll must not turn that into a second request; V has to
    // come up first.
    hl_inp_poll();
    EXPECT_EQ(1, hl_inp_paste_pending()) << "done, until V is let go";
    EXPECT_EQ(13, hl_inp_clipboard_paste(text, sizeof text));
    key(PLAT_DIK_V, false);
    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_paste_pending());
    key(PLAT_DIK_V, true);
    hl_inp_poll();
    // Room for 7 characters and the terminator: "ab" takes 2, so 5 from the clipboard fit.
    char small[8] = "ab";
    EXPECT_EQ(7, hl_inp_clipboard_paste(small, sizeof small)) << "cut to the buffer";
    EXPECT_STREQ("abh\xE9llo", small);
}

} // namespace
