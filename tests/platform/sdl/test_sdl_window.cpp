// The real window under a display: OpenGL clear, swap and read back, an injected key, full
// screen, a 2D surface presented, and the close that ends the loop.
#include "plat_gl.h"
#include "plat_internal.h"
#include "plat_sys.h"
#include "plat_video.h"
#include "plat_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The pixel the X server shows at a client position of the window (0x00RRGGBB), from the
// support file (Xlib's names clash with the test framework's).
uint32_t plat_test_screen_pixel(int32_t x, int32_t y);
namespace {
std::vector<PlatMsg> g_log;

plat_lresult proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    g_log.push_back({w, m, wp, lp, 0});
    if (m == PLAT_WM_DESTROY)
        plat_post_quit(5);
    return plat_def_window_proc(w, m, wp, lp);
}

// Takes and dispatches messages for up to ms, until one with that number was dispatched.
bool pump_until(uint32_t message, uint32_t ms, PlatMsg *quit = nullptr) {
    uint32_t start = plat_tick_count();
    size_t from = g_log.size();
    while (plat_tick_count() - start < ms) {
        plat_wait_message(10);
        PlatMsg m;
        while (plat_peek_message(&m, 1)) {
            if (m.message == PLAT_WM_QUIT) {
                if (quit)
                    *quit = m;
                return message == PLAT_WM_QUIT;
            }
            plat_dispatch_message(&m);
        }
        for (size_t i = from; i < g_log.size(); i++)
            if (g_log[i].message == message)
                return true;
    }
    return false;
}

uint32_t screen_pixel(plat_window_t w, int32_t x, int32_t y) {
    plat_window_client_to_screen(w, &x, &y);
    return plat_test_screen_pixel(x, y);
}

using ClearColor = void (*)(float, float, float, float);
using Clear = void (*)(unsigned);
using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void *);
using Finish = void (*)();

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        if (!plat_init())
            GTEST_SKIP() << "no display";
        std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver != "x11")
            GTEST_SKIP() << "no X display (SDL video driver " << driver << ")";
    }
    void TearDown() override { plat_shutdown(); }
};

TEST_F(SdlWindow, OpenGlWindowClearsSwapsReadsBackTakesAKeyAndCloses) {
    PlatWindowDesc d{"VelmoSdlWindow",
                     "Velmo",
                     PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX,
                     20,
                     20,
                     320,
                     240,
                     proc,
                     1};
    plat_window_t w = plat_window_create(&d);
    ASSERT_NE(0u, w);
    plat_window_show(w);
    ASSERT_TRUE(pump_until(PLAT_WM_ACTIVATE, 1000)) << "shown means active";
    EXPECT_EQ(PLAT_WA_ACTIVE, g_log[0].wparam);
    EXPECT_EQ(w, plat_foreground_window());

    PlatPixelFormat want{1, 32, 32, 1}, got{};
    plat_gl_context ctx = plat_gl_create_context(w, &want, &got);
    if (!ctx)
        GTEST_SKIP() << "no OpenGL on this display";
    EXPECT_EQ(1, got.double_buffer);
    EXPECT_GE(got.color_bits, 24);
    EXPECT_GE(got.depth_bits, 16);
    std::string renderer = plat_gl_string(PLAT_GL_RENDERER);
    EXPECT_FALSE(renderer.empty());
    EXPECT_EQ(std::string::npos, renderer.find("Generic"));
    EXPECT_FALSE(std::string(plat_gl_string(PLAT_GL_VENDOR)).empty());
    EXPECT_NE(std::string::npos, std::string(plat_gl_string(PLAT_GL_EXTENSIONS)).find("GL_"));

    auto clear_color = reinterpret_cast<ClearColor>(plat_gl_proc("glClearColor"));
    auto clear = reinterpret_cast<Clear>(plat_gl_proc("glClear"));
    auto read_pixels = reinterpret_cast<ReadPixels>(plat_gl_proc("glReadPixels"));
    auto finish = reinterpret_cast<Finish>(plat_gl_proc("glFinish"));
    ASSERT_TRUE(clear_color && clear && read_pixels && finish);
    clear_color(1.0f, 0.5f, 0.25f, 1.0f);
    clear(0x4000); // colour buffer
    finish();
    uint8_t px[4] = {};
    read_pixels(10, 10, 1, 1, 0x1908, 0x1401, px); // RGBA bytes from the back buffer
    EXPECT_EQ(255, px[0]);
    EXPECT_NEAR(128, px[1], 1);
    EXPECT_NEAR(64, px[2], 1);
    EXPECT_EQ(1, plat_gl_swap(w));
    // After the swap the frame is on the screen: read it back from there.
    for (int i = 0; i < 5; i++) {
        clear(0x4000);
        plat_gl_swap(w);
        plat_sleep(10);
    }
    uint32_t on_screen = screen_pixel(w, 10, 10);
    EXPECT_EQ(0xFF8040u, on_screen) << std::hex << on_screen;

    // A key injected into SDL's queue arrives as the program's key message.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = plat_win_get(w)->native_id;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_F9;
    ASSERT_EQ(1, SDL_PushEvent(&e));
    ASSERT_TRUE(pump_until(PLAT_WM_KEYDOWN, 1000));
    EXPECT_EQ(PLAT_VK_F9, g_log.back().wparam);

    // The close button: WM_CLOSE, the window destroyed, the quit its procedure posted.
    SDL_Event c{};
    c.type = SDL_WINDOWEVENT;
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    c.window.windowID = plat_win_get(w)->native_id;
    ASSERT_EQ(1, SDL_PushEvent(&c));
    PlatMsg quit{};
    ASSERT_TRUE(pump_until(PLAT_WM_QUIT, 2000, &quit));
    EXPECT_EQ(5u, quit.wparam);
    EXPECT_EQ(0, plat_window_exists(w));
    bool closed = false;
    for (const PlatMsg &m : g_log)
        closed = closed || m.message == PLAT_WM_CLOSE;
    EXPECT_TRUE(closed);
    plat_gl_delete_context(ctx);
}

// The contexts go with the platform's shutdown: a handle kept from before names none, even
// for a new window that carries the old one's number.
TEST_F(SdlWindow, AContextFromBeforeTheShutdownIsRefused) {
    PlatWindowDesc d{"VelmoSdlContext", "Velmo", PLAT_WS_CAPTION, 20, 20, 160, 120, proc, 1};
    plat_window_t w = plat_window_create(&d);
    ASSERT_NE(0u, w);
    PlatPixelFormat want{1, 32, 32, 1}, got{};
    const plat_gl_context old = plat_gl_create_context(w, &want, &got);
    if (!old)
        GTEST_SKIP() << "no OpenGL on this display";
    plat_shutdown();
    ASSERT_EQ(1, plat_init());
    plat_window_t again = plat_window_create(&d);
    ASSERT_EQ(w, again);
    EXPECT_EQ(0, plat_gl_make_current(again, old));
    plat_gl_delete_context(old); // nothing to delete any more
    const plat_gl_context fresh = plat_gl_create_context(again, &want, &got);
    ASSERT_NE(0u, fresh);
    EXPECT_NE(old, fresh);
    EXPECT_EQ(1, plat_gl_make_current(again, fresh));
    EXPECT_FALSE(std::string(plat_gl_string(PLAT_GL_RENDERER)).empty());
    plat_gl_delete_context(fresh);
}

TEST_F(SdlWindow, FullScreenOnTheDesktopSizeAndBack) {
    PlatWindowDesc d{"VelmoSdlFull", "Velmo", PLAT_WS_CAPTION, 0, 0, 320, 240, proc, 1};
    plat_window_t w = plat_window_create(&d);
    ASSERT_NE(0u, w);
    plat_window_show(w);
    PlatDisplayMode desk{};
    ASSERT_EQ(1, plat_display_desktop_mode(&desk));
    PlatDisplayMode modes[64];
    int n = plat_display_modes(modes, 64);
    ASSERT_GE(n, 4) << "at least the desktop size at four depths";
    PlatDisplayMode m = desk;
    m.bpp = 16;
    ASSERT_EQ(1, plat_display_mode_set(&m));
    EXPECT_EQ(1, plat_window_is_fullscreen(w));
    PlatDisplayMode cur{};
    plat_display_current_mode(&cur);
    EXPECT_EQ(16, cur.bpp);
    EXPECT_EQ(desk.width, cur.width);
    ASSERT_EQ(1, plat_display_mode_restore());
    EXPECT_EQ(0, plat_window_is_fullscreen(w));
    PlatRect c;
    plat_window_client_rect(w, &c);
    EXPECT_EQ(320, c.right);
    plat_window_destroy(w);
}

class SdlPresent : public SdlWindow, public ::testing::WithParamInterface<int> {};

// The main window is made for OpenGL; with the 2D path it shows surfaces all the same.
TEST_P(SdlPresent, PaletteSurfaceIsPresentedIntoTheWindow) {
    PlatWindowDesc d{"VelmoSdl2D", "Velmo 2D", PLAT_WS_POPUP, 0, 0, 64, 48, proc, GetParam()};
    plat_window_t w = plat_window_create(&d);
    ASSERT_NE(0u, w);
    plat_window_show(w);
    PlatSurface *primary = plat_surface_create_primary(w, 8, 0);
    ASSERT_NE(nullptr, primary);
    const uint8_t pal[6] = {0, 0, 0, 250, 20, 40};
    plat_surface_set_palette(primary, 0, 2, pal);
    ASSERT_EQ(PLAT_SURF_OK, plat_surface_fill(primary, nullptr, 1));
    SDL_Surface *shown = SDL_GetWindowSurface(static_cast<SDL_Window *>(plat_win_get(w)->native));
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(0, SDL_LockSurface(shown));
    uint32_t pixel = 0;
    memcpy(&pixel, static_cast<uint8_t *>(shown->pixels) + 5 * shown->pitch + 7 * 4, 4);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, shown->format, &r, &g, &b);
    SDL_UnlockSurface(shown);
    EXPECT_EQ(250, r);
    EXPECT_EQ(20, g);
    EXPECT_EQ(40, b);
    // And the X server shows it.
    plat_sleep(20);
    EXPECT_EQ(0xFA1428u, screen_pixel(w, 7, 5)) << std::hex << screen_pixel(w, 7, 5);
    plat_surface_release(primary);
    plat_window_destroy(w);
}
INSTANTIATE_TEST_SUITE_P(PlainAndOpenGl, SdlPresent, ::testing::Values(0, 1));
} // namespace

namespace {
TEST(SdlBox, UnattendedBoxAnswersAtOnceAndLeavesTheQueueAlone) {
    // As ctest runs every test: with VELMO_TEST set the box goes to the terminal.
    setenv("VELMO_TEST", "1", 1);
    if (!plat_init())
        GTEST_SKIP() << "no display";
    PlatWindowDesc d{"VelmoSdlBox", "Velmo", PLAT_WS_POPUP, 0, 0, 32, 32, proc, 0};
    plat_window_t w = plat_window_create(&d);
    g_log.clear();
    plat_post_message(w, PLAT_WM_USER, 1, 2);
    EXPECT_EQ(PLAT_IDOK, plat_message_box("text", "caption", PLAT_MB_OK | PLAT_MB_ICONERROR));
    EXPECT_EQ(PLAT_IDYES, plat_message_box("text", nullptr, PLAT_MB_YESNO));
    EXPECT_EQ(PLAT_IDOK, plat_message_box(nullptr, nullptr, PLAT_MB_OKCANCEL));
    EXPECT_TRUE(g_log.empty()) << "nothing was dispatched while the boxes were up";
    PlatMsg m;
    ASSERT_EQ(1, plat_peek_message(&m, 0));
    EXPECT_EQ(PLAT_WM_USER, m.message);
    plat_shutdown();
}
} // namespace
