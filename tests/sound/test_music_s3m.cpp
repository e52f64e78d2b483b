// Music slots over the real engine and S3M loader: a module built in code plays, refills,
// stops and unloads, and shutdown leaves nothing behind.
#include "s3m_builder.h"
#include "snd_support.h"

#include "plat_time.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
// One channel playing a looped square wave from the first row on.
std::string square_s3m() {
    S3mBuilder b;
    S3mSample s;
    s.length = 64;
    s.flags = 1;
    s.loop_start = 0;
    s.loop_end = 64;
    for (int i = 0; i < 64; i++)
        s.data.push_back(i < 32 ? 0xE0 : 0x20);
    b.samples = {s};
    S3mCell c{0, 0};
    c.note = 0x40;
    c.instrument = 1;
    c.volume = 64;
    b.patterns = {{c}};
    std::vector<uint8_t> img = b.build();
    return std::string(img.begin(), img.end());
}

class MusicS3m : public SndTest {
  protected:
    void SetUp() override {
        SndTest::SetUp();
        snd_write_file("square.s3m", square_s3m());
        snd_write_file("broken.s3m", "SCRM but not a module");
        hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
        hl_snd_engine_set(nullptr);
        started = true;
        ASSERT_EQ(1, hl_snd_init(&config));
        ASSERT_EQ(1, hl_snd_test_music_ready());
    }
    static int64_t energy(const std::vector<uint8_t> &b, size_t from, size_t to) {
        int64_t e = 0;
        for (size_t i = from; i + 1 < to; i += 2)
            e += std::abs((int16_t)(uint16_t)(b[i] | (b[i + 1] << 8)));
        return e;
    }
};

TEST_F(MusicS3m, AModulePlaysRefillsStopsAndUnloads) {
    plat_scripted_boxes_reset();
    EXPECT_EQ(0, hl_snd_music_load("broken.s3m"));
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("Could not load broken.s3m", plat_scripted_boxes()[0].text);
    plat_scripted_boxes_reset();
    int32_t slot = hl_snd_music_load("square.s3m");
    ASSERT_NE(0, slot);
    ASSERT_EQ(1, hl_snd_music_start(slot));
    std::vector<uint8_t> first = buffer_bytes(hl_snd_test_stream());
    EXPECT_GT(energy(first, 0, first.size()), 0) << "the first second holds music";
    // Half a second goes out; the refill renders the five segments again.
    std::vector<uint8_t> out;
    ASSERT_TRUE(plat_scripted_audio_pull(22050, &out));
    EXPECT_GT(energy(out, 0, out.size()), 0) << "and the device plays it";
    EXPECT_EQ(1, hl_snd_music_refill(slot));
    EXPECT_EQ(5, hl_snd_test_write_segment());
    EXPECT_EQ(1, hl_snd_music_stop(slot));
    std::vector<uint8_t> silent = buffer_bytes(hl_snd_test_stream());
    EXPECT_EQ(0, energy(silent, 0, silent.size()));
    // It starts again after a stop (the song was unselected), and unloads while it plays.
    ASSERT_EQ(1, hl_snd_music_start(slot));
    EXPECT_EQ(1, hl_snd_music_unload(slot));
    EXPECT_EQ(0, hl_snd_test_playing_slot());
    // Two loaded modules own their songs: starting the second puts its song into the engine.
    int32_t a = hl_snd_music_load("square.s3m");
    int32_t b = hl_snd_music_load("square.s3m");
    ASSERT_EQ(1, hl_snd_music_start(b));
    EXPECT_EQ(1, hl_snd_music_unload(a));
    EXPECT_EQ(1, hl_snd_music_refill(b)) << "b still plays after a went";
    hl_snd_music_set_volume(100);
    hl_snd_set_interpolation(8);
    EXPECT_EQ(1, hl_snd_music_pause(b, 1));
    EXPECT_EQ(1, hl_snd_music_pause(b, 0));
    stop();
    EXPECT_TRUE(plat_scripted_boxes().empty()) << "no \"Not all memory was freed.\"";
}

TEST_F(MusicS3m, ThreadsRefillPullAndChangeModulesAThousandTimes) {
    static std::atomic<int32_t> current{0};
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<uint8_t> out;
        while (!done)
            plat_scripted_audio_pull(2205, &out);
    });
    uint32_t timer = plat_timer_start(
        1, [](uint32_t, void *) { hl_snd_music_refill(current.load()); }, nullptr);
    ASSERT_NE(0u, timer);
    plat_scripted_boxes_reset();
    for (int i = 0; i < 1000; i++) {
        int32_t slot = hl_snd_music_load("square.s3m");
        ASSERT_NE(0, slot);
        current = slot;
        ASSERT_EQ(1, hl_snd_music_start(slot));
        if (i % 2) {
            ASSERT_EQ(1, hl_snd_music_stop(slot));
        }
        ASSERT_EQ(1, hl_snd_music_unload(slot));
    }
    plat_timer_stop(timer);
    done = true;
    device.join();
    stop();
    EXPECT_TRUE(plat_scripted_boxes().empty());
}
} // namespace
