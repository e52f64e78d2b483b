// The refill on a timer thread, the device pulling frames on a third thread and the window
// thread loading, starting, stopping and unloading module slots, all at once.
#include "snd_support.h"

#include "plat_time.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<int32_t> g_slot{0};
std::atomic<int> g_refills{0};

void refill(uint32_t, void *) {
    if (hl_snd_music_refill(g_slot.load()))
        g_refills++;
}

class MusicStress : public SndTest {};

TEST_F(MusicStress, LoadStartStopUnloadWhileTheRefillAndTheDeviceRun) {
    snd_write_file("a.s3m", "S3M");
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
    ASSERT_EQ(1, start());
    fake().record_renders = false;
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<uint8_t> out;
        while (!done)
            plat_scripted_audio_pull(4410, &out);
    });
    uint32_t timer = plat_timer_start(1, refill, nullptr);
    ASSERT_NE(0u, timer);
    for (int i = 0; i < 1000; i++) {
        int32_t slot = hl_snd_music_load("a.s3m");
        ASSERT_NE(0, slot);
        g_slot = slot;
        ASSERT_EQ(1, hl_snd_music_start(slot));
        if (i % 3 == 0)
            std::this_thread::yield();
        if (i % 2) {
            ASSERT_EQ(1, hl_snd_music_stop(slot));
        }
        ASSERT_EQ(1, hl_snd_music_unload(slot));
    }
    plat_timer_stop(timer);
    done = true;
    device.join();
    EXPECT_EQ(0, hl_snd_test_playing_slot());
    EXPECT_EQ(0, fake().songs_alive);
    stop();
    EXPECT_TRUE(plat_scripted_boxes().empty());
}
} // namespace
