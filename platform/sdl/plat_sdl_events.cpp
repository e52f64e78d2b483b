// SDL events and scancodes in the terms of the shared half.
#include "plat_sdl_events.h"

#include <array>

namespace {
// Turns SDL events into the shared half's events and, on request, into window messages.
// plat_sdl_events makes at most one PlatEvent from an SDL event; plat_sdl_translate passes that on
// to plat_event_translate, which updates window and input state and appends the messages. Keys go
// through a table built once at static initialisation and only read afterwards, whose values index
// the shared key state and virtual-key table. An event with no counterpart gives a count of 0 and
// so no messages.
std::array<uint8_t, SDL_NUM_SCANCODES> make_table() {
    // Scancodes not set below stay 0, which plat_sdl_events takes as a key to drop.
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    // Letters by their position on the keyboard, as scan codes are.
    const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers the letters in alphabetical order, so Q (i = 16) gets 0x10, the index at which
    // the shared virtual-key table holds 'Q'.
    for (int i = 0; i < 26; i++)
        t[SDL_SCANCODE_A + i] = letters[i];
    for (int i = 0; i < 9; i++)
        t[SDL_SCANCODE_1 + i] = uint8_t(0x02 + i);
    t[SDL_SCANCODE_0] = 0x0B;
    t[SDL_SCANCODE_RETURN] = 0x1C;
    t[SDL_SCANCODE_ESCAPE] = 0x01;
    t[SDL_SCANCODE_BACKSPACE] = 0x0E;
    t[SDL_SCANCODE_TAB] = 0x0F;
    t[SDL_SCANCODE_SPACE] = 0x39;
    t[SDL_SCANCODE_MINUS] = 0x0C;
    t[SDL_SCANCODE_EQUALS] = 0x0D;
    t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
    t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
    t[SDL_SCANCODE_BACKSLASH] = 0x2B;
    // Shares its index with the backslash, so the key state cannot tell the two apart: releasing
    // either one clears both.
    t[SDL_SCANCODE_NONUSHASH] = 0x2B;
    t[SDL_SCANCODE_SEMICOLON] = 0x27;
    t[SDL_SCANCODE_APOSTROPHE] = 0x28;
    t[SDL_SCANCODE_GRAVE] = 0x29;
    t[SDL_SCANCODE_COMMA] = 0x33;
    t[SDL_SCANCODE_PERIOD] = 0x34;
    t[SDL_SCANCODE_SLASH] = 0x35;
    t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
    for (int i = 0; i < 10; i++)
        t[SDL_SCANCODE_F1 + i] = uint8_t(0x3B + i);
    // F10 ends the run at 0x44, and 0x45 and 0x46 belong to Num Lock and Scroll Lock, so F11 and
    // up cannot join the loop.
    t[SDL_SCANCODE_F11] = 0x57;
    t[SDL_SCANCODE_F12] = 0x58;
    // F13 to F15 have no virtual key in the shared table: they change the key state but yield no
    // message.
    t[SDL_SCANCODE_F13] = 0x64;
    t[SDL_SCANCODE_F14] = 0x65;
    t[SDL_SCANCODE_F15] = 0x66;
    t[SDL_SCANCODE_PRINTSCREEN] = 0xB7;
    t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
    t[SDL_SCANCODE_PAUSE] = 0xC5;
    t[SDL_SCANCODE_INSERT] = 0xD2;
    t[SDL_SCANCODE_HOME] = 0xC7;
    t[SDL_SCANCODE_PAGEUP] = 0xC9;
    t[SDL_SCANCODE_DELETE] = 0xD3;
    t[SDL_SCANCODE_END] = 0xCF;
    t[SDL_SCANCODE_PAGEDOWN] = 0xD1;
    t[SDL_SCANCODE_RIGHT] = 0xCD;
    t[SDL_SCANCODE_LEFT] = 0xCB;
    t[SDL_SCANCODE_DOWN] = 0xD0;
    t[SDL_SCANCODE_UP] = 0xC8;
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45;
    t[SDL_SCANCODE_KP_DIVIDE] = 0xB5;
    t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
    t[SDL_SCANCODE_KP_MINUS] = 0x4A;
    t[SDL_SCANCODE_KP_PLUS] = 0x4E;
    // Return's 0x1C plus 0x80: the key state keeps the two apart, though both become the same
    // virtual key.
    t[SDL_SCANCODE_KP_ENTER] = 0x9C;
    const uint8_t pad[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int i = 0; i < 9; i++)
        t[SDL_SCANCODE_KP_1 + i] = pad[i];
    t[SDL_SCANCODE_KP_0] = 0x52;
    t[SDL_SCANCODE_KP_PERIOD] = 0x53;
    t[SDL_SCANCODE_KP_EQUALS] = 0x8D;
    t[SDL_SCANCODE_NONUSBACKSLASH] = 0x56;
    t[SDL_SCANCODE_APPLICATION] = 0xDD;
    t[SDL_SCANCODE_LCTRL] = 0x1D;
    t[SDL_SCANCODE_LSHIFT] = 0x2A;
    t[SDL_SCANCODE_LALT] = 0x38;
    t[SDL_SCANCODE_LGUI] = 0xDB;
    t[SDL_SCANCODE_RCTRL] = 0x9D;
    t[SDL_SCANCODE_RSHIFT] = 0x36;
    t[SDL_SCANCODE_RALT] = 0xB8;
    t[SDL_SCANCODE_RGUI] = 0xDC;
    return t;
}
const std::array<uint8_t, SDL_NUM_SCANCODES> g_dik = make_table();

// An id that matches no window gives 0, and the event still goes on, so that key, button and
// motion state stays current.
plat_window_t window_of(uint32_t sdl_id) {
    PlatWin *w = plat_win_by_native(sdl_id);
    return w ? w->id : 0;
}
} // namespace

uint8_t plat_sdl_dik(SDL_Scancode sc) {
    return (sc >= 0 && sc < SDL_NUM_SCANCODES) ? g_dik[size_t(sc)] : 0;
}

// Writes out[0] only when it returns 1; on 0 the caller's array is untouched.
int plat_sdl_events(const SDL_Event &e, PlatEvent *out, int max) {
    if (max < 1)
        return 0;
    // The kind is only a starting value: each case that reaches the end sets its own.
    PlatEvent p{PlatEventKind::DeviceChange};
    switch (e.type) {
    case SDL_WINDOWEVENT:
        p.window = window_of(e.window.windowID);
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            p.kind = PlatEventKind::FocusGained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            p.kind = PlatEventKind::FocusLost;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            p.kind = PlatEventKind::Exposed;
            break;
        case SDL_WINDOWEVENT_MOVED:
            p.kind = PlatEventKind::Moved;
            p.x = e.window.data1;
            p.y = e.window.data2;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: // follows every RESIZED as well: the one to use
            p.kind = PlatEventKind::Resized;
            p.w = e.window.data1;
            p.h = e.window.data2;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            p.kind = PlatEventKind::Minimized;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            p.kind = PlatEventKind::Maximized;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            p.kind = PlatEventKind::Restored;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            p.kind = PlatEventKind::Close;
            break;
        default:
            return 0;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        p.kind = PlatEventKind::Key;
        p.window = window_of(e.key.windowID);
        p.code = plat_sdl_dik(e.key.keysym.scancode);
        p.down = e.type == SDL_KEYDOWN;
        p.repeat = e.key.repeat != 0;
        // Index 0 is common to all unmapped keys; let through, they would mark entry 0 of the key
        // state as held.
        if (!p.code)
            return 0;
        break;
    case SDL_MOUSEMOTION:
        p.kind = PlatEventKind::MouseMove;
        p.window = window_of(e.motion.windowID);
        p.x = e.motion.x;
        p.y = e.motion.y;
        // The position goes into the mouse message, while the relative motion is summed for the
        // polled mouse state.
        p.dx = e.motion.xrel;
        p.dy = e.motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL counts middle as 2 and right as 3; the shared half wants right as 1 and middle as 2.
        // Codes 2 and 3 update button state but yield no button message.
        int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                : e.button.button == SDL_BUTTON_RIGHT  ? 1
                : e.button.button == SDL_BUTTON_MIDDLE ? 2
                : e.button.button == SDL_BUTTON_X1     ? 3
                                                       : -1;
        if (b < 0)
            return 0;
        p.kind = PlatEventKind::MouseButton;
        p.window = window_of(e.button.windowID);
        p.code = uint32_t(b);
        p.down = e.type == SDL_MOUSEBUTTONDOWN;
        p.x = e.button.x;
        p.y = e.button.y;
        break;
    }
    case SDL_MOUSEWHEEL:
        p.kind = PlatEventKind::Wheel;
        p.window = window_of(e.wheel.windowID);
        // A flipped wheel reports the opposite sign, so y = -1 becomes 1, which the shared half
        // counts as +120.
        p.dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
    case SDL_QUIT:
        // No window is set: the shared handler looks up the main window and sends it a close.
        p.kind = PlatEventKind::Quit;
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        p.kind = PlatEventKind::DeviceChange;
        break;
    default:
        return 0;
    }
    out[0] = p;
    return 1;
}

// Repeating a call is not neutral: a second key-down for the same key finds it held and is
// reported as a repeat.
std::vector<PlatMsg> plat_sdl_translate(const SDL_Event &e) {
    PlatEvent evs[4];
    int n = plat_sdl_events(e, evs, 4);
    std::vector<PlatMsg> out;
    for (int i = 0; i < n; i++)
        plat_event_translate(evs[i], out);
    return out;
}
