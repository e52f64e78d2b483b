// The OpenGL layer's logs (error.txt, history.txt), its shared text buffer, fatal allocation
// failures, 8.3 names and string helpers.
#include <gtest/gtest.h>

#include <string>

#include "gen_info.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "velmo_test_env.h"

namespace {

// Log files are read back from here, so the logging code has to write into this same directory for
// the tests to see its output.
std::string work(const char *name) {
    return velmo_test_work() + "/" + name;
}

// The buffer and the log state outlive a single test, so they are reset on both sides: before,
// against what an earlier suite left, and after, for the next one.
class Info : public ::testing::Test {
  protected:
    void SetUp() override { gen_info_reset(); }
    void TearDown() override { gen_info_reset(); }
};

// The size doubles from 100 until it holds the text, its terminator and one more byte. 98 + 2 fits
// in 100, 99 + 2 needs 200, and 250 + 2 passes 200 and ends at 400.
TEST_F(Info, SharedBufferDoublesUntilTheTextLeavesASpareByte) {
    struct Case {
        int length;
        int size;
    };
    for (const Case &c : {Case{98, 100}, Case{99, 200}, Case{250, 400}}) {
        // Without this reset a case would be measured from the size the previous text had already
        // grown to.
        gen_info_reset();
        gen_history("%s", std::string(size_t(c.length), 'x').c_str());
        EXPECT_EQ(c.size, gen_info_buffer_size()) << c.length;
    }
    gen_info_deinit();
    EXPECT_EQ(0, gen_info_buffer_size());
}

TEST_F(Info, HistoryReplacesTheLastRunsFileThenAppendsWithCrLf) {
    // The file stands for an earlier run: only the first log call after a reset replaces it, and
    // later calls append. Each "\n" in a message is stored as "\r\n".
    ASSERT_TRUE(velmo_write_file(work("history.txt"), "old run\r\n"));
    gen_history("first %d\n", 1);
    EXPECT_EQ("first 1\r\n", velmo_read_file(work("history.txt")));
    gen_history("second\n");
    EXPECT_EQ("first 1\r\nsecond\r\n", velmo_read_file(work("history.txt")));
    EXPECT_NE(std::string::npos, std::string(gen_info_history_path()).find("history.txt"));
}

// These are the exact bytes. The message gets a line end although the caller passed none, while
// the call stack line has none, so the closing rule follows it directly.
const char kReport[] = "* * * E R R O R ! * * *\r\n"
                       "---------------------------------------------------------------\r\n"
                       "boom 7\r\n"
                       "CallStack Disabled in this version"
                       "---------------------------------------------------------------\r\n";

TEST_F(Info, FatalErrorWritesTheReportAndExitsWithAFailureStatus) {
    // The very first log call of the run: the paths are built on the way down.
    ASSERT_TRUE(velmo_write_file(work("error.txt"), "an earlier report"));
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // report comes back only through the file, and comparing it whole shows that the earlier text
    // was replaced.
    EXPECT_EXIT(gen_error("boom %d", 7), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(kReport, velmo_read_file(work("error.txt")));
}

TEST_F(Info, FailedAllocationsAndAssertsAreFatal) {
    struct Case {
        const char *name;
        void (*run)();
        const char *message;
    };
    const Case cases[] = {
        {"malloc", [] { gen_mem_malloc("a.cpp", 12, -1, "the thing"); },
         "gen_mem_malloc (a.cpp 12): cant allocate enough memory for the thing\r\n"},
        {"resize",
         [] {
             // 0x7FFFFFFF elements of 16 bytes would wrap to -16 in 32-bit arithmetic, so this
             // request has to be refused by its true size. The message repeats the element count
             // and size as they were asked for.
             int count = 1;
             void *p = gen_mem_malloc("b.cpp", 1, 16, "block");
             gen_mem_resize("b.cpp", 34, p, &count, 0x7FFFFFFF, 16, "block");
         },
         "gen_mem_resize (b.cpp 34): cant resize to 2147483647 elements of 16 bytes\r\n"},
        {"assert", [] { gen_str_find(nullptr, "key"); }, "assert failed (buffer!=NULL) in file "},
        {"8.3", [] { gen_test_if_filename_is_8_3("data\\LONGNAME1.TXT"); },
         "Filename data\\LONGNAME1.TXT is not 8.3 format -name 9 extension 3-\r\n"},
        {"token", [] { gen_str_span("abc", ""); }, "gen_str_get_token: delimiters cant be null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "");
        const std::string report = velmo_read_file(work("error.txt"));
        EXPECT_NE(std::string::npos, report.find(c.message)) << report;
    }
}

// Starting from null with a count of 0, resize acts as an allocation and writes the new count back
// through the pointer. Asking for the count already held returns the same block; growing may move
// it, so p is assigned again.
TEST_F(Info, ResizeKeepsTheContentAndZeroesTheNewElements) {
    int count = 0;
    auto *p = static_cast<int *>(gen_mem_resize(__FILE__, __LINE__, nullptr, &count, 4, 4, "x"));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(4, count);
    p[3] = 42;
    EXPECT_EQ(p, gen_mem_resize(__FILE__, __LINE__, p, &count, 4, 4, "x"));
    p = static_cast<int *>(gen_mem_resize(__FILE__, __LINE__, p, &count, 8, 4, "x"));
    EXPECT_EQ(42, p[3]);
    EXPECT_EQ(0, p[7]);
    gen_mem_free(__FILE__, __LINE__, p);
}

// The directory part is not counted in the name's eight characters, and a name needs no extension.
TEST_F(Info, EightThreeNamesThatPass) {
    for (const char *ok : {"data\\LEVEL1.DEF", "README", "a.b.c", "dir/x.y"})
        EXPECT_EQ(1, gen_test_if_filename_is_8_3(ok)) << ok;
    EXPECT_EQ(1, gen_test_if_path_is_8_3("data\\levels\\LEVEL1.DEF"));
}

// In order: a four-letter extension, an empty name, an empty last part, and an empty part between
// two separators.
TEST_F(Info, EightThreeNamesThatFail) {
    for (const char *bad : {"a.html", ".cfg", "data\\", "data\\\\x.y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EXIT(gen_test_if_path_is_8_3(bad), ::testing::ExitedWithCode(1), "");
        EXPECT_NE(std::string::npos, velmo_read_file(work("error.txt")).find("is not 8.3 format"));
    }
}

TEST(GenStr, FindCompareAndTokens) {
    EXPECT_EQ(3, gen_str_find("hello", "lo"));
    // An empty search text is never found, unlike with strstr, which would return the start.
    EXPECT_EQ(-1, gen_str_find("hello", ""));
    EXPECT_EQ(-1, gen_str_find("", "a"));
    EXPECT_EQ(-1, gen_str_find("hello", "x"));
    EXPECT_EQ(1, gen_str_equal("abc", "abc"));
    EXPECT_EQ(0, gen_str_equal("abc", "abcd"));
    EXPECT_EQ(1, gen_str_equal_nocase("aBc", "AbC"));
    EXPECT_EQ(0, gen_str_equal_nocase("abc", "ab"));
    EXPECT_EQ(4, gen_str_rfind_char("a.b.c", 'c'));
    EXPECT_EQ(-1, gen_str_rfind_char("abc", 'x'));
    // The case helpers change the text in place, so it has to be a writable array and not a
    // literal.
    char s[] = "MiXed";
    gen_str_upper(s);
    EXPECT_STREQ("MIXED", s);
    gen_str_lower(s);
    EXPECT_STREQ("mixed", s);

    const char *text = "a, b";
    char token[16];
    // The call copies the token out and moves text past the comma and the space after it, up to
    // "b". It returns 1 while text remains and 0 with the last token, so a loop must still use the
    // token that comes with 0.
    EXPECT_EQ(1, gen_str_next_token(&text, ",", " ", token));
    EXPECT_STREQ("a", token);
    EXPECT_STREQ("b", text);
    // The last token ends the text: the position stays on its terminator.
    EXPECT_EQ(0, gen_str_next_token(&text, ",", " ", token));
    EXPECT_STREQ("b", token);
    EXPECT_EQ('\0', *text);
    EXPECT_EQ(2, gen_str_span("  x", " "));
}

} // namespace
