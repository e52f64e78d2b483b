// Without libFuzzer, each fuzz target is built against this main: it runs every file of the
// folders named on the command line (the kept findings and the seeds) through the target once,
// so that what the fuzzer found once stays mended.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    int files = 0;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        if (!fs::is_directory(argv[i], ec))
            continue;
        std::vector<fs::path> paths;
        for (const fs::directory_entry &e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file())
                paths.push_back(e.path());
        for (const fs::path &p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            std::printf("%s\n", p.c_str());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            files++;
        }
    }
    std::printf("%d inputs replayed\n", files);
    return 0;
}
