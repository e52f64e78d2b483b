// Bitmaps drawn as textured quads: uploads, texture coordinates, state by copy flags, mirror,
// the texture memory figures and release.
#include "gen_fixture.h"
#include "hl_bitmap.h"

namespace {

// The whole call list is compared in order, so a GL call that is added, dropped or moved in the
// first put fails here. The quad is a strip in the order top left, bottom left, top right, bottom
// right. Rectangles are x, y, width, height, so 10, 20, 64, 32 ends at x 74 and y 52.
TEST_F(GenGl, FirstPutUploadsOnceAndDrawsOneQuadWithTheExactState) {
    HL_BITMAP b = make(64, 32, 32);
    HL_RECT d{10, 20, 64, 32}, s{0, 0, 64, 32};
    ASSERT_EQ(1, gen_wrap_bit_put(&b, &d, &s, 0));
    EXPECT_EQ(1, b.handle); // slot 0 + 1
    const std::vector<std::string> expected = {
        "glGenTextures(1)",
        gl_line("glBindTexture(%u,1)", GL_TEXTURE_2D),
        gl_line("glTexParameteri(%u,%u,%d)", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
        gl_line("glTexParameteri(%u,%u,%d)", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT),
        gl_line("glTexParameteri(%u,%u,%d)", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
        gl_line("glTexParameteri(%u,%u,%d)", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
        gl_line("glPixelStorei(%u,1)", GL_UNPACK_ALIGNMENT),
        // The row length and skips another user of the context may have left are undone.
        gl_line("glPixelStorei(%u,0)", GL_UNPACK_ROW_LENGTH),
        gl_line("glPixelStorei(%u,0)", GL_UNPACK_SKIP_ROWS),
        gl_line("glPixelStorei(%u,0)", GL_UNPACK_SKIP_PIXELS),
        gl_line("glTexImage2D(%u,0,%d,64,32,0,%u,%u)", GL_TEXTURE_2D, GL_RGBA8, GL_RGBA,
                GL_UNSIGNED_BYTE),
        gl_line("glTexParameteri(%u,%u,%d)", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
        gl_line("glEnable(%u)", GL_TEXTURE_2D),
        gl_line("glEnable(%u)", GL_BLEND),
        gl_line("glBlendFunc(%u,%u)", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        gl_line("glBegin(%u)", GL_TRIANGLE_STRIP),
        "glColor3f(1,1,1)",
        "glTexCoord2f(0,0)",
        "glVertex2f(10,20)",
        "glTexCoord2f(0,1)",
        "glVertex2f(10,52)",
        "glTexCoord2f(1,0)",
        "glVertex2f(74,20)",
        "glTexCoord2f(1,1)",
        "glVertex2f(74,52)",
        "glEnd()",
        gl_line("glDisable(%u)", GL_ALPHA_TEST),
        gl_line("glDisable(%u)", GL_TEXTURE_2D),
    };
    EXPECT_EQ(expected, rec->calls);
    // Texture memory is counted as width x height x 4 bytes, here 8192.
    EXPECT_EQ(64u * 32u * 4u, gen_wrap_texture_ram_current());

    // Drawn again: no upload, and the bind cache saves the bind.
    rec->clear();
    ASSERT_EQ(1, gen_wrap_bit_put(&b, &d, &s, 0));
    EXPECT_EQ(0, rec->count("glTexImage2D"));
    EXPECT_EQ(0, rec->count("glBindTexture"));

    // Changed pixels are uploaded again, once.
    b.flags |= HL_BITMAP_DIRTY;
    rec->clear();
    gen_wrap_bit_put(&b, &d, &s, 0);
    gen_wrap_bit_put(&b, &d, &s, 0);
    EXPECT_EQ(1, rec->count("glTexImage2D"));
    EXPECT_FALSE(b.flags & HL_BITMAP_DIRTY);
    // The new upload replaces the image in the same slot, so its bytes must not be added a second
    // time.
    EXPECT_EQ(64u * 32u * 4u, gen_wrap_texture_ram_current());
    hl_bit_free(&b);
}

// Coordinates are the source edges divided by the texture's size: 16 / 64 = 0.25 and 48 / 64 =
// 0.75 across, 8 / 64 = 0.125 and 24 / 64 = 0.375 down. The destination's place has no part in
// them.
TEST_F(GenGl, TextureCoordinatesFollowTheSourceRectangle) {
    HL_BITMAP b = make(64, 64, 32);
    HL_RECT d{0, 0, 32, 16}, s{16, 8, 32, 16};
    gen_wrap_bit_put(&b, &d, &s, 0);
    const std::vector<std::string> expected = {
        "glTexCoord2f(0.25,0.125)", "glTexCoord2f(0.25,0.375)", "glTexCoord2f(0.75,0.125)",
        "glTexCoord2f(0.75,0.375)"};
    EXPECT_EQ(expected, rec->with("glTexCoord2f"));
    hl_bit_free(&b);
}

// The put converts the 8-bit bitmap itself to 32 bits, so the caller's bpp changes, and the memory
// is counted at the converted depth: 64 x 64 x 4 = 16384 and 32 x 32 x 4 = 4096. Null rectangles
// stand for the whole bitmap.
TEST_F(GenGl, EightBitBitmapIsConvertedAndCountedThenFreed) {
    HL_BITMAP a = make(64, 64, 8);
    HL_BITMAP b = make(32, 32, 8);
    a.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    gen_wrap_bit_put(&a, nullptr, nullptr, 0);
    EXPECT_EQ(32, a.bpp);
    EXPECT_EQ(16384u, gen_wrap_texture_ram_current());
    gen_wrap_bit_put(&b, nullptr, nullptr, 0);
    EXPECT_EQ(16384u + 4096u, gen_wrap_texture_ram_current());
    hl_bit_free(&a); // through the display's slot 7
    EXPECT_EQ(0, a.handle);
    EXPECT_EQ(4096u, gen_wrap_texture_ram_current());
    // The maximum is a high-water mark: it keeps the 20480 bytes reached with both textures alive
    // and does not fall when one is freed.
    EXPECT_EQ(16384u + 4096u, gen_wrap_texture_ram_max());
    EXPECT_EQ(1, rec->count(gl_line("glDeleteTextures(1,1)")));
    // A second free has no handle left and changes nothing.
    gen_wrap_bit_free(&a);
    EXPECT_EQ(4096u, gen_wrap_texture_ram_current());
    EXPECT_EQ(1, rec->count("glDeleteTextures"));
    hl_bit_free(&b);
    EXPECT_EQ(0u, gen_wrap_texture_ram_current());
}

// One row of the table: the copy flags, the translucency level in percent, and the GL calls
// expected around the quad. Texture coordinates and vertices are left out because they do not
// depend on these flags.
struct StateCase {
    const char *name;
    int flags;
    int level;
    std::vector<std::string> before; // from glEnable(GL_TEXTURE_2D) to the first vertex
    std::vector<std::string> after;  // from glEnd()
};

// The alpha is 1 - level / 100, so level 25 gives 0.75 and level 100 gives 0. The level counts
// only with the translucent flag: the plain and keyed rows are set to 50 and still draw opaque.
// Level 0 falls back to the plain path. A keyed draw uses the alpha test to drop pixels whose
// alpha is 0.
TEST_F(GenGl, StateByCopyFlagsAndTranslucencyLevel) {
    const std::string tex = gl_line("glEnable(%u)", GL_TEXTURE_2D);
    const std::string blend_on = gl_line("glEnable(%u)", GL_BLEND);
    const std::string blend_fn =
        gl_line("glBlendFunc(%u,%u)", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const std::string begin = gl_line("glBegin(%u)", GL_TRIANGLE_STRIP);
    const std::string blend_off = gl_line("glDisable(%u)", GL_BLEND);
    const std::string alpha_off = gl_line("glDisable(%u)", GL_ALPHA_TEST);
    const std::string tex_off = gl_line("glDisable(%u)", GL_TEXTURE_2D);
    const std::vector<StateCase> cases = {
        {"plain",
         0,
         50,
         {tex, blend_on, blend_fn, begin, "glColor3f(1,1,1)"},
         {"glEnd()", alpha_off, tex_off}},
        {"translucent",
         HL_BIT_TRANSLUCENT,
         25,
         {tex, blend_fn, blend_on, begin, "glColor4f(1,1,1,0.75)"},
         {"glEnd()", blend_off, tex_off}},
        {"translucent at 100",
         HL_BIT_TRANSLUCENT,
         100,
         {tex, blend_fn, blend_on, begin, "glColor4f(1,1,1,0)"},
         {"glEnd()", blend_off, tex_off}},
        {"translucent at 0 is plain",
         HL_BIT_TRANSLUCENT,
         0,
         {tex, blend_on, blend_fn, begin, "glColor3f(1,1,1)"},
         {"glEnd()", alpha_off, tex_off}},
        {"keyed",
         HL_BIT_TRANSPARENT,
         50,
         {tex, gl_line("glAlphaFunc(%u,0)", GL_NOTEQUAL), gl_line("glEnable(%u)", GL_ALPHA_TEST),
          blend_on, begin, "glColor4f(1,1,1,1)"},
         {"glEnd()", blend_off, alpha_off, tex_off}},
        {"translucent wins over keyed",
         HL_BIT_TRANSLUCENT | HL_BIT_TRANSPARENT,
         50,
         {tex, blend_fn, blend_on, begin, "glColor4f(1,1,1,0.5)"},
         {"glEnd()", blend_off, tex_off}},
    };
    HL_BITMAP b = make(16, 16, 32);
    // Done outside the loop so that upload and bind calls do not show up in the lists of the first
    // case.
    gen_wrap_bit_put(&b, nullptr, nullptr, 0); // uploaded and bound before the cases
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The level is shared state and not an argument of the put, so each case has to set it
        // before drawing.
        hl_bit_translucency_set(c.level);
        rec->clear();
        gen_wrap_bit_put(&b, nullptr, nullptr, c.flags);
        const std::vector<std::string> &calls = rec->calls;
        std::vector<std::string> before, after;
        size_t i = 0;
        // rfind with position 0 tests only for a prefix. This collects the state calls up to the
        // first texture coordinate.
        while (i < calls.size() && calls[i].rfind("glTexCoord2f", 0) != 0)
            before.push_back(calls[i++]);
        // Skips the quad itself. If glEnd() were never called, i would stop at the end of the list
        // and after would stay empty, which fails the comparison without reading past the end.
        while (i < calls.size() && calls[i] != "glEnd()")
            i++;
        after.assign(calls.begin() + long(i), calls.end());
        EXPECT_EQ(c.before, before);
        EXPECT_EQ(c.after, after);
    }
    hl_bit_free(&b);
}

// Mirroring swaps the vertex edges and nothing else. The quad spans x 10 to 42 and y 20 to 36, so
// a mirror in x writes 42 where 10 stood, and one in y writes 36 where 20 stood.
TEST_F(GenGl, MirrorFlagsExchangeTheQuadsEdges) {
    struct Case {
        int flags;
        std::vector<std::string> vertices;
    };
    const std::vector<Case> cases = {
        {0, {"glVertex2f(10,20)", "glVertex2f(10,36)", "glVertex2f(42,20)", "glVertex2f(42,36)"}},
        {HL_BIT_MIRROR_X,
         {"glVertex2f(42,20)", "glVertex2f(42,36)", "glVertex2f(10,20)", "glVertex2f(10,36)"}},
        {HL_BIT_MIRROR_Y,
         {"glVertex2f(10,36)", "glVertex2f(10,20)", "glVertex2f(42,36)", "glVertex2f(42,20)"}},
        {HL_BIT_MIRROR_X | HL_BIT_MIRROR_Y,
         {"glVertex2f(42,36)", "glVertex2f(42,20)", "glVertex2f(10,36)", "glVertex2f(10,20)"}},
    };
    HL_BITMAP b = make(32, 16, 32);
    HL_RECT d{10, 20, 32, 16};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        rec->clear();
        gen_wrap_bit_put(&b, &d, nullptr, c.flags);
        EXPECT_EQ(c.vertices, vertices());
        // The texture coordinates stay in place: the source's left column meets the quad's
        // right edge when mirrored in x.
        EXPECT_EQ("glTexCoord2f(0,0)", rec->with("glTexCoord2f")[0]);
    }
    hl_bit_free(&b);
}

// Conversion from 24 to 32 bits is where the key colour turns into alpha 0, which the alpha test
// later drops. Pixels take 4 bytes afterwards, so bytes 3 and 7 are the alphas of the first two
// pixels: the key pixel gets 0 and its neighbour 255.
TEST_F(GenGl, KeyPixelsOfAConvertedBitmapGetAlphaZero) {
    HL_BITMAP b = make(16, 16, 24);
    b.pixels[0] = 255, b.pixels[1] = 0, b.pixels[2] = 255; // key colour at (0, 0)
    gen_wrap_bit_put(&b, nullptr, nullptr, HL_BIT_TRANSPARENT);
    ASSERT_EQ(32, b.bpp);
    EXPECT_EQ(0, b.pixels[3]);
    EXPECT_EQ(255, b.pixels[7]);
    hl_bit_free(&b);
}

TEST_F(GenGl, ThroughTheDisplaysCopyTheFrontEndClipsThenTheQuadIsDrawn) {
    HL_BITMAP screen{};
    screen.width = 640, screen.height = 480, screen.bpp = 32;
    // This is a marker and not a buffer: the screen has no pixels in memory, and the copy is sent
    // to the OpenGL put.
    screen.pixels = HL_BIT_SPLIT_PIXELS;
    HL_BITMAP b = make(64, 32, 32);
    HL_RECT d{600, 0, 64, 32};
    // The destination would reach x 664, so it is cut at 640 and 40 of 64 columns remain. The
    // source is cut by the same share, and the right texture edge becomes 40 / 64 = 0.625 instead
    // of 1.
    hl_bit_copy(&screen, &b, &d, nullptr, 0);
    const std::vector<std::string> expected = {"glVertex2f(600,0)", "glVertex2f(600,32)",
                                               "glVertex2f(640,0)", "glVertex2f(640,32)"};
    EXPECT_EQ(expected, vertices());
    EXPECT_EQ("glTexCoord2f(0.625,1)", rec->with("glTexCoord2f")[3]);
    hl_bit_free(&b);
}

// The bitmap keeps its nonzero handle when the slots go away, so a handle alone does not prove
// that a texture exists. The put has to notice that the slot is no longer in use and take a new
// one, or it would draw with a deleted texture. The count is 16 x 16 x 4 = 1024, with nothing left
// over from before the restart.
TEST_F(GenGl, AHandleFromBeforeTheSlotsWereReleasedIsUploadedAgain) {
    HL_BITMAP b = make(16, 16, 32);
    gen_wrap_bit_put(&b, nullptr, nullptr, 0);
    gen_tex_deinit(); // the 3D display stopped
    gen_tex_init();   // and started again
    rec->clear();
    ASSERT_EQ(1, gen_wrap_bit_put(&b, nullptr, nullptr, 0));
    EXPECT_EQ(1, rec->count("glTexImage2D"));
    EXPECT_EQ(1, rec->count("glBindTexture"));
    EXPECT_EQ(1024u, gen_wrap_texture_ram_current()); // counted once
    hl_bit_free(&b);
}

// The failure is reported by a return of 0 and leaves no trace: no handle is set and no memory is
// counted, so the bitmap can be freed as usual.
TEST_F(GenGl, PutWithoutTextureSlotsDrawsNothing) {
    gen_tex_deinit();
    HL_BITMAP b = make(16, 16, 32);
    EXPECT_EQ(0, gen_wrap_bit_put(&b, nullptr, nullptr, 0));
    EXPECT_EQ(0, b.handle);
    EXPECT_EQ(0, rec->count("glBegin"));
    EXPECT_EQ(0u, gen_wrap_texture_ram_current());
    hl_bit_free(&b);
}

} // namespace
