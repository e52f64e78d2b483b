// The display's state as the tests see it: dsp_state()->fullscreen reads and sets the display's
// own word through hl_dsp_test.h, so tests arrange and check the state by its names without
// knowing how the module keeps it.
#pragma once
#include <cstdint>
#include <ostream>

#include "hl_dsp_3d.h"
#include "hl_dsp_test.h"

// One integer word of the state, of type T.
template <HL_DSP_TEST_WORD W, typename T = int32_t> struct DspWord {
    // Reads the display's word afresh on every use; the object itself holds no value. The cast
    // narrows the word to T for the int16_t and char members.
    operator T() const { return (T)hl_dsp_test_word(W); }
    // Returns the value passed in, not one read back from the display.
    T operator=(T value) {
        hl_dsp_test_word_set(W, value);
        return value;
    }
    // Postfix form: the display's word is raised and the earlier value returned, so with a count
    // of 3 the expression yields 3 and leaves 4.
    T operator++(int) {
        const T old = *this;
        *this = T(old + 1);
        return old;
    }
    T operator--(int) {
        const T old = *this;
        *this = T(old - 1);
        return old;
    }
    // One read followed by one write through operator=. The sum is cast back to T, so a 16-bit
    // word is stored as a 16-bit value.
    T operator+=(T n) { return *this = T(T(*this) + n); }
    T operator-=(T n) { return *this = T(T(*this) - n); }
    // The unary plus promotes a char to int, so launch_drive prints as a number and not as a
    // character in a failed check.
    friend std::ostream &operator<<(std::ostream &os, const DspWord &w) { return os << +T(w); }
};

// One pointer of the state, to T.
template <HL_DSP_TEST_POINTER P, typename T> struct DspPointer {
    // The conversion drives the other operators: operator-> returns *this converted to T *, and
    // operator<< casts through it. The pointer is fetched on each use and never owned here.
    operator T *() const { return (T *)hl_dsp_test_pointer(P); }
    T *operator->() const { return *this; }
    T *operator=(T *value) {
        hl_dsp_test_pointer_set(P, value);
        return value;
    }
    // Printed as an address. Without the cast to const void *, renderer and vendor would be
    // printed as strings, which fails on a null pointer.
    friend std::ostream &operator<<(std::ostream &os, const DspPointer &p) {
        return os << (const void *)(T *)p;
    }
};

// One rectangle of the state: its sides read the display's own rectangle.
template <HL_DSP_TEST_RECT R> struct DspRect {
    // Bound once, when the object is constructed. Later reads follow changes made in that same
    // rectangle, so hl_dsp_test_rect must keep returning the same address.
    const PlatRect &rect = *hl_dsp_test_rect(R);
    // Initialised from rect, so these must stay declared after it. They are const: a side cannot
    // be set alone, only the whole rectangle through operator=.
    const int32_t &left = rect.left, &top = rect.top, &right = rect.right, &bottom = rect.bottom;
    operator const PlatRect &() const { return rect; }
    const PlatRect &operator=(const PlatRect &value) {
        hl_dsp_test_rect_set(R, value);
        return rect;
    }
};

// The hook is a function pointer with its own accessor pair, so it fits neither the word nor the
// pointer template.
struct DspAfterPresent {
    operator HL_DSP_AFTER_PRESENT() const { return hl_dsp_test_after_present(); }
    HL_DSP_AFTER_PRESENT operator=(HL_DSP_AFTER_PRESENT hook) {
        hl_dsp_test_after_present_set(hook);
        return hook;
    }
    friend std::ostream &operator<<(std::ostream &os, const DspAfterPresent &h) {
        // Calls the conversion by name to test the hook for null; only its presence is printed.
        return os << (h.operator HL_DSP_AFTER_PRESENT() ? "hook" : "none");
    }
};

// A set of proxies with the template argument choosing the display word behind each name.
// Assigning to a member therefore changes the display at once, and two reads of one member can
// differ if the display ran in between.
struct DspState {
    DspWord<HL_DSP_TEST_INSTANCE_MUTEX> instance_mutex;
    DspWord<HL_DSP_TEST_ACTIVE> active;
    DspWord<HL_DSP_TEST_TASK_SWITCH> task_switch;
    DspWord<HL_DSP_TEST_SAVED_FULLSCREEN> saved_fullscreen;
    DspWord<HL_DSP_TEST_FULLSCREEN> fullscreen;
    DspWord<HL_DSP_TEST_READY> ready;
    DspWord<HL_DSP_TEST_SURFACES_READY> surfaces_ready;
    DspWord<HL_DSP_TEST_SAME_DEPTH> same_depth;
    DspWord<HL_DSP_TEST_ACTIVE_3D> active_3d;
    DspWord<HL_DSP_TEST_HARDWARE_3D> hardware_3d;
    DspWord<HL_DSP_TEST_INIT> init;
    DspWord<HL_DSP_TEST_SKIP_MESSAGE_BOX> skip_message_box;
    DspWord<HL_DSP_TEST_SPLASH_REPAINT> splash_repaint;
    DspWord<HL_DSP_TEST_SCREENSAVER_SET> screensaver_set;
    DspWord<HL_DSP_TEST_GEOMETRY_GUARD> geometry_guard;
    DspWord<HL_DSP_TEST_LOWRES_INDEX, int16_t> lowres_index;
    DspWord<HL_DSP_TEST_HIGHRES_INDEX, int16_t> highres_index;
    DspWord<HL_DSP_TEST_SIZE_COUNT, int16_t> size_count;
    DspWord<HL_DSP_TEST_MENU_SWITCH> menu_switch;
    DspWord<HL_DSP_TEST_LAUNCH_DRIVE, char> launch_drive;
    DspWord<HL_DSP_TEST_MODE_COUNT, int16_t> mode_count;
    DspWord<HL_DSP_TEST_MODE_CAPACITY> mode_capacity;
    DspWord<HL_DSP_TEST_CURRENT, int16_t> current;
    DspWord<HL_DSP_TEST_DESKTOP, int16_t> desktop;
    DspWord<HL_DSP_TEST_WINDOW_MODE, int16_t> window_mode;
    DspWord<HL_DSP_TEST_FULL_MODE, int16_t> full_mode;
    DspWord<HL_DSP_TEST_CONF_W> conf_w;
    DspWord<HL_DSP_TEST_CONF_H> conf_h;
    DspWord<HL_DSP_TEST_CONF_BPP, int16_t> conf_bpp;
    DspWord<HL_DSP_TEST_NONCLIENT_H> nonclient_h;
    DspWord<HL_DSP_TEST_DDRAW> ddraw;
    DspWord<HL_DSP_TEST_CLIPPER> clipper;
    DspWord<HL_DSP_TEST_DDRAW_PALETTE> ddraw_palette;
    DspWord<HL_DSP_TEST_VIRTUAL_BPP> virtual_bpp;
    DspWord<HL_DSP_TEST_VIRTUAL_BYTES> virtual_bytes;
    DspWord<HL_DSP_TEST_WINDOW, plat_window_t> window;
    DspWord<HL_DSP_TEST_HELD_MENU, plat_menu_t> held_menu;
    DspWord<HL_DSP_TEST_DISPLAY_MENU, plat_menu_t> display_menu;
    DspWord<HL_DSP_TEST_SIZE_MENU, plat_menu_t> size_menu;
    DspWord<HL_DSP_TEST_MODE_MENU, plat_menu_t> mode_menu;

    DspPointer<HL_DSP_TEST_APP, HL_DSP_APP> app;
    DspPointer<HL_DSP_TEST_CONFIG, HL_DSP_CONFIG> config;
    DspPointer<HL_DSP_TEST_MODES, HL_VIDEO_MODE> modes;
    DspPointer<HL_DSP_TEST_SIZES, HL_WINDOW_SIZE> sizes;
    DspPointer<HL_DSP_TEST_PRIMARY, PlatSurface> primary;
    DspPointer<HL_DSP_TEST_BACK, PlatSurface> back;
    DspPointer<HL_DSP_TEST_RENDERER, const char> renderer;
    DspPointer<HL_DSP_TEST_VENDOR, const char> vendor;

    DspRect<HL_DSP_TEST_WINDOW_RECT> window_rect;
    DspRect<HL_DSP_TEST_CLIENT_RECT> client_rect;
    DspRect<HL_DSP_TEST_CLIENT_SCREEN_RECT> client_screen_rect;
    DspRect<HL_DSP_TEST_FULL_RECT> full_rect;

    DspAfterPresent after_present;
};

// One instance serves the whole program. It needs no reset between tests, since apart from the
// bound rectangle references it stores nothing.
inline DspState *dsp_state() {
    static DspState state;
    return &state;
}
