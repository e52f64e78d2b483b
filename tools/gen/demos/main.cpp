// velmo_gen_demos OUT LVLLIST: the recorded games of the attract mode. For every board of the
// level list's [Demo] section a game is played through the program's own rules by a scripted
// player, in the record mode, exactly as a game started from the menu runs (the logs empty,
// the first round started twice, six colours), and its 1536 controllable steps and the random
// numbers they drew are written as <board>.dmo and <board>.rnd. Each recording is replayed in
// the attract mode before it is written: it must reproduce every step, stay in its first
// round (a new round draws its block count from the live generator, not from the log) and
// not end the game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_objects.h"
#include "game_camera.h"
#include "game_demo.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"
#include "gen_out.h"

// The cell engine as the rules see it: objects are only moved and animated, and the recording
// does not draw, so these keep nothing.
Engine_State engine_state = {};
void move_object(int, double, double, double) {}
void asign_animation_to_object(int, int, int, int) {}
void update_animated_bitmaps(double) {}
void update_moving_cells(double) {}
void update_animated_objects(double) {}

namespace {

bool saved = false, next_level = false;
uint8_t rec_demo[GAME_DEMO_STEPS][GAME_DEMO_ENTRY];
int32_t rec_random[GAME_RANDOM_LOG_SIZE];

void on_demo_save() { std::memcpy(rec_demo, game_demo_log, sizeof rec_demo); }
void on_random_save() {
    std::memcpy(rec_random, game_random_log, sizeof rec_random);
    saved = true;
}
void on_next_level() { next_level = true; }

// The board's objects and cells as the level load lays them out for cells of 6.
void lay_out_board() {
    engine_state = Engine_State{};
    engine_state.cell_size = 6;
    const int cs = 6;
    int object = 1;
    for (GAME_CELL &p : game_piece)
        p = GAME_CELL{}, p.object = object++, p.x = p.y = p.z = 9999.0f;
    for (int r = 0; r < GAME_ROWS; r++)
        for (int c = 0; c < GAME_COLUMNS; c++) {
            float x = (float)(15 + c * cs), z = (float)(9 + r * cs);
            GAME_CELL &b = game_cells[GAME_AT(c, r)];
            b = GAME_CELL{};
            b.object = object++, b.x = x, b.y = 0.0f, b.z = z;
            GAME_CELL &f = game_flash_cells[GAME_AT(c, r)];
            f = GAME_CELL{};
            f.object = object++, f.x = x, f.y = 0.0f, f.z = z + 1.0f;
            game_board[GAME_AT(c, r)] = 0;
        }
}

// The start of a game as the menu starts one (and as the attract mode's reload of a demo
// board does): score, round and blocks reset, the logs' indices at 0, the round started twice.
void start_game(int level_index) {
    lay_out_board();
    game_paused = 0;
    game_level_change_pending = 0;
    game_score = 0;
    game_round = 1;
    game_blocks_left = 15;
    game_colour_level = 3;
    game_level_index = level_index;
    game_demo_index = 0;
    game_random_index = 0;
    game_state = GAME_STATE_INTRO;
    game_time_factor = 1.0;
    game_start_level();
    game_start_level();
}

// ---- The scripted player --------------------------------------------------------------------

// Cells that would clear if the piece (colours bottom, middle, top) landed in column c.
int score_drop(int c, const int colours[3]) {
    int board[GAME_POSITIONS];
    std::memcpy(board, game_board, sizeof board);
    int top = 0; // first empty row from the bottom
    while (top < GAME_ROWS && board[GAME_AT(c, GAME_ROWS - 1 - top)] != 0)
        top++;
    if (top + 3 > GAME_ROWS - 3)
        return -1000; // too close to the top
    for (int k = 0; k < 3; k++)
        board[GAME_AT(c, GAME_ROWS - 1 - top - k)] = colours[k] + 1;
    int cleared = 0;
    static const int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    bool mark[GAME_POSITIONS] = {};
    for (int x = 0; x < GAME_COLUMNS; x++)
        for (int y = 0; y < GAME_ROWS; y++) {
            int v = board[GAME_AT(x, y)];
            if (!v)
                continue;
            for (auto &d : dirs) {
                int n = 1;
                while (x + d[0] * n < GAME_COLUMNS && y + d[1] * n >= 0 && y + d[1] * n < GAME_ROWS &&
                       board[GAME_AT(x + d[0] * n, y + d[1] * n)] == v)
                    n++;
                if (n >= 3)
                    for (int k = 0; k < n; k++)
                        mark[GAME_AT(x + d[0] * k, y + d[1] * k)] = true;
            }
        }
    for (bool m : mark)
        cleared += m;
    // Pairs next to each other count a little: they set up later runs.
    int pairs = 0;
    for (int k = 0; k < 3; k++) {
        int y = GAME_ROWS - 1 - top - k;
        for (int dc : {-1, 1})
            if (c + dc >= 0 && c + dc < GAME_COLUMNS && board[GAME_AT(c + dc, y)] == colours[k] + 1)
                pairs++;
    }
    return cleared * 10 + pairs * 2 - top;
}

struct Player {
    GenRandom rnd;
    int target = -1, turns = 0, wait = 0, step = 0;
    int last_spawn_colours[3] = {-1, -1, -1};
    float last_z = 1e9f;
    bool prev_press = false;
    int skill; // 0..10: how often it takes the best move

    explicit Player(uint32_t seed, int skill_) : rnd(seed), skill(skill_) {}

    void plan() {
        int best = -100000, best_c = 3, best_t = 0;
        int colours[3] = {game_piece[0].colour, game_piece[1].colour, game_piece[2].colour};
        for (int t = 0; t < 3; t++) {
            for (int c = 0; c < GAME_COLUMNS; c++) {
                int s = score_drop(c, colours) * 4 + rnd.range(6);
                if (s > best)
                    best = s, best_c = c, best_t = t;
            }
            int b = colours[0];
            colours[0] = colours[1], colours[1] = colours[2], colours[2] = b;
        }
        if (rnd.range(10) >= skill) // now and then a looser move
            best_c = std::clamp(best_c + (rnd.range(2) ? 1 : -1), 0, GAME_COLUMNS - 1);
        target = best_c, turns = best_t;
        wait = 8 + rnd.range(12);
    }

    // The six action bytes of this step.
    void act() {
        std::memset(game_actions, 0, sizeof game_actions);
        step++;
        if (!game_controllable || game_state != GAME_STATE_PLAY || step < 4)
            return;
        // A new piece: it is higher up than the last one seen.
        if (game_piece[0].z < last_z - 0.5f)
            plan();
        last_z = game_piece[0].z;
        if (wait > 0) {
            wait--;
            return;
        }
        // Keys are pressed for one step and released for the next, as a player's taps are.
        if (prev_press) {
            prev_press = false;
            return;
        }
        if (turns > 0) {
            game_actions[GAME_ACTION_7] = 0x80;
            turns--;
            prev_press = true;
            return;
        }
        int column = game_piece[0].column;
        if (column < target) {
            game_actions[GAME_ACTION_RIGHT] = 0x80;
            prev_press = true;
        } else if (column > target) {
            game_actions[GAME_ACTION_LEFT] = 0x80;
            prev_press = true;
        } else {
            game_actions[GAME_ACTION_DOWN] = 0x80; // in place: drop it fast
        }
    }
};

struct Trace {
    std::vector<uint64_t> hashes;
    bool left_round = false, game_over = false;
};

uint64_t state_hash() {
    uint64_t h = 1469598103934665603ull;
    auto mixin = [&](const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    mixin(game_board, sizeof game_board);
    mixin(&game_score, sizeof game_score);
    mixin(&game_state, sizeof game_state);
    mixin(&game_blocks_left, sizeof game_blocks_left);
    for (const GAME_CELL &b : game_piece)
        mixin(&b.colour, 4), mixin(&b.column, 4), mixin(&b.z, 4);
    return h;
}

// Runs steps until the demo's 1536 controllable steps are used, with the actions from
// `player` (recording) or from the log (replay).
Trace run(Player *player) {
    Trace t;
    saved = next_level = false;
    for (int guard = 0; guard < 200000 && !next_level; guard++) {
        if (player)
            player->act();
        else
            std::memset(game_actions, 0, sizeof game_actions);
        game_step();
        t.hashes.push_back(state_hash());
        if (game_round != 1 || game_state == GAME_STATE_ROUND_DONE)
            t.left_round = true;
        if (game_state == GAME_STATE_GAME_OVER || game_state == GAME_STATE_INITIALS)
            t.game_over = true;
    }
    return t;
}

std::vector<std::string> demo_boards(const std::string &lvllist) {
    bool ok = false;
    std::vector<uint8_t> bytes = gen_read_file(lvllist, &ok);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> out;
    size_t at = text.find("[Demo]");
    if (at == std::string::npos)
        return out;
    size_t end = text.find("\n[", at + 1);
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (int i = 0; i < 24; i++) {
        std::string key = "\nlevel_" + std::to_string(i) + "=";
        size_t k = section.find(key);
        if (k == std::string::npos)
            break;
        size_t e = section.find_first_of("\r\n", k + key.size());
        out.push_back(section.substr(k + key.size(), e - k - key.size()));
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmo_gen_demos OUT LVLLIST\n");
        return 2;
    }
    std::vector<std::string> boards = demo_boards(argv[2]);
    if (boards.empty()) {
        std::fprintf(stderr, "no [Demo] boards in %s\n", argv[2]);
        return 1;
    }
    GAME_RULES_HOOKS *hooks = game_rules_hooks();
    *hooks = GAME_RULES_HOOKS{};
    hooks->demo_save = on_demo_save;
    hooks->random_log_save = on_random_save;
    hooks->next_level = on_next_level;
    GenOut out(argv[1], "demos");
    for (size_t b = 0; b < boards.size(); b++) {
        bool done = false;
        for (uint32_t attempt = 0; attempt < 40 && !done; attempt++) {
            // Record.
            game_srand(1234u + 977u * (uint32_t)b + 31u * attempt);
            game_record_demo = 1;
            game_attract_mode = 0;
            game_demo_clear();
            game_random_log_clear();
            start_game((int)b);
            Player player(0xC0FFEEu + 101u * (uint32_t)b + 7u * attempt, 8);
            Trace recorded = run(&player);
            if (!saved || recorded.left_round || recorded.game_over)
                continue;
            // Replay as the attract mode does, with the live generator elsewhere.
            game_srand(99991u + attempt);
            game_record_demo = 0;
            game_attract_mode = 1;
            std::memcpy(game_demo_log, rec_demo, sizeof rec_demo);
            std::memcpy(game_random_log, rec_random, sizeof rec_random);
            start_game((int)b);
            Trace replayed = run(nullptr);
            if (replayed.hashes != recorded.hashes) {
                std::fprintf(stderr, "%s: attempt %u does not replay as recorded\n", boards[b].c_str(), attempt);
                continue;
            }
            if (game_score == 0)
                continue; // a demo should show runs clearing
            Bytes dmo, rnd;
            for (auto &entry : rec_demo)
                for (uint8_t v : entry)
                    dmo.u8(v);
            for (int32_t v : rec_random)
                rnd.u32((uint32_t)v);
            out.write(boards[b] + ".dmo", dmo.b);
            out.write(boards[b] + ".rnd", rnd.b);
            std::printf("%s: recorded (attempt %u, score %d)\n", boards[b].c_str(), attempt, game_score);
            done = true;
        }
        if (!done) {
            std::fprintf(stderr, "%s: no recording stayed in its first round and replayed\n", boards[b].c_str());
            return 1;
        }
    }
    return out.finish() ? 0 : 1;
}
