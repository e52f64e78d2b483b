/*
 * Gives a test program its own temporary tree and removes it at the end. The constructor of a
 * global object makes the folders, points the environment and the working folder at them, and
 * registers a googletest environment whose teardown deletes them. The path functions all build on
 * the root stored by that constructor, so they are of use only after it has run.
 */
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must stay defined above g_tree_maker: globals of one file are built in order, and that
// constructor assigns this string.
std::string g_root;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path);
}

class TempTreeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {}
    void TearDown() override {
        // Setting the variable to anything, even an empty text, keeps the tree for inspection.
        if (!g_root.empty() && getenv("VELMO_KEEP_TEST_TREE") == nullptr) {
            // Leaves the tree before deleting it. FTW_DEPTH visits contents before their folder,
            // which must be empty to be removed, and FTW_PHYS keeps the walk from following links
            // out of the tree.
            if (chdir("/") == 0)
                nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
};

// Made before main() so that even static initialisers of the tests see the temporary tree.
struct TreeMaker {
    TreeMaker() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/velmo-test-XXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            abort();
        }
        g_root = tmpl;
        mkdir(velmo_test_home().c_str(), 0700);
        mkdir(velmo_test_data_home().c_str(), 0700);
        mkdir(velmo_test_work().c_str(), 0700);
        setenv("HOME", velmo_test_home().c_str(), 1);
        setenv("XDG_DATA_HOME", velmo_test_data_home().c_str(), 1);
        unsetenv("U3_APP_DATA_PATH");
        if (chdir(velmo_test_work().c_str()) != 0) {
            perror("chdir");
            abort();
        }
        ::testing::AddGlobalTestEnvironment(new TempTreeEnvironment);
    }
} g_tree_maker;

} // namespace

const std::string &velmo_test_root() { return g_root; }
std::string velmo_test_home() { return g_root + "/home"; }
std::string velmo_test_data_home() { return g_root + "/data"; }
std::string velmo_test_work() { return g_root + "/work"; }

bool velmo_write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

std::string velmo_read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool velmo_file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}
