// The 3D interface's start-up, projection and scissor, clears and frames, screenshots, the draw
// primitives, mode changes and the statistics written at shutdown.
#include "gen_fixture.h"
#include "gen_info.h"
#include "hl_bitmap.h"
#include "hl_dsp.h"
#include "hl_image.h"
#include "hl_io.h"
#include "plat_scripted.h"
#include "plat_window.h"
#include "velmo_test_env.h"

namespace {

// Gives a test a fresh 640 x 480 window on the scripted platform. Tests that need the 3D display
// call init() themselves; resizing, drawing and pixel reads are checked without it.
class Wrap : public GenGl {
  protected:
    void SetUp() override {
        GenGl::SetUp();
        plat_scripted_reset();
        plat_scripted_boxes_reset();
        plat_init();
        // The last field, 1, asks for a window that can carry OpenGL;
        // NoContextIsReportedAndNothingIsSetUp passes 0 to get a refusal.
        PlatWindowDesc d{"VelmoGenTest", "Velmo", 0, 0, 0, 640, 480, nullptr, 1};
        window = plat_window_create(&d);
        ASSERT_NE(0u, window);
        gen_info_reset();
    }
    void TearDown() override {
        gen_gl_destroy_context();
        plat_scripted_reset();
        GenGl::TearDown();
    }
    // Passes the window number as the opaque handle gen_wrap_init expects and receives the two
    // driver strings through pointers. A result of 0 is ambiguous: a "Generic" renderer and a
    // failed start both give it, so tests look at gen_gl_is_ready() as well.
    int init(HL_RECT r) {
        return gen_wrap_init(reinterpret_cast<void *>(uintptr_t(window)), &r, &renderer, &vendor);
    }
    std::string history() const { return velmo_read_file(velmo_test_work() + "/history.txt"); }

    plat_window_t window = 0;
    const char *renderer = nullptr;
    const char *vendor = nullptr;
};

TEST_F(Wrap, InitStartsTheContextLogsAndSetsUpTheGameArea) {
    EXPECT_EQ(8, init(HL_RECT{0, 0, 640, 480})); // no "Generic": hardware
    EXPECT_STREQ("Test Renderer", renderer);
    EXPECT_STREQ("Velmo Test", vendor);
    EXPECT_EQ(1, gen_gl_is_ready());
    EXPECT_EQ(1, plat_scripted_swap_count(window)); // both buffers cleared to black
    EXPECT_EQ(640, gen_wrap_screen()->width);
    EXPECT_EQ(HL_BIT_SPLIT_PIXELS, gen_wrap_screen()->pixels);
    EXPECT_EQ(1, gen_tex_started());
    // The whole log is compared, so line order and CR LF endings count. The empty glu extensions
    // string still gets its line.
    EXPECT_EQ("gl info:\r\nvendor: Velmo Test\r\nrenderer: Test Renderer\r\nversion: 1.1 test\r\n"
              "extensions: GL_EXT_vertex_array\r\nglu info:\r\nversion: 1.3\r\nextensions: \r\n"
              "gen_wrap_init!!!",
              history());
    // Bottom is 480 and top is 0, so y grows downwards as in the bitmaps. A second glOrtho call
    // would fail the comparison too.
    const std::vector<std::string> projection = {
        "glOrtho(0,640,480,0,-1,1)",
    };
    EXPECT_EQ(projection, rec->with("glOrtho"));

    // The 3D display started again after a stop takes up the same context.
    gen_wrap_deinit();
    EXPECT_EQ(8, init(HL_RECT{0, 0, 640, 480}));
    int contexts = 0;
    // rfind with position 0 matches at the start of the string alone, so this counts the calls
    // that begin with "gl_context". The list still holds the first init's calls, hence one context
    // for two starts.
    for (const std::string &c : plat_scripted_calls())
        contexts += c.rfind("gl_context", 0) == 0;
    EXPECT_EQ(1, contexts);
    EXPECT_EQ(1, gen_tex_started());
}

TEST_F(Wrap, RendererNamesAndMissingStrings) {
    rec->renderer = "GDI Generic";
    EXPECT_EQ(0, init(HL_RECT{0, 0, 640, 480}));
    // The context and the remembered driver information both have to go, or the second init could
    // report the first renderer again.
    gen_gl_destroy_context();
    gen_info_reset();
    rec->null_strings = true; // no context: the driver gives no strings
    // Null driver strings come out as empty ones, not as null pointers. An empty renderer name
    // does not contain "Generic", so the result is 8.
    EXPECT_EQ(8, init(HL_RECT{0, 0, 640, 480}));
    EXPECT_STREQ("", renderer);
    EXPECT_STREQ("", vendor);
    EXPECT_NE(std::string::npos, history().find("vendor: \r\nrenderer: \r\n"));
}

TEST_F(Wrap, APlatformStartedAgainGivesTheWindowANewContext) {
    EXPECT_EQ(8, init(HL_RECT{0, 0, 640, 480}));
    gen_wrap_deinit();
    plat_shutdown(); // the contexts go with it, and window numbers start again
    ASSERT_EQ(1, plat_init());
    const plat_window_t first = window;
    PlatWindowDesc d{"VelmoGenTest", "Velmo", 0, 0, 0, 640, 480, nullptr, 1};
    window = plat_window_create(&d);
    // The test depends on the number being reused: a context remembered by window number alone
    // would look valid here although the shutdown destroyed it.
    ASSERT_EQ(first, window);
    // Drops the first context's call, so the count below covers the new start alone.
    plat_scripted_calls_clear();
    EXPECT_EQ(8, init(HL_RECT{0, 0, 640, 480}));
    EXPECT_TRUE(plat_scripted_boxes().empty());
    EXPECT_EQ(1, gen_gl_is_ready());
    int contexts = 0;
    for (const std::string &c : plat_scripted_calls())
        contexts += c.rfind("gl_context", 0) == 0;
    EXPECT_EQ(1, contexts);
}

TEST_F(Wrap, NoContextIsReportedAndNothingIsSetUp) {
    PlatWindowDesc d{"VelmoGenPlain", "Velmo", 0, 0, 0, 64, 64, nullptr, 0};
    window = plat_window_create(&d); // a window that cannot carry OpenGL
    // Emptied just before init, so an empty list afterwards proves that the failed start made no
    // GL call.
    rec->clear();
    EXPECT_EQ(0, init(HL_RECT{0, 0, 640, 480}));
    EXPECT_EQ(0, gen_gl_is_ready());
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("SetPixelFormat failed", plat_scripted_boxes()[0].text);
    EXPECT_EQ("Error", plat_scripted_boxes()[0].caption);
    EXPECT_TRUE(rec->calls.empty());
    gen_gl_ready_set(1); // for the fixture's tear-down
}

TEST_F(Wrap, ResizeFollowsTheGameAreaWithProjectionAndScissor) {
    // The area is x, y, width, height. The projection needs edges: right is 80 + 640 = 720 and
    // bottom is 60 + 480 = 540. The translation by (80,60) then puts drawing coordinate (0,0) at
    // the area's top left corner. Viewport and scissor take the same rectangle unchanged.
    HL_RECT r{80, 60, 640, 480};
    EXPECT_EQ(1, gen_wrap_resize(&r));
    const std::vector<std::string> expected = {
        "glViewport(80,60,640,480)",
        gl_line("glMatrixMode(%u)", GL_PROJECTION),
        "glLoadIdentity()",
        "glOrtho(80,720,540,60,-1,1)",
        "glTranslatef(80,60,0)",
        "glScissor(80,60,640,480)",
        gl_line("glEnable(%u)", GL_SCISSOR_TEST),
    };
    EXPECT_EQ(expected, rec->calls);
    EXPECT_EQ(640, gen_wrap_screen()->width);
    EXPECT_EQ(80, gen_wrap_area().x);
}

TEST_F(Wrap, ClearAndFrame) {
    init(HL_RECT{0, 0, 640, 480});
    rec->clear();
    gen_wrap_screen_clear();
    // The scissor test is off during the clear so that the window outside the game area is
    // blackened too, and on again afterwards so that drawing stays inside. glClearDepth merely
    // sets a value; the depth buffer is not cleared here.
    const std::vector<std::string> clear = {
        gl_line("glDisable(%u)", GL_SCISSOR_TEST), "glClearColor(0,0,0,1)",
        gl_line("glClear(%u)", GL_COLOR_BUFFER_BIT), "glClearDepth(1)",
        gl_line("glEnable(%u)", GL_SCISSOR_TEST)};
    EXPECT_EQ(clear, rec->calls);

    // The hook is a plain function pointer, so the lambda cannot capture; a static counter can be
    // reached without capturing. It is zeroed separately because its initialiser runs once per
    // process.
    static int hook_calls;
    hook_calls = 0;
    gen_wrap_end_frame_hook_set([] { hook_calls++; });
    rec->clear();
    const int swaps = plat_scripted_swap_count(window);
    gen_wrap_display_update();
    EXPECT_EQ(1, hook_calls);
    EXPECT_EQ(swaps + 1, plat_scripted_swap_count(window));
    // A frame's end clears colour and depth together, with alpha 0 where the screen clear uses 1.
    EXPECT_EQ((std::vector<std::string>{
                  "glClearColor(0,0,0,0)",
                  gl_line("glClear(%u)", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)}),
              rec->calls);
    gen_wrap_end_frame_hook_set(nullptr);
}

// Fills framebuffer row y with the value y, so a byte of the saved picture tells which row it came
// from. Values repeat from row 256 on; the tests stay below that.
unsigned char row_value(int y) {
    return static_cast<unsigned char>(y);
}

TEST_F(Wrap, ScreenshotIsTakenAtTheNextFrameUnderTheFirstName) {
    HL_RECT area2{0, 20, 64, 40}; // the game area sits 20 rows up
    init(area2);
    rec->row_value = row_value;
    HL_RECT whole{0, 0, 64, 40};
    EXPECT_EQ(1, gen_wrap_bit_save("Snap0000.tga", &whole, 0));
    EXPECT_EQ(1, gen_wrap_bit_save("Snap0001.tga", &whole, 0)); // dropped
    EXPECT_STREQ("Snap0000.tga", gen_wrap_snapshot_name());
    rec->clear();
    gen_wrap_display_update();
    EXPECT_EQ(0, gen_wrap_snapshot_pending());
    // The capture reads one row per call, bottom first: 40 rows from y = 20 up to 20 + 40 - 1 =
    // 59.
    const std::vector<std::string> reads = rec->with("glReadPixels");
    ASSERT_EQ(40u, reads.size());
    EXPECT_EQ(gl_line("glReadPixels(0,20,64,1,%u,%u)", GL_RGB, GL_UNSIGNED_BYTE), reads[0]);
    EXPECT_EQ(gl_line("glReadPixels(0,59,64,1,%u,%u)", GL_RGB, GL_UNSIGNED_BYTE), reads[39]);
    // 4 is OpenGL's default pack alignment. It is set once for the capture, not once per row.
    EXPECT_EQ(1, rec->count(gl_line("glPixelStorei(%u,4)", GL_PACK_ALIGNMENT)));

    HL_BITMAP shot{};
    ASSERT_EQ(1, hl_bit_load_tga(&shot, "Snap0000.tga", 0));
    EXPECT_EQ(64, shot.width);
    EXPECT_EQ(40, shot.height);
    // Framebuffer row 59 (the top of the game area) is the picture's first row.
    EXPECT_EQ(59, shot.pixels[0]);
    // The last picture row starts at byte 39 * 64 * 3 = 7488 and holds the lowest framebuffer row,
    // so the saved picture is upright.
    EXPECT_EQ(20, shot.pixels[size_t(39) * 64 * 3]);
    hl_bit_free(&shot);
    EXPECT_FALSE(velmo_file_exists(velmo_test_work() + "/Snap0001.tga"));
}

TEST_F(Wrap, ScreenshotOfAPartReadsThatPart) {
    init(HL_RECT{0, 0, 64, 40});
    rec->row_value = row_value;
    HL_RECT top{8, 0, 16, 10}; // the top ten rows: framebuffer rows 30..39
    gen_wrap_bit_save("Part.tga", &top, 0);
    rec->clear();
    gen_wrap_display_update();
    const std::vector<std::string> reads = rec->with("glReadPixels");
    ASSERT_EQ(10u, reads.size());
    // The rectangle counts from the top and GL from the bottom: y = 40 - (0 + 10) = 30. The x
    // offset of 8 passes through unchanged.
    EXPECT_EQ(gl_line("glReadPixels(8,30,16,1,%u,%u)", GL_RGB, GL_UNSIGNED_BYTE), reads[0]);
    HL_BITMAP shot{};
    ASSERT_EQ(1, hl_bit_load_tga(&shot, "Part.tga", 0));
    EXPECT_EQ(39, shot.pixels[0]);
    hl_bit_free(&shot);
}

TEST_F(Wrap, DrawPrimitives) {
    HL_BITMAP b{};
    b.width = 100, b.height = 100, b.pixels = HL_BIT_SPLIT_PIXELS;
    gen_wrap_draw_circle(&b, 50, 40, 10, 0x102030);
    const std::vector<std::string> v = rec->with("glVertex2f");
    ASSERT_EQ(10u, v.size()); // 36 degrees a step
    EXPECT_EQ("glVertex2f(59,40)", v[0]);
    EXPECT_EQ("glVertex2f(58,45)", v[1]); // 10 cos 36, 10 sin 36 truncated
    // Colours are 0xRRGGBB: 0x10, 0x20 and 0x30 give 16, 32 and 48.
    EXPECT_EQ("glColor3ub(16,32,48)", rec->with("glColor3ub")[0]);

    struct Case {
        HL_RECT r;
        bool drawn;
    };
    // An outline is skipped when none of it can show. {-30,0,20,5} ends at x = -10, and
    // {-1,-1,102,102} surrounds the 100 x 100 bitmap with all four sides outside. {-1,5,102,10} is
    // drawn because its top and bottom sides cross the bitmap.
    const std::vector<Case> rects = {{{10, 10, 20, 20}, true},    {{100, 0, 5, 5}, false},
                                     {{0, 100, 5, 5}, false},     {{-30, 0, 20, 5}, false},
                                     {{-1, -1, 102, 102}, false}, {{-1, 5, 102, 10}, true}};
    for (const Case &c : rects) {
        rec->clear();
        HL_RECT r = c.r;
        gen_wrap_draw_rectangle(&b, &r, 0xFFFFFF);
        EXPECT_EQ(c.drawn ? 4 : 0, rec->count("glVertex2f")) << c.r.x << "," << c.r.y;
    }
    rec->clear();
    // Of these four calls just the first may draw: 99 is the last valid coordinate, 100 is past
    // the edge, the circle at x = 200 spans 190 to 210, and a radius of 0 draws nothing.
    gen_wrap_draw_pixel(&b, 99, 99, 0);
    gen_wrap_draw_pixel(&b, 100, 0, 0);
    gen_wrap_draw_circle(&b, 200, 0, 10, 0);
    gen_wrap_draw_circle(&b, 50, 50, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"glVertex2f(99,99)"}, rec->with("glVertex2f"));
}

TEST_F(Wrap, GetPixelByDepth) {
    HL_BITMAP b{};
    HL_RECT r{0, 0, 4, 2};
    hl_bit_alloc(&b, &r, 24);
    // Pixel (2,1) of a 4-wide, 24-bit bitmap starts at byte (1 * 4 + 2) * 3 = 18. Its first byte
    // becomes the highest byte of the result.
    b.pixels[(1 * 4 + 2) * 3 + 0] = 0x12;
    b.pixels[(1 * 4 + 2) * 3 + 1] = 0x34;
    b.pixels[(1 * 4 + 2) * 3 + 2] = 0x56;
    EXPECT_EQ(0x123456, gen_wrap_get_pixel(&b, 2, 1));
    EXPECT_EQ(0, gen_wrap_get_pixel(&b, 4, 1));
    EXPECT_EQ(0, gen_wrap_get_pixel(nullptr, 0, 0));
    hl_bit_free(&b);
    HL_BITMAP w{};
    hl_bit_alloc(&w, &r, 15);
    gen_bit_put_pixel(&w, 3, 1, 0x7C1F);
    EXPECT_EQ(0x7C1F, gen_wrap_get_pixel(&w, 3, 1)); // 15 bits read as words
    hl_bit_free(&w);
    HL_BITMAP n{};
    hl_bit_alloc(&n, &r, 4);
    EXPECT_EQ(0, gen_wrap_get_pixel(&n, 0, 0));
    // Exactly one box also shows that the out-of-range and null reads above returned 0 silently;
    // the 4-bit depth is what gets reported.
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("gen_get_pixel_04", plat_scripted_boxes()[0].caption);
    EXPECT_EQ("Function not created yet", plat_scripted_boxes()[0].text);
    hl_bit_free(&n);
}

TEST_F(Wrap, VideoModeSetGoesFullScreenOrReportsTheRefusal) {
    HL_VIDEO_MODE ok{640, 480, 16, 60, 0, 0, 0, 0};
    plat_scripted_calls_clear();
    EXPECT_EQ(1, gen_wrap_video_mode_set(&ok, 1));
    bool fullscreen = false;
    for (const std::string &c : plat_scripted_calls())
        fullscreen = fullscreen || c.rfind("fullscreen", 0) == 0;
    EXPECT_TRUE(fullscreen);
    EXPECT_EQ(1, gen_wrap_video_mode_set(&ok, 0)); // back to a window
    // The scripted platform refuses 123 x 45. The single box expected below also proves that the
    // two accepted changes showed none.
    HL_VIDEO_MODE bad{123, 45, 16, 60, 0, 0, 0, 0};
    EXPECT_EQ(0, gen_wrap_video_mode_set(&bad, 1));
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("The graphics mode is not supported.", plat_scripted_boxes()[0].text);
    EXPECT_EQ("ChangeDisplaySettings Failed", plat_scripted_boxes()[0].caption);
}

TEST_F(Wrap, DeinitWritesTheStatisticsBeforeReleasingTextures) {
    hl_io_user_folder_setup("Velmo.ini", "GenTest");
    init(HL_RECT{0, 0, 640, 480});
    HL_BITMAP a = make(64, 64, 32), b = make(32, 32, 32);
    gen_wrap_bit_put(&a, nullptr, nullptr, 0);
    gen_wrap_bit_put(&b, nullptr, nullptr, 0);
    hl_bit_free(&b);
    // Forgets the deletion of b's texture, so the count after deinit is a's alone.
    rec->clear();
    rec->null_strings = true; // the window went first (Alt+F4): no context gives strings now
    gen_wrap_deinit();
    EXPECT_EQ(1, rec->count("glDeleteTextures")); // b went before, a now
    char host[HL_IO_PATH_MAX];
    ASSERT_EQ(1, hl_io_host_path(hl_io_config_path(), host, sizeof host));
    const std::string ini = velmo_read_file(host);
    // At 4 bytes a pixel, a takes 64 * 64 * 4 = 16384 bytes and b 32 * 32 * 4 = 4096. The maximum
    // is their sum, 20480; the current figure is a alone, which shows it was written before a's
    // texture was released. The names are those read at init, as the driver now gives none.
    EXPECT_NE(std::string::npos,
              ini.find("[System]\r\nVendor=Velmo Test\r\nRenderer=Test Renderer\r\n"
                       "TextureRamMax=20480\r\nTextureRamCurrent=16384\r\n"))
        << ini;
    EXPECT_EQ(0, gen_tex_started());
    a.handle = 0; // its slot went with the module
    hl_bit_free(&a);
    gen_tex_init();
}

TEST_F(Wrap, TheInstalledRecordFillsEverySlotInOrder) {
    const HL_DSP_3D_INTERFACE *i = gen_wrap_get_interface();
    // Comparing addresses catches two functions of the same type in each other's slots, which
    // would still compile.
    EXPECT_EQ(&gen_wrap_init, i->hl_dsp_3d_init);
    EXPECT_EQ(&gen_wrap_resize, i->hl_dsp_3d_resize);
    EXPECT_EQ(&gen_wrap_bit_put, i->hl_bit_3d_put);
    EXPECT_EQ(&gen_wrap_bit_free, i->hl_bit_3d_free);
    EXPECT_EQ(&gen_wrap_get_pixel, i->hl_bit_3d_get_pixel);
    // On the 3D display the snapshot reserves the name and asks for a capture at the frame.
    HL_BITMAP screen{};
    screen.width = 640, screen.height = 480, screen.bpp = 32, screen.pixels = HL_BIT_SPLIT_PIXELS;
    // Shared data now points at a local bitmap, so it must be set back to null before the test
    // returns.
    hl_dsp_data()->virtual_screen = &screen;
    std::remove((velmo_test_work() + "/Snap0000.tga").c_str()); // left by an earlier test
    EXPECT_EQ(1, hl_dsp_snapshot());
    EXPECT_EQ(1, gen_wrap_snapshot_pending());
    EXPECT_NE(std::string::npos, std::string(gen_wrap_snapshot_name()).find("Snap0000.tga"));
    hl_dsp_data()->virtual_screen = nullptr;
}

} // namespace
