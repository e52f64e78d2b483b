// The splash screen: putting the window up from its settings section and taking it down.
#include <cstdlib>
#include <cstring>

#include "dsp_app_internal.h"
#include "dsp_splash_internal.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"
#include "plat_video.h"

namespace {
// 40 bytes of header and 256 colours of 4 bytes: 40 + 1024 = 1064.
constexpr int32_t BITMAPINFO_BYTES = 1064; // header and 256 colours
// 4 bytes of version and count, then 256 entries of 4 bytes, which end at byte 1028; the rest
// stays zero.
constexpr int32_t LOGPALETTE_BYTES = 1032;
constexpr int32_t VALUE_SIZE = 257;
constexpr uint32_t SPLASH_STYLE = PLAT_WS_POPUP | PLAT_WS_VISIBLE | PLAT_WS_DLGFRAME;

// Bound once, so hl_dsp_splash_off empties the state by assigning to it and this reference stays
// good.
HL_DSP_SPLASH &g_sp = *hl_dsp_splash_state();

// The memory comes zeroed, and the two fill functions rely on that for the bytes they skip.
// Returns null on failure, which the callers test.
void *named_alloc(int32_t bytes, const char *name) {
    void *p = hl_mem_calloc(1, bytes);
    if (p)
        hl_mem_name(p, name);
    return p;
}

// Low byte first whatever the host's byte order: 40 is stored as 28 00 00 00 in hex.
void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// The header the window's picture is described by: 40 bytes, rows top-down, the picture's
// depth, uncompressed; then the colours blue, green, red, 0 for an 8-bit picture.
void fill_bitmapinfo(const HL_BITMAP &b) {
    uint8_t *h = g_sp.bitmapinfo;
    put_le32(h, 40);
    put_le32(h + 4, uint32_t(b.width));
    // The minus sign is what marks the rows as top-down: a height of 480 is stored as -480.
    put_le32(h + 8, uint32_t(-int32_t(b.height)));
    h[12] = 1;
    h[14] = uint8_t(b.bpp);
    put_le32(h + 20, uint32_t(b.width) * uint32_t(b.height));
    if (b.bpp == 8 && b.palette && b.palette->rgb)
        for (int i = 0; i < 256 && i < b.palette->count; i++) {
            // Colour i sits at 40 + 4 * i, so the last one, 255, fills bytes 1060 to 1063. Colours
            // past the palette's count stay black.
            uint8_t *c = h + 40 + 4 * i;
            c[0] = b.palette->rgb[i].b;
            c[1] = b.palette->rgb[i].g;
            c[2] = b.palette->rgb[i].r;
        }
}

// The entries run red, green, blue, flags, the reverse of the colour order in fill_bitmapinfo. The
// flags byte stays zero, and so do the entries when the bitmap has no palette.
void fill_logpalette(const HL_BITMAP &b) {
    uint8_t *p = g_sp.logpalette;
    p[0] = 0x00;
    p[1] = 0x03; // version 0x300
    p[2] = 0x00;
    p[3] = 0x01; // 256 entries
    for (int i = 0; i < 256 && b.palette && b.palette->rgb && i < b.palette->count; i++) {
        p[4 + 4 * i] = b.palette->rgb[i].r;
        p[5 + 4 * i] = b.palette->rgb[i].g;
        p[6 + 4 * i] = b.palette->rgb[i].b;
    }
}

// The window's picture from the bitmap (24-bit pixels blue first by now).
PlatSurface *make_dib(const HL_BITMAP &b) {
    // The surface has 32 bits per pixel whatever the picture's depth; the loop below converts each
    // pixel.
    PlatSurface *s = plat_surface_create(b.width, b.height, 32);
    PlatSurfaceDesc d{};
    if (!s || plat_surface_lock(s, &d) != PLAT_SURF_OK) {
        plat_surface_release(s);
        return nullptr;
    }
    // An 8-bit picture without a palette of its own is shown in the display's current one.
    const HL_PALETTE *pal = b.palette ? b.palette : hl_dsp_data()->palette;
    // Places each channel where the surface's masks want it, counting a mask's trailing zeros to
    // get the shift. With red_mask 0xFF0000 the shift is 16, and a red of 0x12 becomes 0x120000. A
    // zero mask skips the loop and gives 0. Values are not scaled, so the masks are expected to be
    // 8 bits wide.
    const auto pack = [&d](uint32_t r, uint32_t g, uint32_t bl) {
        const auto put = [](uint32_t v, uint32_t mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                shift++;
            }
            return (v & mask) << shift;
        };
        return put(r, d.red_mask) | put(g, d.green_mask) | put(bl, d.blue_mask);
    };
    for (int y = 0; y < b.height; y++) {
        // The pitch is in bytes and may exceed width * 4, so each row's start is computed from it.
        // The 64-bit product cannot overflow on a large picture.
        uint32_t *out = reinterpret_cast<uint32_t *>(d.pixels + int64_t(y) * d.pitch);
        for (int x = 0; x < b.width; x++) {
            uint32_t r = 0, g = 0, bl = 0;
            if (b.bpp == 8) {
                const uint8_t i = b.pixels[int64_t(y) * b.width + x];
                // An index beyond the palette is drawn black instead of reading past its end.
                if (pal && pal->rgb && i < pal->count) {
                    r = pal->rgb[i].r;
                    g = pal->rgb[i].g;
                    bl = pal->rgb[i].b;
                }
            } else {
                // 3-byte pixels are read blue first, 4-byte pixels red first with the fourth byte
                // ignored.
                const int n = b.bpp / 8;
                const uint8_t *p = b.pixels + (int64_t(y) * b.width + x) * n;
                if (n == 3) {
                    bl = p[0];
                    g = p[1];
                    r = p[2];
                } else {
                    r = p[0];
                    g = p[1];
                    bl = p[2];
                }
            }
            out[x] = pack(r, g, bl);
        }
    }
    plat_surface_unlock(s);
    return s;
}

plat_lresult splash_proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    return hl_dsp_splash_wnd_proc(w, m, wp, lp);
}

// The picture widened to a multiple of 4 pixels, on the left of a new bitmap sharing its
// palette. 0 when the new bitmap cannot be made (the picture is then freed).
int widen(HL_BITMAP *b) {
    if (b->width % 4 == 0)
        return 1;
    HL_BITMAP wide{};
    // Rounds up to the next multiple of 4: 637 becomes 640, the 3 new columns lying on the right.
    const HL_RECT r{0, 0, uint16_t((b->width + 3) & ~3), uint16_t(b->height)};
    if (!hl_bit_alloc(&wide, &r, b->bpp)) {
        hl_bit_free(b);
        return 0;
    }
    // The palette now has two holders, so it is counted before the old bitmap is freed.
    wide.palette = b->palette;
    if (wide.palette)
        wide.palette->refs++;
    hl_bit_copy(&wide, b, nullptr, nullptr, HL_BIT_SOFTWARE);
    // The assignment below hands the new pixels to the caller's struct, so wide itself must not be
    // freed.
    hl_bit_free(b);
    *b = wide;
    return 1;
}
} // namespace

// Returns 0 when there is no picture or no window. Once the window exists the result is 1, even if
// the surfaces or the text could not be made.
int hl_dsp_splash_on(const char *path, const char *section, HL_DSP_APP *app) {
    (void)app; // the instance is not needed here
    // A second call replaces the splash that is up, so its window and buffers are not lost.
    if (g_sp.window || g_sp.bitmap.pixels)
        hl_dsp_splash_off();
    char value[VALUE_SIZE];
    if (!path || !section || !hl_io_ini_get_string(section, "Bitmap", value, VALUE_SIZE, path))
        return 0;
    if (!hl_bit_load(&g_sp.bitmap, value, 1))
        return 0;
    HL_BITMAP &b = g_sp.bitmap;
    if (b.bpp != 8 && b.bpp != 24 && b.bpp != 32 && !hl_bit_convert(&b, 24)) {
        hl_bit_free(&b);
        return 0;
    }
    // widen has already freed the picture when it fails.
    if (!widen(&b))
        return 0;

    PlatRect r{0, 0, b.width, b.height};
    // The rectangle grows from the picture's size to the window's outer size. With a 3-pixel frame
    // a 640 wide picture gives -3 to 643, so 646; on a 1024 wide desktop x is (1024 - 646) / 2 =
    // 189.
    plat_adjust_window_rect(&r, SPLASH_STYLE, 0);
    int32_t sw = 0, sh = 0;
    plat_desktop_size(&sw, &sh);
    g_sp.width = r.right - r.left;
    g_sp.height = r.bottom - r.top;
    g_sp.x = int16_t((sw + r.left - r.right) >> 1);
    g_sp.y = int16_t((sh + r.top - r.bottom) >> 1);
    const PlatWindowDesc desc{"Splash Screen", "",          SPLASH_STYLE, g_sp.x, g_sp.y,
                              g_sp.width,      g_sp.height, splash_proc,  0};
    g_sp.window = plat_window_create(&desc);
    if (!g_sp.window) {
        hl_bit_free(&b);
        return 0;
    }

    g_sp.bitmapinfo =
        static_cast<uint8_t *>(named_alloc(BITMAPINFO_BYTES, "HL_DSP splashon bitmapinfo buffer"));
    if (g_sp.bitmapinfo) {
        fill_bitmapinfo(b);
        if (b.bpp == 8) {
            g_sp.logpalette = static_cast<uint8_t *>(
                named_alloc(LOGPALETTE_BYTES, "HL_DSP splashon hppal buffer"));
            if (g_sp.logpalette)
                fill_logpalette(b);
        }
        // The bitmap is registered and its byte order set before make_dib runs, because make_dib
        // reads 24-bit pixels blue first.
        hl_dsp_splash_bitmap_set(&b, 0);
        hl_dsp_splash_order_set(1); // the window's picture wants blue first
        g_sp.primary = plat_surface_create_primary(g_sp.window, 32, 0);
        g_sp.dib = make_dib(b);
        // Both surfaces are needed; with one missing the window stays up with dib_ready at 0.
        g_sp.dib_ready = g_sp.dib && g_sp.primary ? 1 : 0;
        if (hl_io_ini_get_string(section, "Text", value, VALUE_SIZE, path) && value[0]) {
            const size_t n = strlen(value);
            g_sp.text =
                static_cast<char *>(named_alloc(int32_t(n + 1), "HL_DSP splashon text buffer"));
            if (g_sp.text)
                memcpy(g_sp.text, value, n + 1);
            int32_t v = 0;
            g_sp.pos_x = hl_io_ini_get_int(section, "PosX", &v, path) ? v : 0;
            g_sp.pos_y = hl_io_ini_get_int(section, "PosY", &v, path) ? v : 0;
            // Each part is cut to its low byte and a missing key counts as 0: red 255, green 128,
            // blue 0 give 0x0080FF.
            uint32_t c = 0;
            if (hl_io_ini_get_int(section, "ColorR", &v, path))
                c |= uint32_t(v) & 0xFF;
            if (hl_io_ini_get_int(section, "ColorG", &v, path))
                c |= (uint32_t(v) & 0xFF) << 8;
            if (hl_io_ini_get_int(section, "ColorB", &v, path))
                c |= (uint32_t(v) & 0xFF) << 16;
            g_sp.color = c;
        }
    } else {
        hl_dsp_splash_bitmap_set(&b, 0);
    }
    // The position and size are ignored because of the NOMOVE and NOSIZE flags; the call just
    // raises and shows the window.
    plat_window_set_pos(g_sp.window, 0, 0, 0, 0,
                        PLAT_SWP_TOPMOST | PLAT_SWP_SHOWWINDOW | PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE);
    hl_dsp_splash_paint(g_sp.window);
    plat_cursor_show(0);
    // Stays in force until hl_dsp_splash_off sets the high priority.
    plat_set_priority(PLAT_PRIORITY_REALTIME);
    return 1;
}

void hl_dsp_splash_off(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    // The window goes whether or not its picture was made.
    if (g_sp.window)
        plat_window_destroy(g_sp.window);
    g_sp.window = 0;
    plat_surface_release(g_sp.primary);
    plat_surface_release(g_sp.dib);
    if (g_sp.logpalette)
        hl_mem_free(g_sp.logpalette);
    if (g_sp.bitmapinfo)
        hl_mem_free(g_sp.bitmapinfo);
    if (g_sp.text)
        hl_mem_free(g_sp.text);
    // Done before the pixels are freed, so the display is not left with a pointer to them. A
    // different bitmap registered since then is left alone.
    if (hl_dsp_splash_bitmap() == &g_sp.bitmap)
        hl_dsp_splash_bitmap_set(nullptr, 0);
    hl_bit_free(&g_sp.bitmap);
    // Nulls the pointers just freed, so a second call does not free them again.
    g_sp = HL_DSP_SPLASH{};
    if (s->window)
        plat_window_show(s->window);
    plat_cursor_show(0);
    // In full screen the virtual screen is blanked and shown, which wipes what the splash left
    // behind.
    if (s->fullscreen) {
        if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen)
            hl_bit_fill(vs, nullptr, 0);
        hl_dsp_refresh();
    }
    plat_set_priority(PLAT_PRIORITY_HIGH);
}
