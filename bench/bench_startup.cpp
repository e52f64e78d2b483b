// Start-up to the first frame of the attract mode, beside an empty program that opens an
// OpenGL window and swaps once (bench_startup_anchor). Both run as child processes, one after
// the other in each round, on the same display; the ratio of the medians is printed. The game
// starts from a run folder of its own with the language already chosen in its config ini, and
// leaves after its first frame (-exit-after-first-frame).
//
// Run it under a display (xvfb-run) after building the program and the data pack.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kBin = VELMO_BINARY_DIR;

double timed(const std::string &cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int status = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartupToFirstAttractFrame(benchmark::State &state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    if (!exists(kBin + "/game/velmo") || !exists(kBin + "/run/resource.dat")) {
        state.SkipWithError("the program or its data pack is not built");
        return;
    }
    char root[] = "/tmp/velmo-bench-startup-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = root;
    const std::string xdg = dir + "/xdg";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/run' '" + xdg +
                 "/Harlund/Velmo' && ln -s '" + kBin + "/run/resource.dat' '" + dir +
                 "/run/resource.dat' && cp '" + kBin + "/run/Default.ini' '" + dir + "/run/'")
                    .c_str());
    std::ofstream(xdg + "/Harlund/Velmo/Velmo.ini", std::ios::binary)
        << "[Application]\r\nLanguage=1\r\n";
    const std::string env = "cd '" + dir + "/run' && XDG_DATA_HOME='" + xdg +
                            "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ";
    const std::string game =
        env + "'" + kBin + "/game/velmo' -exit-after-first-frame >/dev/null 2>&1";
    const std::string anchor = env + "'" + kBin + "/bench/bench_startup_anchor' >/dev/null 2>&1";
    std::vector<double> games, anchors, ratios;
    for (auto _ : state) {
        double g = timed(game);
        double a = timed(anchor);
        if (g < 0 || a <= 0) {
            state.SkipWithError("a child failed");
            break;
        }
        games.push_back(g);
        anchors.push_back(a);
        ratios.push_back(g / a);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    if (games.empty())
        return;
    state.counters["game_ms"] = median(games) * 1000;
    state.counters["anchor_ms"] = median(anchors) * 1000;
    state.counters["ratio"] = median(ratios);
    std::printf("start-up to the first attract frame: %.1f ms, anchor %.1f ms, median ratio %.2f "
                "(target at most 3)\n",
                median(games) * 1000, median(anchors) * 1000, median(ratios));
}
BENCHMARK(BM_StartupToFirstAttractFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
