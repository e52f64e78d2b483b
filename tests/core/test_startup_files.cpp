// The file work of a start and a shutdown of the core modules as the program makes them: the
// config ini is rewritten once at shutdown, and no folder of any path is looked up twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "velmo_core_start.h"
#include "velmo_test_env.h"

namespace {

TEST(StartupFiles, OneRewriteAtShutdownAndEachFolderLookedUpOnce) {
    // A per-user folder of its own, made by the first run and found by the second.
    const std::string data = velmo_test_data_home() + "/startup";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run == 0 ? "fresh per-user folder" : "per-user folder present");
        hl_io_host_lookups_reset();
        VelmoCoreConfig config;
        config.ini = "Velmo.ini";
        ASSERT_EQ(velmo_core_start(config), 1);
        const int32_t before = hl_io_ini_rewrites();
        EXPECT_EQ(velmo_core_stop(), 1);
        EXPECT_EQ(hl_io_ini_rewrites() - before, 1);
        char folder[512];
        EXPECT_LE(hl_io_host_lookups_most(folder, sizeof folder), 1) << folder;
        const std::string ini = velmo_read_file(data + "/Harlund/Velmo/Velmo.ini");
        EXPECT_NE(ini.find("[System]\r\nTotalRAM="), std::string::npos);
        EXPECT_NE(ini.find("\r\nUsedHeap=0\r\n"), std::string::npos);
    }
    setenv("XDG_DATA_HOME", velmo_test_data_home().c_str(), 1);
}

} // namespace
