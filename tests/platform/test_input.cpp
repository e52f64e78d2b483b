// Input devices on the scripted backend: acquisition, key state, mouse, joysticks.
#include "plat_input.h"
#include "plat_scripted.h"
#include "plat_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Drives the input calls through the scripted backend: a test injects key, mouse, stick or focus
// changes with the plat_scripted functions, then checks what the matching read or poll returns.
// The path is to reset the backend, initialise, create and show a window, acquire a device and
// read it. The order matters because a hidden window cannot acquire. Tests outside the fixture
// repeat its setup by hand, since they share the same process-wide backend. Pointer grabs are
// checked through the backend's log of calls.
class Input : public ::testing::Test {
  protected:
    // The reset comes before plat_init so that nothing scripted by an earlier test carries over.
    // The window stays hidden, so a test decides itself when acquiring becomes possible.
    void SetUp() override {
        plat_scripted_reset();
        plat_init();
        PlatWindowDesc d = plat_test_desc();
        win = plat_window_create(&d);
    }
    void TearDown() override { plat_scripted_reset(); }
    plat_window_t win = 0;
};

// Walks the keyboard through its states: refused while hidden, acquired once shown, lost on
// deactivation, and not acquired after a deliberate release. LOST and NOT_ACQUIRED have to stay
// distinct, since they tell a caller whether the device was taken away or given up.
TEST_F(Input, DevicesAcquireOnlyWhileAWindowIsActiveAndAreLostOnDeactivation) {
    // One byte per key, indexed by its DIK code: 0x80 while held, 0 while up.
    uint8_t keys[256];
    EXPECT_EQ(PLAT_INPUT_NOT_ACQUIRED, plat_input_acquire(PLAT_DEV_KEYBOARD, 1)) << "hidden";
    EXPECT_EQ(PLAT_INPUT_NOT_ACQUIRED, plat_input_keyboard(keys));
    plat_window_show(win);
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_KEYBOARD, 1));
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_MOUSE, 1));
    plat_scripted_key(win, PLAT_DIK_UP, true);
    plat_scripted_key(win, PLAT_DIK_SPACE, true);
    plat_scripted_key(win, PLAT_DIK_SPACE, false);
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_keyboard(keys));
    // 200 is the code of PLAT_DIK_UP, still held. 57 is that of PLAT_DIK_SPACE, pressed and
    // released before the read, so the table shows the present state and not past presses.
    EXPECT_EQ(0x80, keys[200]);
    EXPECT_EQ(0, keys[57]);

    plat_scripted_focus(win, false);
    // The focus change arrives as a queued notice, so it is pumped through before the devices are
    // read.
    plat_test_pump();
    EXPECT_EQ(PLAT_INPUT_LOST, plat_input_keyboard(keys));
    PlatMouseState ms{};
    EXPECT_EQ(PLAT_INPUT_LOST, plat_input_mouse(&ms));
    // A lost device cannot be taken back while the window is inactive; the same call succeeds
    // below once focus has returned.
    EXPECT_EQ(PLAT_INPUT_NOT_ACQUIRED, plat_input_acquire(PLAT_DEV_KEYBOARD, 1));
    plat_scripted_focus(win, true);
    plat_test_pump();
    EXPECT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_KEYBOARD, 1));
    EXPECT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_KEYBOARD, 0));
    EXPECT_EQ(PLAT_INPUT_NOT_ACQUIRED, plat_input_keyboard(keys)) << "unacquired is not lost";
    // No stick was scripted, so the slot is empty and the answer is NO_DEVICE even though the
    // window is active.
    EXPECT_EQ(PLAT_INPUT_NO_DEVICE, plat_input_acquire(PLAT_DEV_JOYSTICK, 1));
}

TEST_F(Input, MouseMotionAddsUpBetweenReads) {
    plat_window_show(win);
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_MOUSE, 1));
    // The last two arguments are the relative motion, and dx and dy come from them: -150 - 50 =
    // -200 and 3 + 2 = 5, although the position changes by just 2 and 0.
    plat_scripted_mouse_move(win, 10, 10, -150, 3);
    plat_scripted_mouse_move(win, 12, 10, -50, 2);
    plat_scripted_mouse_button(win, 0, true, 12, 10);
    PlatMouseState ms{};
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_mouse(&ms));
    EXPECT_EQ(-200, ms.dx);
    EXPECT_EQ(5, ms.dy);
    EXPECT_EQ(0x80, ms.buttons[0]);
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_mouse(&ms));
    EXPECT_EQ(0, ms.dx) << "motion is counted from the last read";
    EXPECT_EQ(0x80, ms.buttons[0]) << "buttons are held states";
}

// Four calls give three log entries. Acquiring in a window logs grab 0, entering full screen with
// the mouse acquired logs grab 1, the second acquire adds nothing because the pointer is already
// captured, and the release logs grab 0.
TEST_F(Input, MouseIsExclusiveOnlyInFullScreen) {
    plat_window_show(win);
    plat_scripted_calls_clear();
    plat_input_acquire(PLAT_DEV_MOUSE, 1);
    PlatDisplayMode m{640, 480, 16, 60, 0, 0, 0};
    plat_display_mode_set(&m);
    plat_input_acquire(PLAT_DEV_MOUSE, 1);
    plat_input_acquire(PLAT_DEV_MOUSE, 0);
    std::vector<std::string> grabs;
    for (const std::string &c : plat_scripted_calls())
        if (c.rfind("grab", 0) == 0)
            grabs.push_back(c);
    std::vector<std::string> want = {"grab 0", "grab 1", "grab 0"};
    EXPECT_EQ(want, grabs);
}

// Beyond the dead zone the remaining travel is stretched over the whole range, so the output
// starts from 0 at the edge and does not jump. With 5000 the edge lies near 16384: raw 24575 is
// about 8191 of the remaining 16383 steps past it, half of 128, hence 64. A dead zone of 10000
// swallows the full travel.
TEST_F(Input, JoystickAxesTakeRangeAndDeadZone) {
    struct Case {
        // raw is a signed 16-bit reading, so -32768 maps to min and 32767 to max; for the range
        // 0..65535 that gives 0 and 65535.
        int32_t raw, min, max, deadzone, want;
    };
    // The program's settings: range -128..128, dead zone 5000 (half the travel).
    const Case cases[] = {
        {0, -128, 128, 5000, 0},       {16383, -128, 128, 5000, 0},
        {32767, -128, 128, 5000, 128}, {-32768, -128, 128, 5000, -128},
        {24575, -128, 128, 5000, 64},  {-24576, -128, 128, 5000, -64},
        {16384, -128, 128, 0, 64},     {32767, 0, 65535, 0, 65535},
        {-32768, 0, 65535, 0, 0},      {100, -128, 128, 10000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, plat_joystick_scale(c.raw, c.min, c.max, c.deadzone))
            << c.raw << " in " << c.min << ".." << c.max << " dz " << c.deadzone;
}

TEST_F(Input, JoysticksPollWhenAcquired) {
    plat_scripted_joysticks(17, 4, 12); // one more than are used
    // The count includes the stick beyond the last usable slot, so it is no bound for slot
    // numbers: slot 15 still has caps and slot 16 is refused.
    EXPECT_EQ(17, plat_joystick_count());
    int axes = 0, buttons = 0;
    char name[64];
    ASSERT_EQ(1, plat_joystick_caps(15, &axes, &buttons, name, sizeof name));
    EXPECT_EQ(4, axes);
    EXPECT_EQ(0, plat_joystick_caps(16, &axes, &buttons, name, sizeof name));
    // Range and dead zone can be set before the stick is acquired and while the window is still
    // hidden.
    for (int a = 0; a < PLAT_JOY_AXES; a++) {
        ASSERT_EQ(1, plat_joystick_set_range(1, a, -128, 128));
        ASSERT_EQ(1, plat_joystick_set_deadzone(1, a, 5000));
    }
    // Two refused settings: an empty range with min equal to max, and a dead zone above the 10000
    // that stands for full travel.
    EXPECT_EQ(0, plat_joystick_set_range(1, 0, 10, 10));
    EXPECT_EQ(0, plat_joystick_set_deadzone(1, 0, 10001));
    PlatJoyState st{};
    // The stick is present but not acquired, which is a different answer from the NO_DEVICE of
    // slot 16 at the end.
    EXPECT_EQ(PLAT_INPUT_NOT_ACQUIRED, plat_joystick_poll(1, &st));
    plat_window_show(win);
    // A stick's device number is PLAT_DEV_JOYSTICK plus its slot.
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_JOYSTICK + 1, 1));
    plat_scripted_joy_axis(1, PLAT_JOY_AXIS_X, -32768);
    // 8000 is about a quarter of the travel, below the half that a dead zone of 5000 cuts off.
    plat_scripted_joy_axis(1, PLAT_JOY_AXIS_Y, 8000);
    plat_scripted_joy_button(1, 3, true);
    ASSERT_EQ(PLAT_INPUT_OK, plat_joystick_poll(1, &st));
    EXPECT_EQ(-128, st.axis[PLAT_JOY_AXIS_X]);
    EXPECT_EQ(0, st.axis[PLAT_JOY_AXIS_Y]) << "inside the dead zone";
    EXPECT_EQ(0x80, st.buttons[3]);
    EXPECT_EQ(0, st.buttons[4]);
    EXPECT_EQ(PLAT_INPUT_NO_DEVICE, plat_joystick_poll(16, &st));
}
} // namespace

namespace {
TEST(InputAxes, AxesAStickLacksReadZeroWhateverTheRange) {
    plat_scripted_reset();
    plat_init();
    PlatWindowDesc d = plat_test_desc();
    plat_window_t win = plat_window_create(&d);
    plat_window_show(win);
    plat_scripted_joysticks(1, 2, 4); // X and Y only
    // The program gives Z and Rz a range only on sticks with more than two axes; untouched,
    // they keep the default 0..65535, whose middle would read as a deflection.
    for (int a = PLAT_JOY_AXIS_X; a <= PLAT_JOY_AXIS_Y; a++)
        ASSERT_EQ(1, plat_joystick_set_range(0, a, -128, 128));
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_JOYSTICK, 1));
    plat_scripted_joy_axis(0, PLAT_JOY_AXIS_X, 32767);
    PlatJoyState st{};
    ASSERT_EQ(PLAT_INPUT_OK, plat_joystick_poll(0, &st));
    EXPECT_EQ(128, st.axis[PLAT_JOY_AXIS_X]);
    EXPECT_EQ(0, st.axis[PLAT_JOY_AXIS_Y]);
    // Scaled like a centred stick, the two missing axes would read about 32767 here.
    EXPECT_EQ(0, st.axis[PLAT_JOY_AXIS_Z]);
    EXPECT_EQ(0, st.axis[PLAT_JOY_AXIS_RZ]);
    plat_scripted_reset();
}
} // namespace

namespace {
// Picks the pointer grabs out of the backend's call log in the order they were made. rfind with
// position 0 can match just at the start of the string, so it is a prefix test.
std::vector<std::string> grab_calls() {
    std::vector<std::string> grabs;
    for (const std::string &c : plat_scripted_calls())
        if (c.rfind("grab", 0) == 0)
            grabs.push_back(c);
    return grabs;
}

// The mode change itself has to move the grab, with no new acquire in between. The log is cleared
// before a step so that the comparison sees the calls of that step alone.
TEST(InputGrab, AnAcquiredMouseFollowsTheWindowInAndOutOfFullScreen) {
    plat_scripted_reset();
    plat_init();
    PlatWindowDesc d = plat_test_desc();
    plat_window_t win = plat_window_create(&d);
    plat_window_show(win);
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_MOUSE, 1)); // windowed: not captured
    plat_scripted_calls_clear();
    PlatDisplayMode m{640, 480, 16, 60, 0, 0, 0};
    ASSERT_EQ(1, plat_display_mode_set(&m));
    EXPECT_EQ(std::vector<std::string>{"grab 1"}, grab_calls()) << "captured on entering";
    plat_scripted_calls_clear();
    ASSERT_EQ(1, plat_display_mode_restore());
    EXPECT_EQ(std::vector<std::string>{"grab 0"}, grab_calls())
        << "a window must not keep the pointer";

    // Unacquired, the pointer is left alone either way.
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_MOUSE, 0));
    // With the mouse released, a trip into full screen and back must leave no grab entry at all,
    // not even grab 0.
    plat_scripted_calls_clear();
    ASSERT_EQ(1, plat_display_mode_set(&m));
    ASSERT_EQ(1, plat_display_mode_restore());
    EXPECT_TRUE(grab_calls().empty());
    plat_scripted_reset();
}
} // namespace

namespace {
// Unplugging a stick leaves a hole instead of shifting the later ones down, so slot numbers a
// program holds stay valid. The next stick plugged in fills the hole.
TEST(InputHotPlug, SlotsKeepTheirNumbersAndTriggersRestAtTheirEnd) {
    plat_scripted_reset();
    plat_init();
    PlatWindowDesc d = plat_test_desc();
    plat_window_t win = plat_window_create(&d);
    plat_window_show(win);
    plat_scripted_joysticks(3, 2, 4);
    // The id belongs to the stick, the slot is its place in the list; an id of 0 means the slot is
    // empty.
    const uint32_t id2 = plat_joystick_id(2);
    ASSERT_NE(0u, id2);
    plat_scripted_joy_unplug(1);
    // Count and highest slot part ways here: the two sticks left sit in slots 0 and 2.
    EXPECT_EQ(2, plat_joystick_count());
    EXPECT_EQ(0u, plat_joystick_id(1));
    EXPECT_EQ(id2, plat_joystick_id(2)) << "the others keep their slots";
    PlatJoyState st{};
    EXPECT_EQ(PLAT_INPUT_NO_DEVICE, plat_joystick_poll(1, &st));
    EXPECT_EQ(PLAT_INPUT_NO_DEVICE, plat_input_acquire(PLAT_DEV_JOYSTICK + 1, 1));

    // A gamepad whose Z rests at -32768 and Rz at 32767 takes the empty slot.
    const int32_t rest[4] = {0, 0, -32768, 32767};
    // The resting values passed here decide which axes are triggers: Z and Rz rest at an end of
    // their travel and are, X rests at 0 and is not.
    ASSERT_EQ(1, plat_scripted_joy_plug(4, 4, rest));
    EXPECT_NE(0u, plat_joystick_id(1));
    EXPECT_EQ(0, plat_joystick_is_trigger(1, PLAT_JOY_AXIS_X));
    EXPECT_EQ(1, plat_joystick_is_trigger(1, PLAT_JOY_AXIS_Z));
    EXPECT_EQ(1, plat_joystick_is_trigger(1, PLAT_JOY_AXIS_RZ));
    for (int a = 0; a < PLAT_JOY_AXES; a++) {
        ASSERT_EQ(1, plat_joystick_set_range(1, a, -128, 128));
        ASSERT_EQ(1, plat_joystick_set_deadzone(1, a, 5000));
    }
    ASSERT_EQ(PLAT_INPUT_OK, plat_input_acquire(PLAT_DEV_JOYSTICK + 1, 1));
    // A trigger is measured from where it rests, and the sign follows the direction it moves. Z at
    // 16384 has covered 49152 of 65535, three quarters; beyond the half cut by the dead zone that
    // is half of what remains, so 64. Rz starts at the top and moves down, so -16384 gives -64. Z
    // at -1 has covered 32767 of 65535, just under half, so 0.
    struct Case {
        int32_t z, rz, want_z, want_rz;
    } cases[] = {
        {-32768, 32767, 0, 0},      // at rest
        {-1, 0, 0, 0},              // half way: inside the dead zone
        {32767, -32768, 128, -128}, // fully pressed
        {16384, -16384, 64, -64},
    };
    for (const Case &c : cases) {
        plat_scripted_joy_axis(1, PLAT_JOY_AXIS_Z, c.z);
        plat_scripted_joy_axis(1, PLAT_JOY_AXIS_RZ, c.rz);
        ASSERT_EQ(PLAT_INPUT_OK, plat_joystick_poll(1, &st));
        EXPECT_EQ(c.want_z, st.axis[PLAT_JOY_AXIS_Z]) << c.z;
        EXPECT_EQ(c.want_rz, st.axis[PLAT_JOY_AXIS_RZ]) << c.rz;
    }
    plat_scripted_reset();
}
} // namespace
