// The MP3 slot over the real decoder: start writes the stream's first second into the stream
// buffer, the refill writes the segments that were played with what follows, a pause writes
// silence and the resume goes on where the decoding stood. The bytes are compared with the
// decoder's own output for the same file, volume and looping.
#include "snd_support.h"

#include "mp3.h"

#include <fstream>
#include <iterator>

namespace {

std::string fixture() {
    std::ifstream in(VELMO_SOURCE_DIR "/tests/fixtures/mp3/s44_128_joint.mp3", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MusicMp3 : public SndTest {
  protected:
    std::string file;
    void SetUp() override {
        SndTest::SetUp();
        file = fixture();
        ASSERT_GT(file.size(), 10000u);
        snd_write_file("song.mp3", file);
        hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
        hl_snd_engine_set(nullptr);
        started = true;
        ASSERT_EQ(1, hl_snd_init(&config));
        ASSERT_EQ(1, hl_snd_test_music_ready());
    }
    // What the decoder gives for the file opened as the slot opens it (looping, device format)
    // at the music volume: `seconds` seconds of it.
    std::vector<uint8_t> reference(int32_t bytes) {
        HL_SND_FORMAT f{};
        EXPECT_EQ(1, hl_snd_format_get(&f));
        MP3_STREAM *s = mp3_open_memory(reinterpret_cast<const uint8_t *>(file.data()),
                                        int32_t(file.size()), MP3_FLAG_LOOP, &f);
        EXPECT_NE(nullptr, s);
        std::vector<uint8_t> out(size_t(bytes), 0);
        if (!s) return out;
        mp3_set_volume(s, music_volume);
        EXPECT_EQ(1, mp3_read(s, out.data(), bytes));
        mp3_close(s);
        return out;
    }
    static bool same(const std::vector<uint8_t> &a, size_t a_at, const std::vector<uint8_t> &b,
                     size_t b_at, size_t n) {
        return a_at + n <= a.size() && b_at + n <= b.size() &&
               std::equal(a.begin() + long(a_at), a.begin() + long(a_at + n), b.begin() + long(b_at));
    }
};

TEST_F(MusicMp3, StartRefillPauseAndResume) {
    const int32_t second = hl_snd_test_stream_bytes();
    ASSERT_EQ(176400, second) << "16-bit stereo at 44100 Hz";
    const size_t half = size_t(second / 2);
    auto want = reference(3 * second);
    int32_t slot = hl_snd_music_load("song.mp3");
    ASSERT_NE(0, slot);
    ASSERT_EQ(HL_SND_MUSIC_MP3, hl_snd_test_slot(slot)->type);
    ASSERT_EQ(1, hl_snd_music_start(slot));
    auto buffer = buffer_bytes(hl_snd_test_stream());
    ASSERT_EQ(size_t(second), buffer.size());
    EXPECT_TRUE(same(buffer, 0, want, 0, size_t(second))) << "start writes the first second";
    int64_t energy = 0;
    for (size_t i = 0; i + 1 < buffer.size(); i += 2)
        energy += std::abs(int16_t(uint16_t(buffer[i] | buffer[i + 1] << 8)));
    EXPECT_GT(energy / int64_t(buffer.size() / 2), 100) << "and it is music";

    // Half a second plays; the refill writes segments 0-4 with the next half second.
    ASSERT_TRUE(plat_scripted_audio_pull(uint32_t(half / 4)));
    EXPECT_EQ(1, hl_snd_music_refill(slot));
    EXPECT_EQ(5, hl_snd_test_write_segment());
    buffer = buffer_bytes(hl_snd_test_stream());
    EXPECT_TRUE(same(buffer, 0, want, size_t(second), half)) << "the played half is refilled";
    EXPECT_TRUE(same(buffer, half, want, half, half)) << "the unplayed half stays";

    // A pause writes silence; the resume decodes the second that follows and starts over.
    EXPECT_EQ(1, hl_snd_music_pause(slot, 1));
    buffer = buffer_bytes(hl_snd_test_stream());
    EXPECT_EQ(std::vector<uint8_t>(size_t(second), 0), buffer);
    EXPECT_EQ(1, hl_snd_music_pause(slot, 0));
    buffer = buffer_bytes(hl_snd_test_stream());
    EXPECT_TRUE(same(buffer, 0, want, size_t(second) + half, size_t(second)))
        << "the resume goes on where the decoding stood";
    EXPECT_EQ(0, hl_snd_test_write_segment());

    EXPECT_EQ(1, hl_snd_music_stop(slot));
    EXPECT_EQ(1, hl_snd_music_unload(slot));
    plat_scripted_boxes_reset();
    stop();
    EXPECT_TRUE(plat_scripted_boxes().empty()) << "no \"Not all memory was freed.\"";
}

} // namespace
