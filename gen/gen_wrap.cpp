// The 3D interface with OpenGL: start-up, modes, projection, textured quads, release, frames.
#include "gen_wrap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gen_bit.h"
#include "gen_gl.h"
#include "gen_info.h"
#include "gen_split.h"
#include "gen_tex.h"
#include "hl_convert.h"
#include "hl_dsp.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "plat_video.h"

namespace {

// A bitmap with a side above this many pixels is drawn in pieces through put_split().
constexpr int kMaxTextureSide = 256;

struct GenWrap {
    HL_BITMAP screen;
    HL_RECT area;
    // Placement of a scaled split bitmap: piece positions are source pixels from the origin,
    // stretched by the factors.
    float scale_x, scale_y;
    float origin_x, origin_y;
    int snapshot_pending;
    char snapshot_name[256];
    HL_RECT snapshot_rect;
    uint32_t ram_current;
    uint32_t ram_max;
    int translucency;
    HL_VIDEO_MODE *mode;
    void (*end_frame_hook)(void);
    // The driver's strings as read at start: shutdown writes them to the config ini, and by
    // then the window (and with it the context) may be gone.
    char vendor[256];
    char renderer[256];
};
GenWrap g_wrap;

void wrap_defaults(void) {
    g_wrap = GenWrap{};
    g_wrap.screen.pixels = HL_BIT_SPLIT_PIXELS;
    // Factors of zero would collapse every quad to a point in put_one_texture(), so the neutral
    // scale is 1.
    g_wrap.scale_x = g_wrap.scale_y = 1.0f;
}

// Its constructor runs during static initialisation, and g_wrap is declared above it, so the
// defaults are in place before main() starts.
struct WrapInit {
    WrapInit() { wrap_defaults(); }
} g_wrap_init;

bool is_pow2(int n) {
    // A power of two has a single bit set, and subtracting 1 clears it: 64 & 63 is 0, while 96 &
    // 95 leaves 64. The first test excludes 0, which would pass the second.
    return n > 0 && (n & (n - 1)) == 0;
}

// A bitmap drawn through one texture slot (the other bitmaps are split).
bool fits_one_texture(const HL_BITMAP *b) {
    // Sizes are read as unsigned 16-bit values, so a side above 32767 does not turn negative and
    // slip under the limit.
    const int w = uint16_t(b->width), h = uint16_t(b->height);
    return is_pow2(w) && is_pow2(h) && w <= kMaxTextureSide && h <= kMaxTextureSide &&
           !(b->flags & HL_BITMAP_SPLIT);
}

// The product is formed in 64 bits before the division. A 256 x 256 bitmap at 32 bits gives 262144
// bytes. The result depends on the current bpp and size, so these must not change between adding
// the bytes to ram_current and taking them off.
uint32_t texture_bytes(const HL_BITMAP *b) {
    return uint32_t(uint64_t(uint16_t(b->width)) * uint16_t(b->height) * uint32_t(b->bpp) / 8);
}

void upload(HL_BITMAP *b, int slot) {
    gen_tex_upload(slot, b);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, slot);
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Whether the bitmap's handle names a slot holding its own texture (after the 3D display
// stopped and started again, another bitmap may have taken the slot).
bool owns_slot(const HL_BITMAP *b) {
    // A handle is the slot number plus one, which keeps 0 free to mean "no texture".
    const int slot = int(b->handle - 1);
    return !gen_tex_is_free(slot) && gen_tex_owner(slot) == b->pixels;
}

// Makes sure the bitmap has an up-to-date texture, then draws it as one quad. Missing pixels, a
// failed conversion or no available slot return 0 before anything is drawn.
int put_one_texture(HL_BITMAP *b, const HL_RECT &d, const HL_RECT &s, int flags) {
    // A handle from before the slots were released (the 3D display stopped and started again)
    // names no texture any more: the bitmap is uploaded afresh.
    if (b->handle && !owns_slot(b)) {
        const uint32_t bytes = texture_bytes(b);
        // The counter is unsigned: a plain subtraction larger than its value would wrap to a huge
        // number, so it stops at 0.
        g_wrap.ram_current = g_wrap.ram_current > bytes ? g_wrap.ram_current - bytes : 0;
        b->handle = 0;
    }
    if (!b->handle) {
        if (!hl_bit_has_pixels(b))
            return 0;
        if (b->bpp != 32 && !hl_bit_convert(b, 32 | HL_BIT_CONVERT_KEY))
            return 0;
        const int slot = gen_tex_alloc();
        if (slot == GEN_TEX_NONE)
            return 0;
        b->handle = slot + 1;
        // Recorded after the conversion, so it is the pixel pointer the bitmap holds from now on.
        // owns_slot() compares against it, and a bitmap whose pixels pointer changes later is
        // treated as having a stale handle.
        gen_tex_owner_set(slot, b->pixels);
        upload(b, slot);
        const uint32_t bytes = texture_bytes(b);
        g_wrap.ram_current += bytes;
        if (g_wrap.ram_current > g_wrap.ram_max)
            g_wrap.ram_max = g_wrap.ram_current;
    } else if (b->flags & HL_BITMAP_DIRTY) {
        // The changed pixels go into the slot the bitmap already has, so the texture RAM counters
        // stay as they are.
        upload(b, int(b->handle - 1));
        b->flags &= uint16_t(~HL_BITMAP_DIRTY);
    }
    const int slot = int(b->handle - 1);
    const float w = float(uint16_t(b->width)), h = float(uint16_t(b->height));
    // Texture coordinates are fractions of the bitmap's size. In a bitmap 64 wide, a source x of
    // 16 and width of 32 give s0 = 0.25 and s1 = 0.75.
    const float s0 = float(s.x) / w, t0 = float(s.y) / h;
    const float s1 = s0 + float(s.w) / w, t1 = t0 + float(s.h) / h;
    // The distance from the origin is stretched, then the size. With origin 100 and factor 2, a
    // piece at 110 that is 16 wide runs from 120 to 152. With origin 0 and factor 1 the rectangle
    // is unchanged.
    float x0 = g_wrap.origin_x + (float(d.x) - g_wrap.origin_x) * g_wrap.scale_x;
    float y0 = g_wrap.origin_y + (float(d.y) - g_wrap.origin_y) * g_wrap.scale_y;
    float x1 = x0 + float(d.w) * g_wrap.scale_x;
    float y1 = y0 + float(d.h) * g_wrap.scale_y;

    gen_gl_fn.glEnable(GL_TEXTURE_2D);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, slot);
    g_wrap.translucency = hl_bit_translucency_get();
    // Remembers which state was switched on, so that the switch after glEnd() can undo it;
    // glDisable() is not allowed between glBegin() and glEnd(). A translucent request with a
    // translucency of 0 falls through to the keyed or plain case.
    enum { PLAIN, TRANSLUCENT, KEYED } mode = PLAIN;
    if ((flags & HL_BIT_TRANSLUCENT) && g_wrap.translucency > 0) {
        mode = TRANSLUCENT;
        gen_gl_fn.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gen_gl_fn.glEnable(GL_BLEND);
        gen_gl_fn.glBegin(GL_TRIANGLE_STRIP);
        // Translucency is a percentage of see-through: 30 gives an alpha of 0.7, and 100 makes the
        // quad invisible.
        gen_gl_fn.glColor4f(1, 1, 1, float(100 - g_wrap.translucency) / 100.0f);
    } else if (flags & HL_BIT_TRANSPARENT) {
        mode = KEYED;
        // Pixels with an alpha of 0 are dropped altogether; the others are drawn.
        gen_gl_fn.glAlphaFunc(GL_NOTEQUAL, 0);
        gen_gl_fn.glEnable(GL_ALPHA_TEST);
        gen_gl_fn.glEnable(GL_BLEND);
        gen_gl_fn.glBegin(GL_TRIANGLE_STRIP);
        gen_gl_fn.glColor4f(1, 1, 1, 1);
    } else {
        gen_gl_fn.glEnable(GL_BLEND);
        gen_gl_fn.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gen_gl_fn.glBegin(GL_TRIANGLE_STRIP);
        gen_gl_fn.glColor3f(1, 1, 1);
    }
    // Mirroring swaps the screen edges and leaves the texture coordinates alone, so the left edge
    // of the source lands on the right.
    if (flags & HL_BIT_MIRROR_X) {
        const float t = x0;
        x0 = x1;
        x1 = t;
    }
    if (flags & HL_BIT_MIRROR_Y) {
        const float t = y0;
        y0 = y1;
        y1 = t;
    }
    // The strip order is top left, bottom left, top right, bottom right: two triangles sharing the
    // middle two corners. Going round the outline instead would not fill the rectangle.
    gen_gl_fn.glTexCoord2f(s0, t0);
    gen_gl_fn.glVertex2f(x0, y0);
    gen_gl_fn.glTexCoord2f(s0, t1);
    gen_gl_fn.glVertex2f(x0, y1);
    gen_gl_fn.glTexCoord2f(s1, t0);
    gen_gl_fn.glVertex2f(x1, y0);
    gen_gl_fn.glTexCoord2f(s1, t1);
    gen_gl_fn.glVertex2f(x1, y1);
    gen_gl_fn.glEnd();
    switch (mode) {
    case TRANSLUCENT:
        gen_gl_fn.glDisable(GL_BLEND);
        break;
    case KEYED:
        gen_gl_fn.glDisable(GL_BLEND);
        gen_gl_fn.glDisable(GL_ALPHA_TEST);
        break;
    case PLAIN:
        gen_gl_fn.glDisable(GL_ALPHA_TEST);
        break;
    }
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
    return 1;
}

// Here the handle holds a pointer to a split object, not a slot number plus one as in
// put_one_texture(). fits_one_texture() decides which reading applies, so its answer must not
// change while a handle is set.
int put_split(HL_BITMAP *b, HL_RECT &d, HL_RECT &s, int flags) {
    if (!b->handle) {
        GEN_SPLIT_BITMAP *made = gen_split_create(b, (flags & HL_BIT_TRANSLUCENT) ? 1 : 0);
        if (!made)
            return 0; // the bitmap stays as it was
        b->handle = reinterpret_cast<intptr_t>(made);
        b->bpp = 32;
    }
    GEN_SPLIT_BITMAP *split = gen_split_of(b);
    if (!split)
        return 0;
    HL_BITMAP &screen = g_wrap.screen;
    const int16_t saved_w = screen.width, saved_h = screen.height;
    // A padded copy, like a grid of one piece, is drawn with the caller's rectangles as they
    // are; only the pieces of a larger grid, placed in source pixels, need stretching.
    const bool scaled = (flags & HL_BIT_SCALE) && split->grid && split->count > 1 && s.w && s.h;
    if (scaled) {
        // A 320 x 200 source drawn to 640 x 400 gives factors of 2. A piece 256 source pixels from
        // the left edge then lands 512 screen pixels from d.x. The test for s.w and s.h above
        // keeps these divisions away from zero.
        g_wrap.scale_x = float(d.w) / float(s.w);
        g_wrap.scale_y = float(d.h) / float(s.h);
        g_wrap.origin_x = float(d.x);
        g_wrap.origin_y = float(d.y);
        // The pieces are clipped in source pixels: the bounds are the unscaled extent of the
        // (already clipped) destination.
        const int ext_w = d.x + s.w, ext_h = d.y + s.h;
        // The size fields hold 16 bits, so the extent is capped; 40000 would otherwise become
        // negative and spoil the clipping.
        screen.width = int16_t(ext_w > 32767 ? 32767 : ext_w);
        screen.height = int16_t(ext_h > 32767 ? 32767 : ext_h);
    }
    split->draw(split, &screen, &d, &s, flags);
    // put_one_texture() applies these factors to every quad, so they return to neutral or later
    // unrelated bitmaps would be stretched. The borrowed screen size is put back for the same
    // reason.
    g_wrap.scale_x = g_wrap.scale_y = 1.0f;
    g_wrap.origin_x = g_wrap.origin_y = 0.0f;
    screen.width = saved_w;
    screen.height = saved_h;
    return 1;
}

void set_colour(int colour) {
    // The colour is packed as 0xRRGGBB: 0xFF8000 becomes 255, 128, 0. The casts keep the low byte
    // of each shift, so bits above the red byte are ignored.
    gen_gl_fn.glColor3ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour));
}

bool drawable(const HL_BITMAP *b) {
    return b && b->pixels;
}

// Creates the context first, as the string queries and all the GL calls below need it. The outputs
// are set to empty strings beforehand, so a failed start still leaves the caller readable text. On
// success they point into g_wrap and change with it.
int init(void *window, HL_RECT *area, const char **renderer, const char **vendor, bool log) {
    if (renderer)
        *renderer = "";
    if (vendor)
        *vendor = "";
    g_wrap.vendor[0] = g_wrap.renderer[0] = '\0';
    if (!gen_gl_create_context(uint32_t(reinterpret_cast<uintptr_t>(window))))
        return 0;
    std::snprintf(g_wrap.vendor, sizeof g_wrap.vendor, "%s", gen_gl_string(GL_VENDOR));
    std::snprintf(g_wrap.renderer, sizeof g_wrap.renderer, "%s", gen_gl_string(GL_RENDERER));
    const char *r = g_wrap.renderer;
    if (vendor)
        *vendor = g_wrap.vendor;
    if (renderer)
        *renderer = r;
    // A renderer naming itself "Generic" gives 0, the same value as a failed context, yet the
    // set-up below still runs to its end. Any other name, an empty one included, gives 8.
    const int result = (r[0] && std::strstr(r, "Generic")) ? 0 : 8;
    const HL_RECT a = area ? *area : HL_RECT{};
    g_wrap.screen.width = int16_t(a.w);
    g_wrap.screen.height = int16_t(a.h);
    g_wrap.screen.pixels = HL_BIT_SPLIT_PIXELS;
    gen_gl_fn.glClearColor(0, 0, 0, 0);
    // OpenGL clamps the clear depth to the range 0 to 1, so this acts as 1.0, the farthest depth.
    gen_gl_fn.glClearDepth(500.0);
    gen_gl_fn.glClearIndex(0);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_wrap.area = a;
    // Clearing on both sides of the swap blackens the front and back buffers, so no old content
    // shows in the first frames.
    gen_wrap_screen_clear();
    gen_gl_swap_buffers();
    gen_wrap_screen_clear();
    // The model view matrix is reset before the resize, because gen_wrap_resize() selects the
    // projection matrix and leaves it selected.
    gen_gl_fn.glMatrixMode(GL_MODELVIEW);
    gen_gl_fn.glLoadIdentity();
    HL_RECT copy = a;
    gen_wrap_resize(&copy);
    gen_gl_fn.glViewport(a.x, a.y, a.w, a.h);
    gen_tex_init();
    if (log)
        gen_history("gen_wrap_init!!!"); // no line end: the next entry follows on this line
    return result;
}

// The entries are matched to the structure's fields by position, so their order must follow its
// declaration. Several share one signature, such as gen_wrap_deinit and gen_wrap_flush, and the
// compiler would not notice if they were swapped.
HL_DSP_3D_INTERFACE g_interface = {
    gen_wrap_init,           gen_wrap_deinit,         gen_wrap_video_mode_set, gen_wrap_resize,
    gen_wrap_flush,          gen_wrap_bit_put,        gen_wrap_bit_save,       gen_wrap_bit_free,
    gen_wrap_screen_clear,   gen_wrap_display_update, gen_wrap_draw_pixel,     gen_wrap_draw_line,
    gen_wrap_draw_rectangle, gen_wrap_draw_circle,    gen_wrap_get_pixel,
};

} // namespace

HL_DSP_3D_INTERFACE *gen_wrap_get_interface(void) {
    return &g_interface;
}

int gen_wrap_init(void *window, HL_RECT *area, const char **renderer, const char **vendor) {
    return init(window, area, renderer, vendor, true);
}

int gen_wrap_init_quiet(void *window, HL_RECT *area, const char **renderer, const char **vendor) {
    return init(window, area, renderer, vendor, false);
}

// The counters are written before the textures go, so the ini records the use at shutdown. Without
// a config path the writing is skipped and the release still happens.
int gen_wrap_deinit(void) {
    const char *ini = hl_io_config_path();
    if (ini && ini[0]) {
        char number[16];
        hl_io_ini_set_string("System", "Vendor", g_wrap.vendor, ini);
        hl_io_ini_set_string("System", "Renderer", g_wrap.renderer, ini);
        std::snprintf(number, sizeof number, "%u", g_wrap.ram_max);
        hl_io_ini_set_string("System", "TextureRamMax", number, ini);
        std::snprintf(number, sizeof number, "%u", g_wrap.ram_current);
        hl_io_ini_set_string("System", "TextureRamCurrent", number, ini);
    }
    gen_gl_fn.glDisable(GL_SCISSOR_TEST);
    gen_tex_deinit();
    return 1;
}

// Stores the caller's pointer, not a copy of the mode. Leaving full screen restores the desktop's
// mode and ignores the requested size. A null mode changes nothing on the display and returns 0.
int gen_wrap_video_mode_set(HL_VIDEO_MODE *mode, int full_screen) {
    g_wrap.mode = mode;
    if (!mode)
        return 0;
    if (!full_screen)
        return plat_display_mode_restore() ? 1 : 0;
    PlatDisplayMode m{};
    m.width = mode->width;
    m.height = mode->height;
    m.bpp = mode->bpp;
    m.refresh = mode->refresh;
    plat_display_masks(m.bpp, &m.red_mask, &m.green_mask, &m.blue_mask);
    if (plat_display_mode_set(&m))
        return 1;
    // The only refusal of this platform is a size or depth that the screen does not offer.
    hl_error_message_box("The graphics mode is not supported.", "ChangeDisplaySettings Failed",
                         HL_MB_OK);
    return 0;
}

// A null area applies the stored one again. The projection matrix stays selected on return.
int gen_wrap_resize(HL_RECT *area) {
    if (area)
        g_wrap.area = *area;
    const HL_RECT &a = g_wrap.area;
    gen_gl_fn.glViewport(a.x, a.y, a.w, a.h);
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glLoadIdentity();
    // Bottom and top are passed so that y grows downwards, and the translation moves (0,0) to the
    // area's top left corner. For an area at y = 60 and 480 high, the projection spans 60 to 540
    // and a vertex at y = 0 is shifted to 60, the top edge.
    gen_gl_fn.glOrtho(a.x, a.x + a.w, a.y + a.h, a.y, -1, 1);
    gen_gl_fn.glTranslatef(a.x, a.y, 0);
    // The context's own scissor box is the first drawable size: after a resize it would cut
    // the game area into black bands.
    gen_gl_fn.glScissor(a.x, a.y, a.w, a.h);
    gen_gl_fn.glEnable(GL_SCISSOR_TEST);
    g_wrap.screen.width = int16_t(a.w);
    g_wrap.screen.height = int16_t(a.h);
    return 1;
}

int gen_wrap_flush(void) {
    gen_gl_fn.glFinish();
    return 1;
}

int gen_wrap_bit_put(HL_BITMAP *bitmap, HL_RECT *dst, HL_RECT *src, int flags) {
    // An empty bitmap is refused here, which also keeps the divisions by width and height in
    // put_one_texture() away from zero.
    if (!bitmap || uint16_t(bitmap->width) == 0 || uint16_t(bitmap->height) == 0)
        return 0;
    // The rectangles are copied because put_split() hands on writable ones; the caller's stay
    // untouched. Without src the whole bitmap is used, and without dst it goes to the top left
    // corner at source size.
    HL_RECT s = src ? *src : HL_RECT{0, 0, uint16_t(bitmap->width), uint16_t(bitmap->height)};
    HL_RECT d = dst ? *dst : HL_RECT{0, 0, s.w, s.h};
    if (fits_one_texture(bitmap))
        return put_one_texture(bitmap, d, s, flags);
    return put_split(bitmap, d, s, flags);
}

// Only notes the request; the pixels are read later by gen_wrap_capture_screen(), when the frame
// is finished. While one request waits, another is ignored but still returns 1. Names longer than
// 255 characters are cut.
int gen_wrap_bit_save(const char *name, HL_RECT *rect, int) {
    if (g_wrap.snapshot_pending || !name)
        return 1;
    g_wrap.snapshot_pending = 1;
    std::snprintf(g_wrap.snapshot_name, sizeof g_wrap.snapshot_name, "%s", name);
    HL_RECT r = rect ? *rect : HL_RECT{0, 0, g_wrap.area.w, g_wrap.area.h};
    // The caller's rectangle is relative to the game area; the area's offset turns it into window
    // coordinates, which the capture takes off again for its row calculation.
    r.x = int16_t(r.x + g_wrap.area.x);
    r.y = int16_t(r.y + g_wrap.area.y);
    g_wrap.snapshot_rect = r;
    return 1;
}

int gen_wrap_capture_screen(void) {
    const HL_RECT r = g_wrap.snapshot_rect;
    HL_BITMAP shot{};
    HL_RECT size{0, 0, r.w, r.h};
    if (!hl_bit_alloc(&shot, &size, 24)) {
        // The request is dropped on failure too, otherwise each following frame would try the
        // capture again.
        g_wrap.snapshot_pending = 0;
        return 0;
    }
    gen_gl_fn.glFinish();
    gen_gl_fn.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gen_gl_fn.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gen_gl_fn.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gen_gl_fn.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // Framebuffer rows count upwards from the bottom of the game area: the rectangle's bottom
    // row is read first and lands in the bitmap's last row.
    const HL_RECT &a = g_wrap.area;
    const int top = r.y - a.y; // the rectangle's top row in game-area rows
    // With an area at y = 0 and 480 high, a rectangle at y = 100 and 50 high gives 480 - 100 - 50
    // = 330. Row 330 is stored as bitmap row 49, and row 379 as row 0.
    const int bottom_gl = a.y + a.h - top - r.h;
    const int row = int(r.w) * 3;
    // Reading one row at a time turns the picture upright and lets rows sit exactly r.w * 3 bytes
    // apart, even where the pack alignment of 4 would pad them.
    for (int i = 0; i < r.h; i++)
        gen_gl_fn.glReadPixels(r.x, bottom_gl + i, r.w, 1, GL_RGB, GL_UNSIGNED_BYTE,
                               shot.pixels + int64_t(r.h - 1 - i) * row);
    hl_bit_save(&shot, g_wrap.snapshot_name, nullptr, HL_BIT_SOFTWARE);
    hl_bit_free(&shot);
    g_wrap.snapshot_pending = 0;
    return 1;
}

// Gives up the bitmap's 3D side, following the same fits_one_texture() choice as
// gen_wrap_bit_put(). Real pixel memory is left to the caller; HL_BIT_SPLIT_PIXELS is just a
// marker, so it is replaced by null.
int gen_wrap_bit_free(HL_BITMAP *bitmap) {
    if (!bitmap)
        return 1;
    if (!fits_one_texture(bitmap)) {
        if (bitmap->pixels == HL_BIT_SPLIT_PIXELS)
            bitmap->pixels = nullptr;
        if (bitmap->handle && (bitmap->flags & HL_BITMAP_SPLIT)) {
            gen_split_destroy(&bitmap->handle);
            bitmap->flags &= uint16_t(~HL_BITMAP_SPLIT);
        }
        bitmap->handle = 0;
        return 1;
    }
    if (bitmap->handle) {
        const uint32_t bytes = texture_bytes(bitmap);
        // The bytes were counted at upload, so they come off even when the handle is stale and no
        // texture is released below.
        g_wrap.ram_current = g_wrap.ram_current > bytes ? g_wrap.ram_current - bytes : 0;
        // A stale handle must not release the texture of the bitmap that now holds the slot.
        if (owns_slot(bitmap))
            gen_tex_release(int(bitmap->handle - 1));
        bitmap->handle = 0;
    }
    if (bitmap->pixels == HL_BIT_SPLIT_PIXELS)
        bitmap->pixels = nullptr;
    return 1;
}

int gen_wrap_screen_clear(void) {
    // glClear() is confined to the scissor box. Switching the test off blackens the whole window,
    // including any border around the game area. The test is on afterwards, whatever it was
    // before.
    gen_gl_fn.glDisable(GL_SCISSOR_TEST);
    gen_gl_fn.glClearColor(0, 0, 0, 1);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT);
    // This sets the depth value for later clears; the clear above touches only colour.
    gen_gl_fn.glClearDepth(1.0);
    gen_gl_fn.glEnable(GL_SCISSOR_TEST);
    return 1;
}

void gen_wrap_end_frame(void) {
    // The hook runs before the swap, so what it draws appears in the frame being shown.
    if (g_wrap.end_frame_hook)
        g_wrap.end_frame_hook();
    gen_gl_swap_buffers();
    gen_gl_fn.glClearColor(0, 0, 0, 0);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gen_wrap_swap_clear(void) {
    // The capture has to precede the swap, because the back buffer's content is undefined
    // afterwards. Unlike gen_wrap_display_update(), this path does not call the end-of-frame hook.
    if (g_wrap.snapshot_pending) {
        gen_gl_fn.glFinish();
        gen_wrap_capture_screen();
    }
    gen_gl_swap_buffers();
    gen_gl_fn.glClearColor(0, 0, 0, 1);
    gen_gl_fn.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

int gen_wrap_display_update(void) {
    // The snapshot is taken before gen_wrap_end_frame() calls the hook, so the hook's drawing is
    // not in the saved picture.
    if (g_wrap.snapshot_pending) {
        gen_gl_fn.glFinish();
        gen_wrap_capture_screen();
    }
    gen_wrap_end_frame();
    return 1;
}

void gen_wrap_end_frame_hook_set(void (*hook)(void)) {
    g_wrap.end_frame_hook = hook;
}

void gen_deinit(void) {
    gen_bit_vertex_buffer_free();
    gen_bit_draw_list_free();
    gen_info_deinit();
}

int gen_wrap_draw_pixel(HL_BITMAP *bitmap, int x, int y, int colour) {
    // The current GL colour changes even if the point is then rejected. The bitmap supplies just
    // the bounds; the point itself goes to the GL context, not into the bitmap's pixels.
    set_colour(colour);
    if (!drawable(bitmap) || x < 0 || y < 0 || x >= uint16_t(bitmap->width) ||
        y >= uint16_t(bitmap->height))
        return 0;
    gen_gl_fn.glBegin(GL_POINTS);
    gen_gl_fn.glVertex2f(float(x), float(y));
    gen_gl_fn.glEnd();
    return 1;
}

// The bitmap is ignored, so there is no bounds check; cutting the line to the game area is left to
// OpenGL's scissor test.
int gen_wrap_draw_line(HL_BITMAP *, int x1, int y1, int x2, int y2, int colour) {
    set_colour(colour);
    gen_gl_fn.glBegin(GL_LINES);
    gen_gl_fn.glVertex2f(float(x1), float(y1));
    gen_gl_fn.glVertex2f(float(x2), float(y2));
    gen_gl_fn.glEnd();
    return 1;
}

int gen_wrap_draw_rectangle(HL_BITMAP *bitmap, HL_RECT *rect, int colour) {
    set_colour(colour);
    if (!drawable(bitmap) || !rect)
        return 0;
    const int bw = uint16_t(bitmap->width), bh = uint16_t(bitmap->height);
    const int x = rect->x, y = rect->y, w = rect->w, h = rect->h;
    if (x >= bw || y >= bh || x + w < 0 || y + h < 0)
        return 0;
    // An outline that encloses the whole bitmap has no visible edge. On a 640 x 480 bitmap, a
    // rectangle at -1,-1 of size 642 x 482 ends at 641,481 and is skipped.
    if (x < 0 && y < 0 && x + w >= bw && y + h >= bh)
        return 0;
    gen_gl_fn.glBegin(GL_LINE_LOOP);
    gen_gl_fn.glVertex2f(float(x), float(y));
    gen_gl_fn.glVertex2f(float(x + w), float(y));
    gen_gl_fn.glVertex2f(float(x + w), float(y + h));
    gen_gl_fn.glVertex2f(float(x), float(y + h));
    gen_gl_fn.glEnd();
    return 1;
}

int gen_wrap_draw_circle(HL_BITMAP *bitmap, int x, int y, int radius, int colour) {
    set_colour(colour);
    if (!drawable(bitmap) || radius <= 0)
        return 0;
    const int bw = uint16_t(bitmap->width), bh = uint16_t(bitmap->height);
    if (x - radius >= bw || y - radius >= bh || x + radius < 0 || y + radius < 0)
        return 0;
    // Larger circles get more corners: radius 50 steps by 7 degrees, radius 120 by 3. From 360 on
    // the step is held at 1, since the division would give 0 above that and the loop below would
    // never end.
    const int step = radius >= 360 ? 1 : 360 / radius;
    gen_gl_fn.glBegin(GL_LINE_LOOP);
    gen_gl_fn.glVertex2f(float(x + radius - 1), float(y));
    for (int a = step; a < 360; a += step) {
        const double t = a * 3.14159 / 180.0;
        gen_gl_fn.glVertex2f(float(x + int(radius * std::cos(t))),
                             float(y + int(radius * std::sin(t))));
    }
    gen_gl_fn.glEnd();
    return 1;
}

int gen_wrap_get_pixel(HL_BITMAP *bitmap, int x, int y) {
    if (!drawable(bitmap) || x < 0 || y < 0 || x >= uint16_t(bitmap->width) ||
        y >= uint16_t(bitmap->height))
        return 0;
    if (bitmap->handle)
        return gen_split_get_pixel(bitmap, x, y);
    return gen_get_pixel(bitmap, x, y);
}

uint32_t gen_wrap_texture_ram_current(void) {
    return g_wrap.ram_current;
}
uint32_t gen_wrap_texture_ram_max(void) {
    return g_wrap.ram_max;
}
// Hands out the live structure, not a copy. Its size follows gen_wrap_resize() and is changed for
// a moment while put_split() draws a scaled bitmap.
HL_BITMAP *gen_wrap_screen(void) {
    return &g_wrap.screen;
}
HL_RECT gen_wrap_area(void) {
    return g_wrap.area;
}
int gen_wrap_snapshot_pending(void) {
    return g_wrap.snapshot_pending;
}
const char *gen_wrap_snapshot_name(void) {
    return g_wrap.snapshot_name;
}
// Returns the state to its defaults but carries the end-of-frame hook across. The RAM counters,
// driver strings and any waiting snapshot are cleared; no texture is released and no GL call is
// made.
void gen_wrap_reset(void) {
    void (*hook)(void) = g_wrap.end_frame_hook;
    wrap_defaults();
    g_wrap.end_frame_hook = hook;
}
