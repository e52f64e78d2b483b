// The sound device, its buffers and the mixer, through the scripted backend's manual pull.
#include "plat_scripted.h"
#include "plat_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// One frame is 2 channels * 2 bytes = 4 bytes; the byte offsets and cursors in the tests below
// follow from this.
const PlatSoundFormat kS16Stereo44{16, 2, 44100};

class Sound : public ::testing::Test {
  protected:
    // Reset on both sides of a test, so refusals, lost buffers or an open device do not reach the
    // next one, even when an ASSERT ends a test early.
    void SetUp() override { plat_scripted_reset(); }
    void TearDown() override { plat_scripted_reset(); }

    // Opens the device the way the sound module does and starts it in the format.
    void open(const PlatSoundFormat &f) {
        // The order matters: a format is refused until the primary output exists, and a pull fails
        // until it plays. An ASSERT that fails here leaves only this helper, and the test body
        // goes on.
        ASSERT_EQ(1, plat_sound_open());
        ASSERT_EQ(1, plat_sound_set_cooperative(0x100));
        ASSERT_EQ(1, plat_sound_primary_create());
        ASSERT_EQ(1, plat_sound_primary_set_format(&f));
        ASSERT_EQ(1, plat_sound_primary_play());
    }
};

// Low byte first: 0xD0, 0x07 is 208 + 7 * 256 = 2000. The index counts samples, not frames, so in
// stereo frame k has its left sample at 2k and its right at 2k + 1.
int16_t s16(const std::vector<uint8_t> &v, size_t i) {
    return (int16_t)(uint16_t)(v[2 * i] | (v[2 * i + 1] << 8));
}

// Writes one 16-bit value into every sample of the buffer.
void fill16(PlatSoundBuffer *b, int16_t value) {
    void *p1, *p2;
    uint32_t n1, n2;
    // Offset 0 with size 0 locks the whole buffer. Nothing wraps from offset 0, so filling the
    // first part is enough.
    ASSERT_EQ(PLAT_SOUND_OK, plat_sound_buffer_lock(b, 0, 0, &p1, &n1, &p2, &n2));
    for (uint32_t i = 0; i < n1 / 2; i++) {
        static_cast<uint8_t *>(p1)[2 * i] = (uint8_t)(value & 0xFF);
        static_cast<uint8_t *>(p1)[2 * i + 1] = (uint8_t)((value >> 8) & 0xFF);
    }
    ASSERT_EQ(1, plat_sound_buffer_unlock(b, p1, n1, p2, n2));
}

TEST_F(Sound, FormatsAreNegotiatedAndRefusalsKeptApart) {
    ASSERT_EQ(1, plat_sound_open());
    uint32_t caps = 0;
    ASSERT_EQ(1, plat_sound_caps(&caps));
    EXPECT_TRUE(caps & PLAT_SOUND_CAPS_PRIMARY_16BIT);
    EXPECT_TRUE(caps & PLAT_SOUND_CAPS_PRIMARY_STEREO);
    PlatSoundFormat f{16, 2, 44100};
    EXPECT_EQ(0, plat_sound_primary_set_format(&f)) << "no primary output yet";
    ASSERT_EQ(1, plat_sound_primary_create());
    plat_scripted_audio_refuse(0, 0, 44100);
    EXPECT_EQ(0, plat_sound_primary_set_format(&f));
    EXPECT_EQ(0, plat_sound_primary_format(nullptr));
    // Only the rate changes. The same 16-bit stereo now passes, so the refusal was tied to 44100
    // and did not block later attempts.
    f.rate = 22050;
    EXPECT_EQ(1, plat_sound_primary_set_format(&f));
    PlatSoundFormat got{};
    ASSERT_EQ(1, plat_sound_primary_format(&got));
    EXPECT_EQ(22050u, got.rate);
    PlatSoundFormat bad{24, 2, 22050};
    EXPECT_EQ(0, plat_sound_primary_set_format(&bad));
    EXPECT_FALSE(plat_scripted_audio_pull(10)) << "not started";
    EXPECT_EQ(1, plat_sound_primary_play());
    EXPECT_TRUE(plat_scripted_audio_pull(10));
}

TEST_F(Sound, NoSoundSystemAndRefusedStepsFail) {
    plat_scripted_audio_available(false);
    EXPECT_EQ(0, plat_sound_open());
    EXPECT_EQ(0, plat_sound_caps(nullptr));
    // Makes the sound system available again, so the failures below come only from the two refused
    // steps while opening still works.
    plat_scripted_audio_reset();
    plat_scripted_audio_refuse_step("caps");
    plat_scripted_audio_refuse_step("buffer");
    ASSERT_EQ(1, plat_sound_open());
    EXPECT_EQ(1, plat_sound_set_cooperative(0x100));
    EXPECT_EQ(0, plat_sound_caps(nullptr));
    EXPECT_EQ(nullptr, plat_sound_buffer_create(&kS16Stereo44, 4));
}

TEST_F(Sound, NewBuffersHoldSilenceAndBadShapesAreRefused) {
    open(kS16Stereo44);
    // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit
    // ones. Each refused row breaks one rule: 102 bytes is not a whole number of 4-byte frames,
    // then 24 bits, 3 channels, a rate of 50 and an empty buffer. The 99 and 60 bytes are whole
    // frames, so size is not the reason there.
    struct Case {
        PlatSoundFormat f;
        uint32_t bytes;
        bool ok;
        uint8_t silence;
    } cases[] = {
        {{8, 1, 11025}, 100, true, 0x80},  {{16, 1, 22050}, 100, true, 0x00},
        {{8, 2, 44100}, 100, true, 0x80},  {{16, 2, 44100}, 102, false, 0},
        {{24, 1, 44100}, 99, false, 0},    {{16, 3, 44100}, 60, false, 0},
        {{16, 1, 50}, 100, false, 0},      {{8, 1, 11025}, 0, false, 0},
    };
    for (const Case &c : cases) {
        PlatSoundBuffer *b = plat_sound_buffer_create(&c.f, c.bytes);
        ASSERT_EQ(c.ok, b != nullptr) << c.f.bits << "/" << c.f.channels << "/" << c.bytes;
        if (!b)
            continue;
        void *p1, *p2;
        uint32_t n1, n2;
        ASSERT_EQ(PLAT_SOUND_OK, plat_sound_buffer_lock(b, 0, 0, &p1, &n1, &p2, &n2));
        EXPECT_EQ(c.bytes, n1);
        for (uint32_t i = 0; i < n1; i++)
            ASSERT_EQ(c.silence, static_cast<uint8_t *>(p1)[i]);
        plat_sound_buffer_unlock(b, p1, n1, p2, n2);
        EXPECT_EQ(0, plat_sound_buffer_release(b));
    }
}

TEST_F(Sound, LockAcrossTheEndGivesTwoPartsAndTheSamplesComeOutAsWritten) {
    open(kS16Stereo44);
    PlatSoundBuffer *b = plat_sound_buffer_create(&kS16Stereo44, 40); // 10 frames
    ASSERT_NE(nullptr, b);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(PLAT_SOUND_OK, plat_sound_buffer_lock(b, 32, 16, &p1, &n1, &p2, &n2));
    // 32 + 16 runs past the end at 40, so 8 bytes lie before the end and 8 at the start.
    EXPECT_EQ(8u, n1);
    EXPECT_EQ(8u, n2);
    // The refused call has to leave the pointers and sizes alone, because the loop below still
    // writes through them.
    EXPECT_EQ(PLAT_SOUND_FAIL, plat_sound_buffer_lock(b, 0, 4, &p1, &n1, &p2, &n2))
        << "already locked";
    // Frames 8, 9, 0, 1 get the values 1000 * (frame + 1), left, and minus that, right.
    int frames[] = {8, 9, 0, 1};
    for (int k = 0; k < 4; k++) {
        // Each part holds two frames: k = 0 and 1 go to the end of the buffer, 2 and 3 to its
        // start.
        uint8_t *p = k < 2 ? static_cast<uint8_t *>(p1) + 4 * k : static_cast<uint8_t *>(p2) + 4 * (k - 2);
        int16_t l = (int16_t)(1000 * (frames[k] + 1)), r = (int16_t)-l;
        p[0] = (uint8_t)(l & 0xFF);
        p[1] = (uint8_t)((l >> 8) & 0xFF);
        p[2] = (uint8_t)(r & 0xFF);
        p[3] = (uint8_t)((r >> 8) & 0xFF);
    }
    ASSERT_EQ(1, plat_sound_buffer_unlock(b, p1, n1, p2, n2));
    ASSERT_EQ(1, plat_sound_buffer_play(b, 1));
    std::vector<uint8_t> out;
    ASSERT_TRUE(plat_scripted_audio_pull(12, &out));
    // The pull takes 12 frames from a looping buffer of 10: frames 0 and 1, six silent ones, 8 and
    // 9, then 0 and 1 again.
    int16_t want_l[12] = {1000, 2000, 0, 0, 0, 0, 0, 0, 9000, 10000, 1000, 2000};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(want_l[i], s16(out, 2 * i)) << i;
        EXPECT_EQ(-want_l[i], s16(out, 2 * i + 1)) << i;
    }
    // The buffer is unlocked by now, so these two fail on range alone: an offset equal to the
    // size, and a length beyond it.
    EXPECT_EQ(PLAT_SOUND_FAIL, plat_sound_buffer_lock(b, 40, 4, &p1, &n1, &p2, &n2));
    EXPECT_EQ(PLAT_SOUND_FAIL, plat_sound_buffer_lock(b, 0, 44, &p1, &n1, &p2, &n2));
}

TEST_F(Sound, CursorsMoveByThePulledFramesAndPlayOnceStopsAtTheEnd) {
    open(kS16Stereo44);
    PlatSoundBuffer *b = plat_sound_buffer_create(&kS16Stereo44, 400); // 100 frames
    ASSERT_NE(nullptr, b);
    // Nonzero starting values, so a cursor of 0 can only come from the call.
    uint32_t play = 1, write = 1, status = 0;
    plat_sound_buffer_play(b, 0);
    ASSERT_TRUE(plat_scripted_audio_pull(30));
    plat_sound_buffer_position(b, &play, &write);
    // 30 frames * 4 bytes.
    EXPECT_EQ(120u, play);
    EXPECT_EQ(play, write);
    plat_sound_buffer_stop(b);
    ASSERT_TRUE(plat_scripted_audio_pull(30));
    plat_sound_buffer_position(b, &play, nullptr);
    EXPECT_EQ(120u, play) << "stop keeps the cursor";
    plat_sound_buffer_status(b, &status);
    EXPECT_EQ(0u, status);
    plat_sound_buffer_play(b, 0);
    plat_sound_buffer_status(b, &status);
    EXPECT_EQ((uint32_t)PLAT_SOUND_PLAYING, status);
    // The pull made while stopped did not count, so 30 + 69 = 99 of the 100 frames are used. The
    // next frame ends the sound and sends the cursor back to 0.
    ASSERT_TRUE(plat_scripted_audio_pull(69));
    plat_sound_buffer_status(b, &status);
    EXPECT_EQ((uint32_t)PLAT_SOUND_PLAYING, status) << "one frame left";
    ASSERT_TRUE(plat_scripted_audio_pull(1));
    plat_sound_buffer_status(b, &status);
    EXPECT_EQ(0u, status) << "after the last frame";
    plat_sound_buffer_position(b, &play, nullptr);
    EXPECT_EQ(0u, play);

    plat_sound_buffer_set_position(b, 397); // rounded down to frame 99
    plat_sound_buffer_play(b, 1);
    ASSERT_TRUE(plat_scripted_audio_pull(3));
    plat_sound_buffer_status(b, &status);
    EXPECT_EQ((uint32_t)(PLAT_SOUND_PLAYING | PLAT_SOUND_LOOPING), status);
    plat_sound_buffer_position(b, &play, nullptr);
    // Frames 99, 0 and 1 were played, so the cursor stands at frame 2, byte 8.
    EXPECT_EQ(8u, play);
    EXPECT_EQ(0, plat_sound_buffer_set_position(b, 400));
}

TEST_F(Sound, VolumeAndPanFollowTheDecibelLaw) {
    // The gain is 10^(v / 2000): -600 gives 10^-0.3 = 0.501187. The bottom value -10000 is exactly
    // 0, not the 0.00001 of the formula, and the tolerance is fine enough to tell the two apart.
    // Values above 0 stay at 1.
    struct {
        int32_t v;
        double gain;
    } laws[] = {{0, 1.0}, {-10000, 0.0}, {-2000, 0.1}, {-600, 0.501187}, {-193, 0.800756},
                {-4000, 0.01}, {-9999, 1.0011e-5}, {100, 1.0}, {-20000, 0.0}};
    for (auto &l : laws)
        EXPECT_NEAR(l.gain, plat_sound_gain(l.v), 1e-6) << l.v;

    open(kS16Stereo44);
    PlatSoundBuffer *b = plat_sound_buffer_create(&kS16Stereo44, 4 * 64);
    ASSERT_NE(nullptr, b);
    fill16(b, 20000);
    // Pan only weakens one side, the right when negative and the left when positive, and it adds
    // to the volume. For {-600, 600} the left gets -1200, or 20000 * 0.2512 = 5024, and the right
    // keeps -600, or 10024.
    struct {
        int32_t volume, pan;
        int want_l, want_r;
    } cases[] = {
        {0, 0, 20000, 20000},          {-2000, 0, 2000, 2000},      {-10000, 0, 0, 0},
        {0, -10000, 20000, 0},         {0, 10000, 0, 20000},        {0, -2000, 20000, 2000},
        {-600, 600, 5024, 10024},
    };
    for (auto &c : cases) {
        ASSERT_EQ(1, plat_sound_buffer_set_volume(b, c.volume));
        ASSERT_EQ(1, plat_sound_buffer_set_pan(b, c.pan));
        // The buffer keeps playing from case to case. All its samples are equal, so the cursor's
        // place does not affect the result.
        plat_sound_buffer_play(b, 1);
        std::vector<uint8_t> out;
        ASSERT_TRUE(plat_scripted_audio_pull(4, &out));
        EXPECT_NEAR(c.want_l, s16(out, 0), 2) << c.volume << " " << c.pan;
        EXPECT_NEAR(c.want_r, s16(out, 1), 2) << c.volume << " " << c.pan;
    }
    // The setters refuse what plat_sound_gain would clamp, and a refused value leaves the last
    // good one, -600 from the final case, in place.
    EXPECT_EQ(0, plat_sound_buffer_set_volume(b, 1));
    EXPECT_EQ(0, plat_sound_buffer_set_volume(b, -10001));
    EXPECT_EQ(0, plat_sound_buffer_set_pan(b, 10001));
    int32_t v = 1;
    plat_sound_buffer_volume(b, &v);
    EXPECT_EQ(-600, v);
}

TEST_F(Sound, SumsClipAndSlowerBuffersAreResampled) {
    open(kS16Stereo44);
    PlatSoundBuffer *a = plat_sound_buffer_create(&kS16Stereo44, 4 * 100);
    PlatSoundBuffer *c = plat_sound_buffer_create(&kS16Stereo44, 4 * 100);
    fill16(a, 30000);
    fill16(c, 30000);
    plat_sound_buffer_play(a, 0);
    plat_sound_buffer_play(c, 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(plat_scripted_audio_pull(2, &out));
    // 30000 + 30000 = 60000 is held at the 16-bit limit instead of wrapping to a negative value.
    EXPECT_EQ(32767, s16(out, 0));
    // Refilled while both still play; the next pull goes on from frame 2 and already hears the new
    // samples.
    fill16(c, -30000);
    fill16(a, -30000);
    ASSERT_TRUE(plat_scripted_audio_pull(2, &out));
    EXPECT_EQ(-32768, s16(out, 0));
    // Both have frames left to play and would otherwise be added to the ramp below.
    plat_sound_buffer_release(a);
    plat_sound_buffer_release(c);

    // A mono 11025 Hz ramp reaches a 44100 Hz device four times as long, interpolated.
    const PlatSoundFormat slow{16, 1, 11025};
    PlatSoundBuffer *r = plat_sound_buffer_create(&slow, 2 * 8);
    ASSERT_NE(nullptr, r);
    void *p1, *p2;
    uint32_t n1, n2;
    plat_sound_buffer_lock(r, 0, 0, &p1, &n1, &p2, &n2);
    for (int i = 0; i < 8; i++) {
        // Source steps of 400 spread over four device frames give steps of 100, hence the k * 100
        // expected below.
        int16_t v = (int16_t)(i * 400);
        static_cast<uint8_t *>(p1)[2 * i] = (uint8_t)(v & 0xFF);
        static_cast<uint8_t *>(p1)[2 * i + 1] = (uint8_t)(v >> 8);
    }
    plat_sound_buffer_unlock(r, p1, n1, p2, n2);
    plat_sound_buffer_play(r, 0);
    ASSERT_TRUE(plat_scripted_audio_pull(12, &out));
    uint32_t play = 0;
    plat_sound_buffer_position(r, &play, nullptr);
    EXPECT_EQ(6u, play) << "3 source frames for 12 device frames";
    for (int k = 0; k < 12; k++) {
        EXPECT_NEAR(k * 100, s16(out, 2 * k), 1) << k;
        EXPECT_EQ(s16(out, 2 * k), s16(out, 2 * k + 1)) << "mono reaches both sides";
    }
    // 8 source frames last 32 device frames and 12 are gone, so this pull passes the end after 20
    // and the rest is silence.
    ASSERT_TRUE(plat_scripted_audio_pull(40, &out));
    uint32_t status = 1;
    plat_sound_buffer_status(r, &status);
    EXPECT_EQ(0u, status);
    EXPECT_EQ(0, s16(out, 2 * 39)) << "silence after the end";
}

TEST_F(Sound, EightBitDeviceAndEightBitBuffers) {
    open({8, 1, 22050});
    const PlatSoundFormat f{8, 2, 22050};
    PlatSoundBuffer *b = plat_sound_buffer_create(&f, 2 * 4);
    void *p1, *p2;
    uint32_t n1, n2;
    plat_sound_buffer_lock(b, 0, 0, &p1, &n1, &p2, &n2);
    uint8_t bytes[8] = {0xC0, 0xC0, 0x40, 0x40, 0xFF, 0x00, 0x80, 0x80};
    std::memcpy(p1, bytes, 8);
    plat_sound_buffer_unlock(b, p1, n1, p2, n2);
    std::vector<uint8_t> out;
    ASSERT_TRUE(plat_scripted_audio_pull(5, &out));
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x80}), out) << "nothing plays";
    plat_sound_buffer_play(b, 0);
    ASSERT_TRUE(plat_scripted_audio_pull(5, &out));
    // The mono device gets the mean of left and right: 0xFF and 0x00 give 127.5, which comes out
    // as 0x7F. The fifth byte is silence, since the buffer has only four frames.
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x40, 0x7F, 0x80, 0x80}), out);
}

TEST_F(Sound, LostBuffersAreRestoredWithSilence) {
    open(kS16Stereo44);
    PlatSoundBuffer *b = plat_sound_buffer_create(&kS16Stereo44, 40);
    fill16(b, 1234);
    plat_sound_buffer_play(b, 1);
    plat_scripted_audio_lose_buffers();
    uint32_t status = 0;
    plat_sound_buffer_status(b, &status);
    // Losing the buffer also clears the playing and looping flags. The lock then reports its own
    // error code rather than PLAT_SOUND_FAIL, so a caller can tell that a restore is needed.
    EXPECT_EQ((uint32_t)PLAT_SOUND_LOST, status);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(PLAT_SOUND_ERR_LOST, plat_sound_buffer_lock(b, 0, 4, &p1, &n1, &p2, &n2));
    EXPECT_EQ(0, plat_sound_buffer_play(b, 1));
    EXPECT_EQ(1, plat_sound_buffer_restore(b));
    ASSERT_EQ(PLAT_SOUND_OK, plat_sound_buffer_lock(b, 0, 4, &p1, &n1, &p2, &n2));
    // The old samples of 1234 had the low byte 0xD2, so a 0 here shows that restoring brings back
    // the memory, not the sound.
    EXPECT_EQ(0, static_cast<uint8_t *>(p1)[0]);
    plat_sound_buffer_unlock(b, p1, n1, p2, n2);
}

TEST_F(Sound, ClosingTheDeviceStopsThePull) {
    open(kS16Stereo44);
    PlatSoundBuffer *b = plat_sound_buffer_create(&kS16Stereo44, 40);
    plat_sound_buffer_play(b, 1);
    EXPECT_TRUE(plat_scripted_audio_running());
    // The looping buffer is neither stopped nor released first; closing the device ends the pull
    // regardless.
    plat_sound_device_close();
    EXPECT_FALSE(plat_scripted_audio_running());
    EXPECT_FALSE(plat_scripted_audio_pull(4));
    plat_sound_close();
    EXPECT_EQ(0, plat_sound_caps(nullptr));
}
} // namespace
