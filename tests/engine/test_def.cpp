// Level definition files: every line kind, the lookups, and the refusals with their messages.
#include <cstring>

#include "engine_fixture.h"

namespace {

// The three sizes that must stand before the first picture line: RefusedLinesNameTheirFault shows
// that a # line without them, or a ^ line without @f, is fatal. They are enough for a level by
// themselves, since the world's columns and rows have defaults.
const std::string kHead = "@d 32\r\n@e 32\r\n@f 64\r\n";

// Loads one level that uses the line kinds together, then checks the tables it left behind. The
// lines of small_level come first and the added ones after them, so FL and WA hold bitmaps 0 and 1
// and the new bitmaps follow from 2. Every index expected below depends on that order.
TEST_F(Engine, EveryLineKindLoads) {
    tex.sizes["spr.png"] = {40, 10};
    const std::string def =
        small_level(lines({"@j back.png, 120, 130", "@g 7", "#FL2 = fl2.png%3#", "$WB = wb.png",
                           ">FLA = FL, 5, FL2, 6", "<*SPA = SPR, 4", "]FIRE = data\\fire, 3, 5",
                           "%12 = FL, NULL, WA!, NULL, NULL, NULL",
                           "&2 = SPR, -50, -33, 1, 4, 5, 6, 7, 8, 9, 10, -11",
                           "*2, 3 = 1, 20, 10, 0, 40, 5, 30, 20, 5, 30",
                           "+1 = 10, 0, 10, 2, 3, 40, 0, 10, 2, 4"}));
    ASSERT_EQ(0, load(def)) << fatal;
    const Engine_State &s = engine_state;
    const Engine_Level &l = engine_level;
    EXPECT_EQ(8, s.world_columns);
    EXPECT_EQ(6, s.world_rows);
    EXPECT_EQ(7, s.setting_g);
    EXPECT_EQ(120, s.background_scale_h);
    EXPECT_EQ(130, s.background_scale_v);
    EXPECT_EQ(std::vector<std::string>{"back.png"}, tex.backgrounds);

    // Bitmaps: FL, WA, FL2, WB, then the animated FLA's own entry.
    EXPECT_EQ(0, find_bitmap("fl"));
    // Names are matched without regard to case, as "fl" finds FL. The two failures differ: NULL
    // gives -1, the value a tile stores for a face without a bitmap, while an unknown name gives
    // -10, so a caller can tell an empty face from a misspelt one.
    EXPECT_EQ(2, find_bitmap("FL2"));
    EXPECT_EQ(3, l.bitmaps[2].percent);
    EXPECT_EQ(1, l.bitmaps[2].hash);
    EXPECT_EQ(-1, find_bitmap("NULL"));
    EXPECT_EQ(-10, find_bitmap("nothing"));
    EXPECT_EQ(4, find_bitmap("FLA"));
    // An animated bitmap has an entry of its own in the bitmap table, which starts with the
    // texture of its first frame, here FL.
    EXPECT_EQ(l.bitmaps[0].texture, l.bitmaps[4].texture);

    // The numbered animation: FIRE00..02 from data\fire00.png.. and one animated FIRE.
    EXPECT_GE(find_sprite_bitmap("FIRE02"), 0);
    // The three pictures of FIRE are the last ones loaded, so the last but one is number 01. The
    // line gives only the stem data\fire, and the two digits and .png are added to it.
    EXPECT_EQ("data\\fire01.png", tex.loaded[tex.loaded.size() - 2]);
    const int fire = find_sprite_animation("fire");
    ASSERT_GE(fire, 0);
    EXPECT_EQ(3, l.animated[fire].frame_count);
    EXPECT_EQ(5, l.animated[fire].delays[2]);
    EXPECT_EQ(1, l.animated[find_sprite_animation("SPA")].ping_pong);
    // FL is a plain bitmap, and the search looks through animations only.
    EXPECT_EQ(-1, find_sprite_animation("FL"));

    // Tiles: b1 FL, b2 none, b3 WA with its '!'.
    const Tile_Def &t = l.tiles[12];
    // Faces hold indices into the bitmap table: 0 is FL, 1 is WA and -1 stands for NULL. The '!'
    // is kept apart in bang3 and is not part of the name, so WA! still finds WA.
    EXPECT_EQ(1, t.defined);
    EXPECT_EQ(0, t.b1);
    EXPECT_EQ(-1, t.b2);
    EXPECT_EQ(1, t.b3);
    EXPECT_EQ(1, t.bang3);
    EXPECT_EQ(-1, t.b6);

    // Sprites: negative sizes are percentages of the picture file's (40 x 10).
    const Sprite_Def &sp = l.sprites[2];
    // 50 % of the height 40 is 20, and 33 % of the width 10 is 3.3, which is cut to 3.
    EXPECT_EQ(20, sp.height);
    EXPECT_EQ(3, sp.width);
    EXPECT_EQ(1, sp.translucency);
    EXPECT_EQ(-11, sp.p[7]);
    EXPECT_EQ(40, l.sprite_bitmaps[sp.sprite_bitmap].height); // as drawn = the file's now

    // The moving cell, z then x.
    ASSERT_EQ(1, l.moving_count);
    // After the equals sign come four numbers, the tile 1, the altitudes 20 and 10 and a 0, and
    // then groups of three for each frame. The six numbers left make two frames. No wait is
    // running before the first update, which ENGINE_NONE marks.
    EXPECT_EQ(2, l.moving[0].row);
    EXPECT_EQ(3, l.moving[0].column);
    EXPECT_EQ(2, l.moving[0].frame_count);
    EXPECT_EQ(ENGINE_NONE, l.moving[0].wait);

    // The animated object became object 1 at its way-point 0; leg 0 is 30 long at speed 2.
    ASSERT_EQ(1, l.anim_object_count);
    // Each way-point takes five numbers: x, y, z, speed and delay. Leg 0 goes from x 10 to x 40,
    // so 30 at speed 2 takes 15, and all of the speed lies along x.
    EXPECT_EQ(1, l.object_count);
    EXPECT_EQ(1, l.anim_objects[0].object);
    EXPECT_DOUBLE_EQ(15.0, l.anim_objects[0].leg_time[0]);
    EXPECT_DOUBLE_EQ(2.0, l.anim_objects[0].vx[0]);
    EXPECT_DOUBLE_EQ(10.0, l.objects[1].x);
    EXPECT_TRUE(tex.messages.empty());
}

// Spaces before the number are skipped and may be missing altogether, and reading stops at the
// first character that is not part of the number, so "@a40x" still gives 40.
TEST_F(Engine, NumbersAndNamesAreReadAsTheLinesGiveThem) {
    struct Case {
        const char *line;
        int columns;
    } cases[] = {{"@a 40", 40}, {"@a   12", 12}, {"@a40x", 40}};
    for (const Case &c : cases) {
        // The engine's tables are global, so each load needs a reset first or it would meet what
        // the previous case left.
        engine_reset();
        ASSERT_EQ(0, load(kHead + c.line + "\r\n")) << c.line << ": " << fatal;
        EXPECT_EQ(c.columns, engine_state.world_columns) << c.line;
    }
    // "@a = 40" reads 0: the '=' stops the number, and 0 columns is no world.
    engine_reset();
    EXPECT_EQ(2, load(kHead + "@a = 40\r\n"));
    EXPECT_NE(std::string::npos, fatal.find("@a")) << fatal;
}

TEST_F(Engine, CommentsBlankLinesAndUnknownKindsAreIgnored) {
    // The kind of a line is its very first character. The space before %3 therefore makes it an
    // unknown kind, which is skipped without a message, and tile 3 stays undefined.
    ASSERT_EQ(0, load(small_level(lines({" %3 = FL", "; &5 = x", "", "Z anything"})))) << fatal;
    EXPECT_EQ(0, engine_level.tiles[3].defined);
}

TEST_F(Engine, LinesEndAtCarriageReturnAndOversizedLinesAreFatal) {
    // LF alone does not end a line: the bytes below 0x20 are dropped and the line goes on.
    ASSERT_EQ(0, load(kHead + "@a 9\n@b 7\r\n")) << fatal;
    // With the LF dropped the engine sees the single line "@a 9@b 7". The number ends at the
    // second @, so the columns are 9, and since no line of its own sets @b the rows keep their
    // default of 100.
    EXPECT_EQ(9, engine_state.world_columns);
    EXPECT_EQ(100, engine_state.world_rows);
    engine_reset();
    // The semicolon counts towards the length: with 9998 more characters the line has exactly the
    // 9999 allowed, and one more makes it fatal even though it is only a comment.
    std::string ok = kHead + ";" + std::string(9998, 'x') + "\r\n";
    EXPECT_EQ(0, load(ok)) << fatal;
    engine_reset();
    std::string long_line = kHead + ";" + std::string(9999, 'x') + "\r\n";
    EXPECT_EQ(2, load(long_line));
    EXPECT_EQ("ERROR : Line is too long! ( maximun 9999 )", fatal);
}

// A strip is 256 wide and holds eight bitmaps of 32. Nine floors need two strips of 32 x 256,
// which is 16384, and three walls need one strip of 64 x 256, also 16384, so the atlas takes
// 32768. Walls start behind the last floor strip even when that strip is only partly filled.
TEST_F(Engine, AtlasIsSizedFromTheFirstPassAndOffsetsFollowTheStrips) {
    // 9 floors of 32 in strips of 8, 3 walls of 32 x 64.
    std::string def = kHead;
    for (int i = 0; i < 9; i++)
        def += "#F" + std::to_string(i) + " = f.png\r\n";
    for (int i = 0; i < 3; i++)
        def += "$W" + std::to_string(i) + " = w.png\r\n";
    ASSERT_EQ(0, load(def)) << fatal;
    const Engine_Level &l = engine_level;
    EXPECT_EQ(2 * 32 * 256 + 1 * 64 * 256, l.atlas_size);
    EXPECT_EQ(0, l.bitmaps[0].offset);
    // The last place of the first strip, 224; the next floor starts at 8192 and not at 256.
    EXPECT_EQ(7 * 32, l.bitmaps[7].offset);
    EXPECT_EQ(32 * 256, l.bitmaps[8].offset); // the second strip
    EXPECT_EQ(2 * 32 * 256, l.bitmaps[9].offset);
    // The third wall, two places into the wall strip: 16384 + 64 = 16448.
    EXPECT_EQ(2 * 32 * 256 + 2 * 32, l.bitmaps[11].offset);
}

TEST_F(Engine, MessagesAfterWhichLoadingGoesOn) {
    // Each of these lines has a fault that is reported and then accepted. A reused name is
    // tolerated for a sprite animation, while > with a bitmap's name is fatal. The moving cell has
    // its up face at 10 and its down face at 20.
    const std::string def = small_level(
        lines({"@j b.png, 90, 80", "<SPR = SPR, 3", "*1, 1 = 1, 10, 20, 0, 5, 1, 1, 6, 1, 1"}));
    ASSERT_EQ(0, load(def)) << fatal;
    // The messages come in the order of the lines. The leading star tells the first scale of the
    // @j line from the second.
    const std::vector<std::string> expected = {
        "*Scale 90 for background should be at least 100 in Load_Level(lvl.def, (null))",
        "Scale 80 for background should be at least 100 in Load_Level(lvl.def, (null))",
        "Sprite Bitmap name SPR already exist in Load_Level(lvl.def, (null))",
        "The down face altitude cant be higher than the up face in moving cell (z:1, x:1) in "
        "Load_Level(lvl.def, (null))"};
    EXPECT_EQ(expected, tex.messages);
    // The reused name still finds the first entry.
    EXPECT_EQ(0, find_sprite_bitmap("SPR"));
}

std::string frames(const char *name, int n) {
    // Builds "name = FL, 1, FL, 1" with n frames and no line end. For n = 0 only the name is left,
    // without the equals sign.
    std::string s = name;
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : " = ") + "FL, 1";
    return s;
}

std::string cell_frames(int n) {
    // Four leading numbers, then n groups of altitude, speed and delay. A moving cell takes 2 to
    // 30 frames, so the callers pass 1 and 31, the nearest counts outside.
    std::string s = "*1, 1 = 1, 10, 0, 0";
    for (int i = 0; i < n; i++)
        s += ", 20, 1, 1";
    return s;
}

TEST_F(Engine, RefusedLinesNameTheirFault) {
    // Each case holds one fault in a level that would otherwise load, and many sit right at a
    // limit: 41 frames where 40 are allowed, a name of 40 characters where 39 are, 257 for @c
    // where 256 is the highest. In the case of @a and @b both at 32767 each value passes its own
    // check, and it is their product of about a thousand million cells that is refused. A
    // way-point once begun must be complete, even when a whole one stands before it.
    struct Case {
        std::string def;
        // Only a part of the full text, searched for inside fatal.
        std::string message;
    } cases[] = {
        {lines({"#FL = fl.png"}), "ERROR FATAL in Load_Level(lvl.def, (null))"},
        {lines({"@d 32", "@e 32", "^S = s.png"}), "ERROR FATAL in Load_Level(lvl.def, (null))"},
        {small_level("#FL = again.png\r\n"), "Bitmap name FL already exist  in Load_Level"},
        {small_level("^SPR = again.png\r\n"), "Sprite Bitmap name SPR already exist in Load_Level"},
        {small_level(">FL = FL, 1\r\n"), "Bitmap name FL already exist  in Load_Level"},
        {small_level(">AN = NOPE, 1\r\n"), "Bitmap NOPE doesn't exist in Load_Level"},
        {small_level(">AN = NULL, 1\r\n"), "Bitmap NULL doesn't exist in Load_Level"},
        {small_level("<AN = NOPE, 1\r\n"), "Sprite Bitmap NOPE doesn't exist in Load_Level"},
        {small_level(">AN = FL\r\n"), "Delay Parameter missing in animated bitmap AN in"},
        {small_level(">AN =\r\n"), "Animated bitmap AN should have at least 1 frame in"},
        {small_level(frames(">AN", 41) + "\r\n"),
         "You cant have more than 40 frames in animated bitmap AN in"},
        {small_level("]FIRE = f, 41, 5\r\n"),
         "You cant have more than 40 frames in animated bitmap FIRE in"},
        {small_level("]FIRE = f, 0, 5\r\n"), "Animated bitmap FIRE should have at least 1 frame"},
        {small_level("]FIRE = f, 3\r\n"), "Parameters missing in super animated bitmap in"},
        {small_level("%300 = FL, FL, WA, WA, WA, WA\r\n"), "Wrong tile number 300 in Load_Level"},
        {small_level("%0 = FL, FL, WA, WA, WA, WA\r\n"), "Wrong tile number 0 in Load_Level"},
        {small_level("%1 = FL, FL, WA, WA, WA, WA\r\n"), "Tile number 1 already defined in"},
        {small_level("%3 = FL, FL, WA, WA, WA\r\n"), "Very Few parameters in tile number 3 in"},
        {small_level("%3 = FL!, FL, WA, WA, WA, WA\r\n"),
         "ERROR: You can't use the property '!' for floors - Tile 3 in"},
        {small_level("%3 = FL, XX, WA, WA, WA, WA\r\n"), "Bitmap name XX doesn't exist in"},
        {small_level("&299 = SPR, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"),
         "Wrong sprite number 299 in Load_Level"},
        {small_level("&1 = SPR, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"),
         "Sprite number 1 already defined in"},
        {small_level("&3 = SPR, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0\r\n"),
         "Very Few parameters in sprite number 3 in"},
        {small_level("&3 = XX, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"),
         "Sprite Bitmap name XX doesn't exist in"},
        {small_level("*1, 1 = 1, 10, 0\r\n"), "Parameters missing in moving cell (z:1, x:1) in"},
        {small_level("*1, 2 = 7, 10, 0, 0, 1, 1, 1, 2, 1, 1\r\n"),
         "Tile number 7 used by an animated cell (z:1, x:2) is NOT defined in"},
        {small_level("*1, 1 = 1, 10, 0, 0, 20\r\n"), "Speed parameter missing in moving cell"},
        {small_level("*1, 1 = 1, 10, 0, 0, 20, 1\r\n"), "Delay parameter missing in moving cell"},
        {small_level(cell_frames(1) + "\r\n"), "Moving cell (z:1, x:1) should have at least 2"},
        {small_level(cell_frames(31) + "\r\n"),
         "You can't have more than 30 frames per moving cell (z:1, x:1) in"},
        {small_level("*6, 0 = 1, 10, 0, 0, 20, 1, 1, 5, 1, 1\r\n"),
         "Moving cell (z:6, x:0) lies outside the world of 6 rows and 8 columns"},
        {small_level("*0, -1 = 1, 10, 0, 0, 20, 1, 1, 5, 1, 1\r\n"),
         "Moving cell (z:0, x:-1) lies outside the world"},
        {small_level("+5 = 1, 2, 3, 4, 5\r\n"),
         "Sprite number 5 used by an animated object, is NOT defined in"},
        {small_level("+1 = 1, 2, 3, 4, 5, 1\r\n"),
         "'Y' parameter missing in animated object 1 in Load_Level (lvl.def, (null))"},
        {small_level("+1 = 1, 2\r\n"), "'Z' parameter missing in animated object 1"},
        {small_level("+1 = 1, 2, 3\r\n"), "Speed parameter missing in animated object 1"},
        {small_level("+1 = 1, 2, 3, 4\r\n"), "Delay parameter missing in animated object 1"},
        {small_level("+1 =\r\n"), "Animated object 1 should have at least 1 frame in"},
        {kHead + "@c 0\r\n", "Wrong value 0 for @c (it must be 1 to 256)"},
        {kHead + "@c 257\r\n", "Wrong value 257 for @c"},
        {"@d 300\r\n", "Wrong value 300 for @d"},
        {"@e -1\r\n", "Wrong value -1 for @e"},
        {kHead + "@b 32768\r\n", "Wrong value 32768 for @b (it must be 1 to 32767)"},
        {kHead + "@a 32767\r\n@b 32767\r\n", "Not enough memory for 'world' in Load_Level (lvl"},
        {kHead + "@j\r\n", "Parameter missing in Background (hor) in"},
        {kHead + "@j b.png, 100\r\n", "Parameter missing in Background (ver) in"},
        {kHead + "#" + std::string(40, 'N') + " = a.png\r\n", "is longer than 39 characters"},
        {kHead + "#N = " + std::string(52, 'a') + "\r\n", "is longer than 51 characters"},
        {small_level("%3 = FL, FL, WA, WA, WA, " + std::string(60, 'W') + "\r\n"),
         "is longer than 51 characters"},
    };
    for (const Case &c : cases) {
        engine_reset();
        // Assigned in place, so the pointer to tex held in services stays valid.
        tex = FakeTextures{};
        EXPECT_EQ(2, load(c.def)) << c.message;
        EXPECT_NE(std::string::npos, fatal.find(c.message)) << fatal;
    }
}

TEST_F(Engine, TablesRefuseWhatTheyCannotHold) {
    // The bitmap table takes 999 entries, and the same text with one line more is refused. All of
    // them may share one picture file, since only names have to differ.
    std::string def = kHead;
    for (int i = 0; i < 999; i++)
        def += "#B" + std::to_string(i) + " = b.png\r\n";
    ASSERT_EQ(0, load(def)) << fatal;
    engine_reset();
    EXPECT_EQ(2, load(def + "#ONEMORE = b.png\r\n"));
    EXPECT_NE(std::string::npos, fatal.find("Too many bitmaps in Load_Level")) << fatal;

    std::string sprites = kHead;
    for (int i = 0; i < 1500; i++)
        sprites += "^S" + std::to_string(i) + " = s.png\r\n";
    engine_reset();
    EXPECT_EQ(2, load(sprites));
    EXPECT_NE(std::string::npos, fatal.find("Too many Sprite Bitmaps in Load_Level")) << fatal;
    // Here 1500 lines are already too many, and the count stands at 1500 when the load gives up.
    // The loads before this one were followed by a reset, so the number comes from this text
    // alone.
    EXPECT_EQ(1500, engine_level.sprite_bitmap_count);

    std::string cells = small_level();
    // Repeating the same cell is accepted, so the 201st line fails because of the table's limit of
    // 200 and not because of a duplicate.
    for (int i = 0; i < 201; i++)
        cells += "*1, 1 = 1, 10, 0, 0, 20, 1, 1, 5, 1, 1\r\n";
    engine_reset();
    EXPECT_EQ(2, load(cells));
    EXPECT_NE(std::string::npos, fatal.find("Too many moving cells (more than 200)")) << fatal;

    std::string objects = small_level();
    for (int i = 0; i < 201; i++)
        objects += "+1 = 1, 2, 3, 4, 5\r\n";
    engine_reset();
    EXPECT_EQ(2, load(objects));
    EXPECT_NE(std::string::npos, fatal.find("Too many animated objects (more than 200)"))
        << fatal;
}

TEST_F(Engine, ReadLineThroughTheFileModule) {
    {
        HL_FILE *f = hl_io_fopen("lines.txt", "wb");
        ASSERT_NE(nullptr, f);
        // One byte sequence for each rule: CR ends a line, the LF after it and the tab are dropped
        // as bytes below 0x20, and 0xFF ends a line too, which gives the empty third entry. The
        // last line has no CR and is still delivered.
        const char bytes[] = "one\r\n\ttwo\r\n\xFFthree";
        // One byte less than the array, to leave out the closing zero of the string.
        hl_io_fwrite(bytes, 1, int32_t(sizeof bytes - 1), f);
        hl_io_fclose(f);
    }
    HL_FILE *f = hl_io_fopen("lines.txt", "rb");
    ASSERT_NE(nullptr, f);
    char line[ENGINE_LINE_MAX + 1];
    std::vector<std::string> got;
    // read_line returns 0 as long as it has a line to give, including the unfinished last one, and
    // something else once the file is used up.
    while (!read_line(f, line))
        got.push_back(line);
    hl_io_fclose(f);
    const std::vector<std::string> expected = {"one", "two", "", "three"};
    EXPECT_EQ(expected, got);
}

TEST_F(Engine, LoadLevelReportsAMissingDefAndEndsTheProgramOnAFatalOne) {
    // A missing definition file is an ordinary result, 1, which the caller can handle. A
    // definition that is found but faulty ends the program with exit code 1, so that call has to
    // run in the child process of EXPECT_EXIT. bad.def is faulty because its picture line comes
    // without any sizes.
    EXPECT_EQ(1, Load_Level("no_such.def", nullptr, 1));
    {
        HL_FILE *f = hl_io_fopen("bad.def", "wb");
        const char text[] = "#FL = fl.png\r\n";
        hl_io_fwrite(text, 1, int32_t(sizeof text - 1), f);
        hl_io_fclose(f);
    }
    EXPECT_EXIT(Load_Level("bad.def", "bad.map", 1), ::testing::ExitedWithCode(1), "");
}

} // namespace
