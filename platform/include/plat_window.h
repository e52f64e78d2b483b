// Windows, the message queue and the window procedure chain.
//
// A window is a number (plat_window_t, 0 for none). Each window has a window procedure that
// receives its messages: SDL events are turned into the messages the program handles (with the
// numbers, virtual-key codes and parameter packing the program was written against), and
// messages posted by the program are queued behind them. Nothing here is thread-safe except
// plat_post_message and plat_post_quit, which may be called from any thread.
//
// Rectangles are in screen pixels. The "window rectangle" is the client area plus the frame
// that the window manager draws (nothing without a window manager); no menu bar is ever drawn,
// so a menu adds no height.
#pragma once
#include <cstdint>

typedef uint32_t plat_window_t;
typedef uintptr_t plat_wparam;
typedef intptr_t plat_lparam;
typedef intptr_t plat_lresult;
typedef plat_lresult (*PlatWndProc)(plat_window_t window, uint32_t message, plat_wparam wparam,
                                    plat_lparam lparam);

struct PlatRect {
    int32_t left, top, right, bottom;
};

struct PlatMsg {
    plat_window_t window;
    uint32_t message;
    plat_wparam wparam;
    plat_lparam lparam;
    uint32_t time; // plat_tick_count() when it was queued
};

// Message numbers.
inline constexpr uint32_t PLAT_WM_NULL = 0x0000;
inline constexpr uint32_t PLAT_WM_CREATE = 0x0001;
inline constexpr uint32_t PLAT_WM_DESTROY = 0x0002;
inline constexpr uint32_t PLAT_WM_MOVE =
    0x0003; // lparam: client left | top << 16 (16-bit signed each)
inline constexpr uint32_t PLAT_WM_SIZE =
    0x0005; // wparam PLAT_SIZE_*, lparam: client width | height << 16
inline constexpr uint32_t PLAT_WM_ACTIVATE = 0x0006; // wparam: PLAT_WA_* | minimised << 16
inline constexpr uint32_t PLAT_WM_SETFOCUS = 0x0007;
inline constexpr uint32_t PLAT_WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t PLAT_WM_PAINT = 0x000F;
inline constexpr uint32_t PLAT_WM_CLOSE = 0x0010;
inline constexpr uint32_t PLAT_WM_QUIT = 0x0012; // wparam: exit code
inline constexpr uint32_t PLAT_WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t PLAT_WM_SETCURSOR = 0x0020;
inline constexpr uint32_t PLAT_WM_DISPLAYCHANGE =
    0x007E; // wparam depth, lparam width | height << 16
inline constexpr uint32_t PLAT_WM_NCPAINT = 0x0085;
inline constexpr uint32_t PLAT_WM_NCACTIVATE = 0x0086;
inline constexpr uint32_t PLAT_WM_KEYDOWN = 0x0100; // wparam virtual key, lparam PLAT_KEY_LPARAM
inline constexpr uint32_t PLAT_WM_KEYUP = 0x0101;
inline constexpr uint32_t PLAT_WM_SYSKEYDOWN =
    0x0104; // keys pressed with Alt held, F10 and Alt itself
inline constexpr uint32_t PLAT_WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t PLAT_WM_COMMAND = 0x0111;    // wparam: command id (menu items)
inline constexpr uint32_t PLAT_WM_SYSCOMMAND = 0x0112; // wparam: PLAT_SC_*
inline constexpr uint32_t PLAT_WM_MOUSEMOVE =
    0x0200; // wparam PLAT_MK_* buttons, lparam client x | y << 16
inline constexpr uint32_t PLAT_WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t PLAT_WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t PLAT_WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t PLAT_WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t PLAT_WM_ENTERMENULOOP = 0x0211;
inline constexpr uint32_t PLAT_WM_EXITMENULOOP = 0x0212;
inline constexpr uint32_t PLAT_WM_DEVICECHANGE =
    0x0219; // wparam PLAT_DBT_*, lparam 0 (no device record)
inline constexpr uint32_t PLAT_WM_ENTERSIZEMOVE = 0x0231;
inline constexpr uint32_t PLAT_WM_EXITSIZEMOVE = 0x0232;
inline constexpr uint32_t PLAT_WM_QUERYNEWPALETTE = 0x030F;
inline constexpr uint32_t PLAT_WM_PALETTECHANGED = 0x0311;
inline constexpr uint32_t PLAT_WM_USER = 0x0400; // first private message number

inline constexpr uint32_t PLAT_WA_INACTIVE = 0;
inline constexpr uint32_t PLAT_WA_ACTIVE = 1;
inline constexpr uint32_t PLAT_WA_CLICKACTIVE = 2;
inline constexpr uint32_t PLAT_SIZE_RESTORED = 0;
inline constexpr uint32_t PLAT_SIZE_MINIMIZED = 1;
inline constexpr uint32_t PLAT_SIZE_MAXIMIZED = 2;
inline constexpr uint32_t PLAT_MK_LBUTTON = 0x0001;
inline constexpr uint32_t PLAT_MK_RBUTTON = 0x0002;
inline constexpr uint32_t PLAT_HTCLIENT = 1;
inline constexpr uint32_t PLAT_DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr uint32_t PLAT_DBT_DEVICEREMOVECOMPLETE = 0x8004;

// System commands (WM_SYSCOMMAND wparam).
inline constexpr uint32_t PLAT_SC_SIZE = 0xF000;
inline constexpr uint32_t PLAT_SC_MOVE = 0xF010;
inline constexpr uint32_t PLAT_SC_DRAGMOVE = 0xF012; // SC_MOVE from the caption
inline constexpr uint32_t PLAT_SC_MINIMIZE = 0xF020;
inline constexpr uint32_t PLAT_SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t PLAT_SC_NEXTWINDOW = 0xF040;
inline constexpr uint32_t PLAT_SC_PREVWINDOW = 0xF050;
inline constexpr uint32_t PLAT_SC_CLOSE = 0xF060;
inline constexpr uint32_t PLAT_SC_KEYMENU = 0xF100;
inline constexpr uint32_t PLAT_SC_RESTORE = 0xF120;
inline constexpr uint32_t PLAT_SC_TASKLIST = 0xF130;
inline constexpr uint32_t PLAT_SC_SCREENSAVE = 0xF140;
inline constexpr uint32_t PLAT_SC_MONITORPOWER = 0xF170;

// Window style bits. Caption, frame and the system-menu bits decide whether the window has a
// border and can be resized; the others are kept for the program to read back.
inline constexpr uint32_t PLAT_WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t PLAT_WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t PLAT_WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t PLAT_WS_SYSMENU = 0x00080000;
inline constexpr uint32_t PLAT_WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t PLAT_WS_BORDER = 0x00800000;
inline constexpr uint32_t PLAT_WS_CAPTION = 0x00C00000;
inline constexpr uint32_t PLAT_WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t PLAT_WS_VISIBLE = 0x10000000;
inline constexpr uint32_t PLAT_WS_POPUP = 0x80000000;

// Virtual-key codes (WM_KEYDOWN wparam).
inline constexpr uint32_t PLAT_VK_BACK = 0x08;
inline constexpr uint32_t PLAT_VK_TAB = 0x09;
inline constexpr uint32_t PLAT_VK_RETURN = 0x0D;
inline constexpr uint32_t PLAT_VK_SHIFT = 0x10;
inline constexpr uint32_t PLAT_VK_CONTROL = 0x11;
inline constexpr uint32_t PLAT_VK_MENU = 0x12; // Alt
inline constexpr uint32_t PLAT_VK_PAUSE = 0x13;
inline constexpr uint32_t PLAT_VK_CAPITAL = 0x14;
inline constexpr uint32_t PLAT_VK_ESCAPE = 0x1B;
inline constexpr uint32_t PLAT_VK_SPACE = 0x20;
inline constexpr uint32_t PLAT_VK_PRIOR = 0x21;
inline constexpr uint32_t PLAT_VK_NEXT = 0x22;
inline constexpr uint32_t PLAT_VK_END = 0x23;
inline constexpr uint32_t PLAT_VK_HOME = 0x24;
inline constexpr uint32_t PLAT_VK_LEFT = 0x25;
inline constexpr uint32_t PLAT_VK_UP = 0x26;
inline constexpr uint32_t PLAT_VK_RIGHT = 0x27;
inline constexpr uint32_t PLAT_VK_DOWN = 0x28;
inline constexpr uint32_t PLAT_VK_SNAPSHOT = 0x2C;
inline constexpr uint32_t PLAT_VK_INSERT = 0x2D;
inline constexpr uint32_t PLAT_VK_DELETE = 0x2E;
inline constexpr uint32_t PLAT_VK_0 = 0x30; // '0' to '9' are 0x30 to 0x39, 'A' to 'Z' 0x41 to 0x5A
inline constexpr uint32_t PLAT_VK_A = 0x41;
inline constexpr uint32_t PLAT_VK_LWIN = 0x5B;
inline constexpr uint32_t PLAT_VK_RWIN = 0x5C;
inline constexpr uint32_t PLAT_VK_APPS = 0x5D;
inline constexpr uint32_t PLAT_VK_NUMPAD0 = 0x60;
inline constexpr uint32_t PLAT_VK_MULTIPLY = 0x6A;
inline constexpr uint32_t PLAT_VK_ADD = 0x6B;
inline constexpr uint32_t PLAT_VK_SUBTRACT = 0x6D;
inline constexpr uint32_t PLAT_VK_DECIMAL = 0x6E;
inline constexpr uint32_t PLAT_VK_DIVIDE = 0x6F;
inline constexpr uint32_t PLAT_VK_F1 = 0x70; // F1 to F24 are 0x70 to 0x87
inline constexpr uint32_t PLAT_VK_F2 = 0x71;
inline constexpr uint32_t PLAT_VK_F3 = 0x72;
inline constexpr uint32_t PLAT_VK_F4 = 0x73;
inline constexpr uint32_t PLAT_VK_F9 = 0x78;
inline constexpr uint32_t PLAT_VK_F10 = 0x79;
inline constexpr uint32_t PLAT_VK_NUMLOCK = 0x90;
inline constexpr uint32_t PLAT_VK_SCROLL = 0x91;
inline constexpr uint32_t PLAT_VK_OEM_1 = 0xBA; // ;
inline constexpr uint32_t PLAT_VK_OEM_PLUS = 0xBB;
inline constexpr uint32_t PLAT_VK_OEM_COMMA = 0xBC;
inline constexpr uint32_t PLAT_VK_OEM_MINUS = 0xBD;
inline constexpr uint32_t PLAT_VK_OEM_PERIOD = 0xBE;
inline constexpr uint32_t PLAT_VK_OEM_2 = 0xBF; // /
inline constexpr uint32_t PLAT_VK_OEM_3 = 0xC0; // `
inline constexpr uint32_t PLAT_VK_OEM_4 = 0xDB; // [
inline constexpr uint32_t PLAT_VK_OEM_5 = 0xDC; // backslash
inline constexpr uint32_t PLAT_VK_OEM_6 = 0xDD; // ]
inline constexpr uint32_t PLAT_VK_OEM_7 = 0xDE; // '
inline constexpr uint32_t PLAT_VK_OEM_102 = 0xE2;

// Key message lparam: repeat count 1 in bits 0-15, the scan code (the low 7 bits of the
// keyboard-state index of plat_input.h) in bits 16-23, bit 24 for extended keys, bit 29 while
// Alt is held, bit 30 when the key was already down, bit 31 on release.
inline plat_lparam plat_key_lparam(uint32_t dik, bool alt, bool was_down, bool up) {
    uint32_t v = 1u | ((dik & 0x7Fu) << 16) | ((dik & 0x80u) ? (1u << 24) : 0u) |
                 (alt ? (1u << 29) : 0u) | (was_down ? (1u << 30) : 0u) | (up ? (1u << 31) : 0u);
    return plat_lparam(v);
}
inline uint32_t plat_loword(uintptr_t v) {
    return uint32_t(v & 0xFFFF);
}
inline uint32_t plat_hiword(uintptr_t v) {
    return uint32_t((v >> 16) & 0xFFFF);
}
inline plat_lparam plat_make_lparam(int32_t lo, int32_t hi) {
    return plat_lparam(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}

// Starts the platform (window system, events, joysticks). 1 on success; again after
// plat_shutdown. plat_shutdown destroys every window left and restores the desktop mode.
int plat_init(void);
void plat_shutdown(void);

// ---- Windows ----
struct PlatWindowDesc {
    const char *class_name; // found again by plat_find_window
    const char *title;
    uint32_t style;        // PLAT_WS_*
    int32_t x, y;          // window rectangle's top left
    int32_t width, height; // window rectangle's size (frame included)
    PlatWndProc proc;      // null: plat_def_window_proc
    int opengl;            // 1: the window can carry an OpenGL context
};
// Creates a hidden window (shown at once when the style holds PLAT_WS_VISIBLE); 0 on failure.
plat_window_t plat_window_create(const PlatWindowDesc *desc);
// Sends WM_DESTROY to the window's procedure, then removes the window and its menu bar.
// Messages still queued for it are dropped.
void plat_window_destroy(plat_window_t w);
// 1 while the window exists (also for another instance's window, see plat_find_window).
int plat_window_exists(plat_window_t w);
plat_window_t plat_find_window(const char *class_name);

// Showing a window makes it the active one at once, with or without a window manager: the
// procedure gets WM_ACTIVATE (PLAT_WA_ACTIVE) and WM_SETFOCUS, queued.
void plat_window_show(plat_window_t w);
void plat_window_hide(plat_window_t w);
int plat_window_is_visible(plat_window_t w);
void plat_window_minimize(plat_window_t w); // an active window is deactivated (minimised flag set)
void plat_window_restore(plat_window_t w);  // back from minimised, active again
int plat_window_is_iconic(plat_window_t w);
void plat_window_raise(plat_window_t w);    // to the front and active (BringWindowToTop,
                                            // SetForegroundWindow); a minimised window stays so
plat_window_t plat_foreground_window(void); // the active window, 0 when none of ours

inline constexpr uint32_t PLAT_SWP_NOSIZE = 0x0001;
inline constexpr uint32_t PLAT_SWP_NOMOVE = 0x0002;
inline constexpr uint32_t PLAT_SWP_NOZORDER = 0x0004;
inline constexpr uint32_t PLAT_SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t PLAT_SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t PLAT_SWP_TOPMOST = 0x10000; // keep above other windows (HWND_TOPMOST)
inline constexpr uint32_t PLAT_SWP_NOTOPMOST = 0x20000;

// Moves and sizes the window rectangle. Moves and sizes made here are not reported back as
// WM_MOVE or WM_SIZE: those messages only tell of changes the user made.
void plat_window_set_pos(plat_window_t w, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t swp_flags);
void plat_window_rect(plat_window_t w, PlatRect *out);        // screen coordinates
void plat_window_client_rect(plat_window_t w, PlatRect *out); // (0, 0, width, height)
void plat_window_client_to_screen(plat_window_t w, int32_t *x, int32_t *y);
uint32_t plat_window_style(plat_window_t w);
void plat_window_set_style(plat_window_t w, uint32_t style);
void plat_window_set_title(plat_window_t w, const char *title);
// Asks for the window to be painted again (RedrawWindow, InvalidateRect): WM_PAINT is queued
// unless one is queued for it already.
void plat_window_invalidate(plat_window_t w);
// The window rectangle around a client rectangle for a style (AdjustWindowRect); with_menu is
// accepted for the callers' sake and adds nothing (no menu bar is drawn).
void plat_adjust_window_rect(PlatRect *rect, uint32_t style, int with_menu);
// Icon from 32-bit pixels, bytes R, G, B, A, rows packed.
int plat_window_set_icon(plat_window_t w, const uint8_t *rgba, int width, int height);

// Full screen on the given mode (its width, height and refresh), or back to a window when mode
// is null. The desktop mode comes back when the window leaves full screen. 1 on success.
struct PlatDisplayMode;
int plat_window_fullscreen(plat_window_t w, const PlatDisplayMode *mode);
int plat_window_is_fullscreen(plat_window_t w);

// The arrow cursor shown (1) or no cursor (0) over our windows.
void plat_cursor_show(int show);

// The desktop: its size (SM_CXSCREEN, SM_CYSCREEN) and the work area (without panels).
void plat_desktop_size(int32_t *width, int32_t *height);
void plat_work_area(PlatRect *out);

// ---- Messages ----
// Queues a message for the window's procedure (any thread). A message for another instance's
// window goes to that instance (WM_CLOSE as "-stop", WM_SYSCOMMAND SC_RESTORE as "activate").
// 1 when queued or sent, 0 for a window that does not exist.
int plat_post_message(plat_window_t w, uint32_t message, plat_wparam wparam, plat_lparam lparam);
// Queues WM_QUIT with the exit code (any thread).
void plat_post_quit(int exit_code);
// Calls the window's procedure now and returns its result (window thread only).
plat_lresult plat_send_message(plat_window_t w, uint32_t message, plat_wparam wparam,
                               plat_lparam lparam);
// Takes in new window-system events, then copies the oldest queued message to *msg; with
// remove set it also leaves the queue. 1 when there was one. After plat_post_quit, WM_QUIT
// comes out once no other message is queued (and stays until taken with remove).
int plat_peek_message(PlatMsg *msg, int remove);
// Waits at most timeout_ms for a message to be queued (it does not take it); 1 when one is.
int plat_wait_message(uint32_t timeout_ms);
// Hands the message to its window's procedure; 0 for WM_QUIT or a window that is gone.
plat_lresult plat_dispatch_message(const PlatMsg *msg);
// The default processing: WM_CLOSE destroys the window; WM_SYSCOMMAND minimises, restores,
// closes (SC_CLOSE becomes WM_CLOSE); Alt+F4 (WM_SYSKEYDOWN VK_F4) becomes SC_CLOSE; WM_PAINT
// validates the window. Everything else returns 0.
plat_lresult plat_def_window_proc(plat_window_t w, uint32_t message, plat_wparam wparam,
                                  plat_lparam lparam);

// The clipboard's text (UTF-8); 1 when there was text, cut to fit size bytes.
int plat_clipboard_text(char *out, int size);
