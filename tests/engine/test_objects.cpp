// Objects and their cell lists, the animation updaters, moving cells, animated objects and the
// face heights.
#include <cmath>

#include "engine_fixture.h"
#include "plat_scripted.h"

namespace {

std::vector<int> list_of(int row, int column) {
    // Copies the used part of the list, so the result does not change when objects move later.
    const Cell_Object_List &c = engine_level.cell_lists[row * engine_level.world_columns + column];
    return std::vector<int>(c.objects, c.objects + c.count);
}

// The columns of a row whose lists hold the object.
std::vector<int> columns_with(int object, int row) {
    // An object entered twice in the same list would give its column twice, so the comparisons
    // also catch double entries.
    std::vector<int> out;
    for (int c = 0; c < engine_level.world_columns; c++)
        for (int o : list_of(row, c))
            if (o == object)
                out.push_back(c);
    return out;
}

// z 18 lies in row 1, as cells are 12 wide. Moving from x 30 to x 54 is two cells, and the listed
// columns shift from 2-4 to 4-6. The old entries have to disappear with the move, and reg_column
// is the first of the new ones.
TEST_F(Engine, ObjectsAreEnteredInTheCellsTheirWidthCovers) {
    ASSERT_EQ(0, load(small_level())) << fatal;
    const int n = create_object(1, 30, 0, 18);
    EXPECT_EQ(1, n);
    EXPECT_EQ((std::vector<int>{2, 3, 4}), columns_with(n, 1));
    move_object(n, 54, 0, 18);
    EXPECT_EQ((std::vector<int>{4, 5, 6}), columns_with(n, 1));
    EXPECT_EQ(4, engine_level.objects[n].reg_column);
    // Off the world: in no list, and back again.
    move_object(n, 9999, 9999, 9999);
    EXPECT_TRUE(columns_with(n, 1).empty());
    move_object(n, 30, 0, 18);
    EXPECT_EQ((std::vector<int>{2, 3, 4}), columns_with(n, 1));
}

// A cell list holds 15 objects. The sixteenth still gets its number but stands in no list until it
// is moved again after a place has become free, even if the move leads to the spot where it
// already is. It is then added at the end.
TEST_F(Engine, AFullCellListSkipsTheSixteenthObject) {
    ASSERT_EQ(0, load(small_level())) << fatal;
    for (int i = 0; i < 16; i++)
        create_object(1, 18, 0, 6);
    EXPECT_EQ(15, int(list_of(0, 1).size()));
    EXPECT_TRUE(columns_with(16, 0).empty());
    // Leaving frees a place.
    move_object(1, 9999, 0, 9999);
    move_object(16, 18, 0, 6);
    EXPECT_EQ(16, list_of(0, 1).back());
}

TEST_F(Engine, ObjectNumbersEndAt997) {
    ASSERT_EQ(0, load(small_level())) << fatal;
    // The objects are put far off the world, so only the table's limit counts and not the room in
    // the cell lists. Numbers start at 1.
    for (int i = 1; i <= 997; i++)
        ASSERT_EQ(i, create_object(1, 9999, 9999, 9999));
    EXPECT_EXIT(create_object(1, 0, 0, 0), ::testing::ExitedWithCode(1), "");
}

TEST_F(Engine, UndefinedSpriteIsFatalWithItsMessage) {
    ASSERT_EQ(0, load(small_level())) << fatal;
    EXPECT_EXIT(
        {
            plat_scripted_boxes_reset();
            engine_level.objects[5].sprite = 7;
            assign_sprite_to_object(5);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(Engine, EngineErrorShowsItsTextAsItStands) {
    engine_error("Sprite %d is NOT defined! Add a line starting with &%d= in the level's .def file",
                 7, 7);
    // The text itself contains format characters. They must come out as written, which holds only
    // if the finished text is never used as a format again.
    engine_error("%s", "level %s%n%x");
    const std::vector<std::string> expected = {
        "Error: Error: Sprite 7 is NOT defined! Add a line starting with &7= in the level's .def "
        "file",
        "Error: Error: level %s%n%x"};
    EXPECT_EQ(expected, boxes());
}

// A level with a 4-frame animation of delays 10, a ping-pong one and a single-frame ping-pong.
std::string anim_level() {
    // The four animations get the numbers 0 to 3 in the order of their lines: RUN, PP, ONE and
    // then FLA, which animates bitmaps and not sprite bitmaps.
    return small_level(Engine::lines(
        {"^A0 = a0.png", "^A1 = a1.png", "^A2 = a2.png", "^A3 = a3.png",
         "<RUN = A0, 10, A1, 10, A2, 10, A3, 10", "<*PP = A0, 10, A1, 10, A2, 10, A3, 10",
         "<*ONE = A2, 10", ">FLA = FL, 4, WA, 4"}));
}

int current_frame(int animated) {
    return engine_level.animated[animated].current;
}

// With a delay of 10 and steps of 3 the timer runs 7, 4, 1, -2. Below zero the next frame begins,
// and the overrun is added to its delay: 10 + 2 = 12. The animation's own entry then takes over
// the texture of the new frame.
TEST_F(Engine, AnimatedBitmapsStepByTheirDelaysAndCarryTheOverrun) {
    ASSERT_EQ(0, load(anim_level())) << fatal;
    const int run = find_sprite_animation("RUN");
    for (int i = 0; i < 4; i++)
        update_animated_bitmaps(3);
    EXPECT_EQ(1, current_frame(run));
    EXPECT_DOUBLE_EQ(12, engine_level.animated[run].timer);
    const Sprite_Bitmap_Entry &own =
        engine_level.sprite_bitmaps[engine_level.animated[run].own_entry];
    EXPECT_EQ(engine_level.sprite_bitmaps[find_sprite_bitmap("A1")].texture, own.texture);

    // The game's step, 0.3 x 3.0 a tick: frame 1 after 12 ticks, which then lasts its delay
    // plus the 0.8 by which frame 0 overran.
    engine_reset();
    ASSERT_EQ(0, load(anim_level())) << fatal;
    // Eleven ticks of 0.9 make 9.9, just short of the delay, and the twelfth makes 10.8. The sums
    // are not exact in floating point, hence the comparison within a tolerance below.
    for (int tick = 0; tick < 11; tick++)
        update_animated_bitmaps(0.3 * 3.0);
    EXPECT_EQ(0, current_frame(run));
    update_animated_bitmaps(0.3 * 3.0);
    EXPECT_EQ(1, current_frame(run));
    EXPECT_NEAR(10.8, engine_level.animated[run].timer, 1e-9);
    // A floor animation shows its current frame in its own bitmap entry.
    const int fla = find_bitmap("FLA");
    // FLA is the fourth animation of the level, so its number is 3.
    const Animated_Bitmap &fa = engine_level.animated[find_bitmap("FLA") >= 0 ? 3 : 0];
    ASSERT_EQ(0, fa.kind);
    EXPECT_EQ(engine_level.bitmaps[fa.frames[fa.current]].texture,
              engine_level.bitmaps[fla].texture);
}

TEST_F(Engine, PingPongRunsBackAndForthAndOneFrameStaysOnFrameZero) {
    ASSERT_EQ(0, load(anim_level())) << fatal;
    const int pp = find_sprite_animation("PP"), one = find_sprite_animation("ONE");
    std::vector<int> shown{0};
    for (int i = 0; i < 200; i++) {
        update_animated_bitmaps(1);
        if (current_frame(pp) != shown.back())
            shown.push_back(current_frame(pp));
        EXPECT_EQ(0, current_frame(one));
    }
    // 200 steps give more changes than needed, so this only cuts the list. The end frames 3 and 0
    // appear once at each turn and not twice. With a single frame, turning round must not leave
    // frame 0.
    shown.resize(9);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1, 2}), shown);
}

TEST_F(Engine, ObjectAnimationsLoopAsTheirCountSays) {
    ASSERT_EQ(0, load(anim_level())) << fatal;
    const int n = create_object(1, 18, 0, 6);
    const int run = find_sprite_animation("RUN");
    asign_animation_to_object(n, run, 1, 2); // once, from frame 2
    // This is a copy, so the loop count is read afresh from the table after the updates. The
    // object plays a private copy of RUN with its own sprite bitmap entry, and p refers to that
    // copy and follows its changes.
    const Object_EStuff x = engine_level.estuff[n];
    ASSERT_GE(x.sprite_bitmap, 0);
    EXPECT_EQ(x.sprite_bitmap, engine_level.objects[n].sprite_bitmap);
    const Animated_Bitmap &p = engine_level.animated[x.animated_bitmap];
    EXPECT_EQ(2, p.current);
    EXPECT_EQ(n, p.owner);
    for (int i = 0; i < 100; i++)
        update_animated_bitmaps(1);
    EXPECT_EQ(3, p.current); // played out: the last frame stays
    EXPECT_EQ(0, engine_level.estuff[n].loop_count);

    // A second animation reuses the object's private entries; a start frame past the end is
    // the last frame.
    const int count = engine_level.sprite_bitmap_count;
    // Frame 9 does not exist in PP, so it starts on frame 3. The unchanged count shows that no
    // second private entry was made.
    asign_animation_to_object(n, find_sprite_animation("PP"), -1, 9);
    EXPECT_EQ(count, engine_level.sprite_bitmap_count);
    EXPECT_EQ(3, engine_level.animated[x.animated_bitmap].current);
}

TEST_F(Engine, AnAnimationTheLevelLacksIsFatal) {
    ASSERT_EQ(0, load(anim_level())) << fatal;
    const int n = create_object(1, 18, 0, 6);
    EXPECT_EQ(-1, find_sprite_animation("anim_block_1"));
    // The failed search gives -1, and passing that on ends the program. With no level loaded the
    // call returns without doing anything, as WithoutALevelNothingHappens shows.
    EXPECT_EXIT(asign_animation_to_object(n, find_sprite_animation("anim_block_1"), -1, 0),
                ::testing::ExitedWithCode(1), "");
}

// Speed 5 moves the faces by 0.5 per unit of time, so a step of 4 lifts both by 2 and keeps them
// 10 apart. Ten steps bring the up face from 20 to 40, where the wait of 30 begins in full.
TEST_F(Engine, MovingCellRisesWaitsAndGoesBack) {
    ASSERT_EQ(0, load(small_level("*2, 3 = 1, 20, 10, 0, 40, 5, 30, 20, 5, 30\r\n"))) << fatal;
    const World_Cell &c = engine_level.world[2 * 8 + 3];
    update_moving_cells(4); // first step: from the up altitude, 0.5 x elapsed
    EXPECT_EQ(22, c.up[0]);
    EXPECT_EQ(12, c.down[3]);
    EXPECT_EQ(1, c.tile);
    for (int i = 0; i < 9; i++)
        update_moving_cells(4);
    EXPECT_EQ(40, c.up[2]);
    EXPECT_EQ(30, c.down[0]);
    EXPECT_DOUBLE_EQ(30, engine_level.moving[0].wait);
    // Seven steps use 28 of the 30. The eighth ends the wait and only switches to the next frame,
    // and the cell starts down one call later, from 40 to 38.
    for (int i = 0; i < 7; i++)
        update_moving_cells(4); // waits 30
    EXPECT_EQ(0, engine_level.moving[0].current);
    update_moving_cells(4);
    EXPECT_EQ(1, engine_level.moving[0].current);
    EXPECT_EQ(ENGINE_NONE, engine_level.moving[0].wait);
    update_moving_cells(4);
    EXPECT_EQ(38, c.up[1]);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Engine, AWrongMovingCellHeightIsShownOnce) {
    // The up face starts below the down face. The load reports this through the services and goes
    // on, so the one box comes from the five updates.
    ASSERT_EQ(0, load(small_level("*2, 3 = 1, 10, 20, 0, 40, 5, 30, 20, 5, 30\r\n"))) << fatal;
    for (int i = 0; i < 5; i++)
        update_moving_cells(1);
    EXPECT_EQ(std::vector<std::string>{"Error: Error: The height of a moving cell is wrong!"},
              boxes());
}

TEST_F(Engine, AnimatedObjectRunsItsLegsAndWaits) {
    ASSERT_EQ(0, load(small_level("+1 = 10, 0, 10, 2, 3, 40, 0, 10, 2, 4\r\n"))) << fatal;
    const World_Object &o = engine_level.objects[1];
    const Animated_Object &a = engine_level.anim_objects[0];
    // Steps of 5 at speed 2 take x from 10 to 20, 30 and 40, where the leg's time of 15 is used
    // up.
    update_animated_objects(5); // leg 0: 15 long in time, 2 a unit
    EXPECT_DOUBLE_EQ(20, o.x);
    update_animated_objects(5);
    update_animated_objects(5); // the leg ends: lands on way-point 1
    EXPECT_DOUBLE_EQ(40, o.x);
    EXPECT_EQ(1, a.current);
    EXPECT_DOUBLE_EQ(3, a.wait);
    update_animated_objects(2);
    // 3 - 2 - 2 would be -1, so the wait is held at 0. The way back starts with the next call, 40
    // - 10 = 30, and the cell lists follow as they do for move_object.
    update_animated_objects(2); // waited 3: at 0, not below
    EXPECT_DOUBLE_EQ(0, a.wait);
    update_animated_objects(5); // leg 1 back
    EXPECT_DOUBLE_EQ(30, o.x);
    EXPECT_EQ((std::vector<int>{2, 3, 4}), columns_with(1, 0));
}

TEST_F(Engine, WithoutALevelNothingHappens) {
    // Runs before any load, and twice, as freeing must not rely on tables being there.
    // create_object gives 0 here, which is not the number of any object it creates.
    free_level(); // tables never allocated
    free_level();
    update_animated_bitmaps(1);
    update_moving_cells(1);
    update_animated_objects(1);
    move_object(1, 2, 3, 4);
    asign_animation_to_object(1, 0, -1, 0);
    draw_world(0, 0, 0, 0);
    EXPECT_EQ(0, create_object(1, 0, 0, 0));
    EXPECT_EQ(ENGINE_NONE, up_face_height(1, 1));
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_TRUE(boxes().empty());

    ASSERT_EQ(0, load(small_level())) << fatal;
    free_level();
    EXPECT_EQ(0, engine_level.bitmap_count);
    EXPECT_EQ(0, engine_level.object_count);
    EXPECT_EQ(nullptr, engine_level.world);
    // One call for each of the three pictures of small_level: fl, wa and spr.
    EXPECT_EQ(3, rec->count("glDeleteTextures"));
}

TEST_F(Engine, FaceHeightsUnderAPoint) {
    ASSERT_EQ(0, load(small_level())) << fatal;
    World_Cell &flat = engine_level.world[1 * 8 + 1];
    flat.tile = 1;
    for (int i = 0; i < 4; i++) {
        flat.up[i] = 30;
        flat.down[i] = -5;
    }
    EXPECT_DOUBLE_EQ(30, up_face_height(15, 15));
    EXPECT_DOUBLE_EQ(-5, down_face_height(15, 15));
    World_Cell &along_z = engine_level.world[1 * 8 + 2];
    along_z.tile = 1;
    along_z.up[0] = 18; // c0 and c2 at high z
    along_z.up[2] = 18;
    along_z.up[1] = 6;
    along_z.up[3] = 6;
    // z 15 lies 3 into the cell that starts at 12. The face climbs from 6 to 18 over 12, so the
    // height there is 6 + 3 = 9.
    EXPECT_DOUBLE_EQ(6 + 12.0 / 12 * 3, up_face_height(27, 15));
    EXPECT_EQ(ENGINE_NONE, up_face_height(-1, 15));
    EXPECT_EQ(ENGINE_NONE, up_face_height(15, 1000));
    EXPECT_EQ(ENGINE_NONE, up_face_height(40, 40)); // an empty cell
}

TEST_F(Engine, SpriteTextGlyphs) {
    init_text_3d_glyphs();
    // The letters take the 26 numbers from 200 to 225. 'z' gets 225, the place of the last letter
    // counted from 'A', so small letters share the glyphs of the capitals. Space and '~' share
    // 236.
    EXPECT_EQ(200, text_3d_glyphs['A']);
    EXPECT_EQ(225, text_3d_glyphs['z']);
    EXPECT_EQ(235, text_3d_glyphs['9']);
    EXPECT_EQ(236, text_3d_glyphs[' ']);
    EXPECT_EQ(236, text_3d_glyphs['~']);
    EXPECT_EQ(237, text_3d_glyphs[0x2D]);
    EXPECT_EQ(258, text_3d_glyphs[0x2F]);
    EXPECT_EQ(265, text_3d_glyphs[0xC1]);
}

} // namespace
