// The level list, loading a level into the engine, the next level, the game's set-up and
// shutdown with its options, and the effects.
#include "engine_double.h"
#include "game_camera.h"
#include "game_core.h"
#include "game_demo.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_random.h"
#include "game_rules.h"
#include "modules_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class GameLevel : public ::testing::Test {
  protected:
    GameCore core;
    void SetUp() override {
        board_fixture(6);
        core.start("GameLevel");
        game_make_dirs(core.dir + "/data");
        game_make_dirs(core.dir + "/levels");
        list(5, 3);
    }
    void TearDown() override { core.stop(); }
    // A level list of `levels` boards and `demos` attract boards.
    void list(int levels, int demos) {
        std::string f = "[Level]\r\nnum_of_levels=" + std::to_string(levels) + "\r\n";
        for (int i = 0; i < levels && i < 30; i++)
            f += "level_" + std::to_string(i) + "=levels\\board" + std::to_string(i) + "\r\n";
        f += "[Demo]\r\nnum_of_levels=" + std::to_string(demos) + "\r\n";
        for (int i = 0; i < demos; i++)
            f += "level_" + std::to_string(i) + "=levels\\demo" + std::to_string(i) + "\r\n";
        ASSERT_TRUE(velmo_write_file(core.dir + "/data/lvllist.txt", f));
    }
};

} // namespace

TEST_F(GameLevel, TheLevelListAndItsBounds) {
    std::memcpy(game_level_section, "Level", 6);
    game_level_index = 2;
    ASSERT_EQ(game_level_list_read(0), 1);
    EXPECT_EQ(game_level_count, 5);
    EXPECT_STREQ(game_level_def, "levels\\board2.def");
    EXPECT_STREQ(game_level_map, "levels\\board2.map");

    // More than 24 boards: the first 24 are used.
    list(30, 3);
    ASSERT_EQ(game_level_list_read(0), 1);
    EXPECT_EQ(game_level_count, 24);

    // No board at all is a data error with a clear message, and the next level stays safe.
    list(0, 3);
    EXPECT_EQ(game_level_list_read(0), 0);
    EXPECT_EQ(game_level_count, 0);
    ASSERT_EQ(mods().engine_errors.size(), 1u);
    EXPECT_EQ(mods().engine_errors[0], "No level in section [Level] of data\\lvllist.txt");
    game_next_level();
    EXPECT_EQ(game_level_change_pending, 1);

    // A name that does not fit its buffer is refused, not cut.
    std::string f = "[Level]\r\nnum_of_levels=1\r\nlevel_0=" + std::string(300, 'a') + "\r\n";
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/lvllist.txt", f));
    mods().engine_errors.clear();
    EXPECT_EQ(game_level_list_read(0), 0);
    EXPECT_FALSE(mods().engine_errors.empty());
    EXPECT_STREQ(game_level_def, "");
}

TEST_F(GameLevel, TheNextLevel) {
    struct Case {
        const char *name;
        int attract, record, index;
        int index_after; // -1: any of the list
        int resets;      // round, blocks, colours and score back to a new game's
    };
    const Case cases[] = {
        {"a player's game goes on with the next board", 0, 0, 1, 2, 0},
        {"after the last board the first", 0, 0, 4, 0, 0},
        {"recording goes through the list", 0, 1, 4, 0, 1},
        {"the attract mode picks one", 1, 0, 0, -1, 1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        std::memcpy(game_level_section, "Level", 6);
        game_attract_mode = t.attract;
        game_record_demo = t.record;
        game_level_index = 0;
        ASSERT_EQ(game_level_list_read(0), 1);
        game_level_index = t.index;
        game_round = 4;
        game_blocks_left = 3;
        game_colour_level = 1;
        game_score = 900;
        game_step_skip = 0;
        game_next_level();
        EXPECT_EQ(game_level_change_pending, 1);
        EXPECT_EQ(game_step_skip, 1);
        if (t.index_after >= 0) {
            EXPECT_EQ(game_level_index, t.index_after);
        }
        EXPECT_GE(game_level_index, 0);
        EXPECT_LT(game_level_index, 5);
        EXPECT_EQ(std::string(game_level_def),
                  "levels\\board" + std::to_string(game_level_index) + ".def");
        EXPECT_EQ(game_round, t.resets ? 1 : 4);
        EXPECT_EQ(game_blocks_left, t.resets ? 15 : 3);
        EXPECT_EQ(game_colour_level, t.resets ? 3 : 1);
        // A replayed level's game over must not depend on the previous demo's score.
        EXPECT_EQ(game_score, t.resets ? 0 : 900);
    }
}

TEST_F(GameLevel, LoadOrderOfALevel) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/levels/board1.txt",
                                 "[Music]\r\ns3m_file=music\\board1.s3m\r\n"));
    engine_state.screen_x_max = 639;
    engine_state.screen_y_max = 479;
    game_ticks_set(40);
    game_load_level("levels\\board1.def", "levels\\board1.map");
    const ModulesDouble &m = mods();
    EXPECT_TRUE(m.engine_errors.empty());
    EXPECT_EQ(mods_calls("Load_Level")[0], "Load_Level levels\\board1.def levels\\board1.map");

    // 179 objects: the piece's three, then row by row, column by column, a block and its flash.
    ASSERT_EQ(m.created_sprites.size(), 179u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(m.created_sprites[k], 10);
        EXPECT_EQ(m.created_x[k], 9999.0);
    }
    int at = 3;
    for (int r = 0; r < GAME_ROWS; r++) {
        for (int c = 0; c < GAME_COLUMNS; c++) {
            EXPECT_EQ(m.created_sprites[at], 10);
            EXPECT_EQ(m.created_x[at], 15 + c * 6);
            EXPECT_EQ(m.created_z[at], 9 + r * 6);
            EXPECT_EQ(game_cells[GAME_AT(c, r)].object, at + 1);
            EXPECT_EQ(m.created_sprites[at + 1], 1);
            EXPECT_EQ(m.created_z[at + 1], 9 + r * 6 + 1.0);
            EXPECT_EQ(game_flash_cells[GAME_AT(c, r)].object, at + 2);
            at += 2;
        }
    }
    // The engine settings of the game.
    EXPECT_EQ(engine_state.light_cells, 0);
    EXPECT_EQ(engine_state.light_objects, 0);
    EXPECT_EQ(engine_state.fog_start, 6);
    EXPECT_EQ(engine_state.fog_factor, 1.0);
    EXPECT_EQ(engine_state.pitch_percent, -80);
    EXPECT_EQ(engine_state.view_depth, 20);
    EXPECT_EQ(mods_calls("set_screen_size").back(), "set_screen_size 479 639");
    EXPECT_EQ(game_camera_height, 50.0);
    EXPECT_EQ(game_camera_z, (12 + 6) * 6.0);
    EXPECT_EQ(game_block_anims[0], 101);
    EXPECT_EQ(game_block_anims[5], 106);
    EXPECT_EQ(game_flash_anim, 200);
    EXPECT_EQ(game_level_loaded, 1);
    // The level's music, the first round, and no catching up of the time spent loading.
    EXPECT_EQ(mods_calls("hl_snd_music_load").back(), "hl_snd_music_load music\\board1.s3m");
    EXPECT_EQ(game_state, GAME_STATE_INTRO);
    EXPECT_EQ(game_ticks_pending(), 1);
    EXPECT_DOUBLE_EQ(game_camera_x, 4 * 6 + 11 + (33 / 3.0 + 24 - 35) / 16);
}

TEST_F(GameLevel, FailuresOfALevelLoad) {
    // The .def cannot be opened: the engine's fatal error names it.
    mods().load_level_result = 1;
    game_load_level("levels\\nothing.def", "levels\\nothing.map");
    ASSERT_EQ(mods().engine_errors.size(), 1u);
    EXPECT_EQ(mods().engine_errors[0], "Error opening the level file : levels\\nothing.def");
    EXPECT_EQ(game_level_loaded, 1); // the fixture's: nothing new was loaded
    // In the attract mode a level without its demo files is an error too.
    mods().load_level_result = 0;
    mods().engine_errors.clear();
    game_attract_mode = 1;
    std::snprintf(game_level_def, sizeof game_level_def, "levels\\board1.def");
    game_load_level(game_level_def, "levels\\board1.map");
    EXPECT_EQ(mods().engine_errors,
              std::vector<std::string>({"Can't load demo!", "Can't load rand!"}));
    // In the attract mode no level music is started.
    EXPECT_EQ(mods_calls("hl_snd_music_load").size(), 0u);
}

TEST_F(GameLevel, SetUpAndShutdownWithTheOptions) {
    ASSERT_TRUE(velmo_write_file(core.dir + "/data/sndlist.txt",
                                 "a.wav\r\nb.wav\r\nc.wav\r\nd.wav\r\ne.wav\r\nf.wav\r\n"
                                 "g.wav\r\nh.wav\r\ni.wav\r\n"));
    plat_scripted_boxes_reset();
    game_attract_mode = 1;
    std::memcpy(game_level_section, "Demo", 5);
    game_option_background = 0;
    game_setup(0, 639, 479);
    // A config ini without [Options]: Background on, no recording, no message.
    EXPECT_EQ(game_option_background, 1);
    EXPECT_EQ(game_record_demo, 0);
    EXPECT_EQ(game_attract_mode, 1);
    EXPECT_TRUE(plat_scripted_boxes().empty());
    EXPECT_TRUE(mods().engine_errors.empty());
    EXPECT_EQ(mods_calls("hl_snd_load").size(), 9u);
    EXPECT_EQ(mods_calls("hl_snd_load")[8], "hl_snd_load i.wav");
    EXPECT_EQ(game_level_count, 3);
    EXPECT_EQ(game_round, 1);
    EXPECT_EQ(game_blocks_left, 15);
    EXPECT_EQ(game_colour_level, 3);
    EXPECT_EQ(mods_calls("hl_play_setup").size(), 1u);

    // The round start of level index 3 plays effect 5: the fifth name of the list.
    game_sound_effects = 1;
    game_level_index = 3;
    mods().sounds.clear();
    game_attract_mode = 0;
    game_start_level();
    EXPECT_EQ(mods().sounds, std::vector<int>({5}));
    EXPECT_EQ(mods().last_effect, 5);
    EXPECT_EQ(game_effect_play(0), 0); // outside 1 to 9
    EXPECT_EQ(game_effect_play(12), 12);
    game_sound_effects = 0;
    EXPECT_EQ(game_effect_play(5), 0);

    game_shutdown();
    EXPECT_EQ(mods_calls("hl_snd_free").size(), 9u);
    char value[16] = "";
    hl_io_ini_get_string("Options", "Background", value, sizeof value, hl_io_config_path());
    EXPECT_STREQ(value, "1");
    for (HL_SND *e : game_effects)
        EXPECT_EQ(e, nullptr);
}

TEST_F(GameLevel, RecordModeAndAMissingSoundList) {
    hl_io_ini_set_int("Options", "Record_demo", 1, hl_io_config_path());
    hl_io_ini_set_int("Options", "Background", 0, hl_io_config_path());
    game_attract_mode = 1;
    game_setup(0, 639, 479);
    EXPECT_EQ(game_record_demo, 1);
    EXPECT_EQ(game_attract_mode, 0);
    EXPECT_EQ(game_option_background, 0);
    ASSERT_FALSE(mods().engine_errors.empty());
    EXPECT_EQ(mods().engine_errors[0], "Can't load sound list file!");
    game_shutdown();
}
