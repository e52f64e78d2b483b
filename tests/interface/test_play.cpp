// Players and bindings over the input module and the scripted platform.
#include "inp_support.h"

#include "hl_play.h"

namespace {

constexpr uint8_t DIK_W = 0x11;

// Fixture with two joysticks and player one already registered. Registration order decides the
// devices: the first player gets joystick 0 and the mouse, the next one joystick 1. Player two
// stays unregistered until a test adds it.
class Players : public InputTest {
  public:
    void attach() override { plat_scripted_joysticks(2, 2, 8); }
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(1, hl_play_init(&play_config));
        ASSERT_EQ(1, hl_play_add(&one));
        hl_inp_poll(); // the joysticks are acquired at their first poll
    }
    void TearDown() override {
        // The players are members of this fixture, so they leave the module's list before the
        // input module shuts down and the records go away.
        hl_play_remove_all();
        InputTest::TearDown();
    }
    // Polling comes first because the update builds the actions from the device states; the other
    // way round, the actions would lag one pass behind the input.
    void pass() {
        hl_inp_poll();
        hl_play_update();
    }
    HL_MODULE_CONFIG play_config{0};
    HL_PLAYER_INPUT one{}, two{};
};

TEST_F(Players, KeyboardAndJoystickTogether) {
    key(PLAT_DIK_UP, true);
    pass();
    EXPECT_EQ(0x80, one.action[0]);
    plat_scripted_joy_axis(0, PLAT_JOY_AXIS_Y, -24576); // 3/4 up: 64
    pass();
    EXPECT_EQ(0xC0, one.action[0]) << "the OR of the key and the joystick";
    EXPECT_EQ(64, one.joystick[0]) << "the joystick's states are copied";
    key(PLAT_DIK_UP, false);
    plat_scripted_joy_button(0, 1, true);
    key(PLAT_DIK_ESCAPE, true);
    pass();
    // The axis still holds 64 for action 0, since scripted input stays until it is changed.
    // Joystick button 1 gives action 7 and Escape gives action 9.
    const uint8_t want[10] = {64, 0, 0, 0, 0, 0, 0, 0x80, 0, 0x80};
    for (int a = 0; a < 10; a++)
        EXPECT_EQ(want[a], one.action[a]) << "action " << a;
    // Mouse travel counts by its distance: 30 down becomes 30 in action 1.
    move(0, 30);
    key(PLAT_DIK_RETURN, true);
    pass();
    EXPECT_EQ(30, one.action[1]) << "the first player has the mouse";
    EXPECT_EQ(0x80, one.action[7]);
    EXPECT_EQ(0x80, one.action[8]) << "Return is bound to 7 and 8";
}

TEST_F(Players, ConfigurationsInOrderAndRebinding) {
    // After the configuration number come ten codes, one per action, and -1 leaves that action's
    // binding alone. Configurations add up, so Q in number 2 works beside Up in number 1.
    ASSERT_EQ(1, hl_play_setup(&one, 2, PLAT_DIK_Q, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    key(PLAT_DIK_Q, true);
    pass();
    EXPECT_EQ(0x80, one.action[0]) << "configuration 2 gives it";
    key(PLAT_DIK_Q, false);
    key(PLAT_DIK_UP, true);
    pass();
    EXPECT_EQ(0x80, one.action[0]) << "configuration 1 still does";
    key(PLAT_DIK_UP, false);

    // Configuration out of range, an unknown record, a code that is no control: nothing changes.
    struct Bad {
        HL_PLAYER_INPUT *input;
        int32_t configuration, code, error;
    } bad[] = {
        {&one, 0, DIK_W, HL_PLAY_ERR_CONFIG},
        {&one, 6, DIK_W, HL_PLAY_ERR_CONFIG},
        {&two, 1, DIK_W, HL_PLAY_ERR_NOT_REGISTERED},
        {nullptr, 1, DIK_W, HL_PLAY_ERR_NULL},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(
            0, hl_play_setup(b.input, b.configuration, b.code, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        EXPECT_EQ(b.error, hl_error_code) << b.configuration;
    }
    // A code that names no control still returns 1 and is reported only through hl_error_code,
    // unlike the refused calls above, which return 0.
    EXPECT_EQ(1, hl_play_setup(&one, 1, 300, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    EXPECT_EQ(HL_PLAY_ERR_NO_CONTROL, hl_error_code);
    // W was the code in each refused call, so a zero here shows that none of them bound it.
    key(DIK_W, true);
    pass();
    EXPECT_EQ(0, one.action[0]);
    key(DIK_W, false);
    key(PLAT_DIK_UP, true);
    plat_scripted_joy_axis(0, PLAT_JOY_AXIS_Y, -32768);
    pass();
    // Key and full axis set the same bit, so OR keeps 128 where an addition in eight bits would
    // wrap to 0.
    EXPECT_EQ(0x80 | 128, one.action[0]) << "the keyboard and joystick bindings are kept";

    // A new key in configuration 1 replaces only the keyboard binding.
    ASSERT_EQ(1, hl_play_setup(&one, 1, DIK_W, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    pass();
    EXPECT_EQ(128, one.action[0]) << "Up no longer counts, the joystick does";
}

TEST_F(Players, SetupRecordClearsSources) {
    // Besides -1 for no change, -2 clears the keyboard binding of an action, -3 the mouse and -4
    // the joystick. Entries go by action, so -3 in third place stops the move of -50 from reaching
    // action 2.
    HL_PLAY_CODES codes{{-2, -1, -3, -4, -7, -1, -1, -1, -1, -1}};
    ASSERT_EQ(1, hl_play_setup_record(&one, &codes, 1));
    key(PLAT_DIK_UP, true);
    key(PLAT_DIK_RIGHT, true);
    key(PLAT_DIK_I, true);
    plat_scripted_joy_axis(0, PLAT_JOY_AXIS_Y, -32768);
    plat_scripted_joy_axis(0, PLAT_JOY_AXIS_X, 32767);
    move(-50, 0);
    pass();
    EXPECT_EQ(128, one.action[0]) << "keyboard cleared, joystick kept";
    EXPECT_EQ(0, one.action[2]) << "mouse cleared";
    EXPECT_EQ(0x80, one.action[3]) << "joystick cleared, keyboard kept";
    EXPECT_EQ(0x80, one.action[4]) << "another negative code changes nothing";
    HL_PLAY_CODES rebind{{PLAT_DIK_Z, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
    EXPECT_EQ(0, hl_play_setup_record(&one, &rebind, 9));
    EXPECT_EQ(HL_PLAY_ERR_CONFIG, hl_error_code);
}

TEST_F(Players, SecondPlayerReadsTheSecondJoystickAndNoMouse) {
    ASSERT_EQ(1, hl_play_add(&two));
    plat_scripted_joy_button(1, 0, true);
    move(0, -40);
    pass();
    EXPECT_EQ(0x80, two.action[6]) << "joystick 1's button 0";
    EXPECT_EQ(0, one.action[6]);
    EXPECT_EQ(0, two.action[0]) << "its mouse never contributes";
    EXPECT_EQ(40, one.action[0]);
    // Buttons follow eight earlier entries in the joystick states, so button 0 is at index 8.
    // Control code 508 reaches the same entry as 500 + 8.
    EXPECT_EQ(0x80, two.joystick[8]);
    EXPECT_EQ(1, hl_play_remove(&two));
    EXPECT_EQ(0, hl_play_remove(&two));
    EXPECT_EQ(HL_PLAY_ERR_NOT_REGISTERED, hl_error_code);
    EXPECT_EQ(0, hl_play_remove(nullptr));
    EXPECT_EQ(HL_PLAY_ERR_NULL, hl_error_code);
    EXPECT_EQ(0, hl_play_add(nullptr));
}

TEST_F(Players, ControlsAndKinds) {
    EXPECT_EQ(0, hl_play_control_kind(57));
    EXPECT_EQ(400, hl_play_control_kind(439));
    EXPECT_EQ(500, hl_play_control_kind(500));
    // Kind 0 is also the valid answer for keyboard codes such as 57, so only the error code tells
    // a bad code apart, and it has to be cleared first.
    hl_error_code = -1;
    EXPECT_EQ(0, hl_play_control_kind(440));
    EXPECT_EQ(HL_PLAY_ERR_NO_CONTROL, hl_error_code);
    EXPECT_EQ(nullptr, hl_play_control(256, 0));
    EXPECT_EQ(hl_inp_joy_states(1) + 8, hl_play_control(508, 1));
    EXPECT_NE(nullptr, hl_play_control(508, 40)) << "a player past the joysticks gets a dead state";
    EXPECT_EQ(0, *hl_play_control(508, 40));
}

} // namespace
