// The 3D interface table: installation, the reporting defaults and the drawing front ends.
#include "hl_dsp_3d.h"

#include "hl_error.h"

namespace {

// Shows the text without a title and hands back the box's result, which some defaults pass on and
// others replace with 0.
int report(const char *text) {
    return hl_error_message_box(text, nullptr, 0);
}

// Filled by position, so the entries must follow the member order of HL_DSP_3D_INTERFACE. Many
// slots have different signatures, but those that share one could be swapped without a compile
// error.
const HL_DSP_3D_INTERFACE k_defaults = {
    hl_dsp_3d_init_default,
    hl_dsp_3d_deinit_default,
    hl_dsp_3d_video_mode_set_default,
    hl_dsp_3d_resize_default,
    hl_dsp_3d_flush_default,
    hl_bit_3d_put_default,
    hl_bit_3d_save_default,
    hl_bit_3d_free_default,
    hl_dsp_3d_screen_clear_default,
    hl_dsp_3d_display_update_default,
    hl_bit_3d_draw_pixel_default,
    hl_bit_3d__draw_line_default,
    hl_bit_3d__draw_rectangle_default,
    hl_bit_3d__draw_circle_default,
    hl_bit_3d_get_pixel_default,
};

// Copies each slot of from, or the default where from (or its slot) is null.
template <typename F> void take(F &slot, F from, F fallback) {
    slot = from ? from : fallback;
}

void install(HL_DSP_3D_INTERFACE *to, const HL_DSP_3D_INTERFACE *r) {
    const HL_DSP_3D_INTERFACE none = {};
    // A null record is replaced by an empty one, so the lines below give every slot its default.
    if (!r)
        r = &none;
    const HL_DSP_3D_INTERFACE &d = k_defaults;
    // Slots are copied one by one. A new interface member needs its own line here and an entry in
    // k_defaults, or installing a record would leave it unset.
    take(to->hl_dsp_3d_init, r->hl_dsp_3d_init, d.hl_dsp_3d_init);
    take(to->hl_dsp_3d_deinit, r->hl_dsp_3d_deinit, d.hl_dsp_3d_deinit);
    take(to->hl_dsp_3d_video_mode_set, r->hl_dsp_3d_video_mode_set, d.hl_dsp_3d_video_mode_set);
    take(to->hl_dsp_3d_resize, r->hl_dsp_3d_resize, d.hl_dsp_3d_resize);
    take(to->hl_dsp_3d_flush, r->hl_dsp_3d_flush, d.hl_dsp_3d_flush);
    take(to->hl_bit_3d_put, r->hl_bit_3d_put, d.hl_bit_3d_put);
    take(to->hl_bit_3d_save, r->hl_bit_3d_save, d.hl_bit_3d_save);
    take(to->hl_bit_3d_free, r->hl_bit_3d_free, d.hl_bit_3d_free);
    take(to->hl_dsp_3d_screen_clear, r->hl_dsp_3d_screen_clear, d.hl_dsp_3d_screen_clear);
    take(to->hl_dsp_3d_display_update, r->hl_dsp_3d_display_update, d.hl_dsp_3d_display_update);
    take(to->hl_bit_3d_draw_pixel, r->hl_bit_3d_draw_pixel, d.hl_bit_3d_draw_pixel);
    take(to->hl_bit_3d__draw_line, r->hl_bit_3d__draw_line, d.hl_bit_3d__draw_line);
    take(to->hl_bit_3d__draw_rectangle, r->hl_bit_3d__draw_rectangle, d.hl_bit_3d__draw_rectangle);
    take(to->hl_bit_3d__draw_circle, r->hl_bit_3d__draw_circle, d.hl_bit_3d__draw_circle);
    take(to->hl_bit_3d_get_pixel, r->hl_bit_3d_get_pixel, d.hl_bit_3d_get_pixel);
}

} // namespace

// Copies the function pointers into the display data, so the caller's record need not outlive the
// call. Passing null puts the reporting defaults back.
void hl_dsp_3d_interface_set(const HL_DSP_3D_INTERFACE *record) {
    HL_DSP_DATA *d = hl_dsp_data();
    install(&d->iface_3d, record);
    // Tells a real interface from the defaults, which cannot be seen from the slots because they
    // are filled in both cases.
    d->iface_3d_installed = record ? 1 : 0;
}

// Returns the shared table with each slot filled, so callers may call through it without a null
// check. The installed mark is not changed by filling in defaults.
HL_DSP_3D_INTERFACE *hl_dsp_3d(void) {
    HL_DSP_DATA *d = hl_dsp_data();
    // The record starts zeroed (and a reset zeroes it again): empty slots take their defaults,
    // installed ones stay.
    HL_DSP_3D_INTERFACE current = d->iface_3d;
    // Reads from a local copy, so the source and the target of the install are separate records.
    install(&d->iface_3d, &current);
    return &d->iface_3d;
}

// Returns a fixed 0 after the message, whatever the box answered; the out parameters are not
// written.
int hl_dsp_3d_init_default(void *, HL_RECT *, const char **, const char **) {
    report("hl_dsp_3d_init_default called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
// Passes on the message box's result instead of a fixed 0, as do the flush, clear, update and most
// drawing defaults.
int hl_dsp_3d_deinit_default(void) {
    return report("hl_dsp_3d_deinit_default called before calling hl_dsp_3d_interface_set ()");
}
int hl_dsp_3d_video_mode_set_default(HL_VIDEO_MODE *, int) {
    report("hl_dsp_3d_video_mode_set_default called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
int hl_dsp_3d_resize_default(HL_RECT *) {
    report("hl_dsp_3d_resize_default called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
int hl_dsp_3d_flush_default(void) {
    return report("hl_dsp_3d_flush_default called before calling hl_dsp_3d_interface_set ()");
}
// Returns 0 without touching the bitmap or either rectangle.
int hl_bit_3d_put_default(HL_BITMAP *, HL_RECT *, HL_RECT *, int) {
    report("hl_bit_3d_put called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
int hl_bit_3d_save_default(const char *, HL_RECT *, int) {
    report("hl_bit_3d_save called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
int hl_bit_3d_free_default(HL_BITMAP *) {
    report("hl_bit_3d_free_default called before calling hl_dsp_3d_interface_set ()");
    return 0;
}
int hl_dsp_3d_screen_clear_default(void) {
    return report(
        "hl_dsp_3d_screen_clear_default called before calling hl_dsp_3d_interface_set ()");
}
int hl_dsp_3d_display_update_default(void) {
    return report(
        "hl_dsp_3d_display_update_default called before calling hl_dsp_3d_interface_set ()");
}
// Draws nothing; the arguments are unnamed because only the message matters.
int hl_bit_3d_draw_pixel_default(HL_BITMAP *, int, int, int) {
    return report("hl_bit_3d_draw_pixel_default called before calling hl_dsp_3d_interface_set ()");
}
int hl_bit_3d__draw_line_default(HL_BITMAP *, int, int, int, int, int) {
    return report("hl_bit_3d__draw_line_default called before calling hl_dsp_3d_interface_set ()");
}
int hl_bit_3d__draw_rectangle_default(HL_BITMAP *, HL_RECT *, int) {
    return report(
        "hl_bit_3d__draw_rectangle_default called before calling hl_dsp_3d_interface_set ()");
}
int hl_bit_3d__draw_circle_default(HL_BITMAP *, int, int, int, int) {
    return report(
        "hl_bit_3d__draw_circle_default called before calling hl_dsp_3d_interface_set ()");
}
// Returns 0 and not the box's result, which the caller would otherwise take for a pixel colour.
int hl_bit_3d_get_pixel_default(HL_BITMAP *, int, int) {
    report("hl_bit_3d_get_pixel_default called before calling hl_dsp_3d_interface_set ()");
    return 0;
}

// The drawing front ends fetch the table anew on each call, so an interface installed in between
// takes effect at once. Before any is installed the call ends in the default, which shows its
// message.
int hl_bit_draw_pixel(HL_BITMAP *bitmap, int x, int y, int colour) {
    return hl_dsp_3d()->hl_bit_3d_draw_pixel(bitmap, x, y, colour);
}
int hl_bit_draw_line(HL_BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour) {
    return hl_dsp_3d()->hl_bit_3d__draw_line(bitmap, x1, y1, x2, y2, colour);
}
// The rectangle pointer is handed on unchecked and unchanged; any clipping or null handling is up
// to the installed function.
int hl_bit_draw_rectangle(HL_BITMAP *bitmap, HL_RECT *rect, int colour) {
    return hl_dsp_3d()->hl_bit_3d__draw_rectangle(bitmap, rect, colour);
}
int hl_bit_draw_circle(HL_BITMAP *bitmap, int x, int y, int radius, int colour) {
    return hl_dsp_3d()->hl_bit_3d__draw_circle(bitmap, x, y, radius, colour);
}
// The result comes straight from the installed function, in whatever form that function uses for
// colours.
int hl_bit_get_pixel(HL_BITMAP *bitmap, int x, int y) {
    return hl_dsp_3d()->hl_bit_3d_get_pixel(bitmap, x, y);
}
