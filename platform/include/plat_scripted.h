// Control of the scripted backend, which tests link in place of the SDL one: boxes are
// recorded instead of shown, and the answer is set by the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatBoxRecord {
    std::string text;
    std::string caption; // "" when the caller passed null
    bool caption_null;
    uint32_t type;
};

// Forgets every recorded box and sets the answer back to PLAT_IDOK.
void plat_scripted_boxes_reset(void);
const std::vector<PlatBoxRecord> &plat_scripted_boxes(void);
void plat_scripted_box_answer(int answer);

// ---- everything else the scripted backend stands in for ----
#include "plat_video.h"
#include "plat_window.h"

// Back to the state before plat_init: windows, queue, menus attached, input, recorded calls,
// frames, joysticks, modes (640x480, 800x600, 1024x768 at 60 Hz; desktop 1024x768x32), the
// 16-bit layout (5-6-5) and real time.
void plat_scripted_reset(void);

// Window-system calls the program made, one line each ("show 256", "fullscreen 256 640x480",
// "geometry 256 10,20 640x480", "cursor 0", "screensaver 1", ...), oldest first.
const std::vector<std::string> &plat_scripted_calls(void);
void plat_scripted_calls_clear(void);

// Events as the window system would report them; they become messages at the next peek.
void plat_scripted_focus(uint32_t window, bool gained);
void plat_scripted_key(uint32_t window, uint8_t dik, bool down);
void plat_scripted_mouse_move(uint32_t window, int32_t x, int32_t y, int32_t dx, int32_t dy);
void plat_scripted_mouse_button(uint32_t window, int button, bool down, int32_t x, int32_t y);
void plat_scripted_close(uint32_t window); // the window's close button
void plat_scripted_quit(void);             // the session asks the program to end
void plat_scripted_user_move(uint32_t window, int32_t x, int32_t y); // client top left
void plat_scripted_user_size(uint32_t window, int32_t width, int32_t height);
void plat_scripted_user_minimize(uint32_t window);
// Whether a minimise the program asks for is carried out (reported as the window system's
// minimise at the next peek): on by default; off stands for no window manager.
void plat_scripted_window_manager_minimises(bool on);
void plat_scripted_user_restore(uint32_t window);
void plat_scripted_user_maximize(uint32_t window);
void plat_scripted_expose(uint32_t window);
void plat_scripted_device_change(void);

// Display: the sizes offered (each at every depth), the desktop mode, the 16-bit layout, the
// desktop and work area, the window frame a window manager adds.
void plat_scripted_modes(const std::vector<PlatDisplayMode> &sizes, const PlatDisplayMode &desktop);
void plat_scripted_native16(uint32_t red, uint32_t green, uint32_t blue);
void plat_scripted_work_area(const PlatRect &r);
void plat_scripted_frame(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Every primary surface chain is lost, as after another program changed the mode.
void plat_scripted_lose_surfaces(void);
// The last picture presented in a window (bytes R, G, B); false when none was.
bool plat_scripted_presented(uint32_t window, std::vector<uint8_t> *rgb, int *width, int *height);
int plat_scripted_present_count(uint32_t window);
int plat_scripted_swap_count(uint32_t window);

// Joysticks: count, then per joystick raw axes (-32768..32767: X, Y, Z, Rz) and buttons.
// Joysticks past the 16 slots are attached but wait for a slot to come free.
void plat_scripted_joysticks(int count, int axes, int buttons);
// A joystick plugged in while running, its axes at rest where rest says (null: centred): it
// takes the first empty slot (returned; -1 when none is free) and WM_DEVICECHANGE follows.
int plat_scripted_joy_plug(int axes, int buttons, const int32_t rest[4]);
// The joystick in that slot pulled out: the slot stays empty (a waiting one takes it).
void plat_scripted_joy_unplug(int joystick);
void plat_scripted_joy_axis(int joystick, int axis, int32_t raw);
void plat_scripted_joy_button(int joystick, int button, bool down);

void plat_scripted_clipboard(const char *text);

// Virtual time: plat_tick_count stands still until advanced; timers started while it is on
// call back from plat_scripted_advance (and plat_sleep and message waits, which pass the time
// they wait), in deadline order.
void plat_scripted_manual_time(bool on, uint32_t start_ms);
void plat_scripted_advance(uint32_t ms);

// Audio: the device is there, takes every format and plays only when pulled. reset releases
// every buffer, closes the device and brings these defaults back.
#include "plat_sound.h"
void plat_scripted_audio_reset(void);
void plat_scripted_audio_available(bool available); // false: no sound system at all
// Refuses one step of opening: "cooperative", "caps", "primary", "buffer" (every buffer) or
// "play" (the device opens in every format but does not start).
void plat_scripted_audio_refuse_step(const char *step);
// The capabilities the device reports (PLAT_SOUND_CAPS_*; all of them at first).
void plat_scripted_audio_caps(uint32_t caps);
// Refuses device formats that match (a field of 0 matches anything).
void plat_scripted_audio_refuse(uint16_t bits, uint16_t channels, uint32_t rate);
// Every device format asked for, in order.
const std::vector<PlatSoundFormat> &plat_scripted_audio_tried(void);
// The device is open and started.
bool plat_scripted_audio_running(void);
// Pulls frames of the device's mix (out gets them in the device format); false, and no cursor
// moves, while the device is not running.
bool plat_scripted_audio_pull(uint32_t frames, std::vector<uint8_t> *out = nullptr);
void plat_scripted_audio_lose_buffers(void);
