// The input module: control-code states, activation and the window-message filter, the mouse,
// characters of keys and the clipboard.
#include "hl_inp.h"

#include "hl_inp_internal.h"
#include "plat_input.h"

#include <cstring>

namespace {
enum CodeKind { NONE, KEY, MOUSE, JOY };

// Callers subtract a range's first code only after this test, so it is what keeps their array
// indexes in bounds. A negative code or one between the ranges gives NONE.
CodeKind kind_of(int32_t code) {
    if (code >= 0 && code < HL_INP_KEYS)
        return KEY;
    if (code >= HL_INP_MOUSE_FIRST && code < HL_INP_MOUSE_FIRST + HL_INP_DEVICE_CODES)
        return MOUSE;
    if (code >= HL_INP_JOY_FIRST && code < HL_INP_JOY_FIRST + HL_INP_DEVICE_CODES)
        return JOY;
    return NONE;
}

// The state of a keyboard or mouse code in the current or the previous arrays.
uint8_t plain_state(const HL_INP_STATE &s, int32_t code, bool prev) {
    // A joystick code falls to the default and reads 0 here, because it also needs a slot; callers
    // sort those codes out first.
    switch (kind_of(code)) {
    case KEY:
        return prev ? s.keys_prev[code] : s.keys[code];
    case MOUSE:
        return prev ? s.mouse_prev[code - HL_INP_MOUSE_FIRST]
                    : s.mouse_st[code - HL_INP_MOUSE_FIRST];
    default:
        return 0;
    }
}

// The code must already be known as a joystick code, since the index is not checked. The first
// non-zero slot wins, not the largest: slot 0 at 40 and slot 1 at 128 give 40.
uint8_t any_joy(const HL_INP_STATE &s, int32_t code, bool prev) {
    const int i = code - HL_INP_JOY_FIRST;
    for (int k = 0; k < HL_INP_JOY_MAX; k++) {
        const uint8_t v = prev ? s.joy_prev[k][i] : s.joy[k][i];
        if (v)
            return v;
    }
    return 0;
}

// The sum is formed in 32 bits and capped before it is narrowed: 128 + 128 would otherwise wrap to
// 0 in the byte.
void add_capped(uint8_t &state, int32_t amount) {
    const int32_t v = state + amount;
    state = uint8_t(v > 128 ? 128 : v);
}

// Joysticks are left out: hl_inp_joy_read acquires them when a poll finds them not acquired.
void acquire_devices(HL_INP_STATE &s, int on) {
    if (s.mouse)
        plat_input_acquire(PLAT_DEV_MOUSE, on);
    if (s.keyboard)
        plat_input_acquire(PLAT_DEV_KEYBOARD, on);
}
} // namespace

uint8_t hl_inp_key_state(uint16_t code) {
    const HL_INP_STATE &s = *hl_inp_state();
    return kind_of(code) == JOY ? any_joy(s, code, false) : plain_state(s, code, false);
}

// The joystick number matters for joystick codes only; keyboard and mouse codes are answered even
// when it is out of range.
uint8_t hl_inp_joy_key_state(int32_t joystick, uint16_t code) {
    const HL_INP_STATE &s = *hl_inp_state();
    if (kind_of(code) != JOY)
        return plain_state(s, code, false);
    if (joystick < 0 || joystick >= HL_INP_JOY_MAX)
        return 0;
    return s.joy[joystick][code - HL_INP_JOY_FIRST];
}

// Compares the arrays of the last two polls, so a release shows until the next poll copies current
// to previous. For a joystick code, one slot letting go is enough, even while another still holds
// it.
int32_t hl_inp_key_released(uint16_t code) {
    const HL_INP_STATE &s = *hl_inp_state();
    if (kind_of(code) == JOY) {
        const int i = code - HL_INP_JOY_FIRST;
        for (int k = 0; k < HL_INP_JOY_MAX; k++)
            if (s.joy_prev[k][i] && !s.joy[k][i])
                return 1;
        return 0;
    }
    return plain_state(s, code, true) && !plain_state(s, code, false) ? 1 : 0;
}

void hl_inp_key_set(uint16_t code, uint8_t state) {
    HL_INP_STATE &s = *hl_inp_state();
    switch (kind_of(code)) {
    case KEY:
        s.keys[code] = state;
        break;
    case MOUSE:
        s.mouse_st[code - HL_INP_MOUSE_FIRST] = state;
        break;
    case JOY:
        // Without a slot number the state goes to joystick 0. The next poll clears and rereads the
        // slot, so the value lasts only until then.
        s.joy[0][code - HL_INP_JOY_FIRST] = state;
        break;
    default:
        break;
    }
}

// Looks at the mouse first, then joystick 0, then the keyboard, and returns the lowest active code
// of the first device that has one; 0 means nothing is held.
uint16_t hl_inp_any_key(void) {
    const HL_INP_STATE &s = *hl_inp_state();
    for (int i = 0; i < HL_INP_DEVICE_CODES; i++)
        if (s.mouse_st[i])
            return uint16_t(HL_INP_MOUSE_FIRST + i);
    for (int i = 0; i < HL_INP_DEVICE_CODES; i++)
        if (s.joy[0][i])
            return uint16_t(HL_INP_JOY_FIRST + i);
    constexpr int LSHIFT = 42;
    for (int i = 0; i < HL_INP_KEYS; i++) {
        if (!s.keys[i])
            continue;
        if (i == LSHIFT) {
            // Shift held with a letter is that letter: Shift counts only on its own.
            bool higher = false;
            // Codes below 42 were already found empty by the outer loop, so only higher ones are
            // searched. Shift with A returns 30 before this point; Shift with Z skips 42 and
            // returns 44.
            for (int j = LSHIFT + 1; j < HL_INP_KEYS && !higher; j++)
                higher = s.keys[j] != 0;
            if (higher)
                continue;
        }
        return uint16_t(i);
    }
    return 0;
}

// Reached from the window filter and, through the hook hl_inp_init installs, from the error box.
// It does nothing before start-up, when no device is set up.
void hl_inp_activate(int32_t on) {
    HL_INP_STATE &s = *hl_inp_state();
    if (!s.started)
        return;
    if (on) {
        s.swapped = plat_input_mouse_buttons_swapped();
        if (s.mouse)
            plat_input_acquire(PLAT_DEV_MOUSE, 1);
        plat_cursor_show(0);
        if (s.keyboard)
            plat_input_acquire(PLAT_DEV_KEYBOARD, 1);
    } else {
        if (s.mouse)
            plat_input_acquire(PLAT_DEV_MOUSE, 0);
        plat_cursor_show(1);
        if (s.keyboard)
            plat_input_acquire(PLAT_DEV_KEYBOARD, 0);
    }
    // A key held while the focus moves must not stay down afterwards. The previous arrays are
    // kept, so such a key reads as released until the next poll.
    memset(s.keys, 0, sizeof s.keys);
    memset(s.mouse_st, 0, sizeof s.mouse_st);
    memset(s.joy[0], 0, sizeof s.joy[0]);
    // The poll and the mouse reading test this before they take a lost device back, so an inactive
    // program does not grab it again.
    s.deactivated = on ? 0 : 1;
}

// Applies the present activation state to the devices again, without touching the cursor or the
// held states.
void hl_inp_acquire(void) {
    HL_INP_STATE &s = *hl_inp_state();
    acquire_devices(s, s.deactivated ? 0 : 1);
}

int32_t hl_inp_wnd_filter(plat_window_t window, uint32_t message, plat_wparam wparam,
                          plat_lparam lparam) {
    (void)lparam;
    HL_INP_STATE &s = *hl_inp_state();
    switch (message) {
    case PLAT_WM_ACTIVATE:
        // The low word is the activation state; the high word carries the minimised flag,
        // which comes with an inactive activation when the window is minimised.
        hl_inp_activate(plat_loword(wparam) != PLAT_WA_INACTIVE ? 1 : 0);
        break;
    case PLAT_WM_SETFOCUS:
    case PLAT_WM_LBUTTONDOWN:
        // Posted, not called: activation happens when this message comes back through the filter,
        // after the current one has been dealt with.
        plat_post_message(window, HL_INP_WM_ACTIVATE, 0, 0);
        break;
    case HL_INP_WM_ACTIVATE:
        hl_inp_activate(1);
        break;
    case PLAT_WM_KILLFOCUS:
    case PLAT_WM_ENTERMENULOOP:
    case PLAT_WM_ENTERSIZEMOVE:
        hl_inp_activate(0);
        break;
    case PLAT_WM_SYSCOMMAND:
        // Windows uses the low four bits of this parameter itself, so they are masked off before
        // the comparison.
        if ((wparam & 0xFFF0) == PLAT_SC_MINIMIZE)
            hl_inp_activate(0);
        else if ((wparam & 0xFFF0) == PLAT_SC_RESTORE)
            hl_inp_activate(1);
        break;
    case PLAT_WM_SETCURSOR:
        plat_cursor_show(s.deactivated ? 1 : 0);
        break;
    default:
        break;
    }
    return 1;
}

// One reading of the mouse: its movement, clamped to -128..128, counts as a direction when it
// exceeds the threshold; buttons become codes 408-411.
void hl_inp_mouse_read(void) {
    HL_INP_STATE &s = *hl_inp_state();
    PlatMouseState m{};
    int r = plat_input_mouse(&m);
    if (r == PLAT_INPUT_LOST && !s.deactivated &&
        plat_input_acquire(PLAT_DEV_MOUSE, 1) == PLAT_INPUT_OK)
        r = plat_input_mouse(&m);
    // On failure the raw reading keeps its last values, and the states stay as the poll left them:
    // empty in mode 1, the running sums in mode 2.
    if (r != PLAT_INPUT_OK)
        return;
    // The raw values are kept unclamped for hl_inp_mouse_get; a dx of -200 stays -200 here but
    // counts as 128 to the left below.
    s.raw.x = m.dx;
    s.raw.y = m.dy;
    s.raw.wheel = m.wheel;
    s.raw.buttons = 0;
    for (int b = 0; b < 4; b++)
        if (m.buttons[b] & 0x80)
            s.raw.buttons |= 1u << b;
    const int32_t x = m.dx < -128 ? -128 : m.dx > 128 ? 128 : m.dx;
    const int32_t y = m.dy < -128 ? -128 : m.dy > 128 ? 128 : m.dy;
    uint8_t *st = s.mouse_st;
    const int up = HL_INP_MOUSE_UP - HL_INP_MOUSE_FIRST, down = up + 1, left = up + 2,
              right = up + 3;
    if (x < -HL_INP_MOUSE_THRESHOLD)
        add_capped(st[left], -x);
    else if (x > HL_INP_MOUSE_THRESHOLD)
        add_capped(st[right], x);
    if (y < -HL_INP_MOUSE_THRESHOLD)
        add_capped(st[up], -y);
    else if (y > HL_INP_MOUSE_THRESHOLD)
        add_capped(st[down], y);
    // Buttons are assigned, not added up, so letting one go shows at once in mode 2 as well.
    for (int b = 0; b < 4; b++)
        st[HL_INP_MOUSE_BUTTON0 - HL_INP_MOUSE_FIRST + b] = m.buttons[b] & 0x80;

    if (!s.config || !s.config->mouse_diagonals) {
        // A diagonal keeps its dominant axis, in whichever quadrant it points (a tie keeps the
        // vertical).
        const int32_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
        const int h = st[left] ? left : st[right] ? right : -1;
        const int v = st[up] ? up : st[down] ? down : -1;
        if (h >= 0 && v >= 0) {
            // With x = 90 and y = -60, both past the threshold, up is zeroed and right stays.
            if (ax > ay)
                st[v] = 0;
            else
                st[h] = 0;
        }
    }
    // Added-up movements may hold both ways of an axis: the larger survives (a tie: right, down).
    if (st[left] && st[right]) {
        // The smaller side is dropped, not subtracted: left 100 and right 40 leave left at 100,
        // not 60.
        if (st[left] > st[right])
            st[right] = 0;
        else
            st[left] = 0;
    }
    if (st[up] && st[down]) {
        if (st[up] > st[down])
            st[down] = 0;
        else
            st[up] = 0;
    }
}

int32_t hl_inp_mouse_get(HL_INP_MOUSE *out) {
    const HL_INP_STATE &s = *hl_inp_state();
    if (!out)
        return 0;
    *out = s.raw;
    if (s.swapped) {
        const uint32_t b = out->buttons;
        // Exchanges bits 0 and 1 and keeps the rest: 5 (binary 101) becomes 6 (binary 110). Only
        // the caller's copy changes, so repeated calls give the same answer.
        out->buttons = (b & ~3u) | ((b & 1u) << 1) | ((b & 2u) >> 1);
    }
    return 1;
}

// The setting is read at start-up and at each activation, so a change in between shows after the
// next activation.
int32_t hl_inp_mouse_swapped(void) {
    return hl_inp_state()->swapped;
}

// Other values are ignored and the present mode stays.
void hl_inp_mouse_mode_set(uint8_t mode) {
    if (mode == 1 || mode == 2)
        hl_inp_state()->mouse_clear_mode = mode;
}

// Uses up movement gathered in mode 2, stopping at 0: with an amount of 30, a state of 100 becomes
// 70 and one of 20 becomes 0.
void hl_inp_mouse_moves_set(uint8_t amount) {
    HL_INP_STATE &s = *hl_inp_state();
    if (s.mouse_clear_mode != 2 || !s.mouse)
        return;
    for (int i = 0; i < 4; i++)
        s.mouse_st[i] = s.mouse_st[i] > amount ? uint8_t(s.mouse_st[i] - amount) : 0;
}

// The pointer leads into the live state, so what it shows changes with each poll. It is null for
// an unknown code or, with a joystick code, a slot out of range.
const uint8_t *hl_inp_state_ref(int32_t code, int32_t joystick) {
    HL_INP_STATE &s = *hl_inp_state();
    switch (kind_of(code)) {
    case KEY:
        return &s.keys[code];
    case MOUSE:
        return &s.mouse_st[code - HL_INP_MOUSE_FIRST];
    case JOY:
        if (joystick < 0 || joystick >= HL_INP_JOY_MAX)
            return nullptr;
        return &s.joy[joystick][code - HL_INP_JOY_FIRST];
    default:
        return nullptr;
    }
}

// ---- characters and the clipboard ----
namespace {
struct KeyChar {
    uint8_t code;
    char plain, shifted;
};
// The US layout.
constexpr KeyChar KEY_CHARS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x37, '*', '*'}, {0x39, ' ', ' '}, {0x01, 27, 27},
    {0x0E, 8, 8},     {0x0F, 9, 9},      {0x1C, 13, 13},
};
// The array takes its size from its rows, so a row lost or doubled in an edit stops the build.
static_assert(sizeof KEY_CHARS / sizeof KEY_CHARS[0] == 53);

// Windows-1252's characters at 0x80-0x9F (0: none there).
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Codes below 0x80 and from 0xA0 to 0xFF are equal in both sets; the rest are looked up, so U+20AC
// gives 0x80. What has no match, U+FFFD included, becomes a question mark.
uint8_t cp1252_from(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return uint8_t(cp);
    for (int i = 0; i < 32; i++)
        if (CP1252_HIGH[i] && CP1252_HIGH[i] == cp)
            return uint8_t(0x80 + i);
    return '?';
}

// Decodes one UTF-8 sequence; a malformed one gives U+FFFD and moves one byte on.
uint32_t utf8_next(const unsigned char *&p) {
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    // Keeps the lead byte's payload: five bits for one following byte, four for two, three for
    // three. E2 82 AC starts with 2, then grows to 0x82 and 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    const unsigned char *q = p;
    for (int i = 0; i < extra; i++, q++) {
        // The terminating NUL fails this test too, so a sequence cut off at the end never reads
        // past the string. As p has not moved beyond the lead byte, the bytes after it are decoded
        // afresh.
        if ((*q & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (*q & 0x3F);
    }
    p = q;
    return cp;
}
} // namespace

// Bit 0 of flags picks the shifted character: 0x1E gives 'a' or 'A'. A key without a character
// gives 0.
int32_t hl_inp_scan_to_char(uint16_t code, int32_t flags) {
    for (const KeyChar &k : KEY_CHARS)
        if (k.code == code)
            return (flags & 1) ? k.shifted : k.plain;
    return 0;
}

// This still answers 1 after the paste is done, until a poll finds V let go.
int32_t hl_inp_paste_pending(void) {
    return hl_inp_state()->paste != 0 ? 1 : 0;
}

// Appends the clipboard to the text already in the buffer and returns the resulting length, which
// is the old length when nothing was requested.
int32_t hl_inp_clipboard_paste(char *text, int32_t size) {
    HL_INP_STATE &s = *hl_inp_state();
    if (!text || size <= 0)
        return 0;
    size_t len = strnlen(text, size_t(size));
    if (len >= size_t(size)) { // not terminated inside the buffer: cut it there
        len = size_t(size) - 1;
        text[len] = 0;
    }
    if (s.paste != 1)
        return int32_t(len);
    // Marked done before the clipboard is read, so a failed read also uses up the request and is
    // not tried again while V is held.
    s.paste = 2;
    constexpr int CLIP = 4096;
    static char clip[CLIP];
    if (!plat_clipboard_text(clip, CLIP))
        return int32_t(len);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(clip);
    // Each sequence becomes one byte, so checking for one free place plus the terminator is
    // enough: with size 8 and "abc" present, at most four characters are added.
    while (*p && len + 1 < size_t(size))
        text[len++] = char(cp1252_from(utf8_next(p)));
    text[len] = 0;
    return int32_t(len);
}
