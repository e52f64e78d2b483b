// The video-mode table (from the display's mode list and from the surface layer), the mode
// search, the mode set on the 3D and the 2D path with its common tail, the 3D start and stop,
// surface locking and release.
#include <cctype>
#include <cstring>

#include "dsp_app_internal.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"
#include "hl_mem.h"
#include "plat_sys.h"

namespace {

// Modes live in one table in the shared state and are referred to by index, a negative index
// meaning none. An enumeration fills the table and picks the desktop and current entries.
// hl_dsp_init then settles the current index and the depth and starts the mode set, which
// withdraws the ready state first and gives it back only in the common tail. Because the present
// hooks, the lock and the restore read the same surface pointers and rectangles from that state, a
// mode set replaces them together. Teardown saves settings, returns to the desktop mode, stops 3D,
// drops the surfaces and frees the table last.
constexpr int kModeListMax = 1024;
// A lost surface is restored and the lock tried again this many times before the lock gives up.
constexpr int kLockAttempts = 8;

// Adds room for "by" more modes and zeroes only the new tail. The cap of 32767 keeps every index
// within the int16_t that the mode indices are cast to. When it returns false the old table and
// capacity still stand. Growing may move the table, so pointers to entries taken before the call
// must not be used after it.
bool table_grow(HL_DSP_STATE *s, int32_t by) {
    const int64_t cap = int64_t(s->mode_capacity) + by;
    if (cap > 32767)
        return false;
    void *p = hl_mem_realloc(s->modes, int32_t(cap * int64_t(sizeof(HL_VIDEO_MODE))));
    if (!p)
        return false;
    s->modes = static_cast<HL_VIDEO_MODE *>(p);
    std::memset(s->modes + s->mode_capacity, 0, size_t(by) * sizeof(HL_VIDEO_MODE));
    s->mode_capacity = int32_t(cap);
    return true;
}

// The platform's mode list, copied into a buffer of the memory module; the count, or -1.
int platform_modes(PlatDisplayMode **out) {
    *out = static_cast<PlatDisplayMode *>(
        hl_mem_calloc(kModeListMax, int32_t(sizeof(PlatDisplayMode))));
    if (!*out)
        return -1;
    // The buffer stays with the caller whatever the count is, so it has to be freed even when no
    // mode was listed.
    return plat_display_modes(*out, kModeListMax);
}

// Sets the native 16-bit layout from three channel masks. For 5-6-5 masks F800, 07E0 and 001F the
// shift and bit pairs come out as 8 and 5, 3 and 6, and -3 and 5.
void layout_from_masks(uint32_t r, uint32_t g, uint32_t b) {
    HL_DSP_PIXEL_LAYOUT l;
    int16_t shift;
    uint8_t bits;
    hl_dsp_mask_to_shift(r, &shift, &bits);
    l.red_shift = int8_t(shift);
    l.red_bits = int8_t(bits);
    hl_dsp_mask_to_shift(g, &shift, &bits);
    l.green_shift = int8_t(shift);
    l.green_bits = int8_t(bits);
    hl_dsp_mask_to_shift(b, &shift, &bits);
    l.blue_shift = int8_t(shift);
    l.blue_bits = int8_t(bits);
    hl_dsp_layout_set(l); // recomputes the native magenta
}

// Carries over size, depth and refresh only; the mode's flags and card fields have no place in the
// platform's structure.
PlatDisplayMode plat_mode(const HL_VIDEO_MODE &m) {
    PlatDisplayMode p{};
    p.width = m.width;
    p.height = m.height;
    p.bpp = m.bpp;
    p.refresh = m.refresh;
    return p;
}

// The common tail of both paths. 0 when the refresh fails.
int mode_set_tail(HL_DSP_STATE *s, HL_VIDEO_MODE *m) {
    HL_DSP_APP *app = s->app;
    HL_DSP_DATA *d = hl_dsp_data();
    const int32_t vw = app ? app->virtual_w : 640, vh = app ? app->virtual_h : 480;
    PlatRect &c = s->client_rect;
    // An empty client rectangle would give a window without area, so the virtual size stands in
    // for it, or 640 by 480 when there is no application record.
    if (c.right - c.left < 1 || c.bottom - c.top < 1)
        c = PlatRect{0, 0, vw, vh};
    hl_dsp_window_geometry(s->window_rect.left, s->window_rect.top, c.right - c.left,
                           c.bottom - c.top, nullptr);
    hl_dsp_menu_update();

    if (s->fullscreen) {
        const int32_t mx = app ? app->margin_x : 0, my = app ? app->margin_y : 0;
        // The rectangle is only ever shrunk to the mode, with the margin split between both sides.
        // With a mode 640 wide, a margin of 10 and a rectangle from 0 to 640, 630 is less than
        // 640, so it becomes 5 to 635.
        if (m->width - mx < s->full_rect.right - s->full_rect.left) {
            s->full_rect.left = mx >> 1;
            s->full_rect.right = m->width - (mx >> 1);
        }
        if (m->height - my < s->full_rect.bottom - s->full_rect.top) {
            s->full_rect.top = my >> 1;
            s->full_rect.bottom = m->height - (my >> 1);
        }
        // The resize takes differences, not sizes: a 640 by 480 rectangle and a 320 by 200 virtual
        // screen give 320 and 280.
        if (HL_BITMAP *vs = d->virtual_screen)
            hl_dsp_virtual_resize(vs, (s->full_rect.right - s->full_rect.left) - vs->width,
                                  (s->full_rect.bottom - s->full_rect.top) - vs->height,
                                  &s->full_rect);
        hl_dsp_flip(250);
    }

    // During a task switch the refresh is skipped and cannot fail the mode set. Otherwise a failed
    // refresh leaves before anything is published, so the ready state stays withdrawn.
    if (!s->task_switch && !hl_dsp_refresh())
        return 0;

    HL_DSP_CONFIG *cfg = s->config;
    if (cfg && cfg->mode_out) {
        *cfg->mode_out = *m;
        // The 3D display is started once; a later mode set keeps publishing that it runs in
        // hardware, and on which card.
        if (s->active_3d && s->hardware_3d) {
            // This has to follow the copy of the whole mode above, which overwrites the flags and
            // the card fields with those of the table entry.
            cfg->mode_out->flags |= HL_VIDEO_MODE_HARDWARE_3D;
            hl_dsp_3d_card_identify();
        }
    }
    if (cfg && cfg->screen_out && d->virtual_screen)
        *cfg->screen_out = *d->virtual_screen;
    hl_dsp_publish_ready(1);
    if (app && app->fullscreen_out)
        *app->fullscreen_out = s->fullscreen;
    // At most one of the two is set. When both indices name the same size, lowres wins because it
    // is tested first.
    int lowres = 0, highres = 0;
    if (s->sizes && s->lowres_index >= 0 && m->width == s->sizes[s->lowres_index].width &&
        m->height == s->sizes[s->lowres_index].height)
        lowres = 1;
    else if (s->sizes && s->highres_index >= 0 && m->width == s->sizes[s->highres_index].width &&
             m->height == s->sizes[s->highres_index].height)
        highres = 1;
    if (app && app->lowres_out)
        *app->lowres_out = lowres;
    if (app && app->highres_out)
        *app->highres_out = highres;
    // On the first 3D mode set active_3d is still 0 here, and hl_dsp_3d_start below switches the
    // copy entries to 1 itself. On later sets this line already passes 1.
    hl_bit_copy_entries_set(s->active_3d);
    if (cfg && (cfg->flags & HL_DSP_FLAG_3D))
        hl_dsp_3d_start();
    return 1;
}

// Hands the mode to the 3D module instead of creating surfaces, then empties the software
// callbacks and installs the 3D present hook before the common tail runs. same_depth compares with
// 16 because hl_dsp_working_depth answers 16 while 3D is active.
int mode_set_3d(HL_DSP_STATE *s, HL_VIDEO_MODE *m) {
    if (!hl_dsp_3d()->hl_dsp_3d_video_mode_set(m, s->fullscreen))
        return 0;
    if (s->task_switch)
        return 1; // not ready until the next mode set
    hl_dsp_callbacks_3d_set();
    s->after_present = hl_dsp_after_present_3d;
    s->surfaces_ready = 1;
    s->same_depth = m->bpp == 16;
    if (!mode_set_tail(s, m))
        return 0;
    if (hl_dsp_splash_window()) {
        s->splash_repaint = 1;
        hl_dsp_splash_repaint();
        s->splash_repaint = 0;
    }
    return 1;
}

// Rebuilds the surfaces from nothing: settle window or full screen, release the old set, change
// the screen mode if needed, create primary and back, then choose callbacks by the depth the back
// surface really has. Each failure after the release drops whatever was created and returns 0, so
// no half-built set remains.
int mode_set_2d(HL_DSP_STATE *s, HL_VIDEO_MODE *m) {
    HL_DSP_APP *app = s->app;
    HL_DSP_CONFIG *cfg = s->config;
    HL_DSP_DATA *d = hl_dsp_data();
    if (cfg) {
        if ((cfg->flags & HL_DSP_FLAG_FIXED_SIZE) && app && d->virtual_screen)
            hl_dsp_window_geometry(d->virtual_screen->x, d->virtual_screen->y, app->virtual_w,
                                   app->virtual_h, nullptr);
        // The window flag is tested first and wins when both flags are set.
        if (cfg->flags & HL_DSP_FLAG_FORCE_WINDOW)
            s->fullscreen = 0;
        else if (cfg->flags & HL_DSP_FLAG_FORCE_FULLSCREEN)
            s->fullscreen = 1;
    }
    if (s->task_switch) {
        // Only the first mode set of a task switch records the full-screen state. A repeated one
        // would otherwise save the 0 forced just below and lose the state to go back to.
        if (s->saved_fullscreen < 0)
            s->saved_fullscreen = s->fullscreen;
        s->fullscreen = 0;
    }

    // The release must come before ddraw is set, since it clears that mark. The mark must be set
    // before the creation steps, since a release returns early without it and would leave their
    // surfaces behind on failure.
    hl_dsp_ddraw_release();
    s->ddraw = 1;
    // The screen takes the mode in full screen; a window keeps the desktop's.
    if (s->fullscreen) {
        PlatDisplayMode pm = plat_mode(*m);
        if (!plat_display_mode_set(&pm))
            return hl_dsp_ddraw_release(), 0;
    } else if (plat_window_is_fullscreen(s->window)) {
        plat_display_mode_restore();
    }

    if (s->fullscreen) {
        // In full screen the back surface is taken from the primary's chain, not created, so it
        // has no release of its own. The mode's flag then chooses between flipping the chain and
        // copying full_rect to the primary.
        s->primary = plat_surface_create_primary(s->window, m->bpp, 1);
        s->back = s->primary ? plat_surface_back(s->primary) : nullptr;
        s->after_present =
            (m->flags & HL_VIDEO_MODE_X) ? hl_dsp_after_present_flip : hl_dsp_after_present_rect;
    } else {
        if (hl_dsp_splash_window())
            hl_dsp_splash_repaint();
        s->primary = plat_surface_create_primary(s->window, m->bpp, 0);
        s->clipper = s->primary ? 1 : 0;
        s->back = s->primary ? plat_surface_create(m->width, m->height, m->bpp) : nullptr;
        // The window hook copies to this stored screen rectangle, so it is worked out before the
        // hook can run.
        hl_dsp_client_screen_rect_update();
        s->after_present = hl_dsp_after_present_window;
    }
    PlatSurfaceDesc desc{};
    if (!s->primary || !s->back || plat_surface_describe(s->back, &desc) != PLAT_SURF_OK) {
        hl_dsp_ddraw_release();
        return 0;
    }

    // These pairs match the blits that hl_dsp_callbacks_set can install. An 8-bit picture goes to
    // 8, 16, 24 or 32 bits and a 16-bit one to 16, 24 or 32; a 16-bit picture on an 8-bit surface,
    // or a virtual depth of 24 or 32, ends the mode set here.
    const int vd = s->virtual_bpp, sd = desc.bpp;
    const bool served = (vd == 8 && (sd == 8 || sd == 16 || sd == 24 || sd == 32)) ||
                        (vd == 16 && (sd == 16 || sd == 24 || sd == 32));
    if (!served) {
        hl_dsp_ddraw_release();
        return 0;
    }
    d->depth = sd;
    // Only a 16-bit surface dictates the layout. On deeper surfaces a 16-bit picture keeps the
    // layout already in force, which its blit uses to take pixels apart, and just the magenta
    // value is worked out again.
    if (sd == 16)
        layout_from_masks(desc.red_mask, desc.green_mask, desc.blue_mask);
    else if (vd == 16)
        d->native_magenta = hl_dsp_rgb_to_pixel(255, 0, 255);
    if (!hl_dsp_callbacks_set(vd, sd)) {
        hl_dsp_ddraw_release();
        return 0;
    }
    s->surfaces_ready = 1;
    const int same = (cfg && (cfg->flags & HL_DSP_FLAG_3D)) ? 16 : vd;
    s->same_depth = m->bpp == same;
    return mode_set_tail(s, m);
}

// Searched from the top for a name contained in the upper-cased renderer string, so names must be
// in capitals and special ones must precede general ones. "NVIDIA GeForce 256" stops at GEFORCE
// 256 with id 33 and never reaches NVIDIA with id 32.
const struct {
    const char *name;
    int32_t id, depth_a, depth_b;
} k_cards[] = {
    {"VOODOO2", 3, 4, 16},       {"VOODOO3", 4, 8, 16},  {"VOODOO4", 5, 16, 16},
    {"VOODOO5", 6, 16, 32},      {"BANSHEE", 1, 8, 16},  {"TNT", 32, 16, 32},
    {"GEFORCE 256", 33, 16, 32}, {"NVIDIA", 32, 16, 32}, {"RAGE 128", 61, 16, 32},
};

} // namespace

// Converts the two corners of the client area to screen coordinates and stores them. The result is
// a snapshot: after the window moves or changes size this must run again, or the window hook
// copies to the old place.
void hl_dsp_client_screen_rect_update(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    PlatRect c;
    plat_window_client_rect(s->window, &c);
    int32_t l = c.left, t = c.top, r = c.right, b = c.bottom;
    plat_window_client_to_screen(s->window, &l, &t);
    plat_window_client_to_screen(s->window, &r, &b);
    s->client_screen_rect = PlatRect{l, t, r, b};
}

// Gives null for a negative or outdated index, which callers rely on instead of checking ranges
// themselves. The pointer is good only until the table grows or is freed.
HL_VIDEO_MODE *hl_dsp_mode_at(int index) {
    HL_DSP_STATE *s = hl_dsp_state();
    return (s->modes && index >= 0 && index < s->mode_count) ? &s->modes[index] : nullptr;
}

// Drops any earlier table first. The mode indices in the state are not touched, but with the count
// at 0 hl_dsp_mode_at answers null for them until the table is filled again.
int hl_dsp_modes_table_create(int32_t n) {
    HL_DSP_STATE *s = hl_dsp_state();
    hl_dsp_modes_table_free();
    s->modes = static_cast<HL_VIDEO_MODE *>(hl_mem_calloc(n, int32_t(sizeof(HL_VIDEO_MODE))));
    if (!s->modes)
        return 0;
    s->mode_capacity = n;
    s->mode_count = 0;
    return 1;
}

void hl_dsp_modes_table_free(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->modes)
        hl_mem_free(s->modes);
    s->modes = nullptr;
    s->mode_capacity = 0;
    s->mode_count = 0;
}

// With same_depth set the answer is the picture's depth, or 16 in 3D; otherwise it is the current
// mode's. An 8-bit picture in a 16-bit mode therefore gives 16. Without a current mode it falls
// back to the virtual depth.
int hl_dsp_working_depth(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->same_depth)
        return s->active_3d ? 16 : s->virtual_bpp;
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    return m ? m->bpp : s->virtual_bpp;
}

// Appends the modes that meet the minimum size and the virtual depth, starting at the present
// count without emptying the table. It succeeds when a current mode is known at the end.
int hl_dsp_modes_enum(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->modes && !hl_dsp_modes_table_create(50))
        return 0;
    const int32_t min_w = s->app ? s->app->min_w : 0, min_h = s->app ? s->app->min_h : 0;
    PlatDisplayMode desk{};
    // If the desktop mode cannot be read, the smallest accepted size at the virtual depth takes
    // its part in the comparison below.
    if (!plat_display_desktop_mode(&desk)) {
        desk.width = min_w;
        desk.height = min_h;
        desk.bpp = s->virtual_bpp;
    }
    PlatDisplayMode *list = nullptr;
    const int n = platform_modes(&list);
    for (int i = 0; i < n; i++) {
        const PlatDisplayMode &p = list[i];
        if (p.bpp < s->virtual_bpp || p.width < min_w || p.height < min_h)
            continue;
        if (s->mode_count >= s->mode_capacity && !table_grow(s, 10))
            break;
        HL_VIDEO_MODE &m = s->modes[s->mode_count];
        m = HL_VIDEO_MODE{};
        m.width = p.width;
        m.height = p.height;
        m.bpp = int16_t(p.bpp);
        m.refresh = p.refresh;
        // Refresh is not compared, so with the desktop size listed at several rates the last one
        // listed supplies all four indices.
        if (p.bpp == desk.bpp && p.width == desk.width && p.height == desk.height)
            s->current = s->desktop = s->window_mode = s->full_mode = s->mode_count;
        s->mode_count++;
    }
    if (list)
        hl_mem_free(list);
    return s->current >= 0 ? 1 : 0;
}

// Adds one mode; 1 asks for the next and 0 ends the enumeration. A null mode is passed over with
// 1. Room is made ahead: the entry that fills a table of 100 grows it to 200 at once, and if that
// fails this entry is taken back and the listing ends.
int hl_dsp_modes_enum_proc(const PlatDisplayMode *p, void *) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!p || s->mode_count >= s->mode_capacity)
        return p ? 0 : 1;
    HL_VIDEO_MODE &m = s->modes[s->mode_count];
    // A new enumeration only resets the count, so the slot may still hold flags and card fields of
    // an earlier mode.
    m = HL_VIDEO_MODE{};
    m.width = p->width;
    m.height = p->height;
    m.bpp = int16_t(p->bpp);
    m.refresh = p->refresh;
    // Each 16-bit mode overwrites the layout, so the last one listed stands until a 16-bit surface
    // brings its own masks.
    if (p->bpp == 16)
        layout_from_masks(p->red_mask, p->green_mask, p->blue_mask);
    s->mode_count++;
    if (s->mode_count >= s->mode_capacity && !table_grow(s, 100)) {
        s->mode_count--;
        hl_error_message_box("Can't allocate memory for list of video modes", nullptr, 0);
        return 0;
    }
    return 1;
}

// Refills the table from the start, then looks up the configured mode and the desktop mode in it.
// The window starts from the desktop's index and full screen from the configured one, and both the
// desktop and the current index must be known for success.
int hl_dsp_modes_enum_ddraw(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    s->surfaces_ready = 0;
    hl_dsp_publish_ready(0);
    if (!s->modes && !hl_dsp_modes_table_create(100))
        return hl_dsp_fatal("DirectDraw Init FAILED 01");
    s->mode_count = 0;
    int configured = -1;

    PlatDisplayMode *list = nullptr;
    const int n = platform_modes(&list);
    if (n <= 0) {
        if (list)
            hl_mem_free(list);
        return hl_dsp_fatal("DirectDraw Init FAILED 03B");
    }
    for (int i = 0; i < n; i++)
        if (!hl_dsp_modes_enum_proc(&list[i], nullptr))
            break;
    hl_mem_free(list);

    PlatDisplayMode desk{};
    if (!plat_display_desktop_mode(&desk))
        return hl_dsp_fatal("DirectDraw Init FAILED 03C");

    // The configuration is matched at the desktop's refresh rate: 640 by 480 at 16 bits counts
    // only if it is listed with that same rate. The first match is kept.
    for (int i = 0; i < s->mode_count && configured < 0; i++) {
        const HL_VIDEO_MODE &m = s->modes[i];
        if (m.width == s->conf_w && m.height == s->conf_h && m.bpp == s->conf_bpp &&
            m.refresh == desk.refresh)
            configured = i;
    }
    for (int i = 0; i < s->mode_count; i++) {
        const HL_VIDEO_MODE &m = s->modes[i];
        if (m.width == desk.width && m.height == desk.height && m.bpp == desk.bpp &&
            m.refresh == desk.refresh) {
            // The desktop also stands in for the current mode when the configured one was not
            // found.
            s->desktop = int16_t(i);
            if (configured < 0)
                configured = i;
        }
    }
    if (configured >= 0)
        s->current = int16_t(configured);
    s->window_mode = s->desktop;
    s->full_mode = s->current;

    if (s->current < 0 || s->desktop < 0) {
        hl_error_message_box(
            "We could not determine the graphic mode. You probably tried to run this programm "
            "from a fullscreen DOS shell. Now that we are back into windows mode we are going to "
            "check the video modes one last time. If you get this message again then there is "
            "something we cannot figure out on your system and this program will quit.You should "
            "try to run it again by double clicking on its icon...",
            nullptr, 0);
        return 0;
    }
    return 1;
}

// Asks for an exact size and depth, and unlike hl_dsp_video_mode_find also counts modes flagged as
// standard VGA.
int hl_dsp_mode_exists(int width, int height, int bpp) {
    HL_DSP_STATE *s = hl_dsp_state();
    for (int i = 0; i < s->mode_count; i++)
        if (s->modes[i].width == width && s->modes[i].height == height && s->modes[i].bpp == bpp)
            return 1;
    return 0;
}

// The first pass wants the exact depth, the second takes the first entry at least that deep. This
// is table order, not the nearest depth: asking for 8 when the size is listed at 32 and then at 16
// returns the 32-bit entry. Returns -1 if nothing fits.
int hl_dsp_video_mode_find(int width, int height, int depth) {
    HL_DSP_STATE *s = hl_dsp_state();
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < s->mode_count; i++) {
            const HL_VIDEO_MODE &m = s->modes[i];
            if (m.width != width || m.height != height || (m.flags & HL_VIDEO_MODE_STANDARD_VGA))
                continue;
            if (pass == 0 ? m.bpp == depth : m.bpp >= depth)
                return i;
        }
    return -1;
}

// Gives the distance that moves an 8-bit component's top bit onto the mask's top bit; negative
// means to the right. F800 has top bit 15, so 15 + 1 - 8 = 8, and 001F has top bit 4, giving -3.
// Only the low 16 bits count, and an empty mask gives shift -8 with 0 bits.
void hl_dsp_mask_to_shift(uint32_t mask, int16_t *shift, uint8_t *bits) {
    mask &= 0xFFFF;
    int high = -1;
    for (int b = 0; b < 16; b++)
        if (mask & (1u << b))
            high = b;
    if (bits)
        *bits = uint8_t(hl_dsp_mask_bit_count(mask));
    if (shift)
        *shift = int16_t(high + 1 - 8);
}

int hl_dsp_mask_bit_count(uint32_t mask) {
    int n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: six times for 07E0.
    for (mask &= 0xFFFF; mask; mask &= mask - 1)
        n++;
    return n;
}

// Sets the mode that s->current names, so callers change the index first. Readiness is withdrawn
// before anything else, and a failed set leaves it withdrawn.
int hl_dsp_video_mode_set(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    s->surfaces_ready = 0;
    hl_dsp_publish_ready(0);
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (!m)
        return 0;
    if (s->config && (s->config->flags & HL_DSP_FLAG_3D))
        return mode_set_3d(s, m);
    return mode_set_2d(s, m);
}

void hl_dsp_3d_start(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_DATA *d = hl_dsp_data();
    // Initialises the 3D display once; every later mode set comes through here again and only
    // renews the copy entries.
    if (!s->active_3d) {
        HL_RECT r{};
        if (HL_BITMAP *vs = d->virtual_screen) {
            r.w = uint16_t(vs->width);
            r.h = uint16_t(vs->height);
            // In full screen the picture is centred: a 320-wide virtual screen in a 640-wide mode
            // starts at x 160. In a window it stays at 0, 0.
            if (HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current); m && s->fullscreen) {
                r.x = int16_t((m->width - vs->width) / 2);
                r.y = int16_t((m->height - vs->height) / 2);
            }
        }
        s->renderer = s->vendor = nullptr;
        const int flags = hl_dsp_3d()->hl_dsp_3d_init(
            reinterpret_cast<void *>(uintptr_t(s->window)), &r, &s->renderer, &s->vendor);
        s->active_3d = 1;
        d->active_3d = 1;
        if (flags & 8) {
            s->hardware_3d = 1;
            if (s->config && s->config->mode_out)
                s->config->mode_out->flags |= HL_VIDEO_MODE_HARDWARE_3D;
            hl_dsp_3d_card_identify();
        } else {
            s->hardware_3d = 0;
        }
    }
    hl_bit_copy_entries_set(1);
}

// Clears the active mark in both the state and the display data. hardware_3d keeps its value, so
// it means something only together with active_3d.
void hl_dsp_3d_stop(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->active_3d)
        return;
    hl_dsp_3d()->hl_dsp_3d_deinit();
    s->active_3d = 0;
    hl_dsp_data()->active_3d = 0;
}

// Writes into the caller's mode_out, so it does nothing when there is none. It works on an
// upper-cased copy because the renderer string belongs to the 3D module.
void hl_dsp_3d_card_identify(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_VIDEO_MODE *out = s->config ? s->config->mode_out : nullptr;
    if (!out)
        return;
    const char *name = s->renderer ? s->renderer : "";
    const size_t n = strnlen(name, 4096);
    char *upper = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (!upper)
        return;
    hl_mem_name(upper, "HL_DSP 3D card identification");
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // signed char above 127 would give.
    for (size_t i = 0; i < n; i++)
        upper[i] = char(toupper(static_cast<unsigned char>(name[i])));
    upper[n] = 0;
    out->card_id = 0;
    out->card_depth_a = 0;
    for (const auto &c : k_cards)
        if (strstr(upper, c.name)) {
            out->card_id = c.id;
            out->card_depth_a = c.depth_a;
            out->card_depth_b = c.depth_b;
            break;
        }
    hl_mem_free(upper);
}

// Returns 1 with the description filled, or 0 with it cleared. A surface still drawing is tried
// again and uses up an attempt; a lost one is restored first; other errors end the loop at once.
// Failure, including a null surface, also posts a close message to the window, so it is not a
// harmless probe.
int hl_dsp_surface_lock(PlatSurface *surface, PlatSurfaceDesc *description) {
    HL_DSP_STATE *s = hl_dsp_state();
    PlatSurfaceDesc scratch;
    if (!description)
        description = &scratch;
    *description = PlatSurfaceDesc{};
    for (int attempt = 0; surface && attempt < kLockAttempts; attempt++) {
        const int r = plat_surface_lock(surface, description);
        if (r == PLAT_SURF_OK)
            return 1;
        if (r == PLAT_SURF_STILL_DRAWING)
            continue;
        if (r != PLAT_SURF_LOST)
            break;
        // The flip chain comes back through its primary; the window's back surface alone.
        const bool chain =
            s->fullscreen && s->primary && (surface == s->primary || surface == s->back);
        plat_surface_restore(chain ? s->primary : surface);
    }
    *description = PlatSurfaceDesc{};
    if (s->window)
        plat_post_message(s->window, PLAT_WM_CLOSE, 0, 0);
    return 0;
}

int hl_dsp_surface_unlock(PlatSurface *surface) {
    return plat_surface_unlock(surface);
}

// A restored surface has lost its contents, so a successful restore is followed by a refresh. The
// result is the platform's code, not 1 or 0.
int hl_dsp_surfaces_restore(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    const int r = plat_surface_restore(s->primary);
    if (r == PLAT_SURF_OK)
        hl_dsp_refresh();
    return r;
}

// Can be called repeatedly, since without the ddraw mark it only withdraws readiness. The back
// surface is compared with the primary's chain while the primary still exists, so the primary has
// to be released second.
void hl_dsp_ddraw_release(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    s->surfaces_ready = 0;
    hl_dsp_publish_ready(0);
    if (!s->ddraw)
        return;
    s->clipper = 0;
    s->ddraw_palette = 0;
    // A full-screen back surface belongs to the primary's chain; the window's is separate.
    if (s->back && s->back != plat_surface_back(s->primary))
        plat_surface_release(s->back);
    if (s->primary)
        plat_surface_release(s->primary);
    s->primary = s->back = nullptr;
    s->ddraw = 0;
}

// Takes over the configuration, chooses a mode index, sets the mode and then settles what depends
// on the outcome. A failed mode set does not cut it short: the menu, hooks and remembered indices
// are still brought up to date before the result is returned.
int hl_dsp_init(HL_DSP_CONFIG *config) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_DATA *d = hl_dsp_data();
    if (!config)
        return 0;
    s->init = 1;
    s->config = config;
    d->log = config->log;
    // The hooks are read, changed in one field and written back, so the others keep their values;
    // input_activate from this copy is called further down.
    HL_ERROR_BOX_HOOKS hooks;
    hl_error_box_hooks_get(&hooks);
    hooks.config_log = &config->log;
    hl_error_box_hooks_set(&hooks);

    switch (config->bpp) {
    case 8:
    case 16:
    case 24:
    case 32:
        s->virtual_bpp = config->bpp;
        s->virtual_bytes = config->bpp / 8;
        hl_bit_copy_soft_depth_set(config->bpp);
        if (config->bpp == 16 && d->virtual_screen && d->virtual_screen->bpp != 16)
            hl_bit_convert(d->virtual_screen, 16);
        break;
    default:
        s->virtual_bpp = 8;
        s->virtual_bytes = 1;
        hl_bit_copy_soft_depth_set(0);
        break;
    }
    if (config->mode_out)
        *config->mode_out = HL_VIDEO_MODE{};
    if (config->screen_out)
        *config->screen_out = HL_BITMAP{};

    const int flags = config->flags;
    if ((s->fullscreen && !(flags & HL_DSP_FLAG_FORCE_WINDOW)) ||
        (flags & HL_DSP_FLAG_FORCE_FULLSCREEN)) {
        s->fullscreen = 1;
        // The deeper of the requested and configured depths is looked for. With the fixed-size
        // flag, a configuration of 320 by 200 at 8 bits and a virtual screen of 640 by 480
        // searches for 640 by 480 instead. If nothing is found the current index stays as it was.
        const int depth = config->bpp > s->conf_bpp ? config->bpp : s->conf_bpp;
        int found;
        HL_DSP_APP *app = s->app;
        if ((flags & HL_DSP_FLAG_FIXED_SIZE) && app && s->conf_w <= app->virtual_w &&
            s->conf_h <= app->virtual_h && s->conf_bpp <= config->bpp)
            found = hl_dsp_video_mode_find(app->virtual_w, app->virtual_h, depth);
        else
            found = hl_dsp_video_mode_find(s->conf_w, s->conf_h, depth);
        if (found >= 0)
            s->current = s->full_mode = int16_t(found);
    } else if (flags & HL_DSP_FLAG_FORCE_WINDOW) {
        s->current = s->window_mode;
        s->fullscreen = 0;
    }

    // A mode shallower than the picture is exchanged for one of the same size with enough depth,
    // for instance an 8-bit mode when 16 bits are requested. Without such a mode it is kept.
    if (HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current); m && m->bpp < config->bpp) {
        const int found = hl_dsp_video_mode_find(m->width, m->height, config->bpp);
        if (found >= 0)
            s->current = int16_t(found);
    }

    const int result = hl_dsp_video_mode_set();

    if (hl_dsp_splash_window())
        hl_dsp_splash_repaint();
    if ((s->active_3d && s->hardware_3d && s->fullscreen) ||
        (flags & HL_DSP_FLAG_FORCE_FULLSCREEN)) {
        if (plat_screensaver_running(1))
            s->screensaver_set = 1;
    }
    if (hooks.input_activate)
        hooks.input_activate(1);
    if (s->app)
        hl_dsp_menu_language_set(s->app);

    if (s->active_3d && d->virtual_screen) {
        // Nothing draws into the virtual screen's pixels on the 3D display.
        hl_bit_free(d->virtual_screen);
        // The caller's copy still points at the pixels just freed and has to be renewed.
        if (config->screen_out)
            *config->screen_out = *d->virtual_screen;
    }

    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (result && s->fullscreen && !s->active_3d && m && d->virtual_screen) {
        // Only the header is copied, so cutting the height here leaves the virtual screen and its
        // pixels alone.
        HL_BITMAP picture = *d->virtual_screen;
        int rounds = 1100;
        if (m->width > 320) {
            const int b = m->bpp / 8 > 0 ? m->bpp / 8 : 1;
            // The height shrinks with the square of the pixel size: at 640 by 480 and 16 bits, 240
            // * 320 / 640 gives 120 rows. It is then held to the virtual screen's height so that
            // no row beyond its pixels is read.
            picture.height = int16_t((m->height / b) * (m->width / b) / m->width);
            if (picture.height > d->virtual_screen->height)
                picture.height = d->virtual_screen->height;
            rounds = 220;
        }
        const uint32_t start = plat_tick_count();
        // Ends after the set number of rounds or 5000 ticks, whichever comes first. The unsigned
        // subtraction stays right when the tick counter wraps.
        for (int i = 0; i < rounds && plat_tick_count() - start < 5000; i++) {
            hl_dsp_flip(1);
            for (int k = 0; k < 3; k++)
                hl_dsp_present_bitmap(&picture, 0);
        }
    }

    // Window and full screen each remember their own mode. The test uses the state as the mode set
    // left it, which may differ from the choice made above.
    if (s->fullscreen) {
        s->full_mode = s->current;
        hl_dsp_hide_caption_and_menu();
    } else {
        s->window_mode = s->current;
    }
    hl_dsp_menu_mode_select(s->current);
    hl_dsp_menu_update(); // greys the Display menu for flags 1, 4 and 8
    return result;
}

namespace {

// The ready state comes in as an argument because hl_dsp_deinit has already withdrawn it by now.
// Settings are written before current and fullscreen are switched to the desktop, and the table
// goes last because the mode set in between looks up its mode there.
void mode_restore(bool was_ready) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_DATA *d = hl_dsp_data();
    if (was_ready) {
        hl_dsp_config_write();
        if (s->app && s->app->languages)
            hl_dsp_language_save(s->app->languages);
        // After a 3D start the virtual screen has had its pixels freed, so there may be nothing to
        // fill.
        if (d->virtual_screen && hl_bit_has_pixels(d->virtual_screen))
            hl_bit_fill(d->virtual_screen, nullptr, 0);
        hl_dsp_refresh();
    }
    const bool flag_3d = s->config && (s->config->flags & HL_DSP_FLAG_3D);
    // The desktop mode comes back only when the enumeration knew it.
    const bool desktop_known = s->desktop >= 0 && s->desktop < s->mode_count;
    // The desktop mode is set through the normal path only without the 3D flag, and only if it is
    // at least 640 wide or 480 high. The surfaces this creates are dropped again by the release
    // below.
    if (desktop_known && s->current != s->desktop && !flag_3d &&
        (s->modes[s->desktop].width >= 640 || s->modes[s->desktop].height >= 480)) {
        s->current = s->desktop;
        s->fullscreen = 0;
        if (!hl_dsp_video_mode_set())
            hl_error_message_box("Error restoring video mode!", nullptr, 0);
    }
    if (flag_3d)
        hl_dsp_3d_stop();
    hl_dsp_ddraw_release();
    hl_dsp_data_deinit();
    // The game's screen bitmap shared the pixels and the palette just freed.
    if (s->config && s->config->screen_out)
        *s->config->screen_out = *hl_dsp_virtual_screen();
    if (desktop_known)
        plat_display_mode_restore();
    hl_dsp_modes_table_free();
}

} // namespace

void hl_dsp_video_mode_restore(void) {
    mode_restore(hl_dsp_state()->ready != 0);
}

void hl_dsp_deinit(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    // Only what hl_dsp_init switched on is switched off again.
    const bool screensaver_off = s->screensaver_set != 0;
    // Left in place, this flag would turn full screen back on in the 2D mode set that mode_restore
    // uses to return to a window on the desktop.
    if (s->config)
        s->config->flags &= ~HL_DSP_FLAG_FORCE_FULLSCREEN;
    // The settings are saved for a display that was ready when the program ends.
    const bool was_ready = s->ready != 0;
    s->init = 0;
    s->surfaces_ready = 0;
    hl_dsp_publish_ready(0);
    mode_restore(was_ready);
    if (screensaver_off) {
        plat_screensaver_running(0);
        s->screensaver_set = 0;
    }
    if (s->instance_mutex) {
        plat_instance_release();
        s->instance_mutex = 0;
    }
}
