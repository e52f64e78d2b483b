// Members of the resource archive: lookup, decoding, member-relative positions, read-only
// access, and refusal of damaged archives.
#include "io_fixture.h"

#include <cstring>
#include <functional>

namespace {

const std::string kText = "first\r\nsecond\rthird\n\rfourth\nlast";
const std::string kNine = "ABCDEFGHI";

std::string binary_256() {
    std::string s;
    for (int i = 0; i < 256; i++)
        s += (char)i;
    return s;
}

std::vector<ArcMember> standard_members() {
    return {
        {"DATA\\TEXTS.TXT", "TEXTS.TXT", kText, 0x5A},
        {"nine.bin", "NINE.BIN", kNine, 0xFF},
        {"data\\all.bin", "ALL", binary_256(), 0x33},
        {"empty.txt", "EMPTY.TXT", "", 0x01},
    };
}

class ArchiveTest : public IoTest {
  protected:
    void start_with(const std::string &bytes) {
        ASSERT_TRUE(velmo_write_file(dir + "/resource.dat", bytes));
        ASSERT_EQ(start_io("resource.dat"), 1);
    }
    void start_standard() { start_with(arc_build(standard_members(), 0xC3)); }
};

TEST_F(ArchiveTest, MembersWinOverLooseFilesAndMatchInAnyCase) {
    make_dirs(dir + "/data");
    ASSERT_TRUE(velmo_write_file(dir + "/data/texts.txt", "loose"));
    start_standard();

    for (const char *name : {"data\\texts.txt", "DATA\\Texts.TXT", "texts.txt"}) {
        SCOPED_TRACE(name);
        HL_FILE *f = hl_io_fopen(name, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->member, 1);
        hl_io_fclose(f);
        EXPECT_EQ(read_all(name), kText);
    }
    EXPECT_EQ(read_all("ALL"), binary_256());
    EXPECT_EQ(hl_io_file_exists("data\\texts.txt", 1), 1);

    // A forward slash warns and is not a member name: the loose file opens.
    HL_FILE *f = hl_io_fopen("data/texts.txt", "rb");
    EXPECT_EQ(hl_error_code, HL_IO_ERR_SLASH);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->member, 0);
    hl_io_fclose(f);
}

TEST_F(ArchiveTest, ReadsStopAtTheMemberEnd) {
    start_standard();
    HL_FILE *f = hl_io_fopen("nine.bin", "rb");
    ASSERT_NE(f, nullptr);
    hl_io_bytes_read_set(0);

    char buf[40] = {};
    EXPECT_EQ(hl_io_fread(buf, 4, 10, f), 2); // 9 bytes hold two whole items
    EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
    EXPECT_EQ(hl_io_bytes_read(), 8);
    EXPECT_EQ(hl_io_feof(f), 0);
    EXPECT_EQ(hl_io_fread(buf, 4, 1, f), 0); // one byte left: no whole item
    EXPECT_EQ(hl_io_fgetc(f), 'I');
    EXPECT_EQ(hl_io_fgetc(f), -1); // the next member's bytes are not read
    EXPECT_EQ(hl_io_feof(f), 16);
    EXPECT_EQ(hl_io_fread(buf, 1, 5, f), 0);
    EXPECT_EQ(hl_io_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_EQ(hl_io_fread(buf, 0, 5, f), 5); // a zero size returns the count at once
    hl_io_fclose(f);

    f = hl_io_fopen("empty.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hl_io_feof(f), 16);
    EXPECT_EQ(hl_io_fgetc(f), -1);
    hl_io_fclose(f);
}

TEST_F(ArchiveTest, PositionsCountFromTheMemberStart) {
    start_standard();
    HL_FILE *f = hl_io_fopen("data\\all.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hl_io_ftell(f), 0);
    EXPECT_EQ(hl_io_fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(hl_io_ftell(f), 256);
    EXPECT_EQ(hl_io_fseek(f, -6, SEEK_END), 0);
    EXPECT_EQ(hl_io_fgetc(f), 250);
    EXPECT_EQ(hl_io_fseek(f, 100, SEEK_SET), 0);
    EXPECT_EQ(hl_io_fgetc(f), 100);
    EXPECT_EQ(hl_io_fseek(f, 10, SEEK_CUR), 0);
    EXPECT_EQ(hl_io_ftell(f), 111);
    EXPECT_EQ(hl_io_fgetc(f), 111);
    // Seeking in front of the member would expose its neighbour: refused, position kept.
    EXPECT_NE(hl_io_fseek(f, -1, SEEK_SET), 0);
    EXPECT_EQ(hl_io_ftell(f), 112);
    hl_io_rewind(f);
    EXPECT_EQ(hl_io_fgetc(f), 0);
    hl_io_fclose(f);
}

TEST_F(ArchiveTest, LinesEndAtCrLfOrEitherAlone) {
    start_standard();
    HL_FILE *f = hl_io_fopen("data\\texts.txt", "rb");
    ASSERT_NE(f, nullptr);
    char buf[64];
    std::vector<std::string> lines;
    std::vector<int32_t> positions;
    while (hl_io_fgets(buf, sizeof buf, f)) {
        lines.push_back(buf);
        positions.push_back(hl_io_ftell(f));
    }
    // "\n\r" is one line end too, as the pair is taken either way round.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "fourth", "last"}));
    EXPECT_EQ(positions, (std::vector<int32_t>{7, 14, 21, 28, 32}));

    // A line longer than the buffer comes in pieces of n - 1 bytes.
    hl_io_rewind(f);
    EXPECT_STREQ(hl_io_fgets(buf, 4, f), "fir");
    EXPECT_STREQ(hl_io_fgets(buf, 4, f), "st");
    EXPECT_STREQ(hl_io_fgets(buf, 64, f), "second");
    // No room for a character: "" and nothing read, as from a loose file.
    buf[0] = 'x';
    EXPECT_EQ(hl_io_fgets(buf, 1, f), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(hl_io_fgets(buf, 64, f), "third");
    hl_io_fclose(f);
}

TEST_F(ArchiveTest, MembersAreReadOnlyWhateverTheMode) {
    const std::string bytes = arc_build(standard_members(), 0x11);
    start_with(bytes);
    HL_FILE *f = hl_io_fopen("nine.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->member, 2);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_io_fwrite("xx", 1, 2, f), -1);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_ARCHIVE_WRITE);
    EXPECT_EQ(hl_io_fputc('x', f), -1);
    EXPECT_EQ(hl_io_fputs("x", f), -1);
    // Shown even though the module does not report.
    EXPECT_TRUE(box_shown_with("Attempting to write into the resource"));
    hl_io_fclose(f);

    f = hl_io_fopen("nine.bin", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hl_io_fwrite("xx", 1, 2, f), -1);
    char c[3] = {};
    EXPECT_EQ(hl_io_fread(c, 1, 2, f), 2);
    EXPECT_STREQ(c, "AB");
    hl_io_fclose(f);
    EXPECT_EQ(velmo_read_file(dir + "/resource.dat"), bytes);
}

TEST_F(ArchiveTest, StaysFoundAfterTheFolderChanges) {
    start_standard();
    make_dirs(dir + "/elsewhere");
    ASSERT_EQ(chdir((dir + "/elsewhere").c_str()), 0);
    EXPECT_EQ(read_all("nine.bin"), kNine);
}

TEST_F(ArchiveTest, StringFilesReadFromMembersAndInPlaceWritesAreRefused) {
    const std::string ini = "[Application]\r\nTitle=Velmo\r\n\r\n[Other]\r\nKey=1\r\nKey=2\r\n";
    // Behind another member, so that member-relative positions matter.
    start_with(arc_build({{"first.bin", "FIRST.BIN", "0123456789", 0x10},
                          {"DATA\\TEXTS.TXT", "DATA\\TEXTS.TXT", ini, 0x77}},
                         0x42));
    char value[32];
    EXPECT_EQ(hl_io_ini_get_string("Application", "Title", value, sizeof value, "data\\texts.txt"),
              5);
    EXPECT_STREQ(value, "Velmo");
    int32_t n = -1;
    EXPECT_EQ(hl_io_ini_get_int("Other", "Key", &n, "data\\texts.txt"), 1);
    EXPECT_EQ(n, 1);
    // Kept open, repeated reads walk the section and wrap inside the member.
    ASSERT_EQ(hl_io_ini_set_mode("data\\texts.txt", KEEP_OPEN), 1);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; i++) {
        hl_io_ini_get_int("Other", "Key", &n, "data\\texts.txt");
        seen.push_back(n);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(hl_io_ini_get_string("Application", "Title", value, sizeof value, "data\\texts.txt"),
              5);
    EXPECT_EQ(hl_io_ini_set_mode("data\\texts.txt", KEEP_CLOSE), 1);

    // Same length as the old line: the write reaches the member and is refused there.
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_io_ini_set_string("Application", "Title", "Other", "data\\texts.txt"), 0);
    EXPECT_TRUE(box_shown_with("Attempting to write into the resource"));
    // Another length is refused before any write.
    EXPECT_EQ(hl_io_ini_set_string("Application", "Title", "Longer", "data\\texts.txt"), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_VALUE_SIZE);
    EXPECT_EQ(hl_io_ini_set_string("Missing", "Title", "Velmo", "data\\texts.txt"), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_SECTION);
    EXPECT_FALSE(velmo_file_exists(dir + "/data/texts.txt"));
}

TEST_F(ArchiveTest, CopyDecodesAMemberIntoTheUserFolder) {
    start_standard();
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    EXPECT_EQ(hl_io_file_copy("copy.bin", "data\\all.bin", 1), 1);
    EXPECT_EQ(velmo_read_file(user_folder() + "/copy.bin"), binary_256());
    // Loose sources only: the member is not there.
    EXPECT_EQ(hl_io_file_copy("copy2.bin", "data\\all.bin", 2), 0);
    // A bare member name has the current folder, not the user folder, as its folder.
    char folder[HL_IO_PATH_MAX], cwd[HL_IO_PATH_MAX];
    ASSERT_EQ(hl_io_cwd_get(cwd, sizeof cwd), 1);
    EXPECT_EQ(hl_io_prefix_get("NINE.bin", folder, sizeof folder), 1);
    EXPECT_STREQ(folder, cwd);
    EXPECT_EQ(hl_io_prefix_get("other.bin", folder, sizeof folder), 1);
    EXPECT_STRNE(folder, cwd);
    // A member is never removed.
    EXPECT_EQ(hl_io_remove("nine.bin"), 0);
    EXPECT_EQ(read_all("nine.bin"), kNine);
}

struct Damage {
    const char *what;
    std::function<std::string(std::string)> apply;
};

TEST_F(ArchiveTest, DamagedArchivesAreNotUsed) {
    const std::string good = arc_build(standard_members(), 0x00);
    const size_t trailer = good.size() - 13;
    // Offset of the table (members are 32 + 9 + 256 + 0 bytes).
    const uint32_t table = 32 + 9 + 256;
    const std::vector<Damage> cases = {
        {"eight bytes", [](std::string) { return std::string("\xCE\xFA\xBE\xBA\0\0\0\0", 8); }},
        {"shorter than the trailer", [](std::string s) { return s.substr(s.size() - 12); }},
        {"bad magic",
         [&](std::string s) {
             s[trailer] ^= 1;
             return s;
         }},
        {"table offset at the trailer",
         [&](std::string s) {
             arc_put32(s, trailer + 4, (uint32_t)trailer);
             return s;
         }},
        {"table offset past the file",
         [&](std::string s) {
             arc_put32(s, trailer + 4, 0xFFFFFFF0u);
             return s;
         }},
        {"count beyond the table",
         [&](std::string s) {
             arc_put32(s, trailer + 8, 5);
             return s;
         }},
        {"huge count",
         [&](std::string s) {
             arc_put32(s, trailer + 8, 0x7FFFFFFF);
             return s;
         }},
        {"name without terminator",
         [&](std::string s) {
             // One entry whose names fill the table with no NUL.
             std::string t(20, 'A');
             std::string out = s.substr(0, table) + t + s.substr(trailer);
             arc_put32(out, out.size() - 5, 1);
             return out;
         }},
        {"record cut short",
         [&](std::string s) { return s.substr(0, trailer - 1) + s.substr(trailer); }},
        {"member past the file end",
         [&](std::string s) {
             // First record's size field: behind "DATA\TEXTS.TXT\0TEXTS.TXT\0" and the offset.
             arc_put32(s, table + 15 + 10 + 4, 0x10000);
             return s;
         }},
        {"member offset past the file",
         [&](std::string s) {
             arc_put32(s, table + 15 + 10, 0x80000000u);
             return s;
         }},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(velmo_write_file(dir + "/resource.dat", d.apply(good)));
        ASSERT_TRUE(velmo_write_file(dir + "/nine.bin", "loose"));
        EXPECT_EQ(start_io("resource.dat"), 0);
        EXPECT_EQ(hl_error_code, HL_IO_ERR_ARCHIVE_INIT);
        // Loose files keep working.
        EXPECT_EQ(read_all("nine.bin"), "loose");
        stop_io();
    }
}

TEST_F(ArchiveTest, MissingArchiveIsShownAndLooseFilesWork) {
    ASSERT_TRUE(velmo_write_file(dir + "/nine.bin", "loose"));
    EXPECT_EQ(start_io("resource.dat"), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_OPEN);
    EXPECT_TRUE(box_shown_with("resource.dat"));
    EXPECT_EQ(read_all("nine.bin"), "loose");
}

} // namespace
