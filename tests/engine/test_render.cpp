// The world renderer on a recording OpenGL table: visiting order, projection, walls and faces,
// the object sort, light and fog, the screen size, screen sprites and the background.
#include <cstdio>

#include "engine_fixture.h"
#include "gen_tex.h"
#include "gen_wrap.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_image.h"

namespace {

int32_t engine_light(int tint, int brightness) {
    return ENGINE_LIGHT_BASE + (tint * 16 + brightness) * 256;
}

// Seven tiles, each with only a far wall of its own bitmap W1..W7 (textures 1 to 7), and tile
// 8 a block with left wall L, right wall R, near wall N and faces F.
std::string wall_level() {
    std::vector<std::string> l = {"@a 9", "@b 12", "@c 12", "@d 32", "@e 32", "@f 64"};
    for (int i = 1; i <= 7; i++)
        l.push_back("$W" + std::to_string(i) + " = w" + std::to_string(i) + ".png");
    l.insert(l.end(), {"$L = l.png", "$R = r.png", "$N = n.png", "#F = f.png",
                       "^SPR = spr.png", "&1 = SPR, 12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0"});
    for (int i = 1; i <= 7; i++)
        l.push_back("%" + std::to_string(i) + " = NULL, NULL, NULL, NULL, NULL, W" +
                    std::to_string(i));
    l.push_back("%8 = F, F, L, N, R, NULL");
    l.push_back("%9 = NULL, F, L, N, R, NULL");
    return Engine::lines(l);
}

World_Cell &cell(int row, int column) {
    return engine_level.world[row * engine_level.world_columns + column];
}

void block(int row, int column, int tile, int up, int down) {
    World_Cell &c = cell(row, column);
    c.tile = int16_t(tile);
    for (int i = 0; i < 4; i++) {
        c.up[i] = int16_t(up);
        c.down[i] = int16_t(down);
    }
}

std::vector<unsigned> bound(const GlRecorder &r) {
    std::vector<unsigned> out;
    for (const std::string &c : r.with("glBindTexture")) {
        unsigned target = 0, texture = 0;
        std::sscanf(c.c_str(), "glBindTexture(%u,%u)", &target, &texture);
        out.push_back(texture);
    }
    return out;
}

class Render : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        init_3d_engine();
        ASSERT_EQ(0, load(wall_level())) << fatal;
        rec->clear();
    }
};

TEST_F(Render, ColumnsAreVisitedFromBothEdgesTowardsTheCamera) {
    // Camera in column 4 of row 9; row 8 (one row ahead) has L = 3.
    engine_state.view_depth = 1;
    row_length_table[1] = 3;
    for (int c = 1; c <= 7; c++)
        block(8, c, c, 12, 0);
    draw_world(4 * 12 + 6, 6, 9 * 12 + 6, 0);
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 7, 6, 5, 4}), bound(*rec));
}

TEST_F(Render, RowsAreDrawnFarToNearAndNearRowsAreCut) {
    engine_state.view_depth = 20;
    for (int r = 0; r < 12; r++)
        block(r, 4, r % 7 + 1, 12, 0);
    // Camera z 9 x 12 + 2: row 9's far edge is 2 ahead (skipped), row 8's near edge is cut.
    draw_world(4 * 12 + 6, 6, 9 * 12 + 2, 0);
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 1, 2}), bound(*rec));
    EXPECT_EQ(1, rec->count("glPushMatrix"));
    EXPECT_EQ(1, rec->count("glPopMatrix"));
}

TEST_F(Render, WallVerticesCarryThePerspectiveDepth) {
    engine_state.view_depth = 2;
    block(7, 4, 1, 12, 0);
    draw_world(4 * 12, 6, 9 * 12, 0); // the cell's far edge is 24 ahead
    const std::vector<std::string> v = rec->with("glVertex4f");
    ASSERT_EQ(4u, v.size());
    // Far-left corner, up: x 0 at depth 24 lands on pixel 160, height 6 on pixel
    // 100 - trunc(6 x 166 / 24) = 59.
    const float w = 24 * 0.0256f, q = 24 * 0.000390625f - 1;
    const float gx = float(2 * 160.0 / 319 - 1), gy = float(-(2 * 59.0 / 199 - 1));
    EXPECT_EQ(gl_line("glVertex4f(%g,%g,%g,%g)", gx * w, gy * w, q * w, w), v[0]);
    // The far-right corner at the bottom: x 12 on pixel 160 + trunc(12 x 200 / 24) = 260,
    // height -6 on pixel 141.
    const float gx2 = float(2 * 260.0 / 319 - 1), gy2 = float(-(2 * 141.0 / 199 - 1));
    EXPECT_EQ(gl_line("glVertex4f(%g,%g,%g,%g)", gx2 * w, gy2 * w, q * w, w), v[2]);
    EXPECT_EQ(gl_line("glTexCoord2f(%g,%g)", float(double(int((32 - 1.05) * 65536)) /
                                                   (32 * 65536.0)),
                      0.0f),
              rec->with("glTexCoord2f")[1]);
}

TEST_F(Render, FacesAndWallsFollowTheCamera) {
    engine_state.view_depth = 3;
    // A block right of the camera shows its left wall, one left of it its right wall; the up
    // face shows from above. Textures: L 8, R 9, N 10, F 11.
    block(7, 5, 8, 0, -12);
    block(7, 3, 8, 0, -12);
    draw_world(4 * 12 + 6, 30, 9 * 12 + 6, 0);
    std::vector<unsigned> b = bound(*rec);
    EXPECT_EQ((std::vector<unsigned>{11, 9, 10, 11, 8, 10}), b);

    // With no up face the walls on both sides show, but a right neighbour block as high covers
    // the right one; that neighbour's own left wall shows, as this cell has no up face.
    rec->clear();
    block(7, 5, 9, 0, -12);
    block(7, 6, 8, 0, -12);
    block(7, 3, 0, 0, 0);
    draw_world(4 * 12 + 6, 30, 9 * 12 + 6, 0);
    b = bound(*rec);
    EXPECT_EQ((std::vector<unsigned>{11, 8, 10, 8, 10}), b);
}

TEST_F(Render, SlopedUpFaceIsAPolygonWhenItFacesTheCamera) {
    engine_state.view_depth = 3;
    block(7, 4, 8, 20, -12);
    World_Cell &c = cell(7, 4);
    c.up[2] = c.up[3] = 24; // the right side raised, below the line of sight: the face is seen
    draw_world(4 * 12 + 6, 30, 9 * 12 + 6, 0);
    // The face's polygon carries 2.14 texture coordinates: u 64 / 16384 on its left.
    EXPECT_EQ(1, rec->count(gl_line("glTexCoord2f(%g,%g)", 64 / 16384.0f,
                                    float(int(256 * (32 - 1.15) - 64)) / 16384.0f)));
    EXPECT_EQ(1, rec->count(gl_line("glTexCoord2f(%g,%g)", 64 / 16384.0f, 64 / 16384.0f)));
    rec->clear();
    c.up[2] = c.up[3] = 80; // steeper than the line of sight: its back is seen
    draw_world(4 * 12 + 6, 30, 9 * 12 + 6, 0);
    EXPECT_EQ(0, rec->count(gl_line("glTexCoord2f(%g,%g)", 64 / 16384.0f, 64 / 16384.0f)));
}

TEST_F(Render, ObjectsOfACellAreSortedFarFirstAndEqualDepthsEnd) {
    engine_state.view_depth = 3;
    const int a = create_object(1, 4 * 12 + 6, 0, 7 * 12 + 8);
    const int b = create_object(1, 4 * 12 + 6, 0, 7 * 12 + 4);
    const int c = create_object(1, 4 * 12 + 6, 0, 7 * 12 + 4);
    draw_world(4 * 12 + 6, 6, 9 * 12 + 6, 0);
    const Cell_Object_List &l = engine_level.cell_lists[7 * 9 + 4];
    ASSERT_EQ(3, l.count);
    EXPECT_EQ(b, l.objects[0]);
    EXPECT_EQ(c, l.objects[1]);
    EXPECT_EQ(a, l.objects[2]);
}

TEST_F(Render, LightColoursTintsAndFog) {
    engine_state.light_base = ENGINE_LIGHT_BASE;
    engine_state.light_white = ENGINE_LIGHT_BASE + 3840;
    struct Case {
        int32_t light;
        float r, g, b;
        bool set;
    } cases[] = {
        {ENGINE_LIGHT_BASE + 3840, 1, 1, 1, true},
        {engine_light(2, 8), 0, 2048 * 0.0002441f, 0, true},
        {engine_light(8, 15), 3840 * 0.0002441f, 1920 * 0.0002441f, 1920 * 0.0002441f, true},
        {engine_light(14, 15), 0, 0, 0, true},
        {ENGINE_LIGHT_BASE - 1, 0, 0, 0, false},
        {ENGINE_LIGHT_BASE + 65536, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        rec->clear();
        set_light_color(c.light, 0.5f);
        if (c.set)
            EXPECT_EQ(std::vector<std::string>{gl_line("glColor4f(%g,%g,%g,%g)", c.r, c.g, c.b,
                                                       0.5f)},
                      rec->calls)
                << c.light;
        else
            EXPECT_TRUE(rec->calls.empty()) << c.light;
    }

    // A cell 10 rows ahead with fog from 6 rows loses 4 brightness steps.
    rec->clear();
    engine_state.light_cells = 1;
    engine_state.fog_start = 6;
    engine_state.fog_factor = 1.0;
    engine_state.view_depth = 10;
    row_length_table[10] = 2;
    block(0, 4, 1, 12, 0);
    draw_world(4 * 12 + 6, 6, 10 * 12 + 6, 0);
    const float i = 11 * 256 * 0.0002441f;
    EXPECT_EQ(1, rec->count(gl_line("glColor4f(%g,%g,%g,%g)", i, i, i, 1.0f)));
}

TEST_F(Render, FaceDrawersIssueOnePolygonEach) {
    rec->clear();
    draw_floor_quad(10, 20, 30, 40, 50, 60, 2560, 5120, 0, 32 * 65536, ENGINE_NONE);
    const std::vector<std::string> want = {
        "glEnable(3553)", "glBindTexture(3553,1)", "glBlendFunc(770,771)", "glEnable(3042)",
        "glBegin(9)"};
    ASSERT_GE(rec->calls.size(), want.size());
    EXPECT_EQ(want, std::vector<std::string>(rec->calls.begin(), rec->calls.begin() + 5));
    EXPECT_EQ(4, rec->count("glVertex4f"));
    EXPECT_EQ("glTexCoord2f(0,1)", rec->with("glTexCoord2f")[1]);
    EXPECT_EQ("glDisable(3553)", rec->calls.back());
}

TEST_F(Render, ScreenSizeAndTheRowLengthTable) {
    set_screen_size(479, 639);
    EXPECT_EQ(398, engine_state.focal_x);
    EXPECT_EQ(396, engine_state.focal_y);
    EXPECT_EQ(320, engine_state.centre_x);
    EXPECT_EQ(240, engine_state.centre_y);
    // The table was built at start-up with cell size 12, focal length 200 and width 319:
    // at depth 10 not even one cell fits, then it grows with the distance.
    engine_reset();
    init_3d_engine();
    EXPECT_EQ(2, row_length_table[0]);
    EXPECT_EQ(3, row_length_table[1]);
    EXPECT_EQ(4, row_length_table[2]);
    for (int d = 1; d <= 50; d++)
        EXPECT_GE(row_length_table[d], row_length_table[d - 1]);
    EXPECT_EQ(2 + 40, row_length_table[50]); // 40 x 12 x 200 / 610 + 159 < 319
}

TEST_F(Render, ScreenSpritesLandWhereTheScreenPositionSays) {
    set_screen_size(479, 639);
    // x 0 is the screen's left edge in floating point: width 101 puts the left edge on pixel 1
    // (it would be 3 with the centre's integer quotient -80).
    draw_screen_sprite(1, 0, 0, 0, 15, 0, 50, 101, 0, 0);
    const std::vector<std::string> v = rec->with("glVertex4f");
    ASSERT_EQ(4u, v.size());
    const float w = 100 * 0.0256f;
    float x = 0, y = 0, z = 0, ww = 0;
    std::sscanf(v[0].c_str(), "glVertex4f(%g,%g,%g,%g)", &x, &y, &z, &ww);
    EXPECT_FLOAT_EQ(w, ww);
    EXPECT_NEAR(1.0, (x / w + 1) * 639 / 2, 1e-3);
    EXPECT_EQ(1, rec->count("glPushMatrix")); // an identity projection around the sprite
}

TEST_F(Render, EditorOverlayMarksTheCellFourRowsAhead) {
    engine_state.view_depth = 6;
    block(5, 4, 1, 12, 0);
    draw_world(4 * 12 + 6, 6, 9 * 12 + 6, 0);
    EXPECT_EQ(0, rec->count("glBegin(1)"));
    rec->clear();
    draw_world(4 * 12 + 6, 6, 9 * 12 + 6, 2);
    EXPECT_EQ(8, rec->count("glBegin(1)")); // four lines at the far edge, four at the near
}

} // namespace

namespace {

TEST_F(Render, BackgroundCoversTheGameAreaFromItsTopLeftCorner) {
    // The OpenGL layer with a 256 x 256 game area: the background is resized to it.
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    hl_dsp_data()->ready = 1;
    hl_dsp_data()->active_3d = 1;
    gen_tex_init();
    HL_RECT area{0, 0, 256, 256};
    gen_wrap_resize(&area);
    HL_BITMAP pic{};
    const HL_RECT size{0, 0, 8, 8};
    ASSERT_EQ(1, hl_bit_alloc(&pic, &size, 24));
    for (int i = 0; i < 8 * 8 * 3; i++)
        pic.pixels[i] = uint8_t(i);
    ASSERT_EQ(1, hl_bit_save(&pic, "back.tga", nullptr, HL_BIT_SOFTWARE));
    hl_bit_free(&pic);
    load_background("back.tga");
    ASSERT_NE(nullptr, engine_background());
    EXPECT_EQ(256, engine_background()->width);
    rec->clear();
    draw_background();
    const std::vector<std::string> v = rec->with("glVertex2f");
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ("glVertex2f(0,0)", v[0]);
    EXPECT_EQ("glVertex2f(256,256)", v[3]);
    // A missing file: the box, and loading goes on.
    free_background();
    load_background("none.tga");
    EXPECT_EQ(nullptr, engine_background());
    EXPECT_EQ(std::vector<std::string>{"none.tga: Can't load background bitmap!"}, boxes());
    free_level();
    gen_tex_deinit();
    hl_dsp_data_reset();
}

} // namespace

namespace {

TEST_F(Render, ProjectedPointsAndEightBitBlends) {
    float gx = 0, gy = 0;
    // 12 right and 6 up at depth 24: pixel (160 + 100, 100 - 41).
    project_point(12, 6, 0, 0, 0, 24, &gx, &gy);
    EXPECT_FLOAT_EQ(float(2 * 260.0 / 319 - 1), gx);
    EXPECT_FLOAT_EQ(float(-(2 * 59.0 / 199 - 1)), gy);

    // Table 1 maps (a + 256 b) to a - b + 100 (mod 256): the pixel in the low byte, its right
    // neighbour (or, vertically, the pixel itself under the one below) in the high byte.
    std::vector<uint8_t> file(1 + 2 * 65536);
    file[0] = 2;
    for (int i = 0; i < 65536; i++)
        file[1 + 65536 + i] = uint8_t((i & 0xFF) - (i >> 8) + 100);
    char text[300];
    ASSERT_EQ(1, engine_transparency_read(file.data(), file.size(), "t.tab", text, sizeof text));
    std::vector<uint8_t> screen(320 * 200, 0);
    screen[10 * 320 + 5] = 50;
    screen[10 * 320 + 6] = 20;
    blend_rect_8bit(screen.data(), 5, 10, 6, 10, 1, 0);
    EXPECT_EQ(130, screen[10 * 320 + 5]); // 50 - 20 + 100
    EXPECT_EQ(20, screen[10 * 320 + 6]);  // the last column is not a left pixel
    screen[11 * 320 + 5] = 7;
    blend_rect_8bit(screen.data(), 5, 10, 5, 11, 0, 1);
    EXPECT_EQ(uint8_t(7 - 130 + 100), screen[10 * 320 + 5]);
    free_transparency_tables();
}

} // namespace
