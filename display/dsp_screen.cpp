// The display data, the virtual screen and its resize, and presenting it: update, refresh,
// flip and the two direct presents.
#include <cstdlib>
#include <cstring>

#include "dsp_app_internal.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_dsp_resize.h"
#include "hl_dsp_screen.h"
#include "hl_mem.h"

namespace {

// Owns the off-screen picture that the program draws into and brings it to the display surfaces.
// Init allocates it at the application's base size and publishes it through the display data; a
// resize reallocates its pixels, rescales the registered rectangles and then refreshes. Presenting
// locks a surface, lets the blit callback copy the bitmap and unlocks again, to the back buffer or
// straight to the primary. A full-screen refresh may first draw a splash picture into it, borrowed
// from whoever set it.
HL_BITMAP g_virtual;

// The splash picture that full-screen refreshes draw, and the byte order its 24-bit pixels are
// in now: a refresh wants R, G, B, the splash window's DIB blue first, and exchanging them on
// every refresh would flip the picture back and forth.
HL_BITMAP *g_splash = nullptr;
int g_splash_blue_first = 0;

constexpr int32_t kScaleLineBytes = 3000;

// A missing surface or a failed lock skips the frame silently. Once locked, the surface is
// unlocked even when no blit callback is set.
void blit_surface(PlatSurface *surface, const HL_BITMAP *bitmap) {
    PlatSurfaceDesc desc{};
    if (!surface || !hl_dsp_surface_lock(surface, &desc))
        return;
    if (HL_DSP_BLIT_FN blit = hl_dsp_callbacks()->blit)
        blit(&desc, bitmap);
    hl_dsp_surface_unlock(surface);
}

// Both buffers of the flip chain get the frame, cleared around it.
void present_chain(HL_DSP_STATE *s, const HL_BITMAP *vs) {
    if (s->back)
        plat_surface_fill(s->back, nullptr, 0);
    blit_surface(s->back, vs);
    if (s->primary)
        plat_surface_flip(s->primary);
    // After the flip the back buffer is the other one of the chain and still holds an older frame,
    // so it is cleared and drawn as well; otherwise the next flip would bring the old picture
    // back.
    if (s->back)
        plat_surface_fill(s->back, nullptr, 0);
    blit_surface(s->back, vs);
}

} // namespace

// Without a callback, or when neither the bitmap nor the display has a palette, nothing happens.
void hl_dsp_palette_to_callback(const HL_PALETTE *palette) {
    HL_DSP_DATA *d = hl_dsp_data();
    // A bitmap without a palette of its own is drawn in the display palette.
    if (!palette)
        palette = d->palette;
    if (d->palette_cb && palette)
        d->palette_cb(palette);
}

// ---- Display data ----

HL_BITMAP *hl_dsp_virtual_screen(void) {
    return &g_virtual;
}

// Can run again: the palette and scale line are kept if present, while the virtual screen is freed
// and made anew. A failure returns 0 and leaves what was already built in place, for the deinit to
// release.
int hl_dsp_data_init(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_DATA *d = hl_dsp_data();
    s->mode_count = 0;
    s->current = s->desktop = s->window_mode = s->full_mode = -1;
    if (!hl_dsp_modes_table_create(100))
        return 0;

    if (!d->palette) {
        d->palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
        if (!d->palette)
            return 0;
    }

    // The old pixels are freed before the struct is cleared, since clearing it first would lose
    // the pointer to them.
    hl_bit_free(&g_virtual);
    g_virtual = HL_BITMAP{};
    const HL_DSP_APP *app = s->app;
    const HL_RECT size{0, 0, uint16_t(app ? app->virtual_w : 0),
                       uint16_t(app ? app->virtual_h : 0)};
    if (!hl_bit_alloc(&g_virtual, &size, s->virtual_bpp))
        return 0;
    if (d->debug)
        hl_mem_name(g_virtual.pixels, "HL_DSP virtual buffer.");
    d->virtual_screen = &g_virtual;

    if (!d->scale_line) {
        d->scale_line = static_cast<uint8_t *>(hl_mem_malloc(kScaleLineBytes));
        if (!d->scale_line)
            return 0;
        std::memset(d->scale_line, 0, kScaleLineBytes);
        d->scale_line_size = kScaleLineBytes;
        if (d->debug)
            hl_mem_name(d->scale_line, "HL_DSP scale line buffer.");
    }

    return hl_dsp_resize_lists_create();
}

void hl_dsp_data_deinit(void) {
    HL_DSP_DATA *d = hl_dsp_data();
    hl_bit_free(&g_virtual);
    // The shared pointer is cleared only if it still refers to the bitmap freed here.
    if (d->virtual_screen == &g_virtual)
        d->virtual_screen = nullptr;
    hl_bit_scale_line_free();
    hl_dsp_resize_lists_destroy();
    hl_pal_grayscale_free_all();
    if (d->palette)
        hl_pal_free(d->palette);
    d->palette = nullptr;
    // The splash picture is only forgotten, not freed; it belongs to the code that set it.
    g_splash = nullptr;
    g_splash_blue_first = 0;
}

// ---- The virtual screen's size ----

void hl_dsp_virtual_resize(HL_BITMAP *bitmap, int dw, int dh, PlatRect *out) {
    HL_DSP_STATE *s = hl_dsp_state();
    const HL_DSP_APP *app = s->app;
    const HL_DSP_CONFIG *config = s->config;
    if (!bitmap || !app)
        return;
    // The hardware 3D path draws at the mode's size; the base-size picture stays as it is.
    if (s->active_3d && s->hardware_3d)
        return;

    const int width = uint16_t(bitmap->width), height = uint16_t(bitmap->height);
    // A fixed-size display ignores the requested change and heads back to the base size: a width
    // of 800 with a base of 640 gives a dw of -160.
    if (config && (config->flags & HL_DSP_FLAG_FIXED_SIZE)) {
        dw = app->virtual_w - width;
        dh = app->virtual_h - height;
    }

    const HL_VIDEO_MODE *mode = hl_dsp_mode_at(s->current);
    // With no current mode the limit is the largest signed 16-bit value, as sizes and positions
    // are stored in 16 bits.
    const int mode_w = mode ? mode->width : 0x7FFF, mode_h = mode ? mode->height : 0x7FFF;
    const bool full = s->fullscreen != 0;
    auto centre = [&](HL_BITMAP *b) {
        if (full) {
            // A 640 wide picture on a 1024 wide mode without margin lands at x = 192.
            b->x = int16_t((mode_w - app->margin_x - int(uint16_t(b->width))) >> 1);
            b->y = int16_t((mode_h - app->margin_y - int(uint16_t(b->height))) >> 1);
            if (out)
                *out = PlatRect{b->x, b->y, b->x + int(uint16_t(b->width)),
                                b->y + int(uint16_t(b->height))};
        } else {
            b->x = b->y = 0;
        }
    };
    centre(bitmap);
    if (dw == 0 && dh == 0)
        return;

    // The new size is worked out on a copy, so that the bitmap keeps describing its old buffer
    // until the new one is there.
    HL_BITMAP copy = *bitmap;
    const int new_w = width + dw, new_h = height + dh;
    // Width and height are judged apart: a side that would leave its range keeps its old value
    // while the other may still change. In full screen the picture grows evenly both ways, so a dw
    // of 100 moves x left by 50.
    if (new_w >= app->min_w && new_w <= mode_w - app->margin_x) {
        copy.width = int16_t(new_w);
        if (full) {
            copy.x = int16_t(copy.x - (dw >> 1));
            if (out) {
                out->left = copy.x;
                out->right = copy.x + new_w;
            }
        }
    }
    if (new_h >= app->min_h && new_h <= mode_h - app->margin_y) {
        copy.height = int16_t(new_h);
        if (full) {
            copy.y = int16_t(copy.y - (dh >> 1));
            if (out) {
                out->top = copy.y;
                out->bottom = copy.y + new_h;
            }
        }
    }
    int cw = uint16_t(copy.width), ch = uint16_t(copy.height);
    if (cw == width && ch == height)
        return;

    if (config && config->keep_aspect && app->virtual_w > 0 && app->virtual_h > 0) {
        // The side that changed more leads and the other follows. From 640x480 on a 640x480 base,
        // a dw of 160 alone gives 800 wide, hence 600 high.
        if (std::abs(cw - width) < std::abs(ch - height))
            cw = ch * app->virtual_w / app->virtual_h;
        else
            ch = cw * app->virtual_h / app->virtual_w;
        // The side worked out from the other must fit the mode as well: on a wide mode a wider
        // picture would otherwise grow past the top and bottom edges.
        const int max_w = mode_w - app->margin_x, max_h = mode_h - app->margin_y;
        // With a 4:3 base and no margins, 1300x975 on a 1366x768 mode is cut to a height of 768,
        // and the width follows to 1024.
        if (ch > max_h) {
            ch = max_h;
            cw = ch * app->virtual_w / app->virtual_h;
        }
        if (cw > max_w) {
            cw = max_w;
            ch = cw * app->virtual_h / app->virtual_w;
        }
        copy.width = int16_t(cw);
        copy.height = int16_t(ch);
        if (cw == width && ch == height)
            return;
        // The sides have changed since the position was worked out, so the position and out are
        // set again.
        centre(&copy);
    }

    // The product is taken in 64 bits so that it cannot wrap before the check against the 32-bit
    // size the allocator takes.
    const int64_t bytes = int64_t(ch) * (copy.bpp / 8) * int64_t(cw);
    void *pixels =
        bytes > 0 && bytes <= INT32_MAX ? hl_mem_realloc(bitmap->pixels, int32_t(bytes)) : nullptr;
    if (!pixels) {
        hl_dsp_fatal("Sorry, I can't allocate enough memory! Please close other applications and "
                     "try again");
        return;
    }
    if (hl_dsp_data()->debug)
        hl_mem_name(pixels, "HL_DSP resize virtual buffer");
    copy.pixels = static_cast<uint8_t *>(pixels);
    // The row length may have changed, so the old pixels no longer form a picture.
    std::memset(copy.pixels, 0, size_t(bytes));
    *bitmap = copy;
    // This is a struct copy that shares the pixel pointer. It must be renewed on each resize,
    // because the reallocation may have moved the buffer.
    if (config && config->screen_out)
        *config->screen_out = copy;

    // Runs only after the bitmap has its new size, since the factors come from the virtual screen.
    // The resize callback and the refresh follow, so both find rectangles already scaled.
    hl_dsp_rect_rescale_all();
    if (s->active_3d) {
        HL_RECT place{copy.x, copy.y, uint16_t(cw), uint16_t(ch)};
        hl_dsp_3d()->hl_dsp_3d_resize(&place);
    }
    if (config && config->resize && s->init)
        config->resize();
    if (s->ready)
        hl_dsp_refresh();
}

// ---- Presenting ----

int hl_dsp_update(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    const HL_DSP_CONFIG *config = s->config;
    if (s->ready && config && (config->flags & HL_DSP_FLAG_FORCE_FULLSCREEN) &&
        (config->flags & HL_DSP_FLAG_FIXED_SIZE) && s->window &&
        plat_foreground_window() != s->window)
        plat_post_message(s->window, PLAT_WM_SYSKEYUP, PLAT_VK_TAB, 0);

    // A 3D display skips the bitmap copy, but the after-present hook runs in both cases and its
    // result is what the caller gets.
    if (!s->active_3d)
        hl_dsp_present_bitmap(&g_virtual, 1);
    return s->after_present ? s->after_present(0) : 0;
}

int hl_dsp_present_bitmap(HL_BITMAP *bitmap, int flags) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->task_switch || !bitmap)
        return 0;
    // Bit 0 centres the picture and writes the position into the caller's bitmap; without it the
    // bitmap's own x and y are used. A bitmap larger than the area gets a negative position: 800
    // in 640 gives -80.
    if (flags & 1) {
        const int w = uint16_t(bitmap->width), h = uint16_t(bitmap->height);
        if (s->fullscreen) {
            if (const HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current)) {
                bitmap->x = int16_t((m->width - w) >> 1);
                bitmap->y = int16_t((m->height - h) >> 1);
            }
        } else {
            bitmap->x = int16_t(((s->client_rect.right - s->client_rect.left) - w) >> 1);
            bitmap->y = int16_t(((s->client_rect.bottom - s->client_rect.top) - h) >> 1);
        }
    }
    PlatSurfaceDesc desc{};
    if (!s->back || !hl_dsp_surface_lock(s->back, &desc))
        return PLAT_SURF_FAILED;
    if (HL_DSP_BLIT_FN blit = hl_dsp_callbacks()->blit)
        blit(&desc, bitmap);
    return hl_dsp_surface_unlock(s->back);
}

int hl_dsp_present_primary(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->task_switch)
        return 1;
    // Only the struct is copied and the pixels are shared, so the screen position set for the
    // window does not end up in the virtual screen itself.
    HL_BITMAP copy = g_virtual;
    if (!s->fullscreen) {
        copy.x = int16_t(s->client_screen_rect.left);
        copy.y = int16_t(s->client_screen_rect.top);
    }
    blit_surface(s->primary, &copy);
    return 1;
}

// A window gets one copy into the back buffer; full screen redraws the whole flip chain, with the
// splash picture if there is one. During a task switch or with the 3D flag set it reports success
// without drawing.
int hl_dsp_refresh(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_DATA *d = hl_dsp_data();
    if (s->task_switch || (s->config && (s->config->flags & HL_DSP_FLAG_3D)))
        return 1;

    if (!s->fullscreen) {
        PlatSurfaceDesc desc{};
        if (!s->back || !hl_dsp_surface_lock(s->back, &desc))
            return 0;
        if (d->palette_changed)
            hl_dsp_palette_to_callback(d->palette);
        if (HL_DSP_BLIT_FN blit = hl_dsp_callbacks()->blit)
            blit(&desc, &g_virtual);
        hl_dsp_surface_unlock(s->back);
        return 1;
    }

    if (hl_bit_has_pixels(g_splash)) {
        hl_bit_fill(&g_virtual, nullptr, 0);
        if (g_splash->bpp == 8)
            hl_dsp_palette_to_callback(g_splash->palette);
        // The byte order must be put right before the conversion, as the exchange applies only
        // while the picture is still 24-bit.
        hl_dsp_splash_order_set(0);
        if (g_splash->bpp != g_virtual.bpp)
            hl_bit_convert(g_splash, g_virtual.bpp);
        hl_bit_copy(&g_virtual, g_splash, nullptr, nullptr, HL_BIT_CENTER);
    } else {
        hl_dsp_palette_to_callback(d->palette);
    }
    present_chain(s, &g_virtual);
    if (s->active_3d)
        hl_dsp_3d()->hl_dsp_3d_screen_clear();
    return 1;
}

// Only full screen has something to flip; in a window the hook is not called and the result is 0.
int hl_dsp_flip(int n) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->fullscreen)
        return 0;
    return s->after_present ? s->after_present(n) : 0;
}

// ---- The splash picture ----

void hl_dsp_splash_bitmap_set(HL_BITMAP *bitmap, int blue_first) {
    // The pointer is kept, not the picture, so the bitmap must live until another one or null is
    // set, or the display data is torn down.
    g_splash = bitmap;
    g_splash_blue_first = bitmap && blue_first ? 1 : 0;
}

HL_BITMAP *hl_dsp_splash_bitmap(void) {
    return g_splash;
}

void hl_dsp_splash_order_set(int blue_first) {
    // Reduced to 0 or 1 so that it compares properly with the stored order. Asking twice for the
    // same order exchanges nothing.
    blue_first = blue_first ? 1 : 0;
    if (!hl_bit_has_pixels(g_splash) || g_splash->bpp != 24 || g_splash_blue_first == blue_first)
        return;
    hl_bit_swap_rb(g_splash);
    g_splash_blue_first = blue_first;
}
