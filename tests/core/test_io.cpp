// Loose files: host paths, text streams, modes, the folder rule for bare names, copies,
// removal, folders and starting programs.
#include "io_fixture.h"
#include "plat_sys.h"

#include <cstdio>
#include <cstring>

namespace {

// The tests drive the loose-file functions against real files under `dir`, which is also the
// current folder, and compare return values, error state and the bytes that reach the disk. A test
// writes its input with the `velmo_` helpers, makes the calls, then reads the result back through
// those helpers, so the functions under test do not vouch for themselves. Path and text stream
// tests run without `start_io`; the others call it first and, where bare names matter, set up the
// user folder after it. `hl_error_code` and `hl_error_text` are shared globals, so they are
// checked before another call can overwrite them.
class IoFiles : public IoTest {};

TEST_F(IoFiles, NamesResolveWithoutRegardToCaseExactMatchFirst) {
    make_dirs(dir + "/Data/Sub");
    // These two names differ only in case, so the test needs a case-sensitive file system;
    // elsewhere the second write would replace the first.
    ASSERT_TRUE(velmo_write_file(dir + "/Data/Sub/File.TXT", "mixed"));
    ASSERT_TRUE(velmo_write_file(dir + "/Data/Sub/file.txt", "lower"));
    ASSERT_TRUE(velmo_write_file(dir + "/Data/Sub/Only.txt", "only"));

    char host[HL_IO_PATH_MAX];
    ASSERT_EQ(hl_io_host_path("data\\SUB\\only.TXT", host, sizeof host), 1);
    EXPECT_STREQ(host, "Data/Sub/Only.txt");
    // File.TXT matches this name too when case is ignored; the exact spelling must win whatever
    // order the folder lists them in.
    ASSERT_EQ(hl_io_host_path("DATA\\sub\\file.txt", host, sizeof host), 1);
    EXPECT_STREQ(host, "Data/Sub/file.txt");
    ASSERT_EQ(hl_io_host_path((dir + "/data\\sub\\File.TXT").c_str(), host, sizeof host), 1);
    EXPECT_EQ(std::string(host), dir + "/Data/Sub/File.TXT");
    // A part that does not exist is kept as given, and so is everything behind it.
    ASSERT_EQ(hl_io_host_path("data\\New\\x.TXT", host, sizeof host), 1);
    EXPECT_STREQ(host, "Data/New/x.TXT");
    // The resolved name Data/Sub/Only.txt takes 17 characters and a terminator, so 10 bytes cannot
    // hold it and the call returns 0.
    EXPECT_EQ(hl_io_host_path("data\\sub\\only.txt", host, 10), 0);

    FILE *f = hl_io_std_fopen("DATA\\SUB\\ONLY.TXT", "rb");
    ASSERT_NE(f, nullptr);
    // Zeroed, and filled with at most 7 of its 8 bytes, so the text is terminated for the string
    // comparison.
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 7, f), 4u);
    EXPECT_STREQ(buf, "only");
    fclose(f);
}

TEST_F(IoFiles, TextStreamsUseCrLfOnDisk) {
    // Works with the module stopped, as the memory module's log needs.
    FILE *f = hl_io_std_fopen("log.txt", "wt");
    ASSERT_NE(f, nullptr);
    // Each LF is written as CR LF without a look at the byte before it, so a caller's own CR LF
    // ends up as CR CR LF.
    fputs("one\ntwo\r\n", f);
    fprintf(f, "%s: %s\r\n", "Caption", "text");
    fclose(f);
    EXPECT_EQ(velmo_read_file(dir + "/log.txt"), "one\r\ntwo\r\r\nCaption: text\r\r\n");

    // Appending translates only the new text; the CR LF pairs already in the file must not gain
    // another CR.
    f = hl_io_std_fopen("log.txt", "a+t");
    ASSERT_NE(f, nullptr);
    fputs("three\n", f);
    fclose(f);
    EXPECT_EQ(velmo_read_file(dir + "/log.txt"), "one\r\ntwo\r\r\nCaption: text\r\r\nthree\r\n");

    // Nine bytes that cover a CR LF pair, a lone CR, a lone LF and a pair right after another line
    // end.
    ASSERT_TRUE(velmo_write_file(dir + "/in.txt", "a\r\nb\rc\n\r\n"));
    f = hl_io_std_fopen("in.txt", "rt");
    ASSERT_NE(f, nullptr);
    std::string got;
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    std::vector<long> positions;
    while ((c = fgetc(f)) != EOF) {
        got += (char)c;
        positions.push_back(ftell(f));
    }
    fclose(f);
    // A lone CR stays; positions are the file's byte offsets.
    EXPECT_EQ(got, "a\nb\rc\n\n");
    // A pair moves the position by two for one character: reading the first line end goes from 1
    // to 3, and the last from 7 to 9.
    EXPECT_EQ(positions, (std::vector<long>{1, 3, 4, 5, 6, 7, 9}));

    // A CR LF pair split across the stream's read-ahead is still one line end.
    std::string big(4095, 'x');
    // The CR is at offset 4095 and the LF at 4096, so a 4096-byte read ends between them.
    ASSERT_TRUE(velmo_write_file(dir + "/big.txt", big + "\r\nz"));
    f = hl_io_std_fopen("big.txt", "rt");
    ASSERT_NE(f, nullptr);
    got.clear();
    while ((c = fgetc(f)) != EOF)
        got += (char)c;
    fclose(f);
    EXPECT_EQ(got, big + "\nz");
}

TEST_F(IoFiles, ModesGateReadsAndWrites) {
    ASSERT_EQ(start_io(), 1);
    struct Case {
        const char *mode;
        uint32_t bits;
    };
    // The expected bits are the module's own rule, not that of the C library: "a+t" gives write
    // access only, although C lets such a stream read as well.
    const Case cases[] = {{"rb", HL_IO_READ},  {"r+b", HL_IO_READ | HL_IO_WRITE},
                          {"wb", HL_IO_WRITE}, {"w+b", HL_IO_READ | HL_IO_WRITE},
                          {"ab", HL_IO_WRITE}, {"a+t", HL_IO_WRITE},
                          {"rt", HL_IO_READ}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Written anew for each mode, since "wb" and "w+b" empty the file and the append modes
        // need something to keep.
        ASSERT_TRUE(velmo_write_file(dir + "/m.bin", "data"));
        HL_FILE *f = hl_io_fopen("m.bin", c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->mode, c.bits);
        EXPECT_EQ(f->opened, 1);
        hl_io_fclose(f);
    }

    ASSERT_TRUE(velmo_write_file(dir + "/m.bin", "data"));
    HL_FILE *f = hl_io_fopen("m.bin", "rb");
    EXPECT_EQ(hl_io_fwrite("x", 1, 1, f), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_READ_ONLY);
    EXPECT_STREQ(hl_error_text, "File: m.bin in hl_io_fwrite");
    EXPECT_EQ(hl_io_fputc('x', f), -1);
    EXPECT_EQ(hl_io_fputs("x", f), -1);
    EXPECT_EQ(hl_io_flush(f), -1);
    // Asking for the position is allowed on a read-only file, and the refused writes have not
    // moved it.
    EXPECT_EQ(hl_io_ftell(f), 0);
    hl_io_fclose(f);

    f = hl_io_fopen("w.bin", "wb");
    char buf[4];
    EXPECT_EQ(hl_io_fread(buf, 1, 4, f), 0);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_WRITE_ONLY);
    EXPECT_STREQ(hl_error_text, "File: w.bin in hl_io_fread");
    // A refused read gives 0 here, not the -1 that a refused `hl_io_fputc` gives, so the result
    // alone looks like a zero byte.
    EXPECT_EQ(hl_io_fgetc(f), 0);
    EXPECT_EQ(hl_io_fgets(buf, 4, f), nullptr);
    // The refused reads leave the stream usable for writing.
    EXPECT_GE(hl_io_fputs("ok", f), 0);
    hl_io_fclose(f);

    EXPECT_EQ(hl_io_fopen(nullptr, "rb"), nullptr);
    EXPECT_STREQ(hl_error_text, "(null)");
    EXPECT_EQ(hl_io_fopen("", "rb"), nullptr);
    EXPECT_EQ(hl_io_fopen("missing.bin", "rb"), nullptr);
    EXPECT_EQ(hl_error_code, HL_IO_ERR_OPEN);
    // A folder is no file, in any mode.
    make_dirs(dir + "/folder");
    EXPECT_EQ(hl_io_fopen("folder", "rb"), nullptr);
    EXPECT_EQ(hl_io_fopen("folder", "rt"), nullptr);
    EXPECT_EQ(hl_io_file_exists("folder", 3), 0);
    // A name too long for a path is refused, never opened cut short.
    const std::string long_name(HL_IO_PATH_MAX + 10, 'n');
    EXPECT_EQ(hl_io_fopen(long_name.c_str(), "wb"), nullptr);
    EXPECT_EQ(hl_io_ini_set_string("A", "k", "v", long_name.c_str()), 0);
}

TEST_F(IoFiles, LooseLinesLoseTheirLineEnds) {
    ASSERT_EQ(start_io(), 1);
    ASSERT_TRUE(velmo_write_file(dir + "/l.txt", "one\r\ntwo\n\nthree"));
    // Opened in binary mode, so it is `hl_io_fgets` that strips both CR LF and LF, not the text
    // translation.
    HL_FILE *f = hl_io_fopen("l.txt", "rb");
    ASSERT_NE(f, nullptr);
    // The byte counter belongs to the module, not to the file, so it is cleared just before the
    // reads it has to count.
    hl_io_bytes_read_set(0);
    char buf[16];
    std::vector<std::string> lines;
    // An empty line comes back as an empty string, so only a null result ends the loop.
    while (hl_io_fgets(buf, sizeof buf, f))
        lines.push_back(buf);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
    // The count includes the stripped line ends: 5 for "one", 4 for "two", 1 for the empty line
    // and 5 for "three".
    EXPECT_EQ(hl_io_bytes_read(), 15);
    EXPECT_NE(hl_io_feof(f), 0);
    hl_io_fclose(f);
}

TEST_F(IoFiles, BareNamesUseTheUserFolderFirst) {
    ASSERT_EQ(start_io(), 1);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    make_dirs(dir + "/sub");
    // Files of the same name hold different text, so the content read shows which folder was used.
    ASSERT_TRUE(velmo_write_file(dir + "/both.txt", "cwd"));
    ASSERT_TRUE(velmo_write_file(user_folder() + "/both.txt", "user"));
    ASSERT_TRUE(velmo_write_file(dir + "/cwd.txt", "cwd only"));
    ASSERT_TRUE(velmo_write_file(dir + "/sub/both.txt", "sub"));
    make_dirs(user_folder() + "/sub");
    ASSERT_TRUE(velmo_write_file(user_folder() + "/sub/both.txt", "never")); // has a folder
    EXPECT_EQ(read_all("both.txt"), "user");
    EXPECT_EQ(read_all("cwd.txt"), "cwd only");
    EXPECT_EQ(read_all("sub\\both.txt"), "sub");

    HL_FILE *f = hl_io_fopen("new.txt", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->path, nullptr);
    std::string expect_path = user_folder() + "/new.txt";
    // The handle keeps its path with backslashes, while the user folder is given here in host
    // form.
    for (char &c : expect_path)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(f->path), expect_path);
    hl_io_fclose(f);
    EXPECT_TRUE(velmo_file_exists(user_folder() + "/new.txt"));

    char folder[HL_IO_PATH_MAX];
    // A result of 1 means the folder was given, with its closing separator, so a name can be
    // appended directly. A result of 0 means the name has its own folder and is passed back
    // unchanged.
    EXPECT_EQ(hl_io_prefix_get("x.txt", folder, sizeof folder), 1);
    std::string expect = user_folder() + "/";
    for (char &c : expect)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(folder), expect);
    EXPECT_EQ(hl_io_prefix_get("data\\x.txt", folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "data\\x.txt");
    // A folder that does not fit the buffer is never given cut short.
    char small[8];
    EXPECT_EQ(hl_io_prefix_get("x.txt", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(hl_error_code, HL_IO_ERR_BUFFER_SMALL);
    // The pass-through case has the same limit: data\x.txt needs 11 bytes with its terminator, and
    // 8 are given.
    EXPECT_EQ(hl_io_prefix_get("data\\x.txt", small, sizeof small), -1);
}

TEST_F(IoFiles, CopyPutsOnlyBareDestinationsInTheUserFolder) {
    ASSERT_EQ(start_io(), 1);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    make_dirs(dir + "/out");
    // The length is explicit because of the zero byte inside; a copy that stopped at it or
    // translated line ends would not match.
    ASSERT_TRUE(velmo_write_file(dir + "/src.bin", std::string("a\0b\r\n", 5)));
    ASSERT_TRUE(velmo_write_file(dir + "/zero.bin", ""));

    EXPECT_EQ(hl_io_file_copy("bare.bin", "src.bin", 2), 1);
    EXPECT_EQ(velmo_read_file(user_folder() + "/bare.bin"), std::string("a\0b\r\n", 5));
    EXPECT_EQ(hl_io_file_copy((dir + "/out/dest.bin").c_str(), "src.bin", 1), 1);
    EXPECT_EQ(velmo_read_file(dir + "/out/dest.bin"), std::string("a\0b\r\n", 5));
    EXPECT_EQ(hl_io_file_copy("out\\rel.bin", "src.bin", 2), 1);
    EXPECT_TRUE(velmo_file_exists(dir + "/out/rel.bin"));
    EXPECT_FALSE(velmo_file_exists(user_folder() + "/out/rel.bin"));
    // An empty source is a valid copy and must still create the destination.
    EXPECT_EQ(hl_io_file_copy("z.bin", "zero.bin", 2), 1);
    EXPECT_TRUE(velmo_file_exists(user_folder() + "/z.bin"));

    // Three separate refusals: no source, a third argument of 0 although the source exists, and a
    // destination folder that is not there, which the copy does not create.
    EXPECT_EQ(hl_io_file_copy("x.bin", "missing.bin", 2), 0);
    EXPECT_EQ(hl_io_file_copy("x.bin", "src.bin", 0), 0);
    EXPECT_EQ(hl_io_file_copy("nofolder\\x.bin", "src.bin", 2), 0);
}

TEST_F(IoFiles, ExistenceRemovalLoadAndSave) {
    ASSERT_EQ(start_io(), 1);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    ASSERT_TRUE(velmo_write_file(dir + "/here.txt", "x"));
    // The file is only in the current folder, and the answer is 2 for each of the three flag
    // values.
    EXPECT_EQ(hl_io_file_exists("here.txt", 1), 2);
    EXPECT_EQ(hl_io_file_exists("here.txt", 2), 2);
    EXPECT_EQ(hl_io_file_exists("here.txt", 3), 2);
    plat_scripted_boxes_reset();
    // A value no error uses, so any error raised by the existence test would show.
    hl_error_code = -1;
    io_config.report = 1;
    EXPECT_EQ(hl_io_file_exists("gone.txt", 3), 0);
    EXPECT_EQ(hl_error_code, -1); // a failed test is not a failed open
    io_config.report = 0;
    EXPECT_EQ(hl_io_file_exists(nullptr, 3), 0);

    EXPECT_EQ(hl_io_file_save("saved.bin", "abc", 3), 1);
    EXPECT_EQ(velmo_read_file(user_folder() + "/saved.bin"), "abc");
    // Starts at -1 so that both the 3 on success and the 0 after a failed load are seen to be
    // written by the call.
    int32_t size = -1;
    void *data = hl_io_file_load("saved.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
    // The caller owns the loaded buffer and gives it back to the memory module.
    hl_mem_free(data);
    EXPECT_EQ(hl_io_file_load("gone.bin", &size), nullptr);
    EXPECT_EQ(size, 0);

    // Removal follows the same folder rule as opening: this file is in the user folder, the next
    // in the current one. The result is 0 even for a name that does not exist, so the disk is
    // checked as well.
    EXPECT_EQ(hl_io_remove("saved.bin"), 0);
    EXPECT_FALSE(velmo_file_exists(user_folder() + "/saved.bin"));
    EXPECT_EQ(hl_io_remove("here.txt"), 0);
    EXPECT_FALSE(velmo_file_exists(dir + "/here.txt"));
    EXPECT_EQ(hl_io_remove("gone.txt"), 0);
}

// A file past 4 GiB whose size truncated to 32 bits looks small: its place is an error, and
// neither a load nor a copy takes a part of it for the whole (the file is sparse, it costs no
// disk).
TEST_F(IoFiles, AFileLargerThan32BitsIsRefusedNotCut) {
    ASSERT_EQ(start_io(), 1);
    const std::string big = dir + "/big.bin";
    ASSERT_TRUE(velmo_write_file(big, ""));
    // The size is 4294967306 bytes, whose low 32 bits are just 10.
    ASSERT_EQ(truncate(big.c_str(), (int64_t(1) << 32) + 10), 0);
    HL_FILE *f = hl_io_fopen("big.bin", "rb");
    ASSERT_NE(f, nullptr);
    // The seek itself succeeds; only reporting the place fails, and the handle works again once it
    // is back in range.
    EXPECT_EQ(hl_io_fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(hl_io_ftell(f), -1);
    EXPECT_EQ(hl_io_fseek(f, 10, SEEK_SET), 0);
    EXPECT_EQ(hl_io_ftell(f), 10);
    hl_io_fclose(f);
    int32_t size = -1;
    EXPECT_EQ(hl_io_file_load("big.bin", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(hl_io_file_copy(std::string(dir + "/copy.bin").c_str(), "big.bin", 1), 0);
    // The refused copy must not leave a partial destination behind.
    EXPECT_FALSE(velmo_file_exists(dir + "/copy.bin"));
    std::remove(big.c_str());
}

TEST_F(IoFiles, DirectoryPartsAnd83Names) {
    ASSERT_EQ(start_io(), 1);
    struct Dir {
        const char *path;
        int32_t size;
        int32_t result;
        const char *out;
    };
    const Dir dirs[] = {{"data\\levels\\one.txt", 64, 12, "data\\levels\\"},
                        {"c:file.txt", 64, 2, "c:"},
                        {"file.txt", 64, 0, ""},
                        {"\\file.txt", 64, 0, ""}, // a separator only at the start is none
                        {"data\\levels\\one.txt", 12, -1, ""},
                        {"data\\levels\\one.txt", 13, 12, "data\\levels\\"}};
    for (const Dir &d : dirs) {
        SCOPED_TRACE(d.path);
        // The old text shows that an empty result is really written, not merely left over.
        char buf[64] = "junk";
        EXPECT_EQ(hl_io_fgetdir(d.path, buf, d.size), d.result);
        EXPECT_STREQ(buf, d.out);
        if (d.result < 0) {
            EXPECT_EQ(hl_error_code, HL_IO_ERR_BUFFER_SMALL);
        }
    }

    struct Name {
        const char *path;
        int ok;
    };
    const Name names[] = {{"", 1},
                          {"data\\texts.txt", 1},
                          {"data\\longername.txt", 0},
                          {"data\\file.text", 0},
                          {"twelvechars\\a.b", 0},
                          {"c:\\anything\\goes.long", 1},
                          {"a/b:c\\d.e", 1}};
    for (const Name &n : names) {
        SCOPED_TRACE(n.path);
        EXPECT_EQ(hl_io_check_8_3(n.path), n.ok);
    }
    char cwd[HL_IO_PATH_MAX];
    ASSERT_EQ(hl_io_cwd_get(cwd, sizeof cwd), 1);
    // The current folder ends in a backslash, so the name is appended without adding one.
    EXPECT_EQ(hl_io_check_8_3((std::string(cwd) + "short.txt").c_str()), 1);
    EXPECT_EQ(cwd[strlen(cwd) - 1], '\\');
}

TEST_F(IoFiles, RunsExactlyTheProgramItFinds) {
    ASSERT_EQ(start_io(), 1);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
    // The exit codes tell the two scripts apart: 3 means the user folder's copy ran. They are not
    // zero because 0 is the answer for a missing program.
    ASSERT_TRUE(write_script(user_folder() + "/tool.sh", "exit 3"));
    ASSERT_TRUE(write_script(dir + "/tool.sh", "exit 5"));
    make_dirs(dir + "/bin");
    // The script writes to a relative name, so where here.txt lands shows the folder it ran in.
    ASSERT_TRUE(write_script(dir + "/bin/where.sh", "pwd > here.txt; exit 9"));

    EXPECT_EQ(hl_io_run_and_wait("tool.sh"), 3);
    EXPECT_EQ(hl_io_run_and_wait("missing.sh"), 0);
    // The program's folder becomes the current folder (and stays so).
    EXPECT_EQ(hl_io_run_and_wait("bin\\where.sh"), 9);
    EXPECT_EQ(velmo_read_file(dir + "/bin/here.txt"), dir + "/bin\n");
    char cwd[HL_IO_PATH_MAX];
    ASSERT_TRUE(plat_cwd_get(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), dir + "/bin");
}

TEST_F(IoFiles, ShutdownClosesForgottenFiles) {
    io_config.report = 1;
    ASSERT_EQ(start_io(), 1);
    ASSERT_TRUE(velmo_write_file(dir + "/a.txt", "a"));
    // The handle is dropped on purpose, so shutdown has to find the open file from the module's
    // own records.
    ASSERT_NE(hl_io_fopen("a.txt", "rb"), nullptr);
    // Cleared just before the stop, so the boxes checked below come from the shutdown itself.
    plat_scripted_boxes_reset();
    stop_io();
    EXPECT_TRUE(box_shown_with("Name: 'a.txt' File not closed."));
    EXPECT_TRUE(box_shown_with("One or more files were not closed"));
}

} // namespace
