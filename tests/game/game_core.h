// The core modules (errors, lists, memory, strings, files) started in a folder of the test's
// own, for tests that read and write the game's files.
#pragma once
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_scripted.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Cuts the path at each '/' so that a parent is made before its child: /a/b gives /a, then /a/b.
// The results of mkdir are ignored, so existing folders do no harm.
inline void game_make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

struct GameCore {
    HL_MODULE_CONFIG error_config{}, list_config{}, string_config{};
    HL_MEM_CONFIG mem_config{0, 8 << 20};
    HL_IO_CONFIG io_config{0, nullptr, (char *)"Velmo.ini"};
    std::string dir, xdg;

    // Empties both folders first, so nothing is left over from an earlier run. A failed ASSERT
    // leaves only this function, so the caller has to check for a fatal failure itself. The
    // working directory and environment belong to the whole process, and stop does not put them
    // back.
    void start(const std::string &id) {
        dir = velmo_test_work() + "/" + id;
        xdg = velmo_test_root() + "/xdg-" + id;
        std::system(("rm -rf '" + dir + "' '" + xdg + "'").c_str());
        game_make_dirs(dir);
        game_make_dirs(xdg);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        unsetenv("U3_APP_DATA_PATH");
        plat_scripted_boxes_reset();
        hl_error_init(&error_config);
        hl_list_init(&list_config);
        ASSERT_EQ(hl_mem_init(&mem_config), 1);
        hl_string_init(&string_config);
        ASSERT_EQ(hl_io_init(&io_config), 1);
        hl_io_config_setup("Velmo.ini", "Velmo");
    }
    // Closes the modules in the reverse of their starting order.
    void stop() {
        hl_io_shutdown();
        hl_string_deinit();
        hl_mem_shutdown();
        hl_list_deinit();
    }
    // The per-user folder (host form).
    std::string user_folder() const {
        char folder[HL_IO_PATH_MAX], host[HL_IO_PATH_MAX];
        hl_io_prefix_get("x.dat", folder, sizeof folder);
        hl_io_host_path(folder, host, sizeof host);
        return host;
    }
};
