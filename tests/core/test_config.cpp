// The per-user folder and the config ini set-up: every path of the set-up that can run here
// (shell scripts stand in for the setup tools), and the config path around shutdown.
#include "io_fixture.h"

#include <fstream>

namespace {

class ConfigTest : public IoTest {
  protected:
    // Runs after the base set-up and starts the file module for each test. A test that needs other
    // start conditions calls stop_io, changes them and calls start_io again.
    void SetUp() override {
        IoTest::SetUp();
        ASSERT_EQ(start_io(), 1);
    }
    std::string ini() const { return user_folder() + "/Velmo.ini"; }
    // Takes its argument by value, so the loop edits a copy and the caller keeps the host form.
    // Paths handed out by the hl_io functions are compared in this form: "/a/b.ini" becomes
    // "\a\b.ini". Checks on the disk need the form with slashes.
    std::string windows(std::string host) const {
        for (char &c : host)
            if (c == '/')
                c = '\\';
        return host;
    }
    // A stand-in for a setup tool: leaves a trace and ends with the given code; a negative
    // code gives a file that is no program (as a Windows tool is here).
    void tool(const std::string &name, int code) {
        // A failed ASSERT in this helper leaves the helper, not the test that called it.
        if (code < 0) {
            ASSERT_TRUE(velmo_write_file(dir + "/" + name, "MZ"));
            return;
        }
        // The script appends its name to ran.txt, so several runs would show up in their order.
        // Its exit code is what the set-up is expected to hand back: "exit 4" gives the result 4.
        ASSERT_TRUE(write_script(dir + "/" + name, "echo " + name + " >> " + dir +
                                                       "/ran.txt; exit " + std::to_string(code)));
    }
    std::string ran() const { return velmo_read_file(dir + "/ran.txt"); }
};

TEST_F(ConfigTest, TitleCharactersBecomeUnderscores) {
    hl_io_user_folder_setup("Velmo.ini", "A:B/C?D*E\"F&G'H\\I`J.K");
    const std::string folder = xdg + "/Harlund/A_B_C_D_E_F_G_H_I_J.K";
    struct stat st;
    // The call must have made the folder on disk. The config path already points into it although
    // no ini has been written there.
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(std::string(hl_io_config_path()), windows(folder + "/Velmo.ini"));
}

// One row of the set-up table. In these rows the result is 1 when the config exists or was copied
// from Default.ini, 0 when the defaults apply, and otherwise the exit code of the tool that ran.
struct SetupCase {
    const char *what;
    // The prefix selects the folder, and the whole string, prefix included, also goes into the
    // file as its contents.
    std::vector<std::string> files;                 // "user/..." or "cwd/..."
    std::vector<std::pair<std::string, int>> tools; // in the current folder
    int32_t result;
    const char *ran; // the tools that ran, in order
    const char *ini; // the config ini's contents afterwards (null: none)
    bool logged;     // Warning.txt tells that the defaults apply
};

TEST_F(ConfigTest, SetupMakesSureTheConfigExists) {
    // The rows go from the first choice to the last: the config itself, Default.ini, a marker file
    // with its tool, the defaults. Many rows also hold files or tools of a lower rank, each tool
    // with its own exit code, so a wrong choice shows in the result or in ran.txt.
    const std::vector<SetupCase> cases = {
        {"config present: nothing else is touched",
         {"user/Velmo.ini", "cwd/Default.ini", "cwd/REVoder.ini"},
         {{"ScreenOptions.exe", 4}},
         1,
         "",
         "user/Velmo.ini",
         false},
        {"Default.ini in the current folder is copied into the user folder",
         {"cwd/Default.ini", "cwd/REVoder.ini"},
         {{"ScreenOptions.exe", 4}},
         1,
         "",
         "cwd/Default.ini",
         false},
        {"Default.ini in the user folder comes first",
         {"user/Default.ini", "cwd/Default.ini"},
         {},
         1,
         "",
         "user/Default.ini",
         false},
        {"REVoder.ini: the long tool name is preferred",
         {"cwd/REVoder.ini", "cwd/ZOZidora.ini"},
         {{"ScreenOptions.exe", 4}, {"ScrnOpts.exe", 5}, {"PlayOptions.exe", 6}},
         4,
         "ScreenOptions.exe\n",
         nullptr,
         false},
        {"REVoder.ini: else the short one",
         {"cwd/REVoder.ini"},
         {{"ScrnOpts.exe", 5}},
         5,
         "ScrnOpts.exe\n",
         nullptr,
         false},
        {"ZOZidora.ini: the play options tool",
         {"cwd/ZOZidora.ini"},
         {{"PlayOptions.exe", 6}, {"PlayOpts.exe", 7}, {"ScreenOptions.exe", 4}},
         6,
         "PlayOptions.exe\n",
         nullptr,
         false},
        {"ZOZidora.ini: else the short one",
         {"cwd/ZOZidora.ini"},
         {{"PlayOpts.exe", 7}},
         7,
         "PlayOpts.exe\n",
         nullptr,
         false},
        {"a marker without its tool: defaults",
         {"cwd/REVoder.ini"},
         {{"PlayOptions.exe", 6}},
         0,
         "",
         nullptr,
         true},
        {"a tool that cannot be started: defaults",
         {"cwd/REVoder.ini"},
         {{"ScreenOptions.exe", -1}, {"ScrnOpts.exe", 5}},
         0,
         "",
         nullptr,
         true},
        {"nothing at all: defaults", {}, {{"ScreenOptions.exe", 4}}, 0, "", nullptr, true},
    };
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree per case.
        int rc = std::system(("rm -rf '" + xdg + "/Harlund' '" + dir + "'/*").c_str());
        ASSERT_EQ(rc, 0);
        make_dirs(user_folder());
        std::string expected_ini;
        for (const std::string &f : c.files) {
            // rfind with position 0 matches at the start of the string alone, which makes it a
            // prefix test. For "user/Default.ini" the folder is the user folder and the text after
            // the first slash, "Default.ini", is the name.
            std::string path =
                (f.rfind("user/", 0) == 0 ? user_folder() : dir) + "/" + f.substr(f.find('/') + 1);
            // The contents name their own source, so the config read back afterwards tells which
            // file was copied: "cwd/Default.ini=1" can come from the current folder's file alone.
            ASSERT_TRUE(velmo_write_file(path, "[From]\r\n" + f + "=1\r\n"));
        }
        for (const auto &t : c.tools)
            tool(t.first, t.second);

        EXPECT_EQ(hl_io_config_setup("Velmo.ini", "Velmo"), c.result);
        EXPECT_EQ(ran(), c.ran);
        if (c.ini) {
            EXPECT_EQ(velmo_read_file(ini()), "[From]\r\n" + std::string(c.ini) + "=1\r\n");
        } else {
            EXPECT_FALSE(velmo_file_exists(ini()));
        }
        const std::string log = velmo_read_file(user_folder() + "/Warning.txt");
        // Looks for the sentence and not for the file's existence; a log without it counts as not
        // logged.
        EXPECT_EQ(log.find("starting with default settings") != std::string::npos, c.logged) << log;
        if (c.logged) {
            EXPECT_EQ(log.substr(log.size() - 3), "\r\r\n");
        }
        // Only Default.ini may be copied; the source files stay.
        for (const std::string &f : c.files) {
            if (f.rfind("cwd/", 0) == 0) {
                EXPECT_TRUE(velmo_file_exists(dir + "/" + f.substr(4)));
            }
        }
        // The next case looks for its files relative to the current folder, so it has to start
        // from dir again.
        ASSERT_EQ(chdir(dir.c_str()), 0); // a tool run changes nothing else
    }
}

TEST_F(ConfigTest, TheConfigPathOutlivesTheFileModule) {
    EXPECT_STREQ(hl_io_config_path(), "Velmo.ini"); // asked before the folder is known
    hl_io_config_setup("Velmo.ini", "Velmo");
    // A copy taken while the module runs. The later comparisons need text that does not depend on
    // the module's own storage.
    const std::string path = windows(ini());
    EXPECT_EQ(std::string(hl_io_config_path()), path);
    EXPECT_EQ(hl_io_ini_set_int("System", "Runs", 1, hl_io_config_path()), 1);
    EXPECT_EQ(velmo_read_file(ini()), "[System]\r\nRuns=1\r\n");
    stop_io();

    // After shutdown, as the memory module uses it for its statistics and its log.
    ASSERT_NE(hl_io_config_path(), nullptr);
    EXPECT_EQ(std::string(hl_io_config_path()), path);
    // The new key joins the section written before the shutdown: Peak follows Runs under the same
    // header.
    EXPECT_EQ(hl_io_ini_set_int("System", "Peak", 7, hl_io_config_path()), 1);
    EXPECT_EQ(velmo_read_file(ini()), "[System]\r\nRuns=1\r\nPeak=7\r\n");
    char folder[HL_IO_PATH_MAX];
    // The prefix for a bare name is the folder with its closing separator, which is why the
    // expected text ends in one.
    EXPECT_EQ(hl_io_prefix_get("Warning.txt", folder, sizeof folder), 1);
    EXPECT_EQ(std::string(folder), windows(user_folder() + "/"));
    EXPECT_EQ(hl_io_ini_set_int("S", "k", 1, "bare.ini"), 1);
    EXPECT_TRUE(velmo_file_exists(user_folder() + "/bare.ini"));
}

// A config name with a folder is the path itself, before and after the file module's
// shutdown: it is never looked up in the per-user folder.
TEST_F(ConfigTest, AConfigNameWithAFolderIsThePathItself) {
    make_dirs(dir + "/elsewhere");
    // io_config keeps a plain pointer to these characters, so they must outlive the test body; a
    // local string would leave the fixture with a dangling pointer.
    static std::string path;
    path = windows(dir + "/elsewhere/My.ini");
    // The name is changed while the module is stopped, so that the start below begins with it.
    stop_io();
    io_config.ini_name = const_cast<char *>(path.c_str());
    ASSERT_EQ(start_io(), 1);
    ASSERT_TRUE(velmo_write_file(dir + "/elsewhere/My.ini", "[A]\r\nx=1\r\n"));
    // The file already exists, so the set-up ends with 1 and needs neither Default.ini nor a tool.
    EXPECT_EQ(hl_io_config_setup(path.c_str(), "Velmo"), 1);
    EXPECT_EQ(std::string(hl_io_config_path()), path);
    stop_io();
    EXPECT_EQ(std::string(hl_io_config_path()), path);
    EXPECT_EQ(hl_io_ini_set_int("System", "Runs", 2, hl_io_config_path()), 1);
    EXPECT_EQ(velmo_read_file(dir + "/elsewhere/My.ini"),
              "[A]\r\nx=1\r\n\r\n[System]\r\nRuns=2\r\n");
}

TEST_F(ConfigTest, WithoutAUserFolderTheCurrentFolderIsUsed) {
    // The data folder is a file, so no folder can be made below it.
    const std::string blocked = dir + "/blocked";
    ASSERT_TRUE(velmo_write_file(blocked, "not a folder"));
    setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    EXPECT_EQ(hl_io_config_setup("Velmo.ini", "Velmo"), 0);
    EXPECT_STREQ(hl_io_config_path(), "Velmo.ini");
    char folder[HL_IO_PATH_MAX];
    char cwd[HL_IO_PATH_MAX];
    // The expected prefix comes from the module's own cwd call, which keeps both sides in the same
    // notation.
    ASSERT_EQ(hl_io_cwd_get(cwd, sizeof cwd), 1);
    EXPECT_EQ(hl_io_prefix_get("x.txt", folder, sizeof folder), 1);
    EXPECT_STREQ(folder, cwd);
    // The bare name now resolves against the current folder, so the ini appears in dir.
    EXPECT_EQ(hl_io_ini_set_int("S", "k", 1, hl_io_config_path()), 1);
    EXPECT_TRUE(velmo_file_exists(dir + "/Velmo.ini"));
    stop_io();
    EXPECT_STREQ(hl_io_config_path(), "Velmo.ini");
}

TEST_F(ConfigTest, WithoutADataFolderTheOldLogInTheCurrentFolderGoes) {
    // Copied into strings before the variables are removed, since the pointers from getenv need
    // not stay valid after that.
    const std::string home = getenv("HOME"), xdg_home = getenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    ASSERT_TRUE(velmo_write_file(dir + "/Warning.txt", "old run\r\r\n"));
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    // Put back straight after the one call that has to run without them, ahead of the checks on
    // its outcome.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", xdg_home.c_str(), 1);
    EXPECT_FALSE(velmo_file_exists(dir + "/Warning.txt"));
    EXPECT_STREQ(hl_io_config_path(), "Velmo.ini");
    char folder[HL_IO_PATH_MAX], cwd[HL_IO_PATH_MAX];
    ASSERT_EQ(hl_io_cwd_get(cwd, sizeof cwd), 1);
    EXPECT_EQ(hl_io_prefix_get("x.txt", folder, sizeof folder), 1);
    EXPECT_STREQ(folder, cwd);
}

TEST_F(ConfigTest, TheU3FolderWinsWhenSet) {
    stop_io();
    const std::string u3 = dir + "/u3data";
    make_dirs(u3);
    // Set between stop and start, so that both the start and the set-up after it run with the
    // variable in place.
    setenv("U3_APP_DATA_PATH", u3.c_str(), 1);
    ASSERT_EQ(start_io(), 1);
    hl_io_config_setup("Velmo.ini", "Velmo");
    // The files lie directly in this folder; no title folder is added below it.
    const std::string path = windows(u3 + "/Velmo.ini");
    EXPECT_EQ(std::string(hl_io_config_path()), path);
    EXPECT_EQ(hl_io_ini_set_int("S", "k", 1, "other.ini"), 1);
    EXPECT_TRUE(velmo_file_exists(u3 + "/other.ini"));
    stop_io();
    EXPECT_EQ(std::string(hl_io_config_path()), path);
}

} // namespace
