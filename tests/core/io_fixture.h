// Shared set-up of the file-module tests: the core modules started in the program's order in a
// folder of the test's own, and a small writer of resource archives (an independent oracle of
// the format, also able to make damaged ones).
#pragma once
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_scripted.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ArcMember {
    std::string name;
    std::string second;
    std::string data;
    uint8_t key;
};

inline void arc_put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(uint8_t)(v >> (8 * i));
}

// Members first, then the coded table, then the 13-byte trailer.
inline std::string arc_build(const std::vector<ArcMember> &members, uint8_t table_key) {
    std::string data, table;
    for (const ArcMember &m : members) {
        uint32_t offset = (uint32_t)data.size();
        for (char c : m.data)
            data += (char)((uint8_t)c ^ m.key);
        table += m.name + '\0' + m.second + '\0';
        std::string rec(13, '\0');
        arc_put32(rec, 0, offset);
        arc_put32(rec, 4, (uint32_t)m.data.size());
        rec[12] = (char)m.key;
        table += rec;
    }
    for (char &c : table)
        c = (char)((uint8_t)c ^ table_key);
    std::string trailer(13, '\0');
    arc_put32(trailer, 0, HL_IO_ARCHIVE_MAGIC);
    arc_put32(trailer, 4, (uint32_t)data.size());
    arc_put32(trailer, 8, (uint32_t)members.size());
    trailer[12] = (char)table_key;
    return data + table + trailer;
}

inline void make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

inline bool write_script(const std::string &path, const std::string &body) {
    if (!velmo_write_file(path, "#!/bin/sh\n" + body + "\n"))
        return false;
    return chmod(path.c_str(), 0755) == 0;
}

class IoTest : public ::testing::Test {
  protected:
    HL_MODULE_CONFIG error_config{};
    HL_MODULE_CONFIG list_config{};
    HL_MODULE_CONFIG string_config{};
    HL_MEM_CONFIG mem_config{0, 4 << 20};
    HL_IO_CONFIG io_config{0, nullptr, (char *)"Velmo.ini"};
    std::string dir; // this test's working folder (host form)
    std::string xdg; // this test's XDG_DATA_HOME
    bool io_started = false;
    int32_t baseline_bytes = 0;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string id = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : id)
            if (c == '/')
                c = '_';
        dir = velmo_test_work() + "/" + id;
        xdg = velmo_test_root() + "/xdg-" + id;
        make_dirs(dir);
        make_dirs(xdg);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        unsetenv("U3_APP_DATA_PATH");
        plat_scripted_boxes_reset();
        hl_error_init(&error_config);
        hl_list_init(&list_config);
        ASSERT_EQ(hl_mem_init(&mem_config), 1);
        hl_string_init(&string_config);
        baseline_bytes = hl_mem_used_bytes();
    }

    void TearDown() override {
        stop_io();
        hl_string_deinit();
        // Everything the file module allocated must have been given back.
        EXPECT_EQ(hl_mem_used_bytes(), baseline_bytes);
        hl_mem_shutdown();
        hl_list_deinit();
        unsetenv("U3_APP_DATA_PATH");
    }

    int start_io(const char *archive = nullptr) {
        io_config.archive_name = (char *)archive;
        io_started = true;
        return hl_io_init(&io_config);
    }
    void stop_io() {
        if (io_started)
            hl_io_shutdown();
        io_started = false;
    }

    // The per-user folder that hl_io_user_folder_setup makes for the title (host form).
    std::string user_folder(const std::string &title = "Velmo") const {
        return xdg + "/Harlund/" + title;
    }

    // Reads a whole file through the module; "" when it cannot be opened.
    static std::string read_all(const char *name) {
        HL_FILE *f = hl_io_fopen(name, "rb");
        if (!f)
            return "";
        std::string out;
        char buf[300];
        int32_t n;
        while ((n = hl_io_fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, (size_t)n);
        hl_io_fclose(f);
        return out;
    }

    static bool box_shown_with(const std::string &text) {
        for (const PlatBoxRecord &b : plat_scripted_boxes())
            if (b.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};
