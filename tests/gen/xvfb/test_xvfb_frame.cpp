// The OpenGL layer with the real driver: a 640 x 480 frame of a few bitmaps, read back and
// compared with the same bitmaps copied in software, and a screenshot read back by the
// project's TGA reader. Needs a display (Xvfb in CI); skips without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gen_gl.h"
#include "gen_info.h"
#include "gen_tex.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_image.h"
#include "plat_gl.h"
#include "plat_sys.h"
#include "plat_window.h"
#include "velmo_test_env.h"
#include "xvfb_gl.h"

namespace {

constexpr int W = 640, H = 480;

// The frame's pictures, made afresh for each side (the OpenGL side frees split pixels).
HL_BITMAP background() {
    HL_BITMAP b{};
    HL_RECT r{0, 0, W, H};
    hl_bit_alloc(&b, &r, 24);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t *p = b.pixels + (size_t(y) * W + x) * 3;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 128; // never the key colour
        }
    return b;
}

// A 64 x 64 sprite with a key-coloured disc in its middle.
HL_BITMAP keyed_sprite() {
    HL_BITMAP b{};
    HL_RECT r{0, 0, 64, 64};
    hl_bit_alloc(&b, &r, 24);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t *p = b.pixels + (size_t(y) * 64 + x) * 3;
            const int dx = x - 32, dy = y - 32;
            if (dx * dx + dy * dy < 400)
                p[0] = 255, p[1] = 0, p[2] = 255;
            else
                p[0] = uint8_t(x * 4), p[1] = 200, p[2] = uint8_t(y * 4);
        }
    return b;
}

// 100 x 37: drawn as a grid of pieces.
HL_BITMAP odd_sprite() {
    HL_BITMAP b{};
    HL_RECT r{0, 0, 100, 37};
    hl_bit_alloc(&b, &r, 24);
    for (int y = 0; y < 37; y++)
        for (int x = 0; x < 100; x++) {
            uint8_t *p = b.pixels + (size_t(y) * 100 + x) * 3;
            p[0] = uint8_t(255 - x), p[1] = uint8_t(y * 6), p[2] = uint8_t((x ^ y) * 3);
        }
    return b;
}

struct Copy {
    HL_BITMAP (*make)();
    HL_RECT dst;
    bool keyed;
};
const Copy kFrame[] = {
    {background, {0, 0, W, H}, false},
    {keyed_sprite, {100, 100, 64, 64}, true},
    {odd_sprite, {300, 200, 100, 37}, false},
    {keyed_sprite, {600, 440, 64, 64}, true}, // cut at the right and bottom edges
};

class XvfbFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = xvfb_gl_window("VelmoGenXvfb", W, H, &window);
        if (!why.empty())
            GTEST_SKIP() << why;
        hl_dsp_data_reset();
        ASSERT_EQ(1, xvfb_gl_start(window, W, H, &renderer, &vendor));
        hl_dsp_data()->ready = 1;
        hl_dsp_data()->active_3d = 1;
        hl_bit_copy_entries_set(1);
        screen.width = W, screen.height = H, screen.bpp = 32;
        screen.pixels = HL_BIT_SPLIT_PIXELS;
        started = true;
    }
    void TearDown() override {
        if (started)
            xvfb_gl_stop();
        plat_shutdown();
    }

    // The frame through the OpenGL layer, and the same copies in software into a 24-bit
    // picture; the pictures drawn are kept until the end of the test.
    void draw(HL_BITMAP *reference) {
        HL_RECT r{0, 0, W, H};
        ASSERT_EQ(1, hl_bit_alloc(reference, &r, 24));
        gen_wrap_screen_clear();
        for (const Copy &c : kFrame) {
            HL_BITMAP soft = c.make();
            HL_RECT d = c.dst;
            if (c.keyed)
                hl_bit_copy_transp(reference, &soft, &d, nullptr, HL_BIT_SOFTWARE);
            else
                hl_bit_copy(reference, &soft, &d, nullptr, HL_BIT_SOFTWARE);
            hl_bit_free(&soft);
            drawn.push_back(c.make());
            d = c.dst;
            if (c.keyed)
                hl_bit_copy_transp(&screen, &drawn.back(), &d, nullptr, 0);
            else
                hl_bit_copy(&screen, &drawn.back(), &d, nullptr, 0);
        }
    }
    void free_drawn() {
        for (HL_BITMAP &b : drawn)
            hl_bit_free(&b);
        drawn.clear();
    }

    // Pixels (top row first, R, G, B) differing from the reference by more than the tolerance.
    static int mismatches(const uint8_t *rgb, const HL_BITMAP &ref, int tolerance) {
        int bad = 0;
        for (size_t i = 0; i < size_t(W) * H; i++)
            for (int c = 0; c < 3; c++)
                if (std::abs(int(rgb[i * 3 + c]) - int(ref.pixels[i * 3 + c])) > tolerance) {
                    bad++;
                    break;
                }
        return bad;
    }

    plat_window_t window = 0;
    bool started = false;
    const char *renderer = nullptr;
    const char *vendor = nullptr;
    HL_BITMAP screen{};
    std::vector<HL_BITMAP> drawn;
};

TEST_F(XvfbFrame, FrameMatchesTheSoftwareCopies) {
    EXPECT_STRNE("", renderer);
    // The draw lists' entry points: present on the test machine's driver.
    gen_gl_init_vertex_array();
    EXPECT_NE(nullptr, gen_gl_fn.glDrawArraysEXT);
    EXPECT_NE(nullptr, gen_gl_fn.glTexCoordPointerEXT);
    const std::string history = velmo_read_file(velmo_test_work() + "/history.txt");
    EXPECT_NE(std::string::npos, history.find("renderer: " + std::string(renderer) + "\r\n"));
    EXPECT_EQ(std::string::npos, history.find("missing")) << history.substr(0, 300);
    HL_BITMAP ref{};
    draw(&ref);
    gen_gl_fn.glFinish();
    std::vector<uint8_t> back(size_t(W) * H * 3), upright(back.size());
    gen_gl_fn.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gen_gl_fn.glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    for (int y = 0; y < H; y++)
        std::copy_n(back.begin() + long(H - 1 - y) * W * 3, W * 3,
                    upright.begin() + long(y) * W * 3);
    // Nearest filtering on pixel-aligned quads: a handful of edge pixels at most.
    EXPECT_LE(mismatches(upright.data(), ref, 2), W * H / 1000);
    // Spot checks: the key disc shows the background, the sprite its own colour.
    const uint8_t *centre = upright.data() + (size_t(132) * W + 132) * 3;
    EXPECT_EQ(132, centre[0]);
    EXPECT_EQ(132, centre[1]);
    const uint8_t *corner = upright.data() + (size_t(100) * W + 100) * 3;
    EXPECT_EQ(200, corner[1]);
    gen_wrap_display_update();
    free_drawn();
    hl_bit_free(&ref);
}

TEST_F(XvfbFrame, SnapshotOfTheFrameIsWrittenAsTgaAndReadsBack) {
    HL_BITMAP ref{};
    draw(&ref);
    hl_dsp_data()->virtual_screen = &screen;
    ASSERT_EQ(1, hl_dsp_snapshot()); // what F9 calls
    ASSERT_EQ(1, gen_wrap_snapshot_pending());
    gen_wrap_display_update();
    EXPECT_EQ(0, gen_wrap_snapshot_pending());
    hl_dsp_data()->virtual_screen = nullptr;
    HL_BITMAP shot{};
    ASSERT_EQ(1, hl_bit_load_tga(&shot, "Snap0000.tga", 0));
    ASSERT_EQ(W, shot.width);
    ASSERT_EQ(H, shot.height);
    ASSERT_EQ(24, shot.bpp);
    EXPECT_LE(mismatches(shot.pixels, ref, 2), W * H / 1000);
    hl_bit_free(&shot);
    free_drawn();
    hl_bit_free(&ref);
}

TEST_F(XvfbFrame, UploadsHappenOnceAcrossFrames) {
    HL_BITMAP ref{};
    draw(&ref);
    gen_wrap_display_update();
    const uint32_t uploads = gen_tex_upload_count();
    for (int frame = 0; frame < 3; frame++) {
        for (size_t i = 0; i < drawn.size(); i++) {
            HL_RECT d = kFrame[i].dst;
            hl_bit_copy(&screen, &drawn[i], &d, nullptr, kFrame[i].keyed ? HL_BIT_TRANSPARENT : 0);
        }
        gen_wrap_display_update();
    }
    EXPECT_EQ(uploads, gen_tex_upload_count());
    free_drawn();
    hl_bit_free(&ref);
}

TEST_F(XvfbFrame, AfterTheWindowGrowsTheWholeGameAreaIsDrawn) {
    plat_window_set_pos(window, 0, 0, 800, 600, 0);
    PlatRect client{};
    for (int i = 0; i < 50 && client.right - client.left != 800; i++) {
        plat_sleep(20);
        plat_window_client_rect(window, &client);
    }
    if (client.right - client.left != 800 || client.bottom - client.top != 600)
        GTEST_SKIP() << "the window did not grow";
    HL_RECT area{0, 0, 800, 600};
    gen_wrap_display_update(); // the driver takes up the new drawable size at the swap
    gen_wrap_resize(&area);
    screen.width = 800, screen.height = 600;
    HL_BITMAP tile = keyed_sprite();
    for (int y = 0; y < 600; y += 64)
        for (int x = 0; x < 800; x += 64) {
            HL_RECT d{int16_t(x), int16_t(y), 64, 64};
            hl_bit_copy(&screen, &tile, &d, nullptr, 0);
        }
    gen_gl_fn.glFinish();
    // Beyond the first drawable size (640 x 480) the tiles are there, no black band.
    uint8_t rgb[3] = {0, 0, 0};
    gen_gl_fn.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gen_gl_fn.glReadPixels(700, 600 - 1 - 530, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(200, rgb[1]); // (700, 530) is a tile's opaque corner area: green 200
    gen_wrap_display_update();
    hl_bit_free(&tile);
}

} // namespace
