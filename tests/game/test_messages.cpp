// The messages file, the formats it may carry, the credits, the landing shake and what one
// game frame draws.
#include "engine_double.h"
#include "game_camera.h"
#include "game_core.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_messages.h"
#include "game_rules.h"
#include "modules_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

class GameMessages : public ::testing::Test {
  protected:
    GameCore core;
    void SetUp() override {
        board_fixture(6);
        core.start("GameMessages");
        ASSERT_TRUE(velmo_write_file(core.dir + "/msg.txt", file));
    }
    void TearDown() override {
        game_messages_free(game_messages);
        game_messages = nullptr;
        core.stop();
    }
    // Loads msg.txt as the messages in force.
    void load() {
        game_messages_free(game_messages);
        game_messages = game_messages_load("msg.txt");
        ASSERT_NE(game_messages, nullptr);
    }
    std::string shown(int n) {
        mods().printed.clear();
        game_message_show(game_messages, n);
        return mods().printed.empty() ? "<nothing>" : mods().printed.back();
    }
    std::string file = "[Messages]\r\nNumMessages=14\r\n"
                       "Message_01=M1\r\nMessage_03=M3\r\nMessage_06=M6\r\nMessage_10=M10\r\n"
                       "Message_11=M11\r\nMessage_12=M12\r\nMessage_13=M13\r\nMessage_14=M14\r\n"
                       "Message_02=M2\r\nMessage_04=M4\r\nMessage_05=M5\r\nMessage_07=M7\r\n"
                       "Message_09=M9\r\n"
                       "[M1]\r\nText=Loading\r\nRect=0,0,50,10\r\nFont=2\r\n"
                       "[M2]\r\nText=Game over\r\nRect=-20,-30,50,10\r\n"
                       "[M3]\r\nText=Score\r\nFormat=Score %6d\r\nRect=bad\r\n"
                       "[M4]\r\nText=Caption\r\nFormat= \r\n"
                       "[M5]\r\nText=50% off\r\nFormat=%s\r\n"
                       "[M6]\r\nText=Get ready\r\nFormat=%d %d\r\n"
                       "[M7]\r\nText=Round done\r\nFormat=%n\r\n"
                       "[M9]\r\nText=Well done\r\n"
                       "[M10]\r\nText=Place\r\nFormat=Place %d\r\n"
                       "[M11]\r\nText=Initials\r\nFormat=%-4s|\r\n"
                       "[M12]\r\nText=Round\r\nFormat=Round %s\r\n"
                       "[M13]\r\nText=Left\r\nFormat=100%% %d\r\n"
                       "[M14]\r\nText=Chain\r\nFormat=%*d\r\n";
};

} // namespace

TEST_F(GameMessages, RectanglesFontsAndAMissingSection) {
    load();
    ASSERT_EQ(game_messages->count, 14);
    struct Case {
        int n;
        HL_RECT rect;
        int32_t flags;
    };
    const Case cases[] = {
        {1, {0, 0, 320, 48}, 260},   // percent, Font 2
        {2, {20, 30, 320, 48}, 268}, // pixels, Font 1 by default
        {3, {10, 50, 300, 40}, 268}, // unreadable: the default rectangle
        {4, {10, 50, 300, 40}, 268}, // missing: the same
    };
    for (const Case &t : cases) {
        GAME_MESSAGE *m = game_messages->entries[t.n];
        ASSERT_NE(m, nullptr) << t.n;
        EXPECT_EQ(m->rect.x, t.rect.x) << t.n;
        EXPECT_EQ(m->rect.y, t.rect.y) << t.n;
        EXPECT_EQ(m->rect.w, t.rect.w) << t.n;
        EXPECT_EQ(m->rect.h, t.rect.h) << t.n;
        EXPECT_EQ(m->flags, t.flags) << t.n;
    }
    // Message_08 is not listed: its entry stays empty and the box names it once.
    EXPECT_EQ(game_messages->entries[8], nullptr);
    const auto &boxes = plat_scripted_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sorry, I can't find Message Message_08 in msg.txt");
    // A single blank Format means none.
    EXPECT_EQ(game_messages->entries[4]->format, nullptr);
}

TEST_F(GameMessages, AFormatIsUsedOnlyWithOneConversionOfTheRightKind) {
    load();
    game_score = 1234;
    game_highscore_slot = 2;
    std::memcpy(game_initials_shown, "AB ", 4);
    game_round = 7;
    game_blocks_left = 21;
    game_chain = 2;
    game_ticks_set(3);
    struct Case {
        int n;
        const char *printed;
    };
    const Case cases[] = {
        {3, "Score   1234"},                   // width and flags are fine
        {4, "Caption"},                        // no format
        {5, "50% off"},                        // a message with no value: the text as it is
        {6, "Get ready"},                      // two conversions
        {7, "Round done"},                     // %n is never used
        {10, "Place 3"},                       // the place counts from 1
        {11, "AB  |"},                         // a string
        {12, "Round"},                         // a string where a number goes
        {13, "100% 21"},                       // %% is no conversion
        {14, "Chain"},                         // '*' would take a second argument
        {2, "Game over"},    {0, "<nothing>"}, // numbers outside the list
        {15, "<nothing>"},   {8, "<nothing>"}, // the missing one
    };
    for (const Case &t : cases)
        EXPECT_EQ(shown(t.n), t.printed) << t.n;
    EXPECT_EQ(game_format_fits("%d", 's'), 0);
    EXPECT_EQ(game_format_fits("%", 'd'), 0);
}

TEST_F(GameMessages, CountsAreBounded) {
    struct Case {
        const char *num;
        int count; // -1: no list
    };
    for (Case t : {Case{"0", -1}, Case{"-5", -1}, Case{"150", 99}, Case{"x", -1}}) {
        std::string f = "[Messages]\r\nNumMessages=" + std::string(t.num) + "\r\n";
        ASSERT_TRUE(velmo_write_file(core.dir + "/n.txt", f));
        plat_scripted_boxes_reset();
        GAME_MESSAGE_LIST *list = game_messages_load("n.txt");
        if (t.count < 0) {
            EXPECT_EQ(list, nullptr) << t.num;
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count, t.count);
        }
        game_messages_free(list);
    }
    EXPECT_EQ(game_messages_load("none.txt"), nullptr);
    EXPECT_EQ(game_messages_load(nullptr), nullptr);
    game_message_show(nullptr, 3); // nothing, no crash
}

TEST_F(GameMessages, CreditsAreBoundedAndWrap) {
    std::string f = "[Credits]\r\nNumLines=130\r\n";
    for (int i = 0; i < 130; i++)
        f += "Line_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=line " +
             std::to_string(i) + (i == 1 ? std::string(80, 'x') : "") + "\r\n";
    ASSERT_TRUE(velmo_write_file(core.dir + "/credits.txt", f));
    game_credits_read("credits.txt");
    EXPECT_EQ(game_credits.count, 128);
    EXPECT_EQ(game_credits.loaded, 1);
    EXPECT_EQ(std::strlen(game_credits.lines[1]), 49u);
    EXPECT_STREQ(game_credits.lines[127], "line 127");

    // In the attract mode each frame prints the current line; the timer counts frames at
    // least 25 ms apart, and a line stays for 75 of them.
    plat_scripted_manual_time(true, 10000);
    game_attract_mode = 1;
    game_credits.current = 126;
    game_credits.timer = 2;
    game_credits.last_decrement = 10000;
    mods().printed.clear();
    game_frame(); // 0 ms later: no step
    EXPECT_EQ(game_credits.timer, 2);
    plat_scripted_advance(25);
    game_frame();
    EXPECT_EQ(game_credits.timer, 1);
    plat_scripted_advance(25);
    game_frame();
    EXPECT_EQ(game_credits.current, 127);
    EXPECT_EQ(game_credits.timer, 75);
    game_credits.timer = 1;
    plat_scripted_advance(25);
    game_frame();
    EXPECT_EQ(game_credits.current, 0); // wraps at the count
    EXPECT_EQ(mods().printed.front(), "line 126");
    plat_scripted_manual_time(false, 0);
    game_credits_forget();
    EXPECT_EQ(game_credits.count, 0);
}

TEST(GameFrame, ShakeSequence) {
    board_fixture(6);
    game_shake_start();
    std::vector<float> offsets;
    int frames = 0;
    while (game_shake_on && frames < 100) {
        game_frame();
        offsets.push_back(game_shake_offset);
        frames++;
    }
    // A damped sine over 50 frames, t from 0 to 12.25 in quarter steps, amplitude 12.
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(offsets[0], 0.0f);
    EXPECT_FLOAT_EQ(offsets[4], (float)(std::sin(1.0) / 2.0 * 12.0));
    game_frame();
    EXPECT_EQ(game_shake_offset, 0.0f);

    // A second landing while the shake runs adds the offset to the amplitude, never past 15.
    board_fixture(6);
    game_shake_start();
    for (int i = 0; i < 7; i++)
        game_frame();
    float offset = game_shake_offset;
    ASSERT_NE(offset, 0.0f);
    game_shake_start();
    game_frame();
    EXPECT_FLOAT_EQ(game_shake_amplitude, std::min(15.0f, 12.0f + offset));
    for (int i = 0; i < 3; i++) {
        game_shake_offset = 9.0f;
        game_shake_start();
        game_frame();
        EXPECT_LE(game_shake_amplitude, 15.0f);
    }
    EXPECT_EQ(game_shake_amplitude, 15.0f);
}

TEST(GameFrame, WhatAFrameDraws) {
    board_fixture(6);
    game_camera_x = 35;
    game_camera_height = 50;
    game_camera_z = 102;
    game_next_piece[0].colour = 2;
    game_next_piece[1].colour = 0;
    game_next_piece[2].colour = 5;
    mods().calls.clear();
    game_frame();
    EXPECT_EQ(mods().calls, std::vector<std::string>(
                                {"draw_background", "draw_world 35.000 50.000 102.000",
                                 "draw_screen_sprite 12 30 40", "draw_screen_sprite 10 30 52",
                                 "draw_screen_sprite 15 30 64"}));
    // Without the Background option the world is drawn over the cleared frame.
    game_option_background = 0;
    mods().calls.clear();
    game_frame();
    EXPECT_EQ(mods_calls("draw_background").size(), 0u);
    EXPECT_EQ(mods_calls("draw_world").size(), 1u);
}

TEST(GameFrame, StateMessages) {
    // Which messages each state shows (a list of one-line messages, all formatless).
    board_fixture(6);
    GAME_MESSAGE msgs[15] = {};
    GAME_MESSAGE *entries[15] = {};
    std::string texts[15];
    for (int i = 1; i <= 14; i++) {
        texts[i] = "m" + std::to_string(i);
        msgs[i].text = texts[i].data();
        entries[i] = &msgs[i];
    }
    GAME_MESSAGE_LIST list{14, entries};
    game_messages = &list;
    struct Case {
        int32_t state, chain, paused, attract;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {GAME_STATE_PLAY, 0, 0, 0, {}},
        {GAME_STATE_PLAY, 2, 0, 0, {"m14"}},
        {GAME_STATE_INTRO, 0, 0, 0, {"m6"}},
        {GAME_STATE_ROUND_DONE, 0, 0, 0, {"m7"}},
        {GAME_STATE_GAME_OVER, 0, 0, 0, {"m2"}},
        {GAME_STATE_INITIALS, 0, 0, 0, {"m9", "m10", "m11"}},
        {GAME_STATE_INITIALS, 0, 1, 0, {}},
        {GAME_STATE_GAME_OVER, 0, 0, 1, {}}, // attract: the credits (none loaded)
    };
    for (const Case &t : cases) {
        game_state = t.state;
        game_chain = t.chain;
        game_paused = t.paused;
        game_attract_mode = t.attract;
        mods().printed.clear();
        game_frame();
        EXPECT_EQ(mods().printed, t.printed) << t.state;
    }
    game_messages = nullptr;
}
