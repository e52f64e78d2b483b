// The module's start-up and shutdown, its [Sound] settings, the Sound menu and the window hook.
#include "snd_support.h"

#include "plat_menu.h"
#include "velmo_test_env.h"

namespace {
class Module : public SndTest {};

TEST_F(Module, WithoutSettingsTheDefaultsApplyAndAreSaved) {
    ASSERT_EQ(1, start());
    // SetUp() deleted the ini file, so none of these values can come from a saved one.
    EXPECT_EQ(1, music);
    EXPECT_EQ(1, effects);
    EXPECT_EQ(70, music_volume);
    EXPECT_EQ(80, sound_volume);
    EXPECT_EQ(4, interpolation);
    HL_SND_FORMAT f{};
    ASSERT_EQ(1, hl_snd_format_get(&f));
    EXPECT_EQ(16, f.bits);
    EXPECT_EQ(2, f.channels);
    EXPECT_EQ(44100u, f.rate);
    // The stream buffer holds one second, 44100 frames x 4 bytes = 176400, and a segment is a
    // tenth of it.
    EXPECT_EQ(176400, hl_snd_test_stream_bytes());
    EXPECT_EQ(17640, hl_snd_test_segment_bytes());
    EXPECT_TRUE(plat_scripted_boxes().empty());
    EXPECT_EQ(1, hl_snd_shutdown());
    // Shut down by hand because the file is written then; clearing the flag keeps TearDown() from
    // doing it again.
    started = false;
    // The whole text is compared, so the order of the keys and the line ends are part of what is
    // checked.
    EXPECT_EQ("[Sound]\r\nDigitalMusic=1\r\nSoundEffects=1\r\nMusicVolume=70\r\nSoundVolume=80\r\n"
              "Interpolation=4\r\n",
              velmo_read_file(ini_text()));
}

TEST_F(Module, SavedSettingsAreReadClampedAndKeptWhileTheirSideIsOff) {
    struct Case {
        std::vector<std::string> lines;
        int32_t music, effects, music_volume, sound_volume, interpolation;
        std::string saved_volumes; // MusicVolume, SoundVolume as written at shutdown
    } cases[] = {
        {{"MusicVolume=150", "SoundVolume=-3", "Interpolation=5"}, 1, 1, 100, 0, 0, "100,0"},
        {{"DigitalMusic=", "MusicVolume=", "Interpolation=8"}, 1, 1, 70, 80, 8, "70,80"},
        {{"DigitalMusic=0", "MusicVolume=33", "SoundEffects=0", "SoundVolume=44"}, 0, 0, -2, -2, 4,
         "33,44"},
        {{"MusicVolume=abc"}, 1, 1, 0, 80, 4, "0,80"},
    };
    for (const Case &c : cases) {
        // Run again for every case: it removes the ini file that the previous case saved and
        // restores the config's values.
        SetUp();
        ini(c.lines);
        ASSERT_EQ(1, start());
        EXPECT_EQ(c.music, music) << c.lines[0];
        EXPECT_EQ(c.effects, effects) << c.lines[0];
        EXPECT_EQ(c.music_volume, music_volume) << c.lines[0];
        EXPECT_EQ(c.sound_volume, sound_volume) << c.lines[0];
        EXPECT_EQ(c.interpolation, interpolation) << c.lines[0];
        stop();
        // -9 is no valid volume, so a key missing from the saved file shows up in the comparison.
        int32_t mv = -9, sv = -9;
        hl_io_ini_get_int("Sound", "MusicVolume", &mv, hl_io_config_path());
        hl_io_ini_get_int("Sound", "SoundVolume", &sv, hl_io_config_path());
        EXPECT_EQ(c.saved_volumes, std::to_string(mv) + "," + std::to_string(sv)) << c.lines[0];
    }
}

TEST_F(Module, EachStartUpFailureLeavesSoundFailedAndEveryOperationIdle) {
    // A null refuse takes the whole sound system away; otherwise the named step of the start-up
    // fails. A null box means that the user is told nothing.
    struct Case {
        const char *refuse; // null: no sound system
        const char *box;
    } cases[] = {{nullptr, nullptr},
                 {"cooperative", "SetCooperativeLevel failed"},
                 {"caps", "Get Sound Device description failed"},
                 {"primary", "CreatePrimarySoundBuffer failed"},
                 {"play", nullptr}}; // the device opens but does not run: as no device
    for (const Case &c : cases) {
        // Clears the previous case's refusal and its message box, so the count of one box below
        // belongs to this case.
        SetUp();
        if (c.refuse)
            plat_scripted_audio_refuse_step(c.refuse);
        else
            plat_scripted_audio_available(false);
        EXPECT_EQ(0, start());
        EXPECT_EQ(HL_SND_FAILED, music_volume);
        EXPECT_EQ(HL_SND_FAILED, sound_volume);
        if (c.box) {
            ASSERT_EQ(1u, plat_scripted_boxes().size()) << c.refuse;
            EXPECT_EQ(c.box, plat_scripted_boxes()[0].text);
            EXPECT_EQ("Terminating", plat_scripted_boxes()[0].caption);
        } else {
            EXPECT_TRUE(plat_scripted_boxes().empty()) << "a machine without sound shows no box";
        }
        EXPECT_EQ(0, hl_snd_toggle_music());
        EXPECT_EQ(0, hl_snd_toggle_effects());
        hl_snd_window_hook(0x100, PLAT_WM_KEYDOWN, PLAT_VK_F2, 0);
        // The F2 key just sent would switch music off in a working module; after a failed start it
        // must change nothing.
        EXPECT_EQ(1, music);
        EXPECT_EQ(nullptr, hl_snd_load("x.wav"));
        EXPECT_EQ(0, hl_snd_music_load("x.s3m"));
        EXPECT_EQ(0, hl_snd_music_start(1));
        EXPECT_EQ(0, hl_snd_music_refill(1));
        hl_snd_music_set_volume(50);
        // Setting a volume must not overwrite the failure marker, or sound would look usable
        // again.
        EXPECT_EQ(HL_SND_FAILED, music_volume);
        EXPECT_EQ(0, hl_snd_shutdown()) << "no device";
        // The shutdown has been tried above, so neither the fixture nor the next round should
        // repeat it.
        started = false;
    }
}

// Each case refuses one more rate from the top, and the module steps down from 44100 to 22050,
// 11025 and at last 100 Hz. The stream buffer stays one second long at 4 bytes a frame, so 22050
// Hz gives 88200 bytes.
TEST_F(Module, TheRateIsTheHighestTheDeviceTakes) {
    struct Case {
        std::vector<uint32_t> refused;
        uint32_t rate;
        int32_t bytes;
    } cases[] = {{{44100}, 22050, 88200}, {{44100, 22050}, 11025, 44100},
                 {{44100, 22050, 11025}, 100, 400}};
    for (const Case &c : cases) {
        SetUp();
        for (uint32_t r : c.refused)
            plat_scripted_audio_refuse(0, 0, r);
        ASSERT_EQ(1, start());
        HL_SND_FORMAT f{};
        hl_snd_format_get(&f);
        EXPECT_EQ(c.rate, f.rate);
        EXPECT_EQ(c.bytes, hl_snd_test_stream_bytes());
        PlatSoundFormat dev{};
        // The device is asked as well, since the module's record alone would not show that the
        // rate was really set.
        ASSERT_EQ(1, plat_sound_primary_format(&dev));
        EXPECT_EQ(c.rate, dev.rate);
        EXPECT_TRUE(plat_scripted_audio_running());
        // The module has to let go of the device before the next SetUp() resets it.
        stop();
    }
}

// A window whose menu bar has the Sound menu at position 2 with the Music Quality submenu at
// position 3 inside it.
plat_menu_t sound_menu_bar() {
    // Positions count from 0 and separators count too: Sound follows Game and Display as 2, and
    // Quality follows two items and a separator as 3. Adding an item before either one means
    // changing the positions set in the config.
    plat_menu_t bar = plat_menu_create();
    plat_menu_append(bar, PLAT_MF_POPUP, plat_menu_create(), "&Game");
    plat_menu_append(bar, PLAT_MF_POPUP, plat_menu_create(), "&Display");
    plat_menu_t sound = plat_menu_create();
    plat_menu_append(sound, 0, ID_SOUND_MUSIC, "Digital &Music\tF2");
    plat_menu_append(sound, 0, ID_SOUND_EFFECTS, "Sound &Effects\tF3");
    plat_menu_append(sound, PLAT_MF_SEPARATOR, 0, nullptr);
    plat_menu_t quality = plat_menu_create();
    plat_menu_append(quality, 0, ID_SOUND_QUALITY_LOW, "&Low (faster)");
    plat_menu_append(quality, 0, ID_SOUND_QUALITY_MEDIUM, "&Medium");
    plat_menu_append(quality, 0, ID_SOUND_QUALITY_HIGH, "&High (slower)");
    plat_menu_append(sound, PLAT_MF_POPUP, quality, "Music &Quality");
    plat_menu_append(bar, PLAT_MF_POPUP, sound, "&Sound");
    return bar;
}

bool checked(plat_window_t w, uint32_t id) {
    // Looked up by command id, so one call finds items at any depth of the bar.
    return plat_menu_item_state(plat_window_menu(w), id, PLAT_MF_BYCOMMAND) & PLAT_MF_CHECKED;
}

TEST_F(Module, TheMenuFollowsTheStateAndIsLookedUpAgainAfterARebuild) {
    PlatWindowDesc d{"VelmoTest", "Velmo", PLAT_WS_POPUP, 0, 0, 640, 480, nullptr, 0};
    plat_window_t w = plat_window_create(&d);
    ASSERT_NE(0u, w);
    plat_window_set_menu(w, sound_menu_bar());
    // The positions and the window must both be known before start(), because the marks are
    // expected right after it.
    config.sound_menu_position = 2;
    config.quality_menu_position = 3;
    ini({"Interpolation=5"});
    hl_snd_window_hook(w, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
    ASSERT_EQ(1, start());
    EXPECT_EQ(0, plat_menu_item_state(plat_window_menu(w), 2, PLAT_MF_BYPOSITION) &
                     (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    EXPECT_TRUE(checked(w, ID_SOUND_MUSIC));
    EXPECT_TRUE(checked(w, ID_SOUND_EFFECTS));
    EXPECT_TRUE(checked(w, ID_SOUND_QUALITY_LOW)) << "Interpolation=5 reads as 0";
    EXPECT_FALSE(checked(w, ID_SOUND_QUALITY_MEDIUM));
    // Choosing a quality in the menu sets the interpolation, 8 for High, and moves the mark from
    // the old item to the new one.
    hl_snd_window_hook(w, PLAT_WM_COMMAND, ID_SOUND_QUALITY_HIGH, 0);
    EXPECT_EQ(8, interpolation);
    EXPECT_TRUE(checked(w, ID_SOUND_QUALITY_HIGH));
    EXPECT_FALSE(checked(w, ID_SOUND_QUALITY_LOW));
    // The menu is rebuilt for another language: the marks go onto the new one.
    plat_menu_t old = plat_window_menu(w);
    // The new bar is attached before the old one is destroyed, so the window never refers to a
    // destroyed menu. A handle kept from before would now be invalid, which is what the following
    // key press brings out.
    plat_window_set_menu(w, sound_menu_bar());
    plat_menu_destroy(old);
    hl_snd_window_hook(w, PLAT_WM_KEYDOWN, PLAT_VK_F2, 0);
    EXPECT_EQ(0, music);
    EXPECT_EQ(HL_SND_OFF, music_volume);
    EXPECT_FALSE(checked(w, ID_SOUND_MUSIC));
    EXPECT_TRUE(checked(w, ID_SOUND_EFFECTS));
    // A single key press has to put all marks on the new bar, including those whose settings did
    // not change.
    EXPECT_TRUE(checked(w, ID_SOUND_QUALITY_HIGH));
    hl_snd_window_hook(w, PLAT_WM_COMMAND, ID_SOUND_EFFECTS, 0);
    EXPECT_EQ(0, effects);
    EXPECT_FALSE(checked(w, ID_SOUND_EFFECTS));
    hl_snd_window_hook(w, PLAT_WM_KEYDOWN, PLAT_VK_F3, 0);
    EXPECT_EQ(1, effects);
    // The volume from before the switch comes back along with the effects.
    EXPECT_EQ(80, sound_volume);
    stop();

    // A failed start leaves the Sound menu greyed.
    plat_scripted_audio_available(false);
    EXPECT_EQ(0, start());
    EXPECT_NE(0, plat_menu_item_state(plat_window_menu(w), 2, PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED);
}

TEST_F(Module, ActivationUsesTheLowWordAndKeepsEffectsOff) {
    // Effects start out switched off with a volume of 60 kept for later, which both the activation
    // and the final save must respect.
    ini({"SoundEffects=0", "SoundVolume=60"});
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, 0);
    ASSERT_EQ(1, start());
    PlatSoundBuffer *stream = hl_snd_test_stream();
    ASSERT_NE(nullptr, stream);
    uint32_t status = 0;
    // A minimised window's deactivation: inactive in the low word, minimised in the high one.
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE | (1u << 16), 0);
    EXPECT_EQ(0, active);
    plat_sound_buffer_status(stream, &status);
    EXPECT_EQ(0u, status & PLAT_SOUND_PLAYING);
    hl_snd_window_hook(0x100, PLAT_WM_ACTIVATE, PLAT_WA_CLICKACTIVE, 0);
    // active keeps the activation code itself, 2 for a click, so code should test it for nonzero
    // and not for 1.
    EXPECT_EQ(2, active);
    plat_sound_buffer_status(stream, &status);
    EXPECT_NE(0u, status & PLAT_SOUND_PLAYING);
    EXPECT_EQ(0, effects) << "activation does not switch effects back on";
    EXPECT_EQ(HL_SND_OFF, sound_volume);
    // The system commands change active as well: minimising clears it and restoring sets it to 1.
    hl_snd_window_hook(0x100, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
    EXPECT_EQ(0, active);
    hl_snd_window_hook(0x100, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0);
    EXPECT_EQ(1, active);
    stop();
    int32_t saved = -1;
    hl_io_ini_get_int("Sound", "SoundEffects", &saved, hl_io_config_path());
    EXPECT_EQ(0, saved);
    hl_io_ini_get_int("Sound", "SoundVolume", &saved, hl_io_config_path());
    // 60 is written although sound_volume held the marker for off, so the user's volume survives a
    // session without effects.
    EXPECT_EQ(60, saved);
}
} // namespace
