// String files: the reader's matching rules, the keep-open cache, and the writer's exact bytes.
#include "io_fixture.h"

namespace {

// Each oddity serves a check: headers that differ in case or by a space, a key with a space before
// the equals sign, a repeated key, a key ahead of the first header, and a last line without an
// end. Several tests share this text, so a changed line can alter what they find.
const char kIni[] = "top=before any section\r\n"
                    "[Video]\r\n"
                    "Width=640\r\n"
                    "Name =spaced key\r\n"
                    "name=lower key\r\n"
                    "Pad=  both ends  \r\n"
                    "Num=  42  \r\n"
                    "Eq=a=b[c]\r\n"
                    "Dup=first\r\n"
                    "Dup=second\r\n"
                    "Exact=123456789\r\n"
                    "\r\n"
                    "[video]\r\n"
                    "Width=wrong case\r\n"
                    "[ Audio]\r\n"
                    "Rate=wrong header\r\n"
                    "[Audio] trailing text\r\n"
                    "Rate=44100\r\n"
                    "Float=2.5\r\n"
                    "[Last]\r\n"
                    "Dup=other section\r\n"
                    "Only=last";

class IniTest : public IoTest {
  protected:
    // The base set-up comes first because it provides dir; the file is in place before the module
    // starts.
    void SetUp() override {
        IoTest::SetUp();
        ASSERT_TRUE(velmo_write_file(dir + "/t.ini", kIni));
        ASSERT_EQ(start_io(), 1);
    }
    // Reads one value and checks the returned count against the text. The buffer starts as "junk",
    // so a failed read must empty it to pass. size may be smaller than the buffer to force a cut,
    // but must not exceed its 256 bytes.
    std::string get(const char *section, const char *key, int32_t size = 64) {
        char buf[256] = "junk";
        int32_t n = hl_io_ini_get_string(section, key, buf, size, "t.ini");
        EXPECT_EQ(n, (int32_t)std::string(buf).size());
        return buf;
    }
};

TEST_F(IniTest, ReaderMatchesHeadersAndKeysExactly) {
    struct Case {
        const char *section, *key, *value;
        bool ok;
    };
    const Case cases[] = {
        {"Video", "Width", "640", true},
        {"Video", "name", "lower key", true},    // "Name =" is no key line
        {"Video", "Pad", "  both ends  ", true}, // spaces kept
        {"Video", "Eq", "a=b[c]", true},         // the rest of the line, unchanged
        {"video", "Width", "wrong case", true},  // sections are case-sensitive
        {"Audio", "Rate", "44100", true},        // "[ Audio]" does not match
        {"Last", "Only", "last", true},          // last line without a line end
        {"Video", "NAME", "", false},            // keys are case-sensitive
        {"Video", "Rate", "", false},            // not in this section
        {"Video", "top", "", false},             // lines before the first header
        {"Nowhere", "Width", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(get(c.section, c.key), c.value);
        // After a failed read the first question gives 1 and the one right behind it gives 0, so
        // these two lines cannot change places.
        EXPECT_EQ(hl_io_ini_last_failed(1), c.ok ? 0 : 1);
        EXPECT_EQ(hl_io_ini_last_failed(0), 0);
    }
    // The key exists, yet a null buffer of size 0 simply yields 0.
    EXPECT_EQ(hl_io_ini_get_string("Video", "Width", nullptr, 0, "t.ini"), 0);
}

// The tail of a line longer than the reader's buffer is passed over, never read as a line: a
// key written inside a long value stays part of that value.
TEST_F(IniTest, TheTailOfAnOverLongLineIsNoLine) {
    // Both long lines hide something that would look like a line of its own if the tail were read
    // as one: "inner=evil" as a key and "[U]" as a header. If the header counted, "after" would
    // belong to section U and the second lookup in S would find nothing.
    const std::string text = "[S]\r\nlong=" + std::string(1100, 'x') + "inner=evil\r\n" +
                             "pad=" + std::string(1100, 'y') + "[U]\r\nafter=ok\r\n";
    ASSERT_TRUE(velmo_write_file(dir + "/long.ini", text));
    char buf[64];
    EXPECT_EQ(hl_io_ini_get_string("S", "inner", buf, sizeof buf, "long.ini"), 0);
    EXPECT_EQ(hl_io_ini_get_string("S", "after", buf, sizeof buf, "long.ini"), 2);
    EXPECT_STREQ(buf, "ok");
}

TEST_F(IniTest, NumbersAndErrors) {
    int32_t n = -1;
    // The return value is the length of the text, not of the number: "  42  " has 6 characters,
    // and the spaces do not disturb the conversion.
    EXPECT_EQ(hl_io_ini_get_int("Video", "Num", &n, "t.ini"), 6);
    EXPECT_EQ(n, 42);
    // A missing integer sets the target to 0, while a missing float further down leaves its target
    // alone. Callers that keep a default in the variable depend on this difference.
    EXPECT_EQ(hl_io_ini_get_int("Video", "Missing", &n, "t.ini"), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_KEY);
    // The detail is built as file, section in brackets, key.
    EXPECT_STREQ(hl_error_text, "t.ini,[Video]Missing");
    // The file does not exist, so the failure is about opening it and not about the key.
    EXPECT_EQ(hl_io_ini_get_int("Gone", "Num", &n, "gone.ini"), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_OPEN);

    float f = -1.0f;
    EXPECT_EQ(hl_io_ini_get_float("Audio", "Float", &f, "t.ini"), 3);
    // 2.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(hl_io_ini_get_float("Audio", "Missing", &f, "t.ini"), 0);
    EXPECT_EQ(f, 2.5f); // unchanged

    // Reset so that the next check can tell that a fitting value raises nothing.
    hl_error_code = -1;
    EXPECT_EQ(get("Video", "Exact", 10), "123456789"); // exactly size - 1 fits
    EXPECT_EQ(hl_error_code, -1);
    // The value has 9 characters; with size 9 the terminator takes one place and 8 remain. The
    // error code is set, but the read does not count as failed.
    EXPECT_EQ(get("Video", "Exact", 9), "12345678"); // one more is cut
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_VALUE_SIZE);
    EXPECT_EQ(hl_io_ini_last_failed(1), 0);

    hl_error_code = -1;
    EXPECT_EQ(get("Nowhere", "Width"), "");
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_SECTION);
}

TEST_F(IniTest, QuietModesSilenceMissingKeysAndSections) {
    hl_error_code = -1;
    // A null name addresses the module's setting and not one file. Quiet keeps the error code
    // untouched, but the failed flag is still raised, so a caller can find out.
    EXPECT_EQ(hl_io_ini_set_mode(nullptr, HL_IO_INI_KEYS_QUIET), 1);
    EXPECT_EQ(get("Video", "Missing"), "");
    EXPECT_EQ(hl_error_code, -1);
    EXPECT_EQ(hl_io_ini_last_failed(1), 1);
    // The flip turns the setting round: it was quiet, so the same missing key raises its error
    // again.
    EXPECT_EQ(hl_io_ini_set_mode(nullptr, HL_IO_INI_KEYS_QUIET_FLIP), 1);
    EXPECT_EQ(get("Video", "Missing"), "");
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_KEY);

    hl_error_code = -1;
    EXPECT_EQ(hl_io_ini_set_mode(nullptr, HL_IO_INI_SECTIONS_QUIET | 0x100), 1); // low byte
    EXPECT_EQ(get("Nowhere", "Width"), "");
    EXPECT_EQ(hl_error_code, -1);
    EXPECT_EQ(hl_io_ini_set_mode(nullptr, HL_IO_INI_SECTIONS_QUIET_FLIP), 1);
    EXPECT_EQ(get("Nowhere", "Width"), "");
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_SECTION);
    EXPECT_EQ(hl_io_ini_set_mode("t.ini", 3), 0);
}

TEST_F(IniTest, KeptOpenRepeatedReadsWalkTheSection) {
    // The refused calls that follow must leave this first opening intact, since the reads below
    // still rely on it.
    ASSERT_EQ(hl_io_ini_set_mode("t.ini", KEEP_OPEN), 1);
    EXPECT_EQ(hl_io_ini_set_mode("t.ini", KEEP_OPEN), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_ALREADY_OPEN);
    EXPECT_EQ(hl_io_ini_set_mode(nullptr, KEEP_OPEN), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_NULL_NAME);
    EXPECT_EQ(hl_io_ini_set_mode("other.ini", KEEP_CLOSE), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_NOT_OPEN);

    // A kept-open file is read on from the last hit. The second read finds the next Dup; the third
    // meets the end of the section and starts again at its top. The Dup in [Last] must not turn up
    // here.
    EXPECT_EQ(get("Video", "Dup"), "first");
    EXPECT_EQ(get("Video", "Dup"), "second");
    EXPECT_EQ(get("Video", "Dup"), "first");
    // A key found once is found every time, wherever the file was left.
    EXPECT_EQ(get("Video", "Width"), "640");
    // Nothing named Width follows in the section, so this read also has to go round to the top to
    // find it again.
    EXPECT_EQ(get("Video", "Width"), "640");
    // Other sections in any order, and back.
    EXPECT_EQ(get("Last", "Only"), "last");
    EXPECT_EQ(get("Audio", "Rate"), "44100");
    EXPECT_EQ(get("Video", "Width"), "640");
    // A missing key never lets the next read run on into the following section.
    EXPECT_EQ(get("Video", "Only"), "");
    EXPECT_EQ(get("Video", "Width"), "640");
    // Nor does a missing section make the remembered one start at the top of the file.
    EXPECT_EQ(get("Nowhere", "Dup"), "");
    EXPECT_EQ(get("Video", "top"), "");
    EXPECT_EQ(get("Last", "Dup"), "other section");

    EXPECT_EQ(hl_io_ini_set_mode("t.ini", KEEP_CLOSE), 1);
    // With the file no longer kept open, no position is remembered between two reads.
    EXPECT_EQ(get("Video", "Dup"), "first");
    EXPECT_EQ(get("Video", "Dup"), "first"); // not cached: always the first
}

TEST_F(IniTest, KeptOpenFilesAreClosedAtShutdown) {
    // Left open on purpose: the shutdown has to close it. If the entry survived, the same call
    // after the restart would be refused as already open.
    ASSERT_EQ(hl_io_ini_set_mode("t.ini", KEEP_OPEN), 1);
    EXPECT_EQ(get("Video", "Width"), "640");
    stop_io(); // the fixture checks that nothing stays allocated
    ASSERT_EQ(start_io(), 1);
    EXPECT_EQ(hl_io_ini_set_mode("t.ini", KEEP_OPEN), 1); // the cache starts empty
    EXPECT_EQ(hl_io_ini_set_mode("t.ini", KEEP_CLOSE), 1);
}

// With the user folder set up, the bare name "w.ini" used in these tests lands there. path() gives
// the same file in host form for direct checks.
class IniWriteTest : public IoTest {
  protected:
    void SetUp() override {
        IoTest::SetUp();
        ASSERT_EQ(start_io(), 1);
        // Needs the started module, so it follows start_io.
        hl_io_user_folder_setup("Velmo.ini", "Velmo");
    }
    std::string path() const { return user_folder() + "/w.ini"; }
};

TEST_F(IniWriteTest, WritesTheExactBytes) {
    struct Case {
        const char *what;
        const char *before; // null: no file
        const char *section, *key, *value;
        const char *after;
    };
    // A new key goes in at the first of three places: before a blank line, before the next header,
    // or at the end of the file. A missing section gets one CR LF before its header. After a
    // finished line that makes a blank line; after "x=1" without an end it merely finishes that
    // line.
    const Case cases[] = {
        {"new file", nullptr, "Display", "Width", "640", "[Display]\r\nWidth=640\r\n"},
        {"new key goes before the section's first blank line",
         "[A]\r\nx=1\r\n\r\ny=2\r\n[B]\r\nz=3\r\n", "A", "k", "v",
         "[A]\r\nx=1\r\nk=v\r\n\r\ny=2\r\n[B]\r\nz=3\r\n"},
        {"new key before the next header", "[A]\r\nx=1\r\n[B]\r\nz=3\r\n", "A", "k", "v",
         "[A]\r\nx=1\r\nk=v\r\n[B]\r\nz=3\r\n"},
        {"new key at the end of the last section", "[A]\r\nx=1\r\n", "A", "k", "v",
         "[A]\r\nx=1\r\nk=v\r\n"},
        {"missing section appended", "[A]\r\nx=1\r\n", "B", "k", "v",
         "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        {"existing key keeps its place", "[A]\r\nx=1\r\nk=old\r\ny=2\r\n", "A", "k", "new",
         "[A]\r\nx=1\r\nk=new\r\ny=2\r\n"},
        {"key of another section untouched", "[B]\r\nk=b\r\n[A]\r\nk=a\r\n", "A", "k", "n",
         "[B]\r\nk=b\r\n[A]\r\nk=n\r\n"},
        {"LF lines become CR LF", "[A]\nx=1\n", "A", "x", "2", "[A]\r\nx=2\r\n"},
        {"last line without a line end", "[A]\r\nx=1", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
        {"missing section behind a last line without a line end", "[A]\r\nx=1", "B", "k", "v",
         "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"line ends in the key and value are cut", "[A]\r\n", "A", "k\r\nbad", "v\nbad=1",
         "[A]\r\nk=v\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its file behind, and the first row needs none to exist.
        std::remove(path().c_str());
        if (c.before) {
            ASSERT_TRUE(velmo_write_file(path(), c.before));
        }
        EXPECT_EQ(hl_io_ini_set_string(c.section, c.key, c.value, "w.ini"), 1);
        EXPECT_EQ(velmo_read_file(path()), c.after);
        // A backup is used during the rewrite and has to be gone once it succeeds.
        EXPECT_FALSE(velmo_file_exists(path() + ".bak"));
    }

    std::remove(path().c_str());
    EXPECT_EQ(hl_io_ini_set_int("S", "I", -12, "w.ini"), 1);
    // Floats are written with six decimals, so 0.5 becomes "0.500000". Those are the 8 characters
    // the read below returns.
    EXPECT_EQ(hl_io_ini_set_float("S", "F", 0.5f, "w.ini"), 1);
    EXPECT_EQ(velmo_read_file(path()), "[S]\r\nI=-12\r\nF=0.500000\r\n");
    char buf[16];
    EXPECT_EQ(hl_io_ini_get_string("S", "F", buf, sizeof buf, "w.ini"), 8);
}

// Several keys in one rewrite leave the bytes that one call per key would leave.
TEST_F(IniWriteTest, SeveralKeysInOneRewriteMatchOneCallEach) {
    // No file, an empty one, no matching section, a last line without an end, a section with a
    // blank line behind its keys, and a section at the end with some of the keys present.
    const char *befores[] = {nullptr,
                             "",
                             "[A]\r\nx=1\r\n",
                             "[A]\r\nx=1",
                             "[S]\r\nb=old\r\n\r\n[T]\r\nz=1\r\n",
                             "[T]\r\nz=1\r\n[S]\r\na=1\r\nc=3\r\n"};
    // "a" comes twice, so the later value has to win at the place of the first. Without a file the
    // result is a=40, b=20, c=30. In the last text a and c keep their places and b is added after
    // c.
    const char *keys[] = {"a", "b", "c", "a"};
    const char *values[] = {"10", "20", "30", "40"};
    for (const char *before : befores) {
        SCOPED_TRACE(before ? before : "(no file)");
        std::remove(path().c_str());
        if (before) {
            ASSERT_TRUE(velmo_write_file(path(), before));
        }
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(hl_io_ini_set_string("S", keys[i], values[i], "w.ini"), 1);
        // The result of the single calls is the expected text; the same starting file is then
        // restored for the combined call.
        const std::string one_each = velmo_read_file(path());
        std::remove(path().c_str());
        if (before) {
            ASSERT_TRUE(velmo_write_file(path(), before));
        }
        // The counter runs on from earlier rewrites, so the difference is what counts: one for all
        // four keys.
        const int32_t rewrites = hl_io_ini_rewrites();
        ASSERT_EQ(hl_io_ini_set_strings("S", keys, values, 4, "w.ini"), 1);
        EXPECT_EQ(hl_io_ini_rewrites() - rewrites, 1);
        EXPECT_EQ(velmo_read_file(path()), one_each);
        EXPECT_FALSE(velmo_file_exists(path() + ".bak"));
    }
}

// A line of any length is copied whole, and a value of any length set and read back.
TEST_F(IniWriteTest, LongLinesStayWhole) {
    // Long enough to show whether a neighbouring line survives when another key, here x, is
    // changed.
    const std::string long_value(600, 'v');
    const std::string before = "[A]\r\nlong=" + long_value + "\r\nx=1\r\n";
    ASSERT_TRUE(velmo_write_file(path(), before));
    EXPECT_EQ(hl_io_ini_set_string("A", "x", "2", "w.ini"), 1);
    EXPECT_EQ(velmo_read_file(path()), "[A]\r\nlong=" + long_value + "\r\nx=2\r\n");
    // The long line itself replaced: nothing of its old tail is left behind.
    EXPECT_EQ(hl_io_ini_set_string("A", "long", "short", "w.ini"), 1);
    EXPECT_EQ(velmo_read_file(path()), "[A]\r\nlong=short\r\nx=2\r\n");
    const std::string value(300, 'w');
    EXPECT_EQ(hl_io_ini_set_string("A", "new", value.c_str(), "w.ini"), 1);
    char buf[512];
    // 300 characters and the terminator fit into the 512 bytes, so the value returns uncut.
    EXPECT_EQ(hl_io_ini_get_string("A", "new", buf, sizeof buf, "w.ini"), 300);
    EXPECT_EQ(std::string(buf), value);
}

TEST_F(IniWriteTest, InPlaceWritesNeedTheSameLength) {
    ASSERT_TRUE(velmo_write_file(path(), "[A]\r\nx=1\r\nkey=abc\r\n\r\nz=9\r\n"));
    const std::string name = path();
    // "abc" and "xyz" both have three characters, so the bytes can be replaced without moving the
    // rest. "long" has four and is refused.
    EXPECT_EQ(hl_io_ini_set_string_inplace("A", "key", "xyz", name.c_str()), 1);
    EXPECT_EQ(velmo_read_file(path()), "[A]\r\nx=1\r\nkey=xyz\r\n\r\nz=9\r\n");
    EXPECT_EQ(hl_io_ini_set_string_inplace("A", "key", "long", name.c_str()), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_VALUE_SIZE);
    // The search for the key ends at the first blank line, so z counts as missing although no new
    // header comes before it.
    EXPECT_EQ(hl_io_ini_set_string_inplace("A", "z", "8", name.c_str()), 0); // past the blank
    EXPECT_EQ(hl_error_code, HL_IO_ERR_INI_KEY);
    // The two refused calls must not have changed a byte.
    EXPECT_EQ(velmo_read_file(path()), "[A]\r\nx=1\r\nkey=xyz\r\n\r\nz=9\r\n");
}

TEST_F(IniWriteTest, ANameWithAFolderIsWrittenWhereItSays) {
    make_dirs(dir + "/cfg");
    const std::string name = dir + "/cfg/x.ini";
    ASSERT_TRUE(velmo_write_file(name, "[A]\r\nx=1\r\n"));
    // First the full host path, then a relative name with a backslash. Both reach the same file,
    // the second by way of the current folder, and neither is looked up in the user folder.
    EXPECT_EQ(hl_io_ini_set_string("A", "x", "2", name.c_str()), 1);
    EXPECT_EQ(velmo_read_file(name), "[A]\r\nx=2\r\n");
    EXPECT_EQ(hl_io_ini_set_string("A", "y", "3", "cfg\\x.ini"), 1);
    EXPECT_EQ(velmo_read_file(name), "[A]\r\nx=2\r\ny=3\r\n");
    EXPECT_FALSE(velmo_file_exists(user_folder() + "/cfg"));
}

TEST_F(IniWriteTest, AFailedWriteKeepsTheOldFile) {
    const std::string old = "[A]\r\nx=1\r\n";
    ASSERT_TRUE(velmo_write_file(path(), old));
    // The backup cannot be made (a folder is in its way): the target is never touched.
    make_dirs(path() + ".bak");
    // With a file inside, the folder cannot simply be removed or replaced by a rename, so the
    // backup name stays blocked.
    ASSERT_TRUE(velmo_write_file(path() + ".bak/keep", "x"));
    EXPECT_EQ(hl_io_ini_set_string("A", "x", "2", "w.ini"), 0);
    // The backup comes before any change to the target, so a failure at that step leaves the old
    // bytes complete.
    EXPECT_EQ(velmo_read_file(path()), old);

    // The target cannot be written: refused, nothing lost.
    make_dirs(user_folder() + "/dir.ini");
    EXPECT_EQ(hl_io_ini_set_string("A", "x", "2", "dir.ini"), 0);
    // No folder to write into: refused.
    EXPECT_EQ(hl_io_ini_set_string("A", "x", "2", "nofolder\\x.ini"), 0);
}

} // namespace
