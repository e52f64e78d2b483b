// Music slots and the stream refill, with a fake engine that records its calls and renders
// the number of each render into its bytes.
#include "snd_support.h"

#include "velmo_test_env.h"

#include <algorithm>
#include <filesystem>

namespace {
class Music : public SndTest {
  protected:
    void SetUp() override {
        SndTest::SetUp();
        snd_write_file("a.s3m", "S3M");
        snd_write_file("b.s3m", "S3M");
        snd_write_file("c.mp3", "MP3");
        // The content equals that of c.mp3, so the load failure expected of this file can't come
        // from its bytes.
        snd_write_file("bad.mp3", "MP3");
        snd_write_file("a.s3m.mp3", "both");
        snd_write_file("notes.txt", "text");
    }
    // Starts with the device in one format and the window active.
    void start_in(uint16_t bits, uint16_t channels, uint32_t rate) {
        // The rates other than the wanted one are refused, which leaves the device a single
        // choice. The capability flags below do the same for sample size and channels: 8-bit mono
        // is the case with neither flag set.
        for (uint32_t r : {44100u, 22050u, 11025u})
            if (r != rate)
                plat_scripted_audio_refuse(0, 0, r);
        plat_scripted_audio_caps((bits == 16 ? (uint32_t)PLAT_SOUND_CAPS_PRIMARY_16BIT : 0u) |
                                 (channels == 2 ? (uint32_t)PLAT_SOUND_CAPS_PRIMARY_STEREO : 0u));
        hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
        ASSERT_EQ(1, start());
    }
    // The render number held by each byte range of the stream buffer, as "n@offset" runs.
    std::string runs() {
        // A render fills its range with one byte value, so equal neighbours collapse into one run.
        // With 17640-byte segments, a second render over the first three gives "2@0 1@52920". In
        // 16-bit formats silence reads as "0@0".
        std::vector<uint8_t> b = buffer_bytes(hl_snd_test_stream());
        std::string out;
        for (size_t i = 0; i < b.size();) {
            size_t j = i;
            while (j < b.size() && b[j] == b[i])
                j++;
            out += (out.empty() ? "" : " ") + std::to_string(b[i]) + "@" + std::to_string(i);
            i = j;
        }
        return out;
    }
    // Moves the play position directly, so a test decides how much counts as played without
    // pulling frames from the device.
    void cursor(uint32_t at) { plat_sound_buffer_set_position(hl_snd_test_stream(), at); }
};

// Checks presence only, not order or number of calls. Tests that depend on the order compare the
// whole vector instead.
bool has(const std::vector<std::string> &calls, const std::string &c) {
    return std::find(calls.begin(), calls.end(), c) != calls.end();
}

TEST_F(Music, LoadDispatchesByTheNamesExtension) {
    start_in(16, 2, 44100);
    fake().take();
    struct Case {
        const char *name;
        int32_t type; // 0: fails
        // Null means that no message box may appear. An unknown extension fails silently even
        // though notes.txt exists, while a missing or unloadable song reports its name.
        const char *box;
    } cases[] = {
        {"a.s3m.mp3", HL_SND_MUSIC_MODULE, nullptr},
        {"c.mp3", HL_SND_MUSIC_MP3, nullptr},
        {"A.S3M", HL_SND_MUSIC_MODULE, nullptr},
        {"notes.txt", 0, nullptr},
        {"missing.s3m", 0, "File not found missing.s3m"},
        {"bad.mp3", 0, "Could not load bad.mp3"},
    };
    for (const Case &c : cases) {
        // Boxes accumulate, so they are cleared for each case to make the count of one below
        // belong to this name alone.
        plat_scripted_boxes_reset();
        int32_t index = hl_snd_music_load(c.name);
        if (c.type) {
            // This must be an ASSERT: index 0 means failure, and the next line dereferences the
            // slot.
            ASSERT_NE(0, index) << c.name;
            EXPECT_EQ(c.type, hl_snd_test_slot(index)->type) << c.name;
        } else {
            EXPECT_EQ(0, index) << c.name;
        }
        if (c.box) {
            ASSERT_EQ(1u, plat_scripted_boxes().size()) << c.name;
            EXPECT_EQ(c.box, plat_scripted_boxes()[0].text);
            EXPECT_TRUE(plat_scripted_boxes()[0].caption_null);
        } else {
            EXPECT_TRUE(plat_scripted_boxes().empty()) << c.name;
        }
    }
    std::vector<std::string> calls = fake().take();
    EXPECT_TRUE(has(calls, "s3m_load a.s3m.mp3 2"));
    EXPECT_TRUE(has(calls, "mp3_open c.mp3 3 16/2/44100")) << "memory and looping, device format";
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test for a slot_set with any arguments.
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                             [](const std::string &c) { return c.rfind("slot_set", 0) == 0; }))
        << "a loaded song goes into the engine only when it starts";
    // Names of any length load or fail cleanly.
    std::string long_name;
    // Five directories of 70 characters plus their slashes give 355 characters, and the file name
    // brings the path to 360. Each component stays short enough for common file systems while the
    // whole exceeds a 260-character path buffer. The directory is created before the slash is
    // appended.
    for (int i = 0; i < 5; i++) {
        long_name += std::string(70, (char)('p' + i));
        std::filesystem::create_directories(velmo_test_work() + "/" + long_name);
        long_name += "/";
    }
    long_name += "x";
    snd_write_file(long_name + ".s3m", "S3M");
    EXPECT_NE(0, hl_snd_music_load((long_name + ".s3m").c_str()));
    plat_scripted_boxes_reset();
    // One character more names a file that doesn't exist, so the box must show the entire
    // 361-character name uncut.
    EXPECT_EQ(0, hl_snd_music_load((long_name + "y.s3m").c_str()));
    ASSERT_EQ(1u, plat_scripted_boxes().size());
    EXPECT_EQ("File not found " + long_name + "y.s3m", plat_scripted_boxes()[0].text);
}

TEST_F(Music, StartingAModuleSetsItUpAndRendersTheFirstSecond) {
    start_in(16, 2, 44100);
    int32_t a = hl_snd_music_load("a.s3m");
    fake().take();
    // Cleared first so that the 1 checked below can only have been written by the start.
    active = 0;
    ASSERT_EQ(1, hl_snd_music_start(a));
    // The song must be in engine slot 0 before it is selected and reset, and the parameters are
    // set before the first render so that it already uses them. Volume 70 becomes 131072 * 70 /
    // 100 = 91750, and one second is 44100 frames of 4 bytes, 176400.
    EXPECT_EQ((std::vector<std::string>{"slot_set 0 1", "song_select 0", "song_reset",
                                        "set_params 91750 44100 23 3 0 0 256 128", "render 176400"}),
              fake().take());
    EXPECT_EQ(1, active) << "the window-active state";
    EXPECT_EQ(a, hl_snd_test_playing_slot());
    EXPECT_EQ("1@0", runs());
    uint32_t status = 0;
    plat_sound_buffer_status(hl_snd_test_stream(), &status);
    // The buffer loops over its one second, which is why the refill has to replace segments behind
    // the play cursor.
    EXPECT_EQ((uint32_t)(PLAT_SOUND_PLAYING | PLAT_SOUND_LOOPING), status);
    hl_snd_music_set_volume(100);
    hl_snd_set_interpolation(8);
    hl_snd_music_set_pan(a, -100);
    hl_snd_music_set_pan(a, 100);
    // Each setter passes -1 for the parameters it leaves alone. Volume 100 maps to 131072, and pan
    // -100 to 100 maps to 0 to 256, with the centre at the 128 seen at the start.
    EXPECT_EQ((std::vector<std::string>{"set_params 131072 -1 -1 -1 -1 -1 -1 -1",
                                        "set_params -1 -1 27 -1 -1 -1 -1 -1",
                                        "set_params -1 -1 -1 -1 -1 -1 -1 0",
                                        "set_params -1 -1 -1 -1 -1 -1 -1 256"}),
              fake().take());
    // The + 1 means that the expected answer of the call itself is 0. Muting is passed on
    // inverted, as an enable value of 0.
    EXPECT_EQ(1, hl_snd_music_mute_channel(256, 1) + 1);
    EXPECT_EQ((std::vector<std::string>{"channel_enable 256 0"}), fake().take());
}

TEST_F(Music, TheRefillWritesThePlayedSegmentsInEveryDeviceFormat) {
    struct Format {
        uint16_t bits, channels;
        uint32_t rate;
    } formats[] = {{16, 2, 44100}, {16, 2, 22050}, {16, 2, 11025}, {16, 1, 11025},
                   {8, 1, 11025},   {8, 2, 22050},   {8, 1, 44100}};
    for (const Format &f : formats) {
        // The fixture is set up again for each format, because refused rates must not carry over
        // and the render numbers expected below start from 1 each time.
        SetUp();
        start_in(f.bits, f.channels, f.rate);
        const int32_t bytes = hl_snd_test_stream_bytes();
        const int32_t seg = hl_snd_test_segment_bytes();
        const int32_t frame = f.bits / 8 * f.channels;
        // A segment that split a frame would shift the channels or the halves of a sample in
        // everything rendered after it.
        EXPECT_EQ(0, seg % frame) << "segments are whole frames at " << f.rate;
        EXPECT_EQ((int32_t)f.rate * frame, bytes);
        int32_t a = hl_snd_music_load("a.s3m");
        ASSERT_EQ(1, hl_snd_music_start(a));
        fake().take();
        // Nothing played yet: nothing to do.
        EXPECT_EQ(1, hl_snd_music_refill(a));
        // Cursor and write position are both in segment 0, which the refill takes as nothing
        // played, not as a whole buffer played.
        EXPECT_TRUE(fake().take().empty());
        // Three segments played: they are rendered again, as one piece.
        cursor((uint32_t)(3 * seg + 2 * frame));
        EXPECT_EQ(1, hl_snd_music_refill(a));
        EXPECT_EQ((std::vector<std::string>{"render " + std::to_string(3 * seg)}), fake().take());
        EXPECT_EQ(3, hl_snd_test_write_segment());
        EXPECT_EQ("2@0 1@" + std::to_string(3 * seg), runs());
        // The cursor wrapped to segment 2 with segment 3 next to write: first 3-9, to the
        // buffer's very end, then 0-1.
        cursor((uint32_t)(2 * seg));
        EXPECT_EQ(1, hl_snd_music_refill(a));
        // The piece runs to the end of the buffer and so includes the bytes behind the tenth
        // segment. For 8-bit mono at 11025 Hz it is 11025 - 3 * 1102 = 7719 bytes, not 7 * 1102 =
        // 7714.
        EXPECT_EQ((std::vector<std::string>{"render " + std::to_string(bytes - 3 * seg)}), fake().take());
        EXPECT_EQ(0, hl_snd_test_write_segment());
        // One call renders one contiguous piece, so with the cursor unmoved a second call is
        // needed for the part after the wrap.
        EXPECT_EQ(1, hl_snd_music_refill(a));
        EXPECT_EQ((std::vector<std::string>{"render " + std::to_string(2 * seg)}), fake().take());
        EXPECT_EQ(2, hl_snd_test_write_segment());
        // Render 4 covers segments 0 and 1, render 2 survives in segment 2, where the cursor
        // stands, and render 3 covers the rest.
        EXPECT_EQ("4@0 2@" + std::to_string(2 * seg) + " 3@" + std::to_string(3 * seg), runs());
        // A cursor in the bytes behind the last whole segment counts as segment 0.
        if (bytes > 10 * seg) {
            cursor((uint32_t)(10 * seg));
            EXPECT_EQ(1, hl_snd_music_refill(a));
            EXPECT_EQ((std::vector<std::string>{"render " + std::to_string(bytes - 2 * seg)}),
                      fake().take());
            EXPECT_EQ(0, hl_snd_test_write_segment());
            EXPECT_EQ(1, hl_snd_music_refill(a));
            // The write position has wrapped to 0 and the cursor counts as 0, so they agree. Taken
            // as segment 10, the same cursor would ask for ten more segments and overwrite music
            // not yet heard.
            EXPECT_TRUE(fake().take().empty()) << "no second of music skipped";
        }
        // Only the playing slot is rendered; a refill of another index does nothing.
        int32_t b = hl_snd_music_load("b.s3m");
        // The cursor is moved first so that there is something to render; the zeros below then
        // come from the index and not from an idle buffer.
        cursor((uint32_t)(5 * seg));
        EXPECT_EQ(0, hl_snd_music_refill(b));
        EXPECT_EQ(0, hl_snd_music_refill(0));
        stop();
    }
}

TEST_F(Music, SegmentsAreWholeFramesAtEveryRate) {
    // A segment is a tenth of the buffer rounded down to a whole frame: 22050 / 10 = 2205 becomes
    // 2204 with 2-byte frames, and 44100 / 10 = 4410 becomes 4408 with 4-byte frames. Silence is
    // 0x80 for 8-bit samples, which are unsigned, and 0 for 16-bit ones.
    struct {
        uint16_t bits, channels;
        uint32_t rate; // 0: the device takes none of the three
        int32_t bytes, segment;
        uint8_t silence;
    } cases[] = {{8, 1, 11025, 11025, 1102, 0x80}, {16, 1, 11025, 22050, 2204, 0},
                 {16, 2, 11025, 44100, 4408, 0},   {8, 2, 22050, 44100, 4410, 0x80},
                 {16, 2, 0, 400, 40, 0}};
    for (auto &c : cases) {
        SetUp();
        plat_scripted_audio_caps((c.bits == 16 ? (uint32_t)PLAT_SOUND_CAPS_PRIMARY_16BIT : 0u) |
                                 (c.channels == 2 ? (uint32_t)PLAT_SOUND_CAPS_PRIMARY_STEREO : 0u));
        // Rate 0 matches none of the three, so all are refused. The start must still succeed, with
        // a 400-byte buffer.
        for (uint32_t r : {44100u, 22050u, 11025u})
            if (r != c.rate)
                plat_scripted_audio_refuse(0, 0, r);
        ASSERT_EQ(1, start());
        EXPECT_EQ(c.bytes, hl_snd_test_stream_bytes()) << c.rate;
        EXPECT_EQ(c.segment, hl_snd_test_segment_bytes()) << c.rate;
        int32_t a = hl_snd_music_load("a.s3m");
        hl_snd_music_start(a);
        hl_snd_music_stop(a);
        // The comparison covers the whole buffer, so the bytes behind the tenth segment must be
        // silenced too.
        EXPECT_EQ(std::vector<uint8_t>((size_t)c.bytes, c.silence), buffer_bytes(hl_snd_test_stream()));
        stop();
    }
}

TEST_F(Music, StopPauseAndResumeWriteTheWholeBufferFromTheStart) {
    start_in(16, 2, 22050);
    int32_t a = hl_snd_music_load("a.s3m");
    hl_snd_music_start(a);
    // Four segments of 8820 bytes count as played, so the refill leaves the write position at 4
    // and the later check for 0 shows that the pause reset it.
    cursor(8820 * 4);
    hl_snd_music_refill(a);
    fake().take();
    // Music off pauses: silence, state 2, the slot stays the playing one.
    EXPECT_EQ(0, hl_snd_toggle_music());
    EXPECT_EQ((std::vector<std::string>{"set_params -1 -1 -1 2 -1 -1 -1 -1"}), fake().take());
    EXPECT_EQ("0@0", runs());
    EXPECT_EQ(a, hl_snd_test_playing_slot());
    EXPECT_EQ(0, hl_snd_test_write_segment());
    EXPECT_EQ(0, hl_snd_music_refill(a)) << "no refill while music is off";
    EXPECT_EQ(1, hl_snd_toggle_music());
    // The resume renders a full second, 22050 * 4 = 88200 bytes, over the silence and sends the
    // volume again afterwards. It is the third render, after the start and the refill, hence "3@0"
    // below.
    EXPECT_EQ((std::vector<std::string>{"set_params -1 -1 -1 3 -1 -1 -1 -1", "render 88200",
                                        "set_params 91750 -1 -1 -1 -1 -1 -1 -1"}),
              fake().take());
    EXPECT_EQ("3@0", runs());
    // Set to 1 so that the 0 below proves that the stop cleared it.
    active = 1;
    EXPECT_EQ(1, hl_snd_music_stop(a));
    EXPECT_EQ(0, active);
    EXPECT_EQ((std::vector<std::string>{"song_unselect"}), fake().take());
    EXPECT_EQ("0@0", runs());
    uint32_t status = 0;
    plat_sound_buffer_status(hl_snd_test_stream(), &status);
    EXPECT_NE(0u, status & PLAT_SOUND_PLAYING) << "the buffer plays the silence";
    EXPECT_EQ(0, hl_snd_music_stop(a)) << "nothing plays";
    EXPECT_EQ(0, hl_snd_music_pause(a, 1));
}

TEST_F(Music, StartStopAndUnloadKeepTheSlotsStraight) {
    start_in(16, 2, 44100);
    int32_t a = hl_snd_music_load("a.s3m");
    int32_t b = hl_snd_music_load("b.s3m");
    int32_t c = hl_snd_music_load("c.mp3");
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), (std::vector<int32_t>{a, b, c}));
    // Index 5 lies within the table but holds nothing, whereas 99 lies outside it. Both must
    // answer 0 without becoming the playing slot.
    EXPECT_EQ(0, hl_snd_music_start(5)) << "a free slot does nothing";
    EXPECT_EQ(0, hl_snd_test_playing_slot());
    EXPECT_EQ(0, hl_snd_music_start(99));
    // Music off: start answers 0 but remembers the slot, which plays once music is on.
    hl_snd_toggle_music();
    EXPECT_EQ(0, hl_snd_music_start(b));
    EXPECT_EQ(b, hl_snd_test_last_requested());
    fake().take();
    EXPECT_EQ(1, hl_snd_toggle_music());
    EXPECT_EQ(b, hl_snd_test_playing_slot());
    std::vector<std::string> calls = fake().take();
    ASSERT_FALSE(calls.empty());
    // Engine slot 0 receives song 2, which is b's, because b was the request remembered while
    // music was off.
    EXPECT_EQ("slot_set 0 2", calls[0]);
    // Another start while b plays changes only the last requested slot.
    EXPECT_EQ(0, hl_snd_music_start(a));
    EXPECT_EQ(a, hl_snd_test_last_requested());
    EXPECT_EQ(b, hl_snd_test_playing_slot());
    // Unloading the playing slot stops it first and frees its own song from engine slot 0.
    fake().take();
    EXPECT_EQ(1, hl_snd_music_unload(b));
    EXPECT_EQ((std::vector<std::string>{"song_unselect", "slot_free 0 2"}), fake().take());
    EXPECT_EQ(0, hl_snd_test_playing_slot());
    // Slot a's song was never put into the engine: freeing it leaves engine slot 0 alone.
    EXPECT_EQ(1, hl_snd_music_unload(a));
    // The engine frees a song through one of its slots, so a song that was never started is put
    // into slot 15 just for that.
    EXPECT_EQ((std::vector<std::string>{"slot_set 15 1", "slot_free 15 1"}), fake().take());
    EXPECT_EQ(0, hl_snd_test_last_requested()) << "the unloaded slot is forgotten";
    EXPECT_EQ(1, hl_snd_music_unload(a)) << "a free slot stays free";
    EXPECT_EQ(0, hl_snd_music_unload(0));
    // The table starts with ten slots, so 11 is out of range, and 0 is the failure value of a
    // load.
    EXPECT_EQ(0, hl_snd_music_unload(11));
    // The MP3 slot starts with its volume and a second of decoding.
    EXPECT_EQ(1, hl_snd_music_start(c));
    // The decoder takes the volume as the plain 70, unlike the scaled value that a module gets.
    EXPECT_EQ((std::vector<std::string>{"mp3_set_volume 70", "mp3_read 176400"}), fake().take());
    EXPECT_EQ(1, hl_snd_music_unload(c));
    EXPECT_EQ(0, fake().streams_alive);
    EXPECT_EQ(0, fake().songs_alive);
}

TEST_F(Music, TheSlotTableGrowsWhenItsLastSlotIsTaken) {
    start_in(16, 2, 44100);
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(i, hl_snd_music_load("c.mp3"));
    // The table has grown already at the tenth load, before an eleventh song asks for room.
    EXPECT_EQ(20, hl_snd_test_slot_capacity());
    EXPECT_EQ(11, hl_snd_music_load("a.s3m"));
}

TEST_F(Music, ShutdownUnloadsTheSlotsBeforeTheEngineGoes) {
    start_in(16, 2, 44100);
    int32_t a = hl_snd_music_load("a.s3m");
    hl_snd_music_load("b.s3m");
    hl_snd_music_load("c.mp3");
    hl_snd_music_start(a);
    fake().take();
    stop();
    std::vector<std::string> calls = fake().take();
    // Playing song a is unselected and freed from engine slot 0, and b goes through slot 15 since
    // it never started. Both frees must come before "unconfigure" and "done", while the engine
    // still exists.
    EXPECT_EQ((std::vector<std::string>{"song_unselect", "slot_free 0 1", "slot_set 15 2",
                                        "slot_free 15 2", "mp3_close 3", "unconfigure", "done",
                                        "group_delete"}),
              calls);
    EXPECT_TRUE(plat_scripted_boxes().empty()) << "no false \"Not all memory was freed.\"";
    EXPECT_EQ(0, fake().songs_alive);
}

TEST_F(Music, WithoutTheEngineEveryMusicOperationAnswersZero) {
    // Set before the start, which still succeeds: sound works without music, and only the music
    // calls answer 0.
    fake().host_init_fails = true;
    ASSERT_EQ(1, start());
    EXPECT_EQ(0, hl_snd_test_music_ready());
    EXPECT_EQ(0, hl_snd_music_load("a.s3m"));
    EXPECT_EQ(0, hl_snd_music_load("c.mp3"));
    EXPECT_EQ(0, hl_snd_music_start(1));
    EXPECT_EQ(0, hl_snd_music_stop(1));
    EXPECT_EQ(0, hl_snd_music_pause(1, 1));
    EXPECT_EQ(0, hl_snd_music_refill(1));
    EXPECT_EQ(0, hl_snd_music_set_pan(1, 0));
    hl_snd_music_set_volume(40);
    EXPECT_EQ(40, music_volume) << "the setter still works";
    EXPECT_EQ(1, hl_snd_toggle_music() + 1);
}

TEST_F(Music, ThePlayListPlaysInOrderOrAtRandomWithoutRepeats) {
    // Only three lines count as entries: the # line, the blank line and the name with another
    // extension are skipped, and the extension matches in either case.
    snd_write_file("list.txt", "# songs\r\none.mp3\r\n\r\nreadme.txt\r\ntwo.MP3\r\nthree.mp3\r\n");
    for (const char *n : {"one.mp3", "two.MP3", "three.mp3"})
        snd_write_file(n, "MP3");
    start_in(16, 2, 44100);
    EXPECT_EQ(0, hl_snd_mp3_list_load("nolist.txt"));
    ASSERT_EQ(3, hl_snd_mp3_list_load("list.txt"));
    // Random order: three choices are three different entries; a fourth may be any.
    hl_snd_mp3_list_set_mode(0, 1);
    std::vector<std::string> picks;
    for (int i = 0; i < 3; i++)
        picks.push_back(hl_snd_mp3_list_next());
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ((std::vector<std::string>{"one.mp3", "three.mp3", "two.MP3"}), picks);
    EXPECT_NE(nullptr, hl_snd_mp3_list_next());
    // Sequential order, and a chosen entry next.
    hl_snd_mp3_list_set_mode(0, 0);
    EXPECT_STREQ("one.mp3", hl_snd_mp3_list_next());
    EXPECT_STREQ("two.MP3", hl_snd_mp3_list_next());
    EXPECT_STREQ("three.mp3", hl_snd_mp3_list_next());
    EXPECT_STREQ("one.mp3", hl_snd_mp3_list_next());
    // Entry 2 is the third name; 3 equals the number of entries and falls back to the first.
    hl_snd_mp3_list_set_mode(2, 0);
    EXPECT_STREQ("three.mp3", hl_snd_mp3_list_next());
    hl_snd_mp3_list_set_mode(3, 0);
    EXPECT_STREQ("one.mp3", hl_snd_mp3_list_next()) << "past the list: from the start";

    // The list drives the slot: a load takes the next entry, and at a track's end the
    // window thread moves on to the next one.
    hl_snd_mp3_list_set_mode(0, 0);
    fake().take();
    int32_t slot = hl_snd_music_load("ignored.mp3");
    ASSERT_EQ(1, slot);
    // Flag value 1 is in-memory alone, against 3 with looping outside a list. A looping track
    // would never reach its end, and the list could not move on.
    EXPECT_TRUE(has(fake().take(), "mp3_open one.mp3 1 16/2/44100")) << "no looping in a list";
    ASSERT_EQ(1, hl_snd_music_start(slot));
    // While a list track plays, a load answers with the slot that is already playing and doesn't
    // consume a list entry: two.MP3 is still the next one opened below.
    EXPECT_EQ(1, hl_snd_music_load("x.mp3")) << "a list track plays";
    EXPECT_EQ(1, hl_snd_music_stop(slot)) << "stop leaves the list alone";
    EXPECT_EQ(1, hl_snd_test_playing_slot());
    // With no reads left the decoder reports the end of the track. The cursor then moves two
    // segments on, so the refill has to read and meets that end.
    fake().mp3_reads_left = 0;
    cursor(17640 * 2);
    fake().take();
    EXPECT_EQ(1, hl_snd_music_refill(slot));
    EXPECT_FALSE(has(fake().take(), "mp3_open two.MP3 1 16/2/44100")) << "not on the timer thread";
    // Reads are allowed again before the window message, because the next track has to fill the
    // buffer when it starts.
    fake().mp3_reads_left = 1 << 30;
    // An empty message is enough: the hook does the pending change of track on whichever message
    // reaches it next.
    hl_snd_window_hook(0x100, PLAT_WM_NULL, 0, 0);
    std::vector<std::string> calls = fake().take();
    EXPECT_TRUE(has(calls, "mp3_close 1"));
    EXPECT_TRUE(has(calls, "mp3_open two.MP3 1 16/2/44100"));
    EXPECT_EQ(1, hl_snd_test_playing_slot());
}
} // namespace
