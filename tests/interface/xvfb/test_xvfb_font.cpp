// Text printed on the OpenGL path with the real driver matches the same text printed in
// software: exactly once both are reduced to 5-6-5 when unscaled, and within a stated
// tolerance when scaled. Needs a display (Xvfb in CI); skips without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gen_gl.h"
#include "gen_info.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "plat_gl.h"
#include "plat_sys.h"
#include "plat_window.h"
#include "velmo_test_env.h"
#include "xvfb_gl.h"

namespace {

constexpr int W = 640, H = 480, kCw = 8, kCh = 16;
// 16 glyphs: the picture is 128 x 16, one texture on the OpenGL side.
const char kRow[] = "ABCDEFabcdef!?.,";

// A 16-bit glyph picture: each glyph a few columns of ink in a colour of its own, every other
// pixel the key. Written as TGA and read back by the font.
void glyph_picture() {
    const int n = int(sizeof kRow - 1);
    HL_BITMAP b{};
    HL_RECT r{0, 0, uint16_t(n * kCw), kCh};
    ASSERT_EQ(1, hl_bit_alloc(&b, &r, 16));
    uint16_t *p = reinterpret_cast<uint16_t *>(b.pixels);
    for (int y = 0; y < kCh; y++)
        for (int x = 0; x < r.w; x++) {
            const int g = x / kCw, cx = x % kCw;
            const bool ink = y >= 2 && y < kCh - 2 && cx >= 1 && cx <= 2 + g % 5;
            p[y * r.w + x] = ink ? uint16_t(((7 + g * 3) << 11) | ((20 + g * 2) << 5) | (31 - g))
                                 : hl_bit_key_16();
        }
    ASSERT_EQ(1, hl_bit_save(&b, "xf_glyphs.tga", nullptr, HL_BIT_SOFTWARE));
    hl_bit_free(&b);
}

struct Line {
    HL_RECT area;
    int flags;
    const char *text;
};
const Line kUnscaled[] = {
    {{10, 10, 600, 16}, HL_FONT_PROPORTIONAL | HL_FONT_TRANSPARENT, "ABC abc def!? FED"},
    {{0, 40, 640, 16}, HL_FONT_TRANSPARENT, "fixed cells: ABCDEF"},
    {{20, 70, 400, 16}, HL_FONT_PROPORTIONAL | HL_FONT_CENTER | HL_FONT_TRANSPARENT, "centred abc"},
};
const Line kScaled[] = {
    {{10, 120, 600, 64}, HL_FONT_SCALE | HL_FONT_PROPORTIONAL | HL_FONT_TRANSPARENT, "Scaled abc!"},
    {{10, 200, 300, 48}, HL_FONT_SCALE | HL_FONT_TRANSPARENT | 0x40, "ABCDEF"},
    {{0, 300, 640, 100},
     HL_FONT_SCALE | HL_FONT_PROPORTIONAL | 0x40 | HL_FONT_CENTER | HL_FONT_TRANSPARENT,
     "fed CBA"},
};

class XvfbFont : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = xvfb_gl_window("VelmoFontXvfb", W, H, &window);
        if (!why.empty())
            GTEST_SKIP() << why;
        static HL_MODULE_CONFIG quiet{0};
        static HL_IO_CONFIG io{0, nullptr, nullptr};
        static bool core = false;
        if (!core) {
            core = true;
            hl_error_init(&quiet);
            hl_list_init(&quiet);
            hl_io_init(&io);
            hl_font_init(&quiet);
        }
        hl_dsp_data_reset();
        glyph_picture();
        const std::string fnt = std::string("[Font Properties]\nName=x\nWidth=8\nHeight=16\n"
                                            "NumFiles=1\n[File001]\nName=xf_glyphs.tga\nType=1\n"
                                            "NumLines=1\nLine001=") +
                                kRow + "\n";
        velmo_write_file(velmo_test_work() + "/xf.fnt", fnt);
        ASSERT_EQ(1, hl_font_load(&font, "xf.fnt", HL_FONT_LOAD_PROPORTIONAL));

        const char *renderer = nullptr, *vendor = nullptr;
        ASSERT_EQ(1, xvfb_gl_start(window, W, H, &renderer, &vendor));
        started = true;
    }
    void TearDown() override {
        hl_font_free(&font);
        if (started) {
            hl_bit_copy_entries_set(0);
            xvfb_gl_stop();
        }
        plat_shutdown();
    }

    // The lines printed in software into a 16-bit picture (the display not ready, so the
    // copies are the software blitters'), then through the OpenGL layer; the frame read back.
    void print_both(const Line *lines, int n, HL_BITMAP *soft, std::vector<uint8_t> *rgb) {
        HL_RECT r{0, 0, W, H};
        ASSERT_EQ(1, hl_bit_alloc(soft, &r, 16));
        hl_dsp_data()->ready = 0;
        hl_dsp_data()->active_3d = 0;
        hl_bit_copy_entries_set(0);
        for (int i = 0; i < n; i++) {
            HL_RECT a = lines[i].area;
            hl_font_print(&font, soft, &a, lines[i].flags, "%s", lines[i].text);
        }
        hl_dsp_data()->ready = 1;
        hl_dsp_data()->active_3d = 1;
        hl_bit_copy_entries_set(1);
        HL_BITMAP screen{};
        screen.width = W, screen.height = H, screen.bpp = 16, screen.pixels = HL_BIT_SPLIT_PIXELS;
        gen_wrap_screen_clear();
        for (int i = 0; i < n; i++) {
            HL_RECT a = lines[i].area;
            hl_font_print(&font, &screen, &a, lines[i].flags, "%s", lines[i].text);
        }
        gen_wrap_flush();
        gen_gl_fn.glFinish();
        std::vector<uint8_t> back(size_t(W) * H * 3);
        rgb->resize(back.size());
        gen_gl_fn.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gen_gl_fn.glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, back.data());
        for (int y = 0; y < H; y++)
            std::copy_n(back.begin() + long(H - 1 - y) * W * 3, W * 3,
                        rgb->begin() + long(y) * W * 3);
        gen_wrap_display_update();
    }

    // Pixels whose 5-6-5 values differ, and the software picture's inked pixels.
    static void compare(const HL_BITMAP &soft, const std::vector<uint8_t> &rgb, int *bad,
                        int *ink) {
        *bad = *ink = 0;
        const uint16_t *p = reinterpret_cast<const uint16_t *>(soft.pixels);
        for (size_t i = 0; i < size_t(W) * H; i++) {
            const uint16_t w = p[i];
            const uint16_t g = uint16_t(((rgb[i * 3] >> 3) << 11) | ((rgb[i * 3 + 1] >> 2) << 5) |
                                        (rgb[i * 3 + 2] >> 3));
            *ink += w != 0;
            *bad += w != g;
        }
    }

    // Scaled copies: texture sampling and the software stepping may place a scaled glyph's
    // edges up to half a source pixel apart. A pixel counts as matching when the other picture
    // has its 5-6-5 value within `radius` pixels; the result is the pixels of either picture
    // without such a match.
    static int unmatched(const HL_BITMAP &soft, const std::vector<uint8_t> &rgb, int radius) {
        std::vector<uint16_t> a(size_t(W) * H), b(a.size());
        const uint16_t *p = reinterpret_cast<const uint16_t *>(soft.pixels);
        for (size_t i = 0; i < a.size(); i++) {
            a[i] = p[i];
            b[i] = uint16_t(((rgb[i * 3] >> 3) << 11) | ((rgb[i * 3 + 1] >> 2) << 5) |
                            (rgb[i * 3 + 2] >> 3));
        }
        auto near = [&](const std::vector<uint16_t> &in, int x, int y, uint16_t v) {
            for (int dy = -radius; dy <= radius; dy++)
                for (int dx = -radius; dx <= radius; dx++) {
                    const int u = x + dx, w = y + dy;
                    if (u >= 0 && w >= 0 && u < W && w < H && in[size_t(w) * W + u] == v)
                        return true;
                }
            return false;
        };
        int bad = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const size_t i = size_t(y) * W + x;
                if (a[i] != b[i]) {
                    const int n = !near(b, x, y, a[i]) + !near(a, x, y, b[i]);
                    bad += n;
                }
            }
        return bad;
    }

    plat_window_t window = 0;
    bool started = false;
    HL_FONT font{};
};

TEST_F(XvfbFont, UnscaledTextMatchesTheSoftwarePicture) {
    HL_BITMAP soft{};
    std::vector<uint8_t> rgb;
    print_both(kUnscaled, 3, &soft, &rgb);
    int bad, ink;
    compare(soft, rgb, &bad, &ink);
    EXPECT_GT(ink, 500);
    EXPECT_EQ(bad, 0);
    hl_bit_free(&soft);
}

TEST_F(XvfbFont, ScaledTextMatchesWithinTolerance) {
    HL_BITMAP soft{};
    std::vector<uint8_t> rgb;
    print_both(kScaled, 3, &soft, &rgb);
    int bad, ink;
    compare(soft, rgb, &bad, &ink);
    EXPECT_GT(ink, 2000);
    // Enlarged up to 6 times: every pixel has its value within 3 pixels in the other picture,
    // and the inked areas agree to 2 %.
    EXPECT_EQ(unmatched(soft, rgb, 3), 0);
    int gl_ink = 0;
    for (size_t i = 0; i < size_t(W) * H; i++)
        gl_ink += rgb[i * 3] || rgb[i * 3 + 1] || rgb[i * 3 + 2];
    EXPECT_NEAR(gl_ink, ink, ink / 50);
    (void)bad;
    hl_bit_free(&soft);
}

} // namespace
