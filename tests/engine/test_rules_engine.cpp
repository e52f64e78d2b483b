// The game's rules on the real engine: a level whose board, flashes and piece are engine
// objects, a run found, flashed and cleared, the objects moving through the cell lists.
#include <cstring>

#include "engine_fixture.h"
#include "game_camera.h"
#include "game_demo.h"
#include "game_effect.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"

namespace {

// The world is 20 by 20 cells of size 6, or 120 units each way, so anything placed at 9999 lies
// outside it. The cell size must match cs in SetUp.
std::string board_level() {
    std::vector<std::string> l = {"@a 20", "@b 20", "@c 6", "@d 32", "@e 32", "@f 64",
                                  "^BLOCK = block.png"};
    std::string bliz = "<BLIZ_ANIM =";
    for (int i = 0; i < 20; i++) {
        l.push_back("^F" + std::to_string(i) + " = f" + std::to_string(i) + ".png");
        bliz += std::string(i ? ", " : " ") + "F" + std::to_string(i) + ", 3";
    }
    l.push_back(bliz);
    l.push_back("<anim_bliz = F0, 3");
    // Names count from 1 but game_block_anims counts from 0, so colour 0 is looked up as
    // anim_block_1, which uses BLOCK and F1.
    for (int k = 1; k <= 6; k++)
        l.push_back("<anim_block_" + std::to_string(k) + " = BLOCK, 5, F" + std::to_string(k) +
                    ", 5");
    l.push_back("&1 = BLOCK, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0");
    return Engine::lines(l);
}

class RulesOnEngine : public Engine {
  protected:
    // The level is loaded first because the animation lookups and create_object depend on its
    // definitions. A failed load ends SetUp here, and gtest then skips the test body.
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(0, load(board_level())) << fatal;
        const int cs = 6;
        game_rules_reset();
        game_level_loaded = 1;
        game_sound_effects = 0;
        game_time_factor = 0.3;
        game_camera_x = 4 * cs + 11;
        game_camera_height = 50.0;
        game_state = GAME_STATE_PLAY;
        game_state_counter = 0;
        game_controllable = 1;
        game_fall_speed = 0.05f;
        game_fast_drop = game_resting = game_lock_counter = 0;
        game_score = 0;
        game_round = 1;
        game_blocks_left = 15;
        game_chain = 0;
        game_colour_level = 1;
        game_clearing = game_settled = game_flash_frame = game_flash_delay = 0;
        game_cleared.count = 0;
        std::memset(game_run_tags, 0, sizeof game_run_tags);
        // As the level load does: the animations by name, then the objects.
        for (int k = 0; k < 6; k++)
            game_block_anims[k] = find_sprite_animation(("anim_block_" + std::to_string(k + 1)).c_str());
        game_flash_anim = find_sprite_animation("BLIZ_ANIM");
        for (int k = 0; k < 3; k++) {
            game_piece[k] = GAME_CELL{};
            game_piece[k].object = create_object(1, 9999, 9999, 9999);
        }
        for (int r = 0; r < GAME_ROWS; r++)
            for (int c = 0; c < GAME_COLUMNS; c++) {
                // Objects sit in the middle of a world cell: column 1 of row 10 gives x 21 and z
                // 69, which are 3.5 and 11.5 cells of 6.
                const float x = 15.0f + c * cs, z = 9.0f + r * cs;
                game_cells[GAME_AT(c, r)] =
                    GAME_CELL{0, 0, 0, x, GAME_HIDDEN, z, create_object(1, x, 9999, z)};
                // One unit nearer the camera than the block but still in the same world cell (70 /
                // 6 is 11.67), so the far-first object sort draws the flash over its block.
                game_flash_cells[GAME_AT(c, r)] =
                    GAME_CELL{0, 0, 0, x, GAME_HIDDEN, z + 1, create_object(1, x, 9999, z + 1)};
                game_board[GAME_AT(c, r)] = 0;
            }
        game_srand(5);
    }

    // Shows the blocks of the bottom row from text ('a' to 'f').
    void bottom_row(const std::string &row) {
        // A dot, or text shorter than the row, leaves that column as it was; nothing is erased.
        for (int c = 0; c < GAME_COLUMNS; c++) {
            GAME_CELL &cell = game_cells[GAME_AT(c, 10)];
            if (c < int(row.size()) && row[c] != '.') {
                // The board holds the colour plus one because 0 means an empty place: 'b' is 2
                // here but colour 1 in the cell.
                game_board[GAME_AT(c, 10)] = row[c] - 'a' + 1;
                cell.colour = row[c] - 'a';
                cell.y = 0;
                move_object(cell.object, cell.x, 0, cell.z);
                game_block_colour_set(&cell);
            }
        }
    }

    static bool in_lists(int object) {
        const Engine_Level &l = engine_level;
        for (int64_t i = 0; i < int64_t(l.world_rows) * l.world_columns; i++)
            for (int k = 0; k < l.cell_lists[i].count; k++)
                if (l.cell_lists[i].objects[k] == object)
                    return true;
        return false;
    }
};

TEST_F(RulesOnEngine, ARunFlashesVanishesAndScores) {
    bottom_row("aaab....");
    const GAME_CELL &block = game_cells[GAME_AT(1, 10)];
    // A reference into the engine's array, so the checks after the steps below read the current
    // state and not a copy from this moment.
    const World_Object &shown = engine_level.objects[block.object];
    EXPECT_EQ(0.0, shown.y);
    // The block shows a private copy of its colour's animation.
    const Object_EStuff &x = engine_level.estuff[block.object];
    ASSERT_GE(x.animated_bitmap, 0);
    EXPECT_EQ(block.object, engine_level.animated[x.animated_bitmap].owner);
    EXPECT_EQ(x.sprite_bitmap, shown.sprite_bitmap);

    // One call finds the three equal blocks and brings their flash objects from 9999 to height 0,
    // which also enters them in the cell lists.
    game_clearing_cycle();
    const GAME_CELL &flash = game_flash_cells[GAME_AT(1, 10)];
    const World_Object &f = engine_level.objects[flash.object];
    EXPECT_EQ(0.0, f.y);
    EXPECT_TRUE(in_lists(flash.object));
    const Animated_Bitmap &fa = engine_level.animated[engine_level.estuff[flash.object].animated_bitmap];
    EXPECT_EQ(20, fa.frame_count);

    // By step 72 the block has left the board and is hidden; the score and the hiding of the flash
    // are checked 42 steps later.
    for (int i = 0; i < 72; i++)
        game_step();
    EXPECT_EQ(0, game_board[GAME_AT(1, 10)]);
    EXPECT_EQ(9999.0, shown.y);
    EXPECT_NE(0, fa.current); // the engine's updaters ran with every step
    for (int i = 0; i < 42; i++)
        game_step();
    EXPECT_EQ(54, game_score);
    EXPECT_EQ(9999.0, f.y);
    EXPECT_TRUE(boxes().empty());
    // The world draws with the rules' objects in it.
    init_3d_engine();
    set_screen_size(479, 639);
    // Set after init_3d_engine, which resets the pitch to 0.
    engine_state.pitch_percent = -80;
    engine_state.view_depth = 20;
    rec->clear();
    draw_world(game_camera_x, game_camera_height, 100, 0);
    EXPECT_GT(rec->count("glBegin(9)"), 0);
}

} // namespace
