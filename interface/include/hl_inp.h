// The input module: the keyboard, the mouse and up to 16 joysticks, polled once per pass of the
// main loop into one state byte per control code, with the states of the previous pass kept
// beside them.
//
// Control codes: 0-255 keyboard scan codes (0x80 while held); 400 up, 401 down, 402 left, 403
// right for the mouse's movement (its size, 9-128), 408 + n mouse button n (0x80); 500 up, 501
// down, 502 left, 503 right, 504/505 Z negative/positive, 506/507 Rz negative/positive for a
// joystick's deflection (1-128), 508 + n joystick button n (0x80). Every other number is no
// control code: it reads 0 and cannot be set.
#pragma once
#include <cstdint>

#include "hl_error.h"
#include "plat_window.h"

struct HL_INP_CONFIG {
    int32_t report;          // non-zero: the module's errors are shown
    int32_t mouse_diagonals; // 0: a mouse movement keeps only its dominant axis
};

enum : int32_t {
    HL_INP_KEYS = 256,
    HL_INP_MOUSE_FIRST = 400,
    HL_INP_JOY_FIRST = 500,
    HL_INP_DEVICE_CODES = 40, // codes per mouse or joystick
    HL_INP_JOY_MAX = 16,
    HL_INP_MOUSE_THRESHOLD = 8,
    HL_INP_WM_ACTIVATE = 1093, // WM_USER + 69: posted to come back active after a focus change
    HL_INP_MOUSE_UP = 400,
    HL_INP_MOUSE_DOWN = 401,
    HL_INP_MOUSE_LEFT = 402,
    HL_INP_MOUSE_RIGHT = 403,
    HL_INP_MOUSE_BUTTON0 = 408,
    HL_INP_JOY_UP = 500,
    HL_INP_JOY_DOWN = 501,
    HL_INP_JOY_LEFT = 502,
    HL_INP_JOY_RIGHT = 503,
    HL_INP_JOY_Z_NEG = 504,
    HL_INP_JOY_Z_POS = 505,
    HL_INP_JOY_RZ_NEG = 506,
    HL_INP_JOY_RZ_POS = 507,
    HL_INP_JOY_BUTTON0 = 508,
};

// Module "Input" (2, 9 and 12 are never raised).
extern const char *const hl_inp_messages[];
enum : int32_t {
    HL_INP_ERR_CREATE = 0,
    HL_INP_ERR_KEYBOARD = 1,
    HL_INP_ERR_JOYSTICK = 2,
    HL_INP_ERR_MOUSE = 3,
    HL_INP_ERR_JOY_CREATE = 4,
    HL_INP_ERR_JOY_FORMAT = 5,
    HL_INP_ERR_JOY_COOPERATIVE = 6,
    HL_INP_ERR_JOY_RANGE_X = 7,
    HL_INP_ERR_JOY_RANGE_Y = 8,
    HL_INP_ERR_JOY_RANGE_Z = 9,
    HL_INP_ERR_JOY_DEADZONE_X = 10,
    HL_INP_ERR_JOY_DEADZONE_Y = 11,
    HL_INP_ERR_JOY_DEADZONE_Z = 12,
    HL_INP_ERR_JOY_DEVICE2 = 13,
    HL_INP_ERR_JOY_ACQUIRE = 14,
    HL_INP_ERR_JOY_NONE = 15,
    HL_INP_ERR_MOUSE_FORMAT = 16,
    HL_INP_ERR_MOUSE_COOPERATIVE = 17,
    HL_INP_ERR_KEYBOARD_FORMAT = 18,
    HL_INP_ERR_KEYBOARD_COOPERATIVE = 19,
};

// The last raw mouse reading.
struct HL_INP_MOUSE {
    int32_t x, y, wheel; // movement at the last poll
    uint32_t buttons;    // bit 0 left, bit 1 right (as the user sees them), bit 2, bit 3
};

// Keeps the config (it must outlive the module), registers "Input", opens the attached
// joysticks (a 17th and more bring one box per run and are not used) and the mouse and
// keyboard, unacquired until the first activation; installs hl_inp_activate as the central
// message box's input hook. 1, or 0 with an Input error.
int32_t hl_inp_init(HL_INP_CONFIG *config);
void hl_inp_deinit(void);
// Copies the states to the previous ones, then reads every device. Joysticks plugged in or
// pulled out since the last poll are taken or dropped here; a joystick keeps its number.
void hl_inp_poll(void);

uint8_t hl_inp_key_state(uint16_t code); // joystick codes: the first joystick with it non-zero
uint8_t hl_inp_joy_key_state(int32_t joystick, uint16_t code);
int32_t hl_inp_key_released(uint16_t code);        // active at the previous poll, not now
void hl_inp_key_set(uint16_t code, uint8_t state); // joystick codes: joystick 0
// The first active control: mouse codes, joystick 0's, then the keyboard, each ascending;
// left Shift only when no key above it is held; 0 when nothing is.
uint16_t hl_inp_any_key(void);

void hl_inp_activate(int32_t on);
void hl_inp_acquire(void);
int32_t hl_inp_joy_acquire(int32_t joystick);
// The window-message filter the game's window procedure calls with every message; always 1.
int32_t hl_inp_wnd_filter(plat_window_t window, uint32_t message, plat_wparam wparam,
                          plat_lparam lparam);

int32_t hl_inp_mouse_get(HL_INP_MOUSE *out);
int32_t hl_inp_mouse_swapped(void);
void hl_inp_mouse_mode_set(uint8_t mode); // 1: mouse states cleared every poll; 2: they add up
void hl_inp_mouse_moves_set(uint8_t amount);

// The character of a key on the US layout (flag 1: shifted); 0 for any other key.
int32_t hl_inp_scan_to_char(uint16_t code, int32_t flags);
int32_t hl_inp_paste_pending(void);
// Once per paste request (Ctrl+V or Windows+V at a poll): appends the clipboard's text, in the
// 8-bit encoding of the fonts (Windows-1252; characters it lacks become '?'), so that text and
// terminator fit in size bytes. Returns the text's length.
int32_t hl_inp_clipboard_paste(char *text, int32_t size);
// Polls each joystick 1000 times; one that reads a direction in more than 700 of them is taken
// for uncalibrated: a warning box, its slot emptied, result 0. Otherwise 1.
int32_t hl_inp_joy_check(void);

// The 40 state bytes of a joystick (codes 500-539), null outside 0-15. An empty slot's bytes
// stay 0.
const uint8_t *hl_inp_joy_states(int32_t joystick);
// The state byte behind a control code, for the player module's bindings: keyboard 0-255,
// mouse 400-439, joystick 500-539 of the given joystick; null for any other code.
const uint8_t *hl_inp_state_ref(int32_t code, int32_t joystick);
// Number of joysticks in use.
int32_t hl_inp_joy_count(void);
