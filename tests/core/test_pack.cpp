// The packer's archives, read back through the file module byte for byte.
#include "io_fixture.h"
#include "pack.h"

#include <spawn.h>
#include <sys/wait.h>

// These tests build archives with pack_write or the packer program and check them by reading
// members through the hl_io functions or by inspecting raw bytes. The fixture writes three source
// files and lists them in items, which the first two tests pack unchanged. An archive has to be
// packed before start_io opens it. The last two tests cover refused input, which must leave the
// output path as it was, and the command line, whose result must match the library's.
extern char **environ;

namespace {

// Gives 768 bytes, the values 0 to 255 three times over, so NUL, CR and LF all occur inside a
// binary member.
std::string all_bytes() {
    std::string s;
    for (int r = 0; r < 3; r++)
        for (int i = 0; i < 256; i++)
            s += (char)i;
    return s;
}

// Mixes CRLF, an empty line, a lone CR, a lone LF and an unterminated last line. The first line
// takes 13 + 2 bytes, so "Title" starts at offset 15, which the seek below relies on.
const std::string kLines = "[Application]\r\nTitle=Velmo\r\n\r\nlone cr\rlf only\nend";

class PackTest : public IoTest {
  protected:
    std::vector<PackItem> items;

    void SetUp() override {
        // The base fixture goes first because the paths below are built from dir.
        IoTest::SetUp();
        make_dirs(dir + "/src");
        ASSERT_TRUE(velmo_write_file(dir + "/src/texts.txt", kLines));
        ASSERT_TRUE(velmo_write_file(dir + "/src/all.bin", all_bytes()));
        ASSERT_TRUE(velmo_write_file(dir + "/src/empty", ""));
        // Each item holds source path, stored name, optional second name and key. A key of -1 asks
        // for one derived from seed and name, while 0 to 255 is used as given.
        items = {{dir + "/src/texts.txt", "data/texts.txt", "", -1},
                 {dir + "/src/all.bin", "data\\All.bin", "ALL", 0x00},
                 {dir + "/src/empty", "empty.txt", "", 0x80}};
    }

    // Returns the program's exit code, or -1 if it could not be spawned or did not exit normally.
    static int run_pack(const std::vector<std::string> &args) {
        std::vector<char *> argv;
        std::string program = VELMO_PACK_PROGRAM;
        argv.push_back(program.data());
        // argv needs writable char pointers, so they point into this copy, which must stay
        // unchanged until the spawn.
        std::vector<std::string> copy = args;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(PackTest, EveryMemberReadsBackByteIdentical) {
    std::string error;
    ASSERT_TRUE(pack_write(dir + "/resource.dat", items, kPackDefaultSeed, error)) << error;
    ASSERT_EQ(start_io("resource.dat"), 1);

    // Names are stored with backslashes and found in any case, also by their second name.
    EXPECT_EQ(read_all("DATA\\TEXTS.TXT"), kLines);
    EXPECT_EQ(read_all("data\\all.bin"), all_bytes());
    EXPECT_EQ(read_all("all"), all_bytes());
    EXPECT_EQ(read_all("empty.txt"), "");
    EXPECT_EQ(hl_io_file_exists("empty.txt", 1), 1);

    HL_FILE *f = hl_io_fopen("data\\texts.txt", "rb");
    ASSERT_NE(f, nullptr);
    char line[64];
    std::vector<std::string> lines;
    while (hl_io_fgets(line, sizeof line, f))
        lines.push_back(line);
    // CRLF counts as one line end, a lone CR or LF also ends a line, and the terminators are
    // dropped.
    EXPECT_EQ(lines, (std::vector<std::string>{"[Application]", "Title=Velmo", "", "lone cr",
                                               "lf only", "end"}));
    // The end-of-file flag is reported as 16, not 1, and a successful seek clears it.
    EXPECT_EQ(hl_io_feof(f), 16);
    EXPECT_EQ(hl_io_ftell(f), (int32_t)kLines.size());
    EXPECT_EQ(hl_io_fseek(f, 15, SEEK_SET), 0);
    EXPECT_EQ(hl_io_fgetc(f), 'T');
    EXPECT_EQ(hl_io_feof(f), 0);
    hl_io_fclose(f);

    f = hl_io_fopen("data\\all.bin", "rb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(hl_io_fgetc(f), i & 255) << i;
    EXPECT_EQ(hl_io_fgetc(f), -1);
    EXPECT_EQ(hl_io_fseek(f, -256, SEEK_END), 0);
    // 768 - 256 = 512.
    EXPECT_EQ(hl_io_ftell(f), 512);
    hl_io_fclose(f);

    char value[16];
    EXPECT_EQ(hl_io_ini_get_string("Application", "Title", value, sizeof value, "data\\texts.txt"),
              5);
}

TEST_F(PackTest, MembersAreCodedWithTheirKeysAndBuildsRepeat) {
    std::string error;
    ASSERT_TRUE(pack_write(dir + "/a.dat", items, 1234, error)) << error;
    ASSERT_TRUE(pack_write(dir + "/b.dat", items, 1234, error)) << error;
    ASSERT_TRUE(pack_write(dir + "/c.dat", items, 1235, error)) << error;
    const std::string a = velmo_read_file(dir + "/a.dat");
    EXPECT_EQ(a, velmo_read_file(dir + "/b.dat"));
    EXPECT_NE(a, velmo_read_file(dir + "/c.dat"));

    // The first member starts the file, coded with the key derived from its name.
    const uint8_t key = pack_key_for(1234, "DATA\\TEXTS.TXT");
    // With a zero key the XOR check below would also pass for uncoded data.
    EXPECT_NE(key, 0);
    EXPECT_EQ(key, pack_key_for(1234, "data/texts.txt"));
    ASSERT_GT(a.size(), kLines.size());
    for (size_t i = 0; i < kLines.size(); i++)
        ASSERT_EQ((uint8_t)a[i], (uint8_t)kLines[i] ^ key) << i;
    // A key of 0 stores the member in the clear; the trailer closes the file.
    EXPECT_EQ(a.substr(kLines.size(), 768), all_bytes());
    EXPECT_EQ(a.substr(a.size() - 13, 4), "\xCE\xFA\xBE\xBA");
    EXPECT_EQ((uint8_t)a[a.size() - 5], 3); // entry count
}

TEST_F(PackTest, BadInputIsRefusedAndTheOldArchiveKept) {
    std::string error;
    ASSERT_TRUE(pack_write(dir + "/resource.dat", items, 1, error));
    const std::string old = velmo_read_file(dir + "/resource.dat");
    struct Case {
        const char *what;
        std::vector<PackItem> items;
    };
    // Apart from the missing file, the cases use a readable source, so the refusal must come from
    // the list, name or key.
    const Case cases[] = {
        {"nothing", {}},
        {"missing file", {{dir + "/src/none", "x", "", -1}}},
        {"same name twice in other case",
         {{dir + "/src/empty", "a\\b", "", -1}, {dir + "/src/empty", "A/B", "", -1}}},
        {"second name of another member",
         {{dir + "/src/empty", "a", "", -1}, {dir + "/src/empty", "b", "A", -1}}},
        {"empty name", {{dir + "/src/empty", "", "", -1}}},
        {"key too big", {{dir + "/src/empty", "k", "", 256}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        error.clear();
        EXPECT_FALSE(pack_write(dir + "/resource.dat", c.items, 1, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(velmo_read_file(dir + "/resource.dat"), old);
    }
}

TEST_F(PackTest, TheProgramTakesManifestsAndArguments) {
    // Bare source names are found beside the manifest in src, blanks around the bars are ignored,
    // and a left-out key means -1.
    ASSERT_TRUE(velmo_write_file(dir + "/src/list.txt", "# name list\n"
                                                        "\n"
                                                        "texts.txt | data\\texts.txt\n"
                                                        "all.bin | data\\All.bin | ALL | 0\n"));
    EXPECT_EQ(run_pack({"-o", dir + "/cli.dat", "-m", dir + "/src/list.txt",
                        dir + "/src/empty=empty.txt"}),
              0);
    // The same items through the library give the same bytes.
    std::vector<PackItem> same = {{dir + "/src/texts.txt", "data\\texts.txt", "", -1},
                                  {dir + "/src/all.bin", "data\\All.bin", "ALL", 0},
                                  {dir + "/src/empty", "empty.txt", "", -1}};
    std::string error;
    ASSERT_TRUE(pack_write(dir + "/lib.dat", same, kPackDefaultSeed, error));
    EXPECT_EQ(velmo_read_file(dir + "/cli.dat"), velmo_read_file(dir + "/lib.dat"));

    ASSERT_EQ(start_io("cli.dat"), 1);
    EXPECT_EQ(read_all("all"), all_bytes());
    stop_io();

    EXPECT_EQ(run_pack({"-o", dir + "/x.dat"}), 1);               // nothing to pack
    EXPECT_EQ(run_pack({dir + "/src/empty=e"}), 2);               // no output
    EXPECT_EQ(run_pack({"-o", dir + "/x.dat", "-m", "none"}), 1); // unreadable manifest
    // 300 does not fit the one-byte key range.
    ASSERT_TRUE(velmo_write_file(dir + "/src/bad.txt", "all.bin | x | y | 300\n"));
    EXPECT_EQ(run_pack({"-o", dir + "/x.dat", "-m", dir + "/src/bad.txt"}), 1);
    // None of the failed runs aimed at x.dat may leave a file behind.
    EXPECT_FALSE(velmo_file_exists(dir + "/x.dat"));
}

} // namespace
