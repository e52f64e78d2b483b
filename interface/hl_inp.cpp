// The input module: start-up, the joysticks' slots and the poll.
#include "hl_inp.h"

#include "hl_inp_internal.h"
#include "plat_input.h"

#include <cstring>

const char *const hl_inp_messages[] = {
    "Couldn't create DirectInput!",
    "Couldn't initialize keyboard!",
    "Couldn't initialize joystick",
    "Couldn't initialize mouse",
    "Joystick IDInput::CreateDevice FAILED\n!",
    "Joystick IDInputDevice SetDataFormat FAILED!",
    "Joystick IDInputDevice SetCooperativeLevel FAILED!",
    "Joystick IDInputDevice SetProperty Range FAILED for X!",
    "Joystick IDInputDevice SetProperty Range  FAILED for Y!",
    "Joystick IDInputDevice SetProperty Range  FAILED for Z!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for X!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for Y!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for Z!",
    "Joystick couldn't convert to Device2!",
    "Joystick acquisition failed",
    "Don't have a current joystick device",
    "Mouse SetDataFormat",
    "Mouse SetCooperativeLevel",
    "Keyboard SetDataFormat",
    "Keyboard SetCooperativeLevel",
    nullptr,
};

namespace {
HL_INP_STATE g_inp;

constexpr int32_t JOY_RANGE = 128;
constexpr int32_t JOY_DEADZONE = 5000; // half of each half of the travel

void box_more_joysticks() {
    if (g_inp.more_box_shown)
        return;
    g_inp.more_box_shown = 1;
    hl_error_message_box(
        "More than 16 joysticks connected to this computer!?!? You must be kidding!",
        "hl_inp_init_joy ()", HL_MB_OK);
}

// Sets a joystick up in its slot: the range -128 to 128 and a dead zone of half the travel on
// X and Y, and on Z and Rz when it has them. A joystick the platform refuses is left out.
void init_joy(int32_t k) {
    HL_INP_JOY &j = g_inp.joys[k];
    j = HL_INP_JOY{};
    const uint32_t id = plat_joystick_id(k);
    if (!id)
        return;
    j.seen_id = id;
    int axes = 0, buttons = 0;
    if (!plat_joystick_caps(k, &axes, &buttons, nullptr, 0)) {
        hl_inp_raise(HL_INP_ERR_JOY_CREATE);
        return;
    }
    if (axes <= 0)
        axes = 2; // unknown: two axes
    const int n = axes > 2 ? PLAT_JOY_AXES : 2;
    for (int a = 0; a < n; a++)
        if (!plat_joystick_set_range(k, a, -JOY_RANGE, JOY_RANGE)) {
            hl_inp_raise(a == 0 ? HL_INP_ERR_JOY_RANGE_X : HL_INP_ERR_JOY_RANGE_Y);
            return;
        }
    for (int a = 0; a < n; a++)
        if (!plat_joystick_set_deadzone(k, a, JOY_DEADZONE)) {
            hl_inp_raise(a == 0 ? HL_INP_ERR_JOY_DEADZONE_X : HL_INP_ERR_JOY_DEADZONE_Y);
            return;
        }
    j.id = id;
    j.axes = n;
    g_inp.joy_count++;
}

void drop_joy(int32_t k) {
    HL_INP_JOY &j = g_inp.joys[k];
    if (j.id) {
        plat_input_acquire(PLAT_DEV_JOYSTICK + k, 0);
        g_inp.joy_count--;
    }
    j.id = 0;
    j.axes = 0;
    memset(g_inp.joy[k], 0, HL_INP_DEVICE_CODES);
}

// Joysticks plugged in or pulled out since the last look: a slot whose device changed is
// dropped and, when a new one sits there, set up afresh (acquired at its first poll). A slot
// emptied by the calibration test keeps its device out.
void sync_joysticks() {
    for (int32_t k = 0; k < HL_INP_JOY_MAX; k++) {
        const uint32_t id = plat_joystick_id(k);
        HL_INP_JOY &j = g_inp.joys[k];
        if (id == j.seen_id)
            continue;
        drop_joy(k);
        if (id)
            init_joy(k);
        j.seen_id = id;
    }
    if (plat_joystick_count() > HL_INP_JOY_MAX)
        box_more_joysticks();
}

void put_axis(uint8_t *s, int neg, int32_t v) {
    if (v < 0)
        s[neg] = uint8_t(v < -JOY_RANGE ? JOY_RANGE : -v);
    else if (v > 0)
        s[neg + 1] = uint8_t(v > JOY_RANGE ? JOY_RANGE : v);
}
} // namespace

HL_INP_STATE *hl_inp_state(void) {
    return &g_inp;
}

void hl_inp_raise(int32_t code) {
    HL_MODULE_CONFIG c{g_inp.config ? g_inp.config->report : 0};
    hl_error_raise(g_inp.id, code, &c);
}

// Reads joystick k into its 40 bytes (cleared first): each axis's deflection into the byte of
// its direction, each held button 0x80. A joystick that is not acquired is acquired again and
// gives no state this time. 1 when it was read.
int32_t hl_inp_joy_read(int32_t k) {
    uint8_t *s = g_inp.joy[k];
    memset(s, 0, HL_INP_DEVICE_CODES);
    if (!g_inp.joys[k].id)
        return 0;
    PlatJoyState st{};
    const int r = plat_joystick_poll(k, &st);
    if (r == PLAT_INPUT_NOT_ACQUIRED || r == PLAT_INPUT_LOST) {
        plat_input_acquire(PLAT_DEV_JOYSTICK + k, 1);
        return 0;
    }
    if (r != PLAT_INPUT_OK)
        return 0;
    put_axis(s, HL_INP_JOY_UP - HL_INP_JOY_FIRST, st.axis[PLAT_JOY_AXIS_Y]);
    put_axis(s, HL_INP_JOY_LEFT - HL_INP_JOY_FIRST, st.axis[PLAT_JOY_AXIS_X]);
    put_axis(s, HL_INP_JOY_Z_NEG - HL_INP_JOY_FIRST, st.axis[PLAT_JOY_AXIS_Z]);
    put_axis(s, HL_INP_JOY_RZ_NEG - HL_INP_JOY_FIRST, st.axis[PLAT_JOY_AXIS_RZ]);
    for (int b = 0; b < 32; b++)
        if (st.buttons[b] & 0x80)
            s[HL_INP_JOY_BUTTON0 - HL_INP_JOY_FIRST + b] = 0x80;
    return 1;
}

void hl_inp_joy_drop(int32_t k) {
    drop_joy(k);
}

int32_t hl_inp_init(HL_INP_CONFIG *config) {
    g_inp = HL_INP_STATE{};
    g_inp.config = config;
    g_inp.id = hl_error_register("Input", hl_inp_messages);
    g_inp.mouse_clear_mode = 1;
    g_inp.deactivated = 1; // until the first activation
    for (int32_t k = 0; k < HL_INP_JOY_MAX; k++)
        init_joy(k);
    if (plat_joystick_count() > HL_INP_JOY_MAX)
        box_more_joysticks();
    g_inp.mouse = 1;
    g_inp.keyboard = 1;
    g_inp.swapped = plat_input_mouse_buttons_swapped();
    HL_ERROR_BOX_HOOKS hooks;
    hl_error_box_hooks_get(&hooks);
    hooks.input_activate = hl_inp_activate;
    hl_error_box_hooks_set(&hooks);
    g_inp.started = 1;
    return 1;
}

void hl_inp_deinit(void) {
    if (!g_inp.started)
        return;
    HL_ERROR_BOX_HOOKS hooks;
    hl_error_box_hooks_get(&hooks);
    if (hooks.input_activate == hl_inp_activate) {
        hooks.input_activate = nullptr;
        hl_error_box_hooks_set(&hooks);
    }
    if (g_inp.mouse)
        plat_input_acquire(PLAT_DEV_MOUSE, 0);
    if (g_inp.keyboard)
        plat_input_acquire(PLAT_DEV_KEYBOARD, 0);
    for (int32_t k = 0; k < HL_INP_JOY_MAX; k++)
        drop_joy(k);
    g_inp = HL_INP_STATE{};
}

int32_t hl_inp_joy_count(void) {
    return g_inp.joy_count;
}

void hl_inp_poll(void) {
    HL_INP_STATE &s = g_inp;
    if (!s.started)
        return;
    memcpy(s.mouse_prev, s.mouse_st, sizeof s.mouse_st);
    memcpy(s.joy_prev, s.joy, sizeof s.joy);
    memcpy(s.keys_prev, s.keys, sizeof s.keys);
    if (s.mouse_clear_mode == 1 && s.mouse)
        memset(s.mouse_st, 0, sizeof s.mouse_st);

    sync_joysticks();
    for (int32_t k = 0; k < HL_INP_JOY_MAX; k++)
        hl_inp_joy_read(k);

    if (s.mouse)
        hl_inp_mouse_read();

    if (s.keyboard) {
        int r = plat_input_keyboard(s.keys);
        if (r == PLAT_INPUT_LOST && !s.deactivated &&
            plat_input_acquire(PLAT_DEV_KEYBOARD, 1) == PLAT_INPUT_OK)
            plat_input_keyboard(s.keys);
    }

    // Ctrl+V or Windows+V asks for one paste; the next needs V let go first.
    const bool v = s.keys[0x2F] != 0;
    const bool combo = v && (s.keys[29] || s.keys[157] || s.keys[219] || s.keys[220]);
    if (combo) {
        if (s.paste == 0)
            s.paste = 1;
    } else if (s.paste == 2 && !v) {
        s.paste = 0;
    }
}

const uint8_t *hl_inp_joy_states(int32_t joystick) {
    if (joystick < 0 || joystick >= HL_INP_JOY_MAX)
        return nullptr;
    return g_inp.joy[joystick];
}

int32_t hl_inp_joy_acquire(int32_t joystick) {
    if (joystick < 0 || joystick >= HL_INP_JOY_MAX || !g_inp.joys[joystick].id) {
        hl_inp_raise(HL_INP_ERR_JOY_NONE);
        return 0;
    }
    if (plat_input_acquire(PLAT_DEV_JOYSTICK + joystick, 1) != PLAT_INPUT_OK) {
        hl_inp_raise(HL_INP_ERR_JOY_ACQUIRE);
        return 0;
    }
    return 1;
}

int32_t hl_inp_joy_check(void) {
    int32_t result = 1;
    for (int32_t k = 0; k < HL_INP_JOY_MAX; k++) {
        if (!g_inp.joys[k].id)
            continue;
        int count = 0;
        const uint8_t *s = g_inp.joy[k];
        for (int i = 0; i < 1000; i++) {
            hl_inp_joy_read(k);
            if (s[0] || s[1])
                count++;
            if (s[2] || s[3])
                count++;
        }
        if (count > 700) {
            hl_error_message_box(
                "Warning!  Your joystick appears to be uncalibrated!\nYou should either calibrate "
                "it or disable it.\n\nUntil your joystick is successfully calibrated, you will "
                "not be able to use the joystick with this program.",
                "Warning!", HL_MB_OK);
            drop_joy(k); // seen_id stays: the same device is not taken again
            result = 0;
        }
    }
    return result;
}
