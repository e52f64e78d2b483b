/*
 * Exercises the clock, the user data folder, child processes, folder creation, the memory figures
 * and the recorded message boxes, each in a test of its own. The file tests work under paths given
 * by the velmo_test_ helpers. The data folder test changes XDG_DATA_HOME, which the whole process
 * shares, so it keeps the old value and puts it back at the end. The memory test takes its
 * expected figure from /proc/meminfo and skips itself where that gives none.
 */
#include "plat_scripted.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

TEST(PlatSys, TickCountAdvancesAcrossSleep) {
    uint32_t a = plat_tick_count();
    plat_sleep(30);
    uint32_t elapsed = plat_tick_count() - a; // wrap-safe difference
    // One millisecond of slack below the 30 asked for. The ceiling leaves room for a loaded
    // machine, yet a count in microseconds would show about 30000 and fail.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(PlatSys, UserDataDirFollowsXdgThenHome) {
    char buf[512];
    ASSERT_EQ(1, plat_user_data_dir(buf, sizeof buf));
    EXPECT_EQ(velmo_test_data_home(), buf);

    // Copied because the setenv calls below may invalidate the pointer getenv returned. The
    // variable has to be set here: a string cannot be built from null.
    std::string saved = getenv("XDG_DATA_HOME");
    // The XDG rules say a relative path is to be ignored, so the answer falls back to .local/share
    // under the home folder.
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    ASSERT_EQ(1, plat_user_data_dir(buf, sizeof buf));
    EXPECT_EQ(velmo_test_home() + "/.local/share", buf);
    EXPECT_EQ(0, plat_user_data_dir(buf, 4)) << "a buffer too small is refused";

    // A fresh account has no ~/.local/share yet: it is made, parents included.
    std::string fresh = velmo_test_root() + "/fresh/a/b";
    setenv("XDG_DATA_HOME", fresh.c_str(), 1);
    ASSERT_EQ(1, plat_user_data_dir(buf, sizeof buf));
    EXPECT_EQ(fresh, buf);
    struct stat st {};
    EXPECT_EQ(0, stat(fresh.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A file in the way is no folder.
    std::string blocked = velmo_test_root() + "/blocked";
    velmo_write_file(blocked, "x");
    setenv("XDG_DATA_HOME", (blocked + "/sub").c_str(), 1);
    EXPECT_EQ(0, plat_user_data_dir(buf, sizeof buf));
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(PlatSys, RunAndWaitReturnsExitCodeAndRunsOnlyThatFile) {
    std::string script = velmo_test_work() + "/tool.sh";
    ASSERT_TRUE(velmo_write_file(script, "#!/bin/sh\nexit 7\n"));
    chmod(script.c_str(), 0700);
    // Starts at a value the script does not return, so the 7 below can come from the call alone.
    int code = -1;
    ASSERT_EQ(1, plat_run_and_wait(script.c_str(), &code));
    EXPECT_EQ(7, code);

    // No shell is involved: a name with shell syntax is just a missing file.
    std::string hostile = script + "; touch " + velmo_test_work() + "/pwned";
    EXPECT_EQ(0, plat_run_and_wait(hostile.c_str(), &code));
    EXPECT_FALSE(velmo_file_exists(velmo_test_work() + "/pwned"));
    EXPECT_EQ(0, plat_run_and_wait((velmo_test_work() + "/missing").c_str(), &code));
}

TEST(PlatSys, MakeDirAcceptsExistingFolder) {
    std::string d = velmo_test_work() + "/sub";
    EXPECT_EQ(1, plat_make_dir(d.c_str()));
    EXPECT_EQ(1, plat_make_dir(d.c_str()));
    std::string f = velmo_test_work() + "/file";
    velmo_write_file(f, "x");
    EXPECT_EQ(0, plat_make_dir(f.c_str())) << "a file in the way is not a folder";
}

// The free memory reported is what the system calls available (page cache it can drop
// included), not only the pages nobody uses.
TEST(PlatSys, AvailableMemoryIsTheSystemsEstimate) {
    uint64_t total = 0, available = 0;
    ASSERT_EQ(plat_memory_status(&total, &available), 1);
    unsigned long long kb = 0;
    if (FILE *f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    // Zero covers both a missing /proc/meminfo and one without the line.
    if (kb == 0)
        GTEST_SKIP() << "no MemAvailable on this system";
    const double expected = double(kb) * 1024;
    EXPECT_LE(available, total);
    // Memory use moves between the two readings, hence 5 percent: about 410 MB when 8 GB are
    // available.
    EXPECT_NEAR(double(available), expected, expected * 0.05);
}

TEST(PlatScripted, BoxesAreRecordedAndAnswered) {
    plat_scripted_boxes_reset();
    // Set before the box is opened, as plat_message_box returns this answer at once instead of
    // waiting for a user.
    plat_scripted_box_answer(PLAT_IDNO);
    EXPECT_EQ(PLAT_IDNO, plat_message_box("text", nullptr, PLAT_MB_YESNO));
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_TRUE(plat_scripted_boxes()[0].caption_null);
    EXPECT_EQ("text", plat_scripted_boxes()[0].text);
}
