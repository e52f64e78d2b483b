// Shared set-up of the sound-module tests: the core modules started once in a folder of the
// test's own, a fresh scripted sound device per test, the game's start-up record, WAV files
// made to order, and a fake music engine that records its calls and renders a known pattern.
#pragma once
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "hl_snd.h"
#include "hl_snd_engine.h"
#include "hl_snd_test.h"
#include "plat_scripted.h"
#include "plat_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A WAV image: the head as the reader wants it, then the samples. fmt_extra adds bytes to the
// "fmt " chunk; between puts a chunk between "fmt " and "data".
std::string wav_bytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                      const std::string &samples, uint32_t fmt_extra = 0,
                      const std::string &between = "", int64_t data_size = -1,
                      int32_t block_align = -1);
std::string samples16(const std::vector<int16_t> &values);
// Writes a file into the working folder (a loose file of the program).
void snd_write_file(const std::string &name, const std::string &bytes);

// The fake engine: every call is one line in calls(); render writes the number of the render
// (1, 2, ...) into every byte it renders, so a test can tell which render filled what.
struct FakeEngine {
    std::mutex lock;
    std::vector<std::string> calls;
    int renders = 0;
    int32_t last_render_bytes = 0;
    bool host_init_fails = false;
    bool s3m_fails = false;
    bool record_renders = true;
    int next_id = 1; // of songs and streams, from 1 in every test
    int songs_alive = 0;
    int streams_alive = 0;
    int32_t mp3_reads_left = 1 << 30; // reads that deliver music before the stream ends
    std::vector<std::string> take();
};
FakeEngine &fake(void);
const HL_SND_MUSIC_ENGINE *fake_engine_table(void);

class SndTest : public ::testing::Test {
  protected:
    std::atomic<int32_t> active{0}, music{1};
    int32_t effects = 1, music_volume = 70, sound_volume = 80, interpolation = 4;
    HL_SND_CONFIG config{};
    void SetUp() override;
    void TearDown() override;
    // Writes the [Sound] section of the config ini (lines "Key=Value").
    void ini(const std::vector<std::string> &lines);
    std::string ini_text();
    int start();
    void stop();
    bool started = false;
};

// The bytes of a sound buffer, read through a lock.
std::vector<uint8_t> buffer_bytes(PlatSoundBuffer *b);
