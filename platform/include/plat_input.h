// Input devices: the keyboard as 256 state bytes, the mouse as relative motion and buttons,
// and up to 16 joysticks. Devices are read only while acquired, and can be acquired only while
// one of our windows is active; deactivating the window unacquires them.
#pragma once
#include <cstdint>

// Keyboard-state indices: the keyboard scan codes of the program's input module (extended keys
// have 0x80 added).
inline constexpr uint8_t PLAT_DIK_ESCAPE = 0x01;
inline constexpr uint8_t PLAT_DIK_1 = 0x02; // 1 to 9 and 0 are 0x02 to 0x0B
inline constexpr uint8_t PLAT_DIK_0 = 0x0B;
inline constexpr uint8_t PLAT_DIK_MINUS = 0x0C;
inline constexpr uint8_t PLAT_DIK_EQUALS = 0x0D;
inline constexpr uint8_t PLAT_DIK_BACK = 0x0E;
inline constexpr uint8_t PLAT_DIK_TAB = 0x0F;
inline constexpr uint8_t PLAT_DIK_Q = 0x10;
inline constexpr uint8_t PLAT_DIK_I = 0x17;
inline constexpr uint8_t PLAT_DIK_O = 0x18;
inline constexpr uint8_t PLAT_DIK_P = 0x19;
inline constexpr uint8_t PLAT_DIK_LBRACKET = 0x1A;
inline constexpr uint8_t PLAT_DIK_RBRACKET = 0x1B;
inline constexpr uint8_t PLAT_DIK_RETURN = 0x1C;
inline constexpr uint8_t PLAT_DIK_LCONTROL = 0x1D;
inline constexpr uint8_t PLAT_DIK_A = 0x1E;
inline constexpr uint8_t PLAT_DIK_L = 0x26;
inline constexpr uint8_t PLAT_DIK_SEMICOLON = 0x27;
inline constexpr uint8_t PLAT_DIK_APOSTROPHE = 0x28;
inline constexpr uint8_t PLAT_DIK_GRAVE = 0x29;
inline constexpr uint8_t PLAT_DIK_LSHIFT = 0x2A;
inline constexpr uint8_t PLAT_DIK_BACKSLASH = 0x2B;
inline constexpr uint8_t PLAT_DIK_Z = 0x2C;
inline constexpr uint8_t PLAT_DIK_V = 0x2F;
inline constexpr uint8_t PLAT_DIK_N = 0x31;
inline constexpr uint8_t PLAT_DIK_M = 0x32;
inline constexpr uint8_t PLAT_DIK_COMMA = 0x33;
inline constexpr uint8_t PLAT_DIK_PERIOD = 0x34;
inline constexpr uint8_t PLAT_DIK_SLASH = 0x35;
inline constexpr uint8_t PLAT_DIK_RSHIFT = 0x36;
inline constexpr uint8_t PLAT_DIK_MULTIPLY = 0x37;
inline constexpr uint8_t PLAT_DIK_LMENU = 0x38;
inline constexpr uint8_t PLAT_DIK_SPACE = 0x39;
inline constexpr uint8_t PLAT_DIK_CAPITAL = 0x3A;
inline constexpr uint8_t PLAT_DIK_F1 = 0x3B; // F1 to F10 are 0x3B to 0x44
inline constexpr uint8_t PLAT_DIK_F10 = 0x44;
inline constexpr uint8_t PLAT_DIK_NUMLOCK = 0x45;
inline constexpr uint8_t PLAT_DIK_SCROLL = 0x46;
inline constexpr uint8_t PLAT_DIK_NUMPAD7 = 0x47;
inline constexpr uint8_t PLAT_DIK_NUMPAD8 = 0x48;
inline constexpr uint8_t PLAT_DIK_NUMPAD9 = 0x49;
inline constexpr uint8_t PLAT_DIK_SUBTRACT = 0x4A;
inline constexpr uint8_t PLAT_DIK_NUMPAD4 = 0x4B;
inline constexpr uint8_t PLAT_DIK_NUMPAD5 = 0x4C;
inline constexpr uint8_t PLAT_DIK_NUMPAD6 = 0x4D;
inline constexpr uint8_t PLAT_DIK_ADD = 0x4E;
inline constexpr uint8_t PLAT_DIK_NUMPAD1 = 0x4F;
inline constexpr uint8_t PLAT_DIK_NUMPAD2 = 0x50;
inline constexpr uint8_t PLAT_DIK_NUMPAD3 = 0x51;
inline constexpr uint8_t PLAT_DIK_NUMPAD0 = 0x52;
inline constexpr uint8_t PLAT_DIK_DECIMAL = 0x53;
inline constexpr uint8_t PLAT_DIK_OEM_102 = 0x56;
inline constexpr uint8_t PLAT_DIK_F11 = 0x57;
inline constexpr uint8_t PLAT_DIK_F12 = 0x58;
inline constexpr uint8_t PLAT_DIK_NUMPADENTER = 0x9C;
inline constexpr uint8_t PLAT_DIK_RCONTROL = 0x9D;
inline constexpr uint8_t PLAT_DIK_DIVIDE = 0xB5;
inline constexpr uint8_t PLAT_DIK_SYSRQ = 0xB7;
inline constexpr uint8_t PLAT_DIK_RMENU = 0xB8;
inline constexpr uint8_t PLAT_DIK_PAUSE = 0xC5;
inline constexpr uint8_t PLAT_DIK_HOME = 0xC7;
inline constexpr uint8_t PLAT_DIK_UP = 0xC8;
inline constexpr uint8_t PLAT_DIK_PRIOR = 0xC9;
inline constexpr uint8_t PLAT_DIK_LEFT = 0xCB;
inline constexpr uint8_t PLAT_DIK_RIGHT = 0xCD;
inline constexpr uint8_t PLAT_DIK_END = 0xCF;
inline constexpr uint8_t PLAT_DIK_DOWN = 0xD0;
inline constexpr uint8_t PLAT_DIK_NEXT = 0xD1;
inline constexpr uint8_t PLAT_DIK_INSERT = 0xD2;
inline constexpr uint8_t PLAT_DIK_DELETE = 0xD3;
inline constexpr uint8_t PLAT_DIK_LWIN = 0xDB;
inline constexpr uint8_t PLAT_DIK_RWIN = 0xDC;
inline constexpr uint8_t PLAT_DIK_APPS = 0xDD;

inline constexpr int PLAT_INPUT_OK = 0;
inline constexpr int PLAT_INPUT_NOT_ACQUIRED = 1;
inline constexpr int PLAT_INPUT_LOST = 2; // the window went inactive: acquire again
inline constexpr int PLAT_INPUT_NO_DEVICE = 3;

inline constexpr int PLAT_DEV_KEYBOARD = 0;
inline constexpr int PLAT_DEV_MOUSE = 1;
inline constexpr int PLAT_DEV_JOYSTICK = 2; // + joystick index

// Acquires (on 1) or unacquires (0) a device; acquiring fails (PLAT_INPUT_NOT_ACQUIRED) while
// none of our windows is active. The mouse is exclusive while acquired in full screen: the
// pointer is captured and reports relative motion.
int plat_input_acquire(int device, int on);

// The 256 key state bytes, 0x80 for a key held; 0 or an error above.
int plat_input_keyboard(uint8_t state[256]);

struct PlatMouseState {
    int32_t dx, dy, wheel; // motion since the last read
    uint8_t buttons[4];    // 0x80 held: left, right, middle, fourth
};
int plat_input_mouse(PlatMouseState *out);
int plat_input_mouse_buttons_swapped(void); // 0: the system swaps nothing here

// ---- Joysticks ----
inline constexpr int PLAT_JOY_MAX = 16;
inline constexpr int PLAT_JOY_AXIS_X = 0;
inline constexpr int PLAT_JOY_AXIS_Y = 1;
inline constexpr int PLAT_JOY_AXIS_Z = 2;
inline constexpr int PLAT_JOY_AXIS_RZ = 3;
inline constexpr int PLAT_JOY_AXES = 4;

// The attached joysticks (at most PLAT_JOY_MAX are opened; the count can exceed it). Opened
// joysticks sit in fixed slots 0 to PLAT_JOY_MAX - 1: one pulled out leaves its slot empty and
// the others keep their numbers; one plugged in takes the first empty slot (WM_DEVICECHANGE
// tells of either).
int plat_joystick_count(void);
// A number for the device in slot i, different for every device opened (a joystick pulled out
// and plugged in again gets a new one); 0 for an empty slot.
uint32_t plat_joystick_id(int i);
// 1 when an axis of joystick i is a trigger: it rested at an end of its travel when the
// joystick was opened. A trigger reads as the middle of its range at rest and moves towards
// the far end when pressed (its dead zone a share of the whole travel).
int plat_joystick_is_trigger(int i, int axis);
// Number of axes and buttons of joystick i; 0 when there is no such joystick.
int plat_joystick_caps(int i, int *axes, int *buttons, char *name, int name_size);
// Value range of an axis (default 0 to 65535) and its dead zone in 1/10000 of the half range
// around the centre (default 0): a position inside it reads as the centre, the rest is scaled
// so that the edge of the dead zone is the centre and the end of travel the end of the range.
int plat_joystick_set_range(int i, int axis, int32_t min, int32_t max);
int plat_joystick_set_deadzone(int i, int axis, int32_t deadzone);

struct PlatJoyState {
    int32_t axis[PLAT_JOY_AXES]; // X, Y, Z, Rz in the set range; 0 for an axis the stick lacks
    uint8_t buttons[32];         // 0x80 held
};
int plat_joystick_poll(int i, PlatJoyState *out);
// Maps a raw axis position (-32768 to 32767) into a range with a dead zone, as the poll does.
int32_t plat_joystick_scale(int32_t raw, int32_t min, int32_t max, int32_t deadzone);
