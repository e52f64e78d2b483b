// The WAV reader: what it accepts, every refusal with its error code, and truncated files.
#include "snd_support.h"

namespace {
std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

TEST(WavParse, AcceptsPcmAndRefusesEverythingElseWithItsCode) {
    const std::string pcm = samples16({1, 2, 3, 4});
    // The stereo 16-bit block is 4 bytes, so the 8 bytes really present are two whole blocks, and
    // that is the size the reader must report instead of 100.
    std::string truncated = wav_bytes(1, 2, 22050, 16, pcm, 0, "", 100); // says 100, has 8
    std::string odd = wav_bytes(1, 2, 22050, 16, pcm + "xy"); // 10 bytes: 2 whole blocks + 2
    std::string huge_fmt = wav_bytes(1, 1, 22050, 16, pcm);
    // Offset 16 is the size field of the fmt chunk, after the 12-byte RIFF head and the 4-byte
    // chunk name. As a signed number the new size is -16, so a bound check that simply adds it
    // would step backwards.
    huge_fmt.replace(16, 4, le32(0xFFFFFFF0u));
    // Offset 44 is 12 bytes of RIFF head, 8 + 16 of fmt chunk and 8 of data chunk head; two extra
    // fmt bytes make it 46. The cut at 30 ends inside the fmt body, the cut at 40 right after the
    // name of the data chunk.
    struct Case {
        const char *what;
        std::string bytes;
        int32_t code;
        // Compared only in rows whose code is 0; the zeros in the refusal rows are fillers.
        int32_t offset, size;
    } cases[] = {
        {"plain", wav_bytes(1, 1, 11025, 8, "abcd"), 0, 44, 4},
        {"18-byte fmt chunk", wav_bytes(1, 2, 44100, 16, pcm, 2), 0, 46, 8},
        {"data clamped to the file", truncated, 0, 44, 8},
        {"data cut to whole blocks", odd, 0, 44, 8},
        {"empty", "", 20, 0, 0},
        {"not RIFF", "RIFX" + wav_bytes(1, 1, 11025, 8, "ab").substr(4), 20, 0, 0},
        {"not WAVE", wav_bytes(1, 1, 11025, 8, "ab").replace(8, 4, "AVI "), 21, 0, 0},
        {"no fmt", wav_bytes(1, 1, 11025, 8, "ab").replace(12, 4, "fmt_"), 21, 0, 0},
        {"head only", wav_bytes(1, 1, 11025, 8, "ab").substr(0, 30), 22, 0, 0},
        {"float", wav_bytes(3, 1, 44100, 16, pcm), 22, 0, 0},
        {"LIST before data", wav_bytes(1, 1, 11025, 8, "ab", 0, "LIST" + le32(0)), 23, 0, 0},
        {"format chunk past the end", huge_fmt, 23, 0, 0},
        {"no data chunk", wav_bytes(1, 1, 11025, 8, "ab").substr(0, 40), 23, 0, 0},
        {"three channels", wav_bytes(1, 3, 11025, 8, "abc"), 14, 0, 0},
        {"24 bits", wav_bytes(1, 1, 11025, 24, "abc"), 14, 0, 0},
        {"block align wrong", wav_bytes(1, 2, 11025, 16, pcm, 0, "", -1, 2), 14, 0, 0},
        {"rate 0", wav_bytes(1, 1, 0, 8, "ab"), 14, 0, 0},
        {"no samples", wav_bytes(1, 1, 11025, 8, ""), 14, 0, 0},
    };
    for (const Case &c : cases) {
        HL_SND_WAVE w{};
        // Preset to -1, so a successful parse that left them unwritten would fail the comparison.
        int32_t offset = -1, size = -1;
        int32_t code = hl_snd_wav_parse(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                        (int32_t)c.bytes.size(), &w, &offset, &size);
        EXPECT_EQ(c.code, code) << c.what;
        // A wrong code has already been reported above, so the details are compared only when
        // success was both expected and returned.
        if (code == 0 && c.code == 0) {
            EXPECT_EQ(c.offset, offset) << c.what;
            EXPECT_EQ(c.size, size) << c.what;
            EXPECT_EQ(1, w.format_tag);
            // This holds for the 18-byte fmt chunk too, although it has room for the extra size
            // field.
            EXPECT_EQ(0, w.cb_size);
        }
    }
    HL_SND_WAVE w{};
    const std::string ok = wav_bytes(1, 2, 22050, 16, pcm);
    // The two output pointers may be null when the caller wants only the format. The checks below
    // need a filled record, hence the assertion that stops the test.
    ASSERT_EQ(0, hl_snd_wav_parse(reinterpret_cast<const uint8_t *>(ok.data()), (int32_t)ok.size(),
                                  &w, nullptr, nullptr));
    EXPECT_EQ(2, w.channels);
    EXPECT_EQ(22050u, w.samples_per_sec);
    // 22050 blocks a second of 4 bytes each.
    EXPECT_EQ(88200u, w.avg_bytes_per_sec);
    EXPECT_EQ(4, w.block_align);
    EXPECT_EQ(16, w.bits_per_sample);
    EXPECT_EQ(20, hl_snd_wav_parse(nullptr, 0, &w, nullptr, nullptr));
}

class WavLoad : public SndTest {};

TEST_F(WavLoad, FileErrorsCarryTheNameAndLeaveNothing) {
    ASSERT_EQ(1, start());
    // Set to a value of its own so that the check below proves the load wrote the code.
    hl_error_code = -1;
    EXPECT_EQ(nullptr, hl_snd_load("data\\missing.wav"));
    EXPECT_EQ(HL_SND_ERR_LOAD_WAVE, hl_error_code) << "the load reports the reader's failure last";
    snd_write_file("float.wav", wav_bytes(3, 1, 44100, 16, samples16({1, 2})));
    EXPECT_EQ(nullptr, hl_snd_load("float.wav"));
    // Neither failed load may leave an effect registered.
    EXPECT_EQ(0, hl_snd_test_effect_count());
    // A truncated file plays what it holds: four frames, not the 400 bytes its size claims.
    snd_write_file("short.wav", wav_bytes(1, 1, 44100, 16, samples16({100, 200, 300, 400}), 0,
                                          "", 400));
    HL_SND *e = hl_snd_load("short.wav");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(8u, plat_sound_buffer_bytes(e->buffer));
    EXPECT_EQ(1, hl_snd_free(e));
}
} // namespace
