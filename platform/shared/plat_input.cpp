// Device state: keys and the mouse as the events left them, joysticks as the backend reads
// them, with acquisition tied to our windows being active.
#include "plat_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
struct JoyAxis {
    int32_t min = 0, max = 65535, deadzone = 0;
    // An axis found at an end of its travel when the joystick was opened is a trigger (common
    // gamepads report theirs resting at -32768): its rest is that end, not the middle.
    int32_t rest = 0;
    bool trigger = false;
};
struct Joy {
    uint32_t id = 0; // the device these settings belong to (plat_native_joy_id)
    JoyAxis axes[PLAT_JOY_AXES];
    bool acquired = false;
    bool lost = false;
};

struct InputState {
    uint8_t keys[256] = {};
    int32_t mdx = 0, mdy = 0, wheel = 0;
    uint8_t buttons[4] = {};
    bool kb_acquired = false, kb_lost = false;
    bool mouse_acquired = false, mouse_lost = false;
    bool mouse_grabbed = false; // the pointer is captured (what the backend was last told)
    Joy joys[PLAT_JOY_MAX];
};
InputState g_in;

// An axis resting this close to an end of its travel is taken for a trigger.
constexpr int32_t TRIGGER_REST_MARGIN = 1024;

// The settings of slot i, started afresh when another device is found there (plugged in after
// the previous one was pulled out): range, dead zone and acquisition belong to a device.
Joy &joy_slot(int i) {
    Joy &j = g_in.joys[i];
    const uint32_t id = plat_native_joy_id(i);
    if (j.id != id) {
        j = Joy();
        j.id = id;
        int32_t rest[PLAT_JOY_AXES] = {};
        if (id && plat_native_joy_rest(i, rest))
            for (int a = 0; a < PLAT_JOY_AXES; a++) {
                j.axes[a].trigger = rest[a] <= -32768 + TRIGGER_REST_MARGIN ||
                                    rest[a] >= 32767 - TRIGGER_REST_MARGIN;
                j.axes[a].rest = rest[a] < 0 ? -32768 : 32767;
            }
    }
    return j;
}

bool joy_present(int i) {
    return i >= 0 && i < PLAT_JOY_MAX && plat_native_joy_id(i) != 0;
}

// A trigger's travel from its rest, as a deflection away from the middle of the range towards
// the far end: at rest (and inside the dead zone, a share of the whole travel) it reads as the
// middle.
int32_t trigger_scale(int32_t raw, const JoyAxis &ax) {
    double t = (double(raw) - double(ax.rest)) / 65535.0;
    if (t < 0)
        t = -t;
    t = std::clamp(t, 0.0, 1.0);
    const double dz = std::clamp(ax.deadzone, 0, 10000) / 10000.0;
    const double u = (t <= dz || dz >= 1.0) ? 0.0 : (t - dz) / (1.0 - dz);
    const double centre = (double(ax.min) + double(ax.max)) / 2.0;
    const double half = (double(ax.max) - double(ax.min)) / 2.0;
    const double v = centre + (ax.rest < 0 ? u : -u) * half;
    return int32_t(std::clamp<int64_t>(std::llround(v), ax.min, ax.max));
}

bool any_active() {
    for (PlatWin *w : plat_win_all())
        if (w->active)
            return true;
    return false;
}
} // namespace

void plat_input_reset(void) {
    g_in = InputState();
}

void plat_input_key(uint32_t dik, bool down) {
    if (dik < 256)
        g_in.keys[dik] = down ? 0x80 : 0;
}

bool plat_input_key_held(uint32_t dik) {
    return dik < 256 && g_in.keys[dik];
}

void plat_input_mouse_motion(int32_t dx, int32_t dy) {
    g_in.mdx += dx;
    g_in.mdy += dy;
}

void plat_input_mouse_button(uint32_t button, bool down) {
    if (button < 4)
        g_in.buttons[button] = down ? 0x80 : 0;
}

void plat_input_wheel(int32_t notches) {
    g_in.wheel += notches * 120;
}

uint32_t plat_input_mouse_mk(void) {
    return (g_in.buttons[0] ? PLAT_MK_LBUTTON : 0) | (g_in.buttons[1] ? PLAT_MK_RBUTTON : 0);
}

// The last active window went inactive: every acquired device is lost, as a foreground
// device is when its window leaves the front.
void plat_input_deactivated(void) {
    if (g_in.kb_acquired)
        g_in.kb_lost = true;
    g_in.kb_acquired = false;
    if (g_in.mouse_acquired) {
        g_in.mouse_lost = true;
        plat_native_mouse_grab(nullptr, false);
        g_in.mouse_grabbed = false;
    }
    g_in.mouse_acquired = false;
    for (Joy &j : g_in.joys) {
        if (j.acquired)
            j.lost = true;
        j.acquired = false;
    }
}

int plat_input_acquire(int device, int on) {
    if (device < PLAT_DEV_KEYBOARD || device >= PLAT_DEV_JOYSTICK + PLAT_JOY_MAX)
        return PLAT_INPUT_NO_DEVICE;
    if (device >= PLAT_DEV_JOYSTICK && !joy_present(device - PLAT_DEV_JOYSTICK))
        return PLAT_INPUT_NO_DEVICE;
    if (on && !any_active())
        return PLAT_INPUT_NOT_ACQUIRED;
    bool a = on != 0;
    if (device == PLAT_DEV_KEYBOARD) {
        g_in.kb_acquired = a;
        g_in.kb_lost = false;
    } else if (device == PLAT_DEV_MOUSE) {
        const bool was = g_in.mouse_acquired;
        if (a && !was) {
            g_in.mdx = g_in.mdy = g_in.wheel = 0;
        }
        g_in.mouse_acquired = a;
        g_in.mouse_lost = false;
        // Exclusive in full screen: the pointer is captured and only motion is reported.
        PlatWin *m = plat_win_main();
        const bool grab = a && m && m->fullscreen;
        if (!a || !was || grab != g_in.mouse_grabbed)
            plat_native_mouse_grab(m, grab);
        g_in.mouse_grabbed = grab;
    } else {
        Joy &j = joy_slot(device - PLAT_DEV_JOYSTICK);
        j.acquired = a;
        j.lost = false;
    }
    return PLAT_INPUT_OK;
}

// The main window went into or out of full screen: an acquired mouse is captured exactly
// while it is full screen, so a window never keeps the pointer and full screen never loses it.
void plat_input_fullscreen_changed(PlatWin &w) {
    if (!g_in.mouse_acquired || &w != plat_win_main())
        return;
    if (w.fullscreen != g_in.mouse_grabbed) {
        plat_native_mouse_grab(&w, w.fullscreen);
        g_in.mouse_grabbed = w.fullscreen;
    }
}

int plat_input_keyboard(uint8_t state[256]) {
    plat_native_pump();
    if (!g_in.kb_acquired)
        return g_in.kb_lost ? PLAT_INPUT_LOST : PLAT_INPUT_NOT_ACQUIRED;
    if (state)
        memcpy(state, g_in.keys, 256);
    return PLAT_INPUT_OK;
}

int plat_input_mouse(PlatMouseState *out) {
    plat_native_pump();
    if (!g_in.mouse_acquired)
        return g_in.mouse_lost ? PLAT_INPUT_LOST : PLAT_INPUT_NOT_ACQUIRED;
    if (out) {
        out->dx = g_in.mdx;
        out->dy = g_in.mdy;
        out->wheel = g_in.wheel;
        memcpy(out->buttons, g_in.buttons, 4);
    }
    g_in.mdx = g_in.mdy = g_in.wheel = 0;
    return PLAT_INPUT_OK;
}

int plat_input_mouse_buttons_swapped(void) {
    return 0;
}

int plat_joystick_count(void) {
    return plat_native_joy_count();
}

int plat_joystick_caps(int i, int *axes, int *buttons, char *name, int name_size) {
    if (i < 0 || i >= PLAT_JOY_MAX)
        return 0;
    return plat_native_joy_caps(i, axes, buttons, name, name_size);
}

uint32_t plat_joystick_id(int i) {
    return joy_present(i) ? plat_native_joy_id(i) : 0;
}

int plat_joystick_is_trigger(int i, int axis) {
    if (!joy_present(i) || axis < 0 || axis >= PLAT_JOY_AXES)
        return 0;
    return joy_slot(i).axes[axis].trigger ? 1 : 0;
}

int plat_joystick_set_range(int i, int axis, int32_t min, int32_t max) {
    if (!joy_present(i) || axis < 0 || axis >= PLAT_JOY_AXES || min >= max)
        return 0;
    Joy &j = joy_slot(i);
    j.axes[axis].min = min;
    j.axes[axis].max = max;
    return 1;
}

int plat_joystick_set_deadzone(int i, int axis, int32_t deadzone) {
    if (!joy_present(i) || axis < 0 || axis >= PLAT_JOY_AXES || deadzone < 0 || deadzone > 10000)
        return 0;
    joy_slot(i).axes[axis].deadzone = deadzone;
    return 1;
}

int32_t plat_joystick_scale(int32_t raw, int32_t min, int32_t max, int32_t deadzone) {
    // Position as a fraction of the half travel, -1 to 1 (both ends reach exactly 1).
    double r = raw < 0 ? raw / 32768.0 : raw / 32767.0;
    r = std::clamp(r, -1.0, 1.0);
    double dz = std::clamp(deadzone, 0, 10000) / 10000.0;
    double mag = r < 0 ? -r : r;
    double t = (mag <= dz || dz >= 1.0) ? 0.0 : (mag - dz) / (1.0 - dz);
    double centre = (double(min) + double(max)) / 2.0;
    double half = (double(max) - double(min)) / 2.0;
    double v = centre + (r < 0 ? -t : t) * half;
    int64_t iv = std::llround(v);
    return int32_t(std::clamp<int64_t>(iv, min, max));
}

int plat_joystick_poll(int i, PlatJoyState *out) {
    if (!joy_present(i))
        return PLAT_INPUT_NO_DEVICE;
    plat_native_pump();
    if (!joy_present(i))
        return PLAT_INPUT_NO_DEVICE;
    Joy &j = joy_slot(i);
    if (!j.acquired)
        return j.lost ? PLAT_INPUT_LOST : PLAT_INPUT_NOT_ACQUIRED;
    int32_t raw[4] = {};
    uint8_t buttons[32] = {};
    if (!plat_native_joy_raw(i, raw, buttons))
        return PLAT_INPUT_NO_DEVICE;
    int axes = PLAT_JOY_AXES;
    if (!plat_native_joy_caps(i, &axes, nullptr, nullptr, 0))
        axes = PLAT_JOY_AXES;
    if (out) {
        // An axis the stick does not have reads 0, not the middle of its range: to the program
        // a value away from 0 is a deflection.
        for (int a = 0; a < PLAT_JOY_AXES; a++) {
            const JoyAxis &ax = j.axes[a];
            out->axis[a] = a >= axes    ? 0
                           : ax.trigger ? trigger_scale(raw[a], ax)
                                        : plat_joystick_scale(raw[a], ax.min, ax.max, ax.deadzone);
        }
        for (int b = 0; b < 32; b++)
            out->buttons[b] = buttons[b] ? 0x80 : 0;
    }
    return PLAT_INPUT_OK;
}
