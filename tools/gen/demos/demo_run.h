// Playing a board of the [Demo] section through the game's own front end and rules: started as
// the menu starts a game (recording) or as the attract mode plays a game item (replay), then
// stepped until the demo's controllable steps are used.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct DemoTrace {
    std::vector<uint64_t> hashes; // the game's state after every step
    bool saved = false;           // the game wrote the logs (recording)
    bool left_round = false, game_over = false;
    int32_t score = 0;
};

int demo_board_count(void);
// The record mode's start of board b of the [Demo] section: the logs emptied, the level
// loaded and its first round started again, as the menu does.
void demo_record_start(int board);
// The attract mode's game item on board b: its load, then the main loop's reload of the same
// level and the first round started again.
void demo_attract_start(int board);
// Steps (act, if given, sets the player's actions first) until a level change is pending.
DemoTrace demo_run(const std::function<void()> &act);
