// velmo_pack: builds the resource archive.
//
//   velmo_pack -o OUT [-s SEED] [-m MANIFEST]... [HOST=NAME[=SECOND]]...
//
// Items come from manifests (see pack.h) and from the command line, in that order. The keys
// follow from the seed (default fixed), so the same inputs always give the same archive.
#include "pack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmo_pack -o OUT [-s SEED] [-m MANIFEST]... "
                         "[HOST=NAME[=SECOND]]...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string out;
    uint32_t seed = kPackDefaultSeed;
    std::vector<PackItem> items, loose;
    std::string error;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "-o" || a == "-s" || a == "-m") && i + 1 >= argc)
            return usage();
        if (a == "-o") {
            out = argv[++i];
        } else if (a == "-s") {
            char *end = nullptr;
            errno = 0;
            unsigned long v = std::strtoul(argv[++i], &end, 0);
            if (errno || *end || v > 0xFFFFFFFFul)
                return usage();
            seed = (uint32_t)v;
        } else if (a == "-m") {
            if (!pack_manifest_read(argv[++i], items, error)) {
                std::fprintf(stderr, "velmo_pack: %s\n", error.c_str());
                return 1;
            }
        } else if (!a.empty() && a[0] != '-') {
            size_t eq = a.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == a.size())
                return usage();
            PackItem item;
            item.host_path = a.substr(0, eq);
            std::string rest = a.substr(eq + 1);
            size_t eq2 = rest.find('=');
            item.name = rest.substr(0, eq2);
            if (eq2 != std::string::npos)
                item.second = rest.substr(eq2 + 1);
            loose.push_back(item);
        } else {
            return usage();
        }
    }
    if (out.empty())
        return usage();
    items.insert(items.end(), loose.begin(), loose.end());
    if (!pack_write(out, items, seed, error)) {
        std::fprintf(stderr, "velmo_pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("velmo_pack: %zu members written to %s\n", items.size(), out.c_str());
    return 0;
}
