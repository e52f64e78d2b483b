// Texture slots (allocation, growth, reuse, references, release) and the one-entry bind cache.
#include <cstdio>

#include "gen_fixture.h"
#include "hl_bitmap.h"

namespace {

std::string bind(unsigned texture) {
    char line[64];
    std::snprintf(line, sizeof line, "glBindTexture(%u,%u)", GL_TEXTURE_2D, texture);
    return line;
}

TEST_F(GenGl, SlotsGrowByAHundredAndFreedSlotsAreReusedFirst) {
    std::vector<int> slots;
    for (int i = 0; i < 100; i++)
        slots.push_back(gen_tex_alloc());
    EXPECT_EQ(99, slots.back());
    EXPECT_EQ(100, gen_tex_slot_count());
    gen_tex_release(42);
    EXPECT_EQ(42, gen_tex_alloc()); // before the table grows
    EXPECT_EQ(100, gen_tex_slot_count());
    EXPECT_EQ(100, gen_tex_alloc()); // the 101st slot in use
    EXPECT_EQ(200, gen_tex_slot_count());
    const GEN_TEX_SLOT *s = gen_tex_slot(100);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->in_use);
    EXPECT_EQ(1, s->references);
    EXPECT_EQ(0, gen_tex_slot(150)->in_use); // the new ones zeroed
}

TEST_F(GenGl, ReferencesAndReleaseAll) {
    const int a = gen_tex_alloc(), b = gen_tex_alloc();
    ASSERT_EQ(0, a);
    ASSERT_EQ(1, b);
    gen_tex_add_ref(a);
    rec->clear();
    gen_tex_release(a); // two references: only one dropped
    EXPECT_EQ(0, rec->count("glDeleteTextures"));
    EXPECT_EQ(0, gen_tex_is_free(a));
    gen_tex_release(a);
    EXPECT_EQ(std::vector<std::string>{"glDeleteTextures(1,1)"}, rec->with("glDeleteTextures"));
    EXPECT_EQ(1, gen_tex_is_free(a));

    gen_tex_add_ref(b);
    gen_tex_add_ref(b);
    rec->clear();
    gen_tex_release_all(); // whatever the count
    EXPECT_EQ(std::vector<std::string>{"glDeleteTextures(1,2)"}, rec->with("glDeleteTextures"));
    EXPECT_EQ(1, gen_tex_is_free(b));
}

TEST_F(GenGl, SlotCallsCheckTheirSlotAndTheModule) {
    const int a = gen_tex_alloc();
    ASSERT_EQ(0, a); // slot 0 is a real slot...
    rec->clear();
    for (int bad : {-1, 1, 100, 1 << 30}) {
        EXPECT_EQ(0, gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, bad)) << bad;
        EXPECT_EQ(0, gen_tex_release(bad)) << bad;
    }
    EXPECT_TRUE(rec->calls.empty());
    gen_tex_deinit();
    EXPECT_EQ(GEN_TEX_NONE, gen_tex_alloc()); // ...and failure is told apart from it
    EXPECT_EQ(0, gen_tex_release(0));
    gen_tex_init();
    gen_gl_ready_set(0);
    EXPECT_EQ(GEN_TEX_NONE, gen_tex_alloc());
    gen_gl_ready_set(1);
    EXPECT_EQ(0, gen_tex_alloc());
}

TEST_F(GenGl, UploadFormatsByDepth) {
    HL_BITMAP b24{}, b32{};
    HL_RECT r{0, 0, 2, 4};
    hl_bit_alloc(&b24, &r, 24);
    hl_bit_alloc(&b32, &r, 32);
    const int s = gen_tex_alloc();
    rec->clear();
    gen_tex_upload(s, &b24);
    gen_tex_upload(s, &b32);
    char rgb[96], rgba[96];
    std::snprintf(rgb, sizeof rgb, "glTexImage2D(%u,0,3,2,4,0,%u,%u)", GL_TEXTURE_2D, GL_RGB,
                  GL_UNSIGNED_BYTE);
    std::snprintf(rgba, sizeof rgba, "glTexImage2D(%u,0,%d,2,4,0,%u,%u)", GL_TEXTURE_2D, GL_RGBA8,
                  GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ((std::vector<std::string>{rgb, rgba}), rec->with("glTexImage2D"));
    EXPECT_EQ(32, gen_tex_slot(s)->depth);
    hl_bit_free(&b24);
    hl_bit_free(&b32);
}

TEST_F(GenGl, BindCacheSkipsRepeatsAndStaysTrue) {
    const int a = gen_tex_alloc(), b = gen_tex_alloc(); // textures 1 and 2
    rec->clear();
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, b);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
    EXPECT_EQ((std::vector<std::string>{bind(1), bind(2), bind(1)}), rec->with("glBindTexture"));

    // Somebody else bound a texture with glBindTexture and says so: the next bind is made.
    rec->clear();
    EXPECT_EQ(-1, gen_gl_reset_bind_cache());
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
    EXPECT_EQ(std::vector<std::string>{bind(1)}, rec->with("glBindTexture"));

    // An upload binds directly; a later bind of the slot that was cached before is not lost.
    HL_BITMAP pic{};
    HL_RECT r{0, 0, 4, 4};
    hl_bit_alloc(&pic, &r, 32);
    rec->clear();
    gen_tex_upload(b, &pic);
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
    EXPECT_EQ((std::vector<std::string>{bind(2), bind(1)}), rec->with("glBindTexture"));

    // Deleting the bound texture: OpenGL binds 0 in its place, and the name may come back.
    rec->clear();
    gen_tex_release(a);
    rec->next_texture = 1;
    const int c = gen_tex_alloc();
    gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, c);
    EXPECT_EQ(std::vector<std::string>{bind(1)}, rec->with("glBindTexture"));
    hl_bit_free(&pic);
}

TEST_F(GenGl, DeinitReleasesEverySlotAndStartsAgain) {
    for (int i = 0; i < 3; i++)
        gen_tex_alloc();
    rec->clear();
    gen_tex_deinit();
    EXPECT_EQ(3, rec->count("glDeleteTextures"));
    EXPECT_EQ(0, gen_tex_slot_count());
    EXPECT_EQ(0, gen_tex_started());
    gen_tex_init();
    EXPECT_EQ(0, gen_tex_alloc());
}

} // namespace
