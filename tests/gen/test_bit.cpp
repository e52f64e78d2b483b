// Bitmap utilities, the per-slot draw lists and the quad batch of the OpenGL layer; the start
// of OpenGL; a texture handle kept across a restart of the 3D display.
#include <cstdio>
#include <cstring>

#include "gen_bit.h"
#include "gen_fixture.h"
#include "hl_bitmap.h"
#include "hl_io.h"
#include "hl_mem.h"

namespace {

// Vertex array calls are kept apart from rec->calls, so a test of those looks for them here and
// for texture binds there.
std::vector<std::string> g_arrays;

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    g_arrays.push_back(gl_line("glDrawArrays(%u,%d,%d)", mode, first, count));
}
// Reads the first vertex during the call, while the buffer still holds it; the position of the
// later vertices is not recorded.
void VertexPointer(GLint size, GLenum, GLsizei stride, const void *p) {
    const float *v = static_cast<const float *>(p);
    g_arrays.push_back(gl_line("vertices(%d,%d) %g,%g", size, stride, v[0], v[1]));
}

class GenBit : public GenGl {
  protected:
    void SetUp() override {
        // The base goes first: it installs the recording table, and doing so later would replace
        // the two entries set below.
        GenGl::SetUp();
        g_arrays.clear();
        gen_gl_fn.glDrawArrays = DrawArrays;
        gen_gl_fn.glVertexPointer = VertexPointer;
        gen_bit_draw_list_init();
    }
    void TearDown() override {
        gen_bit_draw_list_clear();
        gen_bit_draw_list_free();
        gen_bit_vertex_buffer_free();
        // Runs after every test, including those that never started a batch or already ended it.
        gen_draw_bitmap_end();
        gen_draw_bitmap_free();
        // Dropped so that a later end of frame does not call into the lists freed above.
        gen_wrap_end_frame_hook_set(nullptr);
        GenGl::TearDown();
    }
};

TEST_F(GenBit, ScaleColoursKeepsTheLowByteAndLeavesSharedPalettesAlone) {
    HL_BITMAP b = make(1, 1, 24);
    b.pixels[0] = 200;
    b.pixels[1] = 100;
    b.pixels[2] = 51;
    gen_bit_scale_colors(&b, 0.5f, 0.5f, 0.5f, 1);
    // Fractions are cut, not rounded: 51 * 0.5 is 25.5 and gives 25.
    EXPECT_EQ((std::vector<uint8_t>{100, 50, 25}), std::vector<uint8_t>(b.pixels, b.pixels + 3));
    b.pixels[0] = 200;
    gen_bit_scale_colors(&b, 2.0f, 1, 1, 1);
    EXPECT_EQ(144, b.pixels[0]); // 400 kept to 8 bits
    hl_bit_free(&b);

    // Two 8-bit bitmaps share a palette of 16 colours: scaling one copies it first.
    HL_PALETTE *shared = hl_pal_alloc(nullptr, 16, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    ASSERT_NE(nullptr, shared);
    HL_BITMAP a = make(2, 2, 8), c = make(2, 2, 8);
    a.palette = shared;
    c.palette = shared;
    // The palette was assigned by hand, so the count of its two users is set by hand too. Scaling
    // a must give up one of them, which leaves 1 for c.
    shared->refs = 2;
    gen_bit_scale_colors(&a, 0.5f, 0.5f, 0.5f, 1);
    EXPECT_NE(shared, a.palette);
    EXPECT_EQ(16, a.palette->count);
    EXPECT_EQ(shared->rgb[10].r / 2, a.palette->rgb[10].r);
    EXPECT_EQ(1, shared->refs);
    EXPECT_EQ(shared, c.palette);
    hl_bit_free(&a);
    hl_bit_free(&c);
}

TEST_F(GenBit, GreyScaleGivesTheBitmapItsOwnRamp) {
    HL_PALETTE *pal = hl_pal_alloc(nullptr, 8, HL_PAL_ALLOC_RGB);
    ASSERT_NE(nullptr, pal);
    pal->rgb[3] = HL_PALETTE_RGB{30, 60, 90};
    HL_BITMAP b = make(2, 1, 8), other = make(1, 1, 8);
    b.pixels[0] = 3;
    b.pixels[1] = 7;
    b.palette = pal;
    other.palette = pal;
    pal->refs = 2;
    gen_bit_convert_to_grey_scale(&b);
    // Index 3 stood for (30, 60, 90), whose mean is 60. The pixel now holds the grey level itself,
    // so the palette grows from 8 to 256 entries with entry 60 being grey 60.
    EXPECT_EQ(60, b.pixels[0]);
    EXPECT_EQ(256, b.palette->count);
    EXPECT_EQ(60, b.palette->rgb[60].g);
    EXPECT_EQ(90, pal->rgb[3].b); // the other bitmap's colours stay
    hl_bit_free(&b);
    hl_bit_free(&other);
}

TEST_F(GenBit, ColourAndGreyRefusals) {
    HL_BITMAP b = make(2, 2, 8);
    // The exit happens in a child process, so b is still intact here for the next check and for
    // the free. The test gives b no palette, and w has a depth that is refused even without that
    // question.
    EXPECT_EXIT(gen_bit_scale_colors(&b, 1, 1, 1, 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(gen_bit_convert_to_grey_scale(&b), ::testing::ExitedWithCode(1), "");
    HL_BITMAP w = make(2, 2, 16);
    EXPECT_EXIT(gen_bit_scale_colors(&w, 1, 1, 1, 1), ::testing::ExitedWithCode(1), "");
    hl_bit_free(&b);
    hl_bit_free(&w);
}

TEST_F(GenBit, FitIntoBitmapChecksTheRoom) {
    HL_BITMAP dst = make(100, 100, 24), src = make(10, 10, 24);
    std::memset(src.pixels, 9, 300);
    // The last column that fits: 90 + 10 is exactly 100. At 91 the source would end at 101, which
    // is refused, as are negative positions.
    gen_bit_fit_into_bitmap(&dst, &src, 90, 0);
    // The last byte of the source's top right pixel, at column 99 of row 0.
    EXPECT_EQ(9, dst.pixels[(90 + 9) * 3 + 2]);
    EXPECT_EXIT(gen_bit_fit_into_bitmap(&dst, &src, 91, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(gen_bit_fit_into_bitmap(&dst, &src, -1, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(gen_bit_fit_into_bitmap(&dst, &src, 0, -5), ::testing::ExitedWithCode(1), "");
    hl_bit_free(&dst);
    hl_bit_free(&src);
}

TEST_F(GenBit, TgaOfTwoPixelsBottomRowFirstInBgr) {
    HL_BITMAP b = make(2, 1, 24);
    const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(b.pixels, px, 6);
    ASSERT_EQ(1, gen_bit_tga_save(&b, "two.tga", nullptr));
    int32_t size = 0;
    uint8_t *f = static_cast<uint8_t *>(hl_io_file_load("two.tga", &size));
    ASSERT_NE(nullptr, f);
    // An 18-byte TGA header and two pixels of three bytes.
    ASSERT_EQ(24, size);
    // Width 2 and height 1 with the low byte first, then 24 bits a pixel and a zero descriptor,
    // which means the bottom row comes first.
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 1, 0, 24, 0}), std::vector<uint8_t>(f + 12, f + 18));
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 6, 5, 4}), std::vector<uint8_t>(f + 18, f + 24));
    hl_mem_free(f);
    // A rectangle of zero width makes the save report 0.
    const HL_RECT empty{0, 0, 0, 1};
    EXPECT_EQ(0, gen_bit_tga_save(&b, "none.tga", &empty));
    hl_bit_free(&b);
}

const float kDst[4] = {-1, 1, 0.5f, 0.5f};
const float kSrc[4] = {0, 0, 1, 1};

TEST_F(GenBit, SwitchingSlotsDrawsTheListBefore) {
    gen_tex_alloc();
    gen_tex_alloc();
    gen_tex_alloc();
    gen_tex_alloc();
    gen_tex_alloc();
    const int six = gen_tex_alloc();
    // Slots are numbered from 0, so the sixth one is 5.
    ASSERT_EQ(5, six);
    gen_bit_add_to_list(3, kDst, kSrc);
    gen_bit_add_to_list(3, kDst, kSrc);
    // Adding to the current slot only queues; the move to slot 5 below is what draws slot 3.
    EXPECT_TRUE(g_arrays.empty());
    gen_bit_add_to_list(5, kDst, kSrc);
    ASSERT_EQ(2u, g_arrays.size());
    EXPECT_EQ("vertices(3,16) -1,0.5", g_arrays[0]);
    // Two quads of two triangles each: 2 * 6 = 12 vertices in one call.
    EXPECT_EQ(gl_line("glDrawArrays(%u,0,12)", GL_TRIANGLES), g_arrays[1]);
    // Slot 3 holds the fourth texture made, and the recorder numbers them from 1.
    EXPECT_EQ(1, rec->count(gl_line("glBindTexture(%u,4)", GL_TEXTURE_2D)));
    // The end of the frame draws slot 5's quad and empties every list.
    g_arrays.clear();
    gen_wrap_end_frame();
    EXPECT_EQ(gl_line("glDrawArrays(%u,0,6)", GL_TRIANGLES), g_arrays.back());
    EXPECT_EQ(0, gen_bit_quad_count());
    // A first index of -1 marks an empty list.
    EXPECT_EQ(-1, gen_bit_list(3).first);
    // With no current slot the end of the frame draws nothing.
    g_arrays.clear();
    gen_bit_end_frame();
    EXPECT_TRUE(g_arrays.empty());
    EXPECT_EXIT(gen_bit_add_to_list(-1, kDst, kSrc), ::testing::ExitedWithCode(1), "");
}

TEST_F(GenBit, AListLongerThanTheVertexBuffersIsDrawnInParts) {
    gen_tex_alloc();
    for (int i = 0; i < 3000; i++)
        gen_bit_add_to_list(0, kDst, kSrc);
    gen_bit_flush_list();
    int vertices = 0;
    for (const std::string &a : g_arrays) {
        unsigned mode = 0;
        int first = 0, count = 0;
        // Only draw lines parse to three numbers; the vertex pointer lines in the same list are
        // passed over.
        if (std::sscanf(a.c_str(), "glDrawArrays(%u,%d,%d)", &mode, &first, &count) == 3)
            vertices += count;
    }
    EXPECT_EQ(3000 * 6, vertices);
    // One pointer line and one draw line would make 2, so more than that shows the list was split.
    EXPECT_GT(g_arrays.size(), 2u);
}

TEST_F(GenBit, QuadBatchCornersAndItsBound) {
    gen_draw_bitmap_start();
    const HL_RECT d{10, 20, 30, 40};
    gen_draw_bitmap(nullptr, &d, nullptr, nullptr);
    const float *p = gen_draw_bitmap_buffer(0);
    // The rectangle is x, y, width and height, and the batch adds 1728 to x and 1824 to y. The
    // third corner is therefore at 10 + 30 and 20 + 40 before the shift.
    EXPECT_FLOAT_EQ(10 + 1728, p[0]);
    EXPECT_FLOAT_EQ(20 + 1824, p[1]);
    EXPECT_FLOAT_EQ(999999, p[2]);
    EXPECT_FLOAT_EQ(40 + 1728, p[8]); // the third corner: bottom-right
    EXPECT_FLOAT_EQ(60 + 1824, p[9]);
    for (int i = 0; i < 1500; i++)
        gen_draw_bitmap(nullptr, &d, nullptr, nullptr);
    // The count rises by 24 a quad, and the quad drawn before the loop makes 1501.
    EXPECT_EQ(1501 * 24, gen_draw_bitmap_count());
    // A batch that is still open refuses a second start, and once ended it refuses more quads.
    EXPECT_EXIT(gen_draw_bitmap_start(), ::testing::ExitedWithCode(1), "");
    gen_draw_bitmap_end();
    EXPECT_EXIT(gen_draw_bitmap(nullptr, &d, nullptr, nullptr), ::testing::ExitedWithCode(1), "");
}

TEST_F(GenBit, StartClearsColourAndDepth) {
    gen_gl_start();
    const std::vector<std::string> expected = {"glClearColor(0,0,0,0)", "glClearDepth(500)",
                                               "glClearIndex(0)",
                                               gl_line("glClear(%u)", GL_COLOR_BUFFER_BIT |
                                                                          GL_DEPTH_BUFFER_BIT)};
    // The whole log is compared, so an added call or a changed order fails as well.
    EXPECT_EQ(expected, rec->calls);
}

TEST_F(GenBit, AHandleFromBeforeARestartNamesNoOtherBitmapsTexture) {
    HL_BITMAP a = make(16, 16, 32), b = make(16, 16, 32);
    HL_RECT d{0, 0, 16, 16};
    ASSERT_EQ(1, gen_wrap_bit_put(&a, &d, nullptr, 0));
    EXPECT_EQ(1, a.handle);
    // The 3D display stops and starts again: the slots go, and b takes slot 0.
    gen_tex_deinit();
    gen_tex_init();
    ASSERT_EQ(1, gen_wrap_bit_put(&b, &d, nullptr, 0));
    // The same number that a still carries from before the restart, so the handle alone cannot
    // tell whose texture the slot holds.
    EXPECT_EQ(1, b.handle);
    const GLuint b_texture = GLuint(gen_tex_slot(0)->texture);
    rec->clear();
    ASSERT_EQ(1, gen_wrap_bit_put(&a, &d, nullptr, 0)); // uploaded afresh, not b's picture
    EXPECT_EQ(1, rec->count("glTexImage2D"));
    EXPECT_EQ(2, a.handle);
    // Freeing b's old sharer cannot release b's texture either.
    HL_BITMAP stale = a;
    stale.handle = 1;
    // The copy shares a's pixel pointer; clearing it keeps the free below from touching pixels
    // that a still owns.
    stale.pixels = nullptr;
    rec->clear();
    gen_wrap_bit_free(&stale);
    EXPECT_EQ(0, rec->count("glDeleteTextures"));
    EXPECT_EQ(b_texture, GLuint(gen_tex_slot(0)->texture));
    EXPECT_EQ(1, gen_tex_slot(0)->in_use);
    hl_bit_free(&a);
    hl_bit_free(&b);
}

} // namespace
