// String helpers: trimming, tokens, checked copies into real capacities, the allocating copy
// and the conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hl_string.h"
#include "mem_fixture.h"

namespace {

// Runs the base fixture's set-up before starting the string module, because the copies made by
// hl_string_new are counted in the memory module's used bytes.
class String : public MemFixture {
  protected:
    HL_MODULE_CONFIG string_config{0};
    void SetUp() override {
        MemFixture::SetUp();
        hl_string_init(&string_config);
    }
};

TEST_F(String, TrimRemovesSpacesOnly) {
    const struct {
        const char *in, *out;
    } cases[] = {{"  a b  ", "a b"}, {"    ", ""},     {"", ""},
                 {"\tx\t", "\tx\t"}, {" \tx ", "\tx"}, {"x", "x"}};
    for (const auto &c : cases) {
        // Each case works on a writable copy. Only the text at the returned pointer is compared,
        // so the test leaves open whether that pointer is the start of the buffer.
        char buffer[32];
        strcpy(buffer, c.in);
        EXPECT_STREQ(hl_string_trim(buffer), c.out) << '"' << c.in << '"';
    }
    // A value of -1 is planted first, so a code left behind by an earlier call cannot satisfy the
    // check below.
    hl_error_code = -1;
    EXPECT_EQ(hl_string_trim(nullptr), nullptr);
    EXPECT_EQ(hl_error_code, HL_STRING_ERR_NULL);
}

TEST_F(String, TokenCutsAndAlwaysTerminates) {
    const struct {
        const char *src;
        int count;
        const char *token, *rest;
    } cases[] = {
        {"ab,cd", 10, "ab", "cd"},
        {"abcd", 10, "abcd", ""},        // no delimiter: whole, source emptied
        {",x", 10, "", "x"},             // empty token
        {"abcdef,g", 4, "abc", "def,g"}, // cut to count - 1 characters, rest kept
        {"abc,d", 4, "abc", "d"},
        {"abc", 4, "abc", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        char src[32], dst[16];
        strcpy(src, c.src);
        // The filler makes an overrun visible. With "abcdef,g" and a count of 4, "abc" and its NUL
        // take dst[0] to dst[3], dst[4] must still be 'Z', and the source keeps "def,g".
        memset(dst, 'Z', sizeof dst);
        ASSERT_EQ(hl_string_token(src, ',', dst, c.count), dst);
        EXPECT_STREQ(dst, c.token);
        EXPECT_STREQ(src, c.rest);
        EXPECT_EQ(dst[c.count], 'Z'); // nothing written past count bytes
    }
    char empty[4] = "", dst[4];
    // An empty source gives null instead of an empty token. Since the last token empties the
    // source, a loop over tokens ends here, while ",x" still yields a real empty token first.
    EXPECT_EQ(hl_string_token(empty, ',', dst, 4), nullptr);
    char src[8] = "a,b";
    hl_error_code = -1;
    // A count of 0 leaves no room even for the terminator, so the call is refused; a zero
    // delimiter and a null source are refused below as well.
    EXPECT_EQ(hl_string_token(src, ',', dst, 0), nullptr);
    EXPECT_EQ(hl_error_code, HL_STRING_ERR_NULL);
    EXPECT_EQ(hl_string_token(src, 0, dst, 4), nullptr);
    EXPECT_EQ(hl_string_token(nullptr, ',', dst, 4), nullptr);
}

TEST_F(String, CheckedCopiesRespectTheCapacity) {
    char buffer[8] = "abc";
    EXPECT_EQ(hl_string_cat_checked(buffer, 8, ""), buffer);
    // Three characters plus four plus the NUL fill the 8 bytes exactly. One more character would
    // need 9, so the next append fails and leaves the text as it was.
    EXPECT_EQ(hl_string_cat_checked(buffer, 8, "defg"), buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    hl_error_code = -1;
    EXPECT_EQ(hl_string_cat_checked(buffer, 8, "h"), nullptr);
    EXPECT_EQ(hl_error_code, HL_STRING_ERR_TOO_BIG);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(hl_string_copy_checked(buffer, 8, "12345678"), nullptr);
    EXPECT_EQ(hl_string_copy_checked(buffer, 8, "1234567"), buffer);
    EXPECT_STREQ(buffer, "1234567");
    // The count is only an upper limit: "xyz" needs 4 bytes and fits although 8 is passed. With
    // ten characters, a count of 8 would need 9 bytes and fails, while 7 fits.
    EXPECT_EQ(hl_string_ncopy_checked(buffer, 8, "xyz", 8), buffer);
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(hl_string_ncopy_checked(buffer, 8, "abcdefghij", 8), nullptr);
    EXPECT_EQ(hl_string_ncopy_checked(buffer, 8, "abcdefghij", 7), buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(hl_string_copy_checked(nullptr, 8, "x"), nullptr);
    EXPECT_EQ(hl_error_code, HL_STRING_ERR_NULL);
}

TEST_F(String, NewCopiesThroughTheMemoryModule) {
    int32_t base = hl_mem_used_bytes();
    char *s = nullptr;
    ASSERT_EQ(hl_string_new(&s, "hello", 0), 1);
    EXPECT_STREQ(s, "hello");
    // For "hello" this is 5 + 2 + 24 = 31 bytes above the base.
    EXPECT_EQ(hl_mem_used_bytes(), base + 7 + 24); // strlen + 2, record and node
    EXPECT_EQ(hl_string_free(s), 1);
    // A null source with a count gives an empty string that must still be freed.
    ASSERT_EQ(hl_string_new(&s, nullptr, 5), 1);
    EXPECT_STREQ(s, "");
    hl_string_free(s);
    ASSERT_EQ(hl_string_new(&s, "abcdef", 3), 1);
    EXPECT_STREQ(s, "abc");
    hl_string_free(s);
    ASSERT_EQ(hl_string_new(&s, "ab", 6), 1); // a shorter source is not read past its end
    EXPECT_STREQ(s, "ab");
    hl_string_free(s);
    // A non-null junk pointer shows that the failing call itself stores null through its first
    // argument.
    s = reinterpret_cast<char *>(1);
    EXPECT_EQ(hl_string_new(&s, nullptr, 0), 0);
    EXPECT_EQ(s, nullptr);
    hl_error_code = -1;
    EXPECT_EQ(hl_string_free(nullptr), 0);
    EXPECT_EQ(hl_error_code, HL_STRING_ERR_DESTROY_NULL);
    // Back at the starting figure: each successful copy above was matched by one free.
    EXPECT_EQ(hl_mem_used_bytes(), base);
}

TEST_F(String, SmallHelpers) {
    char s[16] = "a-b-c";
    // The result is 5, the length of the string, although only two characters are replaced.
    EXPECT_EQ(hl_string_replace_char(s, '-', '+'), 5);
    EXPECT_STREQ(s, "a+b+c");
    EXPECT_STREQ(hl_string_upper(s), "A+B+C");
    EXPECT_STREQ(hl_string_lower(s), "a+b+c");
    EXPECT_EQ(hl_string_compare("a", "b"), -1);
    EXPECT_EQ(hl_string_compare("abc", "abc"), 0);
    // 0xE9 is 233 as an unsigned byte and 'e' is 101; read as signed it would be -23 and sort
    // first.
    EXPECT_EQ(hl_string_compare("\xe9", "e"), 1); // bytes compare unsigned
    EXPECT_EQ(hl_string_compare("ab", "abc"), -1);
    EXPECT_STREQ(hl_string_find("hello", "ll"), "llo");
    EXPECT_EQ(hl_string_find(nullptr, "ll"), nullptr);
    EXPECT_EQ(hl_mem_compare("ab\xff", "ab\x01", 3), 1);
    // A length of 0 compares no bytes, so differing texts count as equal.
    EXPECT_EQ(hl_mem_compare("ab", "ac", 0), 0);
}

TEST_F(String, ConversionsFitTheBuffer) {
    char out[8];
    EXPECT_STREQ(hl_string_from_short(out, 8, -32768), "-32768");
    EXPECT_STREQ(hl_string_from_ushort(out, 8, 65535), "65535");
    EXPECT_STREQ(hl_string_from_int(out, 8, -12), "-12");
    // Ten digits do not fit, so the text is cut to the first 7 characters and the NUL.
    EXPECT_STREQ(hl_string_from_uint(out, 8, 4000000000u), "4000000");
    EXPECT_STREQ(hl_string_from_int64(out, 8, -5), "-5");
    EXPECT_STREQ(hl_string_from_uint64(out, 8, 7), "7");
    EXPECT_STREQ(hl_string_from_double(out, 8, 1.5), "1.50000");
    EXPECT_STREQ(hl_string_from_float(out, 8, 0.25f), "0.25000");
    EXPECT_STREQ(hl_string_from_char(out, 8, 'q'), "q");
    // 0x141 is reduced to its low byte, 0x41, which is 'A'.
    EXPECT_STREQ(hl_string_from_uchar(out, 8, 0x141), "A");
    char big[400];
    // 301 digits before the point, the point and six decimals make 308 characters.
    EXPECT_EQ(strlen(hl_string_from_double(big, sizeof big, 1e300)), 308u);
    EXPECT_EQ(hl_string_to_int("-42x"), -42);
    EXPECT_EQ(hl_string_to_long("17"), 17);
    EXPECT_FLOAT_EQ(hl_string_to_float("0.1"), 0.1f);
    EXPECT_DOUBLE_EQ(hl_string_to_double("2.5e3"), 2500.0);
}

} // namespace
