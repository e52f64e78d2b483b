// velmo_gen_demos OUT BASE.dat: the recorded games of the attract mode. The game's own front
// end runs on the base pack (everything but the demos): for every board of the level list's
// [Demo] section a game is started as the menu starts one, in the record mode, played by a
// scripted player through the rules, and saved by the game itself when its 1536 controllable
// steps are used (<board>.dmo and <board>.rnd beside the .def, written below OUT). Each
// recording is then replayed the way the attract mode plays a game item (the item's load, the
// pending reload, the first round started again) and must reproduce every step, stay in its
// first round (a new round draws its block count from the live generator, not from the log)
// and not end the game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "demo_run.h"
#include "engine_objects.h"
#include "engine_setup.h"
#include "game_demo.h"
#include "game_level.h"
#include "game_loop.h"
#include "game_random.h"
#include "game_rules.h"
#include "gen_out.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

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

void core_start() {
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 64 << 20};
    static char archive[] = "resource.dat";
    static char ini[] = "Velmo.ini";
    static HL_IO_CONFIG io_config{0, archive, ini};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmo_gen_demos OUT BASE.dat\n");
        return 2;
    }
    // The game saves the logs beside the .def (data\levels\...) as loose files: run in OUT,
    // with the base pack as the archive.
    std::string out_dir = argv[1];
    gen_make_parents(out_dir + "/data/levels/x");
    std::string base = argv[2];
    if (base[0] != '/') {
        char cwd[4096];
        base = std::string(getcwd(cwd, sizeof cwd)) + "/" + base;
    }
    if (chdir(out_dir.c_str()) != 0)
        return 1;
    unlink("resource.dat");
    if (symlink(base.c_str(), "resource.dat") != 0)
        return 1;
    core_start();
    init_3d_engine();
    engine_state.screen_x_max = 639;
    engine_state.screen_y_max = 479;

    int boards = demo_board_count();
    if (boards < 1) {
        std::fprintf(stderr, "no [Demo] boards in the level list\n");
        return 1;
    }
    GenOut out(".", "demos");
    for (int b = 0; b < boards; b++) {
        bool done = false;
        std::string def;
        for (uint32_t attempt = 0; attempt < 40 && !done; attempt++) {
            game_srand(1234u + 977u * (uint32_t)b + 31u * attempt);
            demo_record_start(b);
            def = game_level_def;
            Player player(0xC0FFEEu + 101u * (uint32_t)b + 7u * attempt, 8);
            DemoTrace recorded = demo_run([&] { player.act(); });
            if (!recorded.saved || recorded.left_round || recorded.game_over || recorded.score == 0)
                continue;
            game_srand(99991u + attempt);
            demo_attract_start(b);
            DemoTrace replayed = demo_run(nullptr);
            if (replayed.hashes != recorded.hashes) {
                std::fprintf(stderr, "%s: attempt %u does not replay as recorded\n", def.c_str(), attempt);
                continue;
            }
            std::printf("%s: recorded (attempt %u, score %d)\n", def.c_str(), attempt, recorded.score);
            done = true;
        }
        if (!done) {
            std::fprintf(stderr, "%s: no recording stayed in its first round and replayed\n", def.c_str());
            return 1;
        }
        std::string stem = def.substr(0, def.size() - 4);
        out.add(stem + ".dmo");
        out.add(stem + ".rnd");
    }
    game_level_unload();
    unlink("resource.dat");
    return out.finish() ? 0 : 1;
}
