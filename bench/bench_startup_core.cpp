// A start and a shutdown of the core modules as the program makes them, in a fresh per-user
// folder each time: the file work of the per-user folder, the config ini and the [System]
// statistics written at shutdown.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "velmo_core_start.h"

namespace {

void BM_CoreStartAndShutdown(benchmark::State &state) {
    char root[] = "/tmp/velmo-bench-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const char *saved = getenv("XDG_DATA_HOME");
    const std::string saved_value = saved ? saved : "";
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string data = std::string(root) + "/" + std::to_string(n++);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        state.ResumeTiming();
        VelmoCoreConfig config;
        config.ini = "Velmo.ini";
        velmo_core_start(config);
        benchmark::DoNotOptimize(velmo_core_stop());
    }
    if (saved)
        setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    const std::string clean = std::string("rm -rf '") + root + "'";
    if (std::system(clean.c_str()) != 0)
        state.SkipWithError("temporary folder left behind");
}
BENCHMARK(BM_CoreStartAndShutdown)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
