// One frame of a small level drawn with the real driver and read back, compared with a
// committed reference picture (tests/fixtures/engine/world_frame.tga) within a tolerance; the
// same level seen from one cell further must fail the comparison. Needs a display (Xvfb in
// CI); skips without one. VELMO_UPDATE_FIXTURES=1 writes the reference anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "gen_bit.h"
#include "gen_gl.h"
#include "gen_info.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_gl.h"
#include "plat_window.h"
#include "xvfb_gl.h"

namespace {

constexpr int W = 320, H = 200;

void core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 64 << 20};
    static char ini_name[] = "Velmo.ini";
    static HL_IO_CONFIG io_config{0, nullptr, ini_name};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
}

// A 24-bit picture from a pixel function, written as TGA.
template <typename F> void picture(const char *name, int w, int h, F colour) {
    HL_BITMAP b{};
    const HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
    ASSERT_EQ(1, hl_bit_alloc(&b, &r, 24));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            colour(x, y, b.pixels + (size_t(y) * w + x) * 3);
    ASSERT_EQ(1, gen_bit_tga_save(&b, name, nullptr));
    hl_bit_free(&b);
}

void write_text(const char *name, const std::string &text) {
    HL_FILE *f = hl_io_fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    hl_io_fwrite(text.data(), 1, int32_t(text.size()), f);
    hl_io_fclose(f);
}

class XvfbWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = xvfb_gl_window("VelmoEngineXvfb", W, H, &window);
        if (!why.empty())
            GTEST_SKIP() << why;
        core_start();
        hl_dsp_data_reset();
        const char *renderer = nullptr, *vendor = nullptr;
        ASSERT_EQ(1, xvfb_gl_start(window, W, H, &renderer, &vendor));
        hl_dsp_data()->ready = 1;
        hl_dsp_data()->active_3d = 1;
        hl_bit_copy_entries_set(1);
        started = true;
        engine_reset();
        init_3d_engine();
        set_screen_size(H - 1, W - 1);
        level();
    }
    void TearDown() override {
        if (started) {
            engine_reset();
            xvfb_gl_stop();
        }
        plat_shutdown();
    }

    // A floor of checked tiles with raised blocks and a few sprites, saved as a map and loaded
    // from the files as the game loads a level.
    void level() {
        picture("floor.tga", 32, 32, [](int x, int y, uint8_t *p) {
            const bool dark = ((x / 8) + (y / 8)) % 2;
            p[0] = dark ? 40 : 200, p[1] = dark ? 90 : 220, p[2] = 60;
        });
        picture("wall.tga", 32, 64, [](int x, int y, uint8_t *p) {
            p[0] = uint8_t(120 + y * 2), p[1] = uint8_t(40 + x * 3), p[2] = 30;
        });
        picture("ball.tga", 32, 32, [](int x, int y, uint8_t *p) {
            const int dx = x - 16, dy = y - 16;
            if (dx * dx + dy * dy > 200)
                p[0] = 255, p[1] = 0, p[2] = 255; // the key colour: transparent
            else
                p[0] = 30, p[1] = uint8_t(100 + x * 4), p[2] = 240;
        });
        write_text("world.def", "@a 10\r\n@b 12\r\n@c 12\r\n@d 32\r\n@e 32\r\n@f 64\r\n"
                                "#FL = floor.tga\r\n$WA = wall.tga\r\n^BALL = ball.tga\r\n"
                                "%1 = FL, NULL, NULL, NULL, NULL, NULL\r\n"
                                "%2 = FL, FL, WA, WA, WA, WA\r\n"
                                "&1 = BALL, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n");
        ASSERT_EQ(0, Load_Level("world.def", nullptr, 1));
        Engine_Level &l = engine_level;
        for (int r = 0; r < 12; r++)
            for (int c = 0; c < 10; c++) {
                World_Cell &cell = l.world[r * 10 + c];
                const bool block = (r == 4 && (c == 2 || c == 7)) || (r == 7 && c == 5);
                cell.tile = block ? 2 : 1;
                for (int i = 0; i < 4; i++) {
                    cell.up[i] = block ? 12 : 0;
                    cell.down[i] = block ? 0 : -4;
                }
            }
        create_object(1, 30, 0, 66);
        create_object(1, 66, 12, 54);
        create_object(1, 90, 0, 102);
        ASSERT_EQ(1, save_map("world.map", l.world, l.world_rows, l.world_columns, l.objects,
                              l.object_count));
        free_level();
        ASSERT_EQ(0, Load_Level("world.def", "world.map", 1));
        ASSERT_EQ(3, engine_level.object_count);
        engine_state.view_depth = 20;
        engine_state.pitch_percent = -40;
    }

    // The frame as 24-bit rows, top first.
    std::vector<uint8_t> frame(double camera_z) {
        gen_wrap_screen_clear();
        draw_world(60, 40, camera_z, 0);
        gen_gl_fn.glFinish();
        std::vector<uint8_t> back(size_t(W) * H * 3), upright(back.size());
        gen_gl_fn.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gen_gl_fn.glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, back.data());
        for (int y = 0; y < H; y++)
            std::copy_n(back.begin() + long(H - 1 - y) * W * 3, W * 3,
                        upright.begin() + long(y) * W * 3);
        gen_wrap_display_update();
        return upright;
    }

    static int mismatches(const std::vector<uint8_t> &a, const uint8_t *b, int tolerance) {
        int bad = 0;
        for (size_t i = 0; i < size_t(W) * H; i++)
            for (int c = 0; c < 3; c++)
                if (std::abs(int(a[i * 3 + c]) - int(b[i * 3 + c])) > tolerance) {
                    bad++;
                    break;
                }
        return bad;
    }

    plat_window_t window = 0;
    bool started = false;
};

TEST_F(XvfbWorld, FrameMatchesTheReferencePicture) {
    const std::string path = std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/engine/world_frame.tga";
    const std::vector<uint8_t> got = frame(160);
    if (std::getenv("VELMO_UPDATE_FIXTURES")) {
        HL_BITMAP b{};
        const HL_RECT r{0, 0, W, H};
        ASSERT_EQ(1, hl_bit_alloc(&b, &r, 24));
        std::memcpy(b.pixels, got.data(), got.size());
        ASSERT_EQ(1, gen_bit_tga_save(&b, path.c_str(), nullptr));
        hl_bit_free(&b);
    }
    HL_BITMAP ref{};
    ASSERT_EQ(1, hl_bit_load_tga(&ref, path.c_str(), 0)) << path;
    ASSERT_EQ(W, ref.width);
    ASSERT_EQ(H, ref.height);
    ASSERT_EQ(24, ref.bpp);
    // Rasterisers differ in the last bit and at edges: 1 % of the pixels may differ by more.
    EXPECT_LE(mismatches(got, ref.pixels, 8), W * H / 100);
    // Something of every kind was drawn: not one flat colour.
    int distinct = 0;
    for (size_t i = 3; i < got.size(); i += 3)
        if (std::memcmp(&got[i], &got[i - 3], 3))
            distinct++;
    EXPECT_GT(distinct, 1000);
    // One cell further back is another picture, and the comparison says so.
    const std::vector<uint8_t> moved = frame(172);
    EXPECT_GT(mismatches(moved, ref.pixels, 8), W * H / 20);
    hl_bit_free(&ref);
}

} // namespace
