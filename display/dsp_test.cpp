// Test support of the display module: its state's words, pointers and rectangles by name.
#include "hl_dsp_test.h"

#include "dsp_app_internal.h"

#include <type_traits>

namespace {

// Each word with its own width: a set stores the value cast to it.
template <typename F> auto word_visit(HL_DSP_TEST_WORD word, F &&f) {
    // The visitor gets a reference to the field itself, so this one switch serves both reading and
    // writing. Its return type is deduced, so a visitor must return the same type for every field,
    // whatever the field's own type is.
    HL_DSP_STATE *s = hl_dsp_state();
    switch (word) {
    case HL_DSP_TEST_INSTANCE_MUTEX:
        return f(s->instance_mutex);
    case HL_DSP_TEST_ACTIVE:
        return f(s->active);
    case HL_DSP_TEST_TASK_SWITCH:
        return f(s->task_switch);
    case HL_DSP_TEST_SAVED_FULLSCREEN:
        return f(s->saved_fullscreen);
    case HL_DSP_TEST_FULLSCREEN:
        return f(s->fullscreen);
    case HL_DSP_TEST_READY:
        return f(s->ready);
    case HL_DSP_TEST_SURFACES_READY:
        return f(s->surfaces_ready);
    // Normally worked out by hl_dsp_menu_mode_select; a value set here lasts until that next runs
    // to its end.
    case HL_DSP_TEST_SAME_DEPTH:
        return f(s->same_depth);
    case HL_DSP_TEST_ACTIVE_3D:
        return f(s->active_3d);
    case HL_DSP_TEST_HARDWARE_3D:
        return f(s->hardware_3d);
    case HL_DSP_TEST_INIT:
        return f(s->init);
    case HL_DSP_TEST_SKIP_MESSAGE_BOX:
        return f(s->skip_message_box);
    case HL_DSP_TEST_SPLASH_REPAINT:
        return f(s->splash_repaint);
    case HL_DSP_TEST_SCREENSAVER_SET:
        return f(s->screensaver_set);
    // While this is not 0, hl_dsp_window_moved returns without doing its work.
    case HL_DSP_TEST_GEOMETRY_GUARD:
        return f(s->geometry_guard);
    case HL_DSP_TEST_LOWRES_INDEX:
        return f(s->lowres_index);
    case HL_DSP_TEST_HIGHRES_INDEX:
        return f(s->highres_index);
    // The bound that the full-screen presets check their index against, so it has to match the
    // table set as HL_DSP_TEST_SIZES.
    case HL_DSP_TEST_SIZE_COUNT:
        return f(s->size_count);
    case HL_DSP_TEST_MENU_SWITCH:
        return f(s->menu_switch);
    case HL_DSP_TEST_LAUNCH_DRIVE:
        return f(s->launch_drive);
    // Must not exceed the entries in the table set as HL_DSP_TEST_MODES, because the mode menu's
    // loop runs up to it.
    case HL_DSP_TEST_MODE_COUNT:
        return f(s->mode_count);
    case HL_DSP_TEST_MODE_CAPACITY:
        return f(s->mode_capacity);
    case HL_DSP_TEST_CURRENT:
        return f(s->current);
    case HL_DSP_TEST_DESKTOP:
        return f(s->desktop);
    case HL_DSP_TEST_WINDOW_MODE:
        return f(s->window_mode);
    case HL_DSP_TEST_FULL_MODE:
        return f(s->full_mode);
    case HL_DSP_TEST_CONF_W:
        return f(s->conf_w);
    case HL_DSP_TEST_CONF_H:
        return f(s->conf_h);
    case HL_DSP_TEST_CONF_BPP:
        return f(s->conf_bpp);
    case HL_DSP_TEST_NONCLIENT_H:
        return f(s->nonclient_h);
    case HL_DSP_TEST_DDRAW:
        return f(s->ddraw);
    case HL_DSP_TEST_CLIPPER:
        return f(s->clipper);
    case HL_DSP_TEST_DDRAW_PALETTE:
        return f(s->ddraw_palette);
    case HL_DSP_TEST_VIRTUAL_BPP:
        return f(s->virtual_bpp);
    case HL_DSP_TEST_VIRTUAL_BYTES:
        return f(s->virtual_bytes);
    case HL_DSP_TEST_WINDOW:
        return f(s->window);
    case HL_DSP_TEST_HELD_MENU:
        return f(s->held_menu);
    case HL_DSP_TEST_DISPLAY_MENU:
        return f(s->display_menu);
    case HL_DSP_TEST_SIZE_MENU:
        return f(s->size_menu);
    case HL_DSP_TEST_MODE_MENU:
        return f(s->mode_menu);
    }
    // A word outside the list reads as 0, and a value set to it goes into this local and is lost.
    int32_t none = 0;
    return f(none);
}

// Gives the address inside the state, so the reader and the setter below share it; null for an
// unknown name.
PlatRect *rect_of(HL_DSP_TEST_RECT rect) {
    HL_DSP_STATE *s = hl_dsp_state();
    switch (rect) {
    case HL_DSP_TEST_WINDOW_RECT:
        return &s->window_rect;
    case HL_DSP_TEST_CLIENT_RECT:
        return &s->client_rect;
    case HL_DSP_TEST_CLIENT_SCREEN_RECT:
        return &s->client_screen_rect;
    case HL_DSP_TEST_FULL_RECT:
        return &s->full_rect;
    }
    return nullptr;
}

} // namespace

int64_t hl_dsp_test_word(HL_DSP_TEST_WORD word) {
    // The cast brings fields of different types to one return type, as word_visit requires.
    return word_visit(word, [](auto &field) { return (int64_t)field; });
}

// Stores the value and nothing more: setting the full-screen word, for example, does not switch
// the mode.
void hl_dsp_test_word_set(HL_DSP_TEST_WORD word, int64_t value) {
    word_visit(word, [value](auto &field) {
        // decltype gives a reference type here, so the reference is removed to cast to the field's
        // plain type. A value too wide is cut: 65537 put in a 16-bit field leaves 1.
        field = (std::remove_reference_t<decltype(field)>)value;
        return 0;
    });
}

// Returns the state's own pointer, not a copy of what it points to; null for an unknown name.
void *hl_dsp_test_pointer(HL_DSP_TEST_POINTER pointer) {
    HL_DSP_STATE *s = hl_dsp_state();
    switch (pointer) {
    case HL_DSP_TEST_APP:
        return s->app;
    case HL_DSP_TEST_CONFIG:
        return s->config;
    case HL_DSP_TEST_MODES:
        return s->modes;
    case HL_DSP_TEST_SIZES:
        return s->sizes;
    case HL_DSP_TEST_PRIMARY:
        return s->primary;
    case HL_DSP_TEST_BACK:
        return s->back;
    case HL_DSP_TEST_RENDERER:
        // The const is cast away just to fit the return type, so the text must not be written
        // through it.
        return const_cast<char *>(s->renderer);
    case HL_DSP_TEST_VENDOR:
        return const_cast<char *>(s->vendor);
    }
    return nullptr;
}

// Neither frees the old pointer nor copies the new data, so the caller must keep the data alive
// while the state refers to it. The counts that go with the two tables are set separately, as
// words.
void hl_dsp_test_pointer_set(HL_DSP_TEST_POINTER pointer, const void *value) {
    HL_DSP_STATE *s = hl_dsp_state();
    void *p = const_cast<void *>(value);
    switch (pointer) {
    case HL_DSP_TEST_APP:
        s->app = (HL_DSP_APP *)p;
        break;
    case HL_DSP_TEST_CONFIG:
        s->config = (HL_DSP_CONFIG *)p;
        break;
    case HL_DSP_TEST_MODES:
        s->modes = (HL_VIDEO_MODE *)p;
        break;
    case HL_DSP_TEST_SIZES:
        s->sizes = (HL_WINDOW_SIZE *)p;
        break;
    case HL_DSP_TEST_PRIMARY:
        s->primary = (PlatSurface *)p;
        break;
    case HL_DSP_TEST_BACK:
        s->back = (PlatSurface *)p;
        break;
    case HL_DSP_TEST_RENDERER:
        s->renderer = (const char *)value;
        break;
    case HL_DSP_TEST_VENDOR:
        s->vendor = (const char *)value;
        break;
    }
}

HL_DSP_AFTER_PRESENT hl_dsp_test_after_present(void) {
    return hl_dsp_state()->after_present;
}

// Null takes the hook away; the mode and window code tests it before calling.
void hl_dsp_test_after_present_set(HL_DSP_AFTER_PRESENT hook) {
    hl_dsp_state()->after_present = hook;
}

// Points into the live state, so later changes show through it.
const PlatRect *hl_dsp_test_rect(HL_DSP_TEST_RECT rect) {
    return rect_of(rect);
}

// Copies the value in, and ignores an unknown name. The window and client rectangles are read
// afresh when hl_dsp_window_moved handles a windowed display, which replaces what was set here.
void hl_dsp_test_rect_set(HL_DSP_TEST_RECT rect, const PlatRect &value) {
    if (PlatRect *r = rect_of(rect))
        *r = value;
}
