// mp3_open on files through the core's file module: the file reader and the memory image give
// the from-memory core's PCM, looping included (the file reader rewinds by seeking), and the
// ID3v1 tag is read from the file's end.
#include "mp3_support.h"
#include "velmo_core_start.h"
#include "velmo_test_env.h"

#include <gtest/gtest.h>

namespace {

// The core is started once for the suite, while the tagged song is built and written again before
// each test.
class Mp3File : public ::testing::Test {
  protected:
    std::vector<uint8_t> bytes;
    static void SetUpTestSuite() { ASSERT_EQ(1, velmo_core_start()); }
    static void TearDownTestSuite() { velmo_core_stop(); }
    void SetUp() override {
        bytes = mp3_fixture("s44_128_joint.mp3");
        ASSERT_FALSE(bytes.empty());
        // An ID3v1 tag is the last 128 bytes of a file, with the title at offset 3 and the year at
        // 93; unset fields stay zero.
        std::string tag(128, '\0');
        tag.replace(0, 3, "TAG");
        tag.replace(3, 9, "Title one");
        tag.replace(93, 4, "2026");
        bytes.insert(bytes.end(), tag.begin(), tag.end());
        ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/song.mp3",
                                     std::string(bytes.begin(), bytes.end())));
    }
    // Both sides of a comparison start from the same 0xAA fill, so bytes that mp3_read leaves
    // unwritten compare equal instead of varying.
    static std::vector<uint8_t> read(MP3_STREAM *s, int32_t n) {
        std::vector<uint8_t> out(size_t(n), 0xAA);
        mp3_read(s, out.data(), n);
        return out;
    }
};

TEST_F(Mp3File, FileReaderAndMemoryImageGiveTheCoresPcm) {
    const HL_SND_FORMAT f{16, 2, 44100};
    // This is 352,800 bytes, two seconds of 16-bit stereo.
    const int32_t two_passes = 2 * 44100 * 4;
    for (uint32_t loop : {0u, uint32_t(MP3_FLAG_LOOP)}) {
        SCOPED_TRACE(loop);
        MP3_STREAM *core = mp3_open_memory(bytes.data(), int32_t(bytes.size()), loop, &f);
        ASSERT_NE(core, nullptr);
        auto want = read(core, two_passes);
        mp3_close(core);
        // Each loop setting gets its own reference, so four flag combinations are checked in all.
        for (uint32_t memory : {0u, uint32_t(MP3_FLAG_MEMORY)}) {
            SCOPED_TRACE(memory);
            MP3_STREAM *s = mp3_open("song.mp3", loop | memory, &f);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(read(s, two_passes), want);
            int32_t len = 0;
            // Nine characters are compared instead of len, since the title field is wider than
            // this title.
            EXPECT_EQ(std::string(mp3_tag_title(s, &len), 9), "Title one");
            const char *year = mp3_tag_year(s, &len);
            EXPECT_EQ(std::string(year, size_t(len)), "2026");
            mp3_close(s);
        }
    }
}

TEST_F(Mp3File, FilesThatDoNotOpen) {
    const HL_SND_FORMAT f{16, 2, 44100};
    EXPECT_EQ(mp3_open("missing.mp3", 3, &f), nullptr);
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/empty.mp3", ""));
    EXPECT_EQ(mp3_open("empty.mp3", 3, &f), nullptr);
    EXPECT_EQ(mp3_open("empty.mp3", 0, &f), nullptr);
    // The letter x is 0x78, so no 0xFF byte exists to begin a sync.
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/text.mp3", std::string(3000, 'x')));
    EXPECT_EQ(mp3_open("text.mp3", 1, &f), nullptr);
    const HL_SND_FORMAT bad{12, 2, 44100};
    // SetUp has written a playable song.mp3, which leaves the 12-bit format as the only reason to
    // refuse.
    EXPECT_EQ(mp3_open("song.mp3", 3, &bad), nullptr);
    EXPECT_EQ(mp3_open(nullptr, 3, &f), nullptr);
}

} // namespace
