// The sound module's start-up and shutdown, the [Sound] settings, the volume and quality
// setters, the Sound menu's check marks and the window hook (activation, F2, F3, menu).
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_menu.h"
#include "plat_sys.h"
#include "snd_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the module's shared state in one object, snd, and moves the user's choices between it, the
// ini file, the caller's HL_SND_CONFIG and the menu. hl_snd_init has to come first: it stores the
// config pointer, reads the settings, opens the device and then sets snd.enabled, which the
// toggles and setters test before they act. Keys and menu commands reach the window hook, which
// calls those same toggles and setters; they change snd and mirror the result into the config.
// hl_snd_shutdown saves the settings, then takes down timers, buffers and device.
SndState snd;

// hl_error_register gets this array with HL_SND_MESSAGE_COUNT as its length, so adding or removing
// a text means changing that count too.
const char *const hl_snd_messages[] = {
    "Could not create DirectSound Object",
    "Could not set cooperate level",
    "Could not release DirectSound Object",
    "Null sound",
    "Unable to set current position",
    "Play error",
    "Stop error",
    "No sound buffer",
    "Could not release sound buffer",
    "Could not set volume",
    "Unable to allocate sound",
    "Unable to load wave",
    "Could not unlock sound buffer",
    "Sound not lock sound buffer",
    "Could not create secondary buffer",
    "Could not create stream buffer",
    "Null pointer to DirectSoundObj",
    "Sound stack overflow",
    "Sound stack underflow",
    "Could not open wave file",
    "This file is not in RIFF format",
    "This file is not on WAVE format",
    "This file is not in MicroSoft PCM format",
    "This file contains an invalid data chunk",
    "Could not get channel status",
    "MP3 List file doesn't exists",
    "No MP3 files in the MP3 list file",
    "Could not set pan",
};

namespace {
const char kSection[] = "Sound";

// The cast needs HL_SND_CONFIG to begin with the same members as HL_MODULE_CONFIG. After
// hl_snd_shutdown the result is null, and snd_raise passes it on as it is.
const HL_MODULE_CONFIG *report_config() {
    return reinterpret_cast<const HL_MODULE_CONFIG *>(snd.config);
}

// A [Sound] key as an integer; false when it is missing or empty.
bool read_key(const char *key, int32_t *out) {
    const char *path = hl_io_config_path();
    if (!path)
        return false;
    char buffer[64] = "";
    // atoi turns text that is not a number into 0, so a malformed value counts as present and the
    // caller's fallback is not used.
    if (hl_io_ini_get_string(kSection, key, buffer, sizeof buffer, path) <= 0 || !buffer[0])
        return false;
    *out = std::atoi(buffer);
    return true;
}

void write_key(const char *key, int32_t value) {
    if (const char *path = hl_io_config_path())
        hl_io_ini_set_int(kSection, key, value, path);
}

// A value comes from the ini file or, failing that, from what the caller put into the config, and
// the result goes to both snd and the config. This must run while snd.enabled is set, or the
// setters would store HL_SND_FAILED or do nothing. The on/off flags are settled before the
// volumes, since a volume setter called with its side off switches that side on.
void read_settings() {
    HL_SND_CONFIG *c = snd.config;
    int32_t v = 0;
    snd.music_on = read_key("DigitalMusic", &v) ? v : c->digital_music->load();
    *c->digital_music = snd.music_on.load();
    snd.effects_on = read_key("SoundEffects", &v) ? v : *c->sound_effects;
    *c->sound_effects = snd.effects_on;
    // A side that is off keeps its saved volume, so that shutdown writes it back unchanged.
    int32_t music = read_key("MusicVolume", &v) ? v : *c->music_volume;
    if (snd.music_on) {
        hl_snd_music_set_volume(music);
    } else {
        // With MusicVolume=130 and music off, snd keeps 100 while the config shows HL_SND_OFF.
        snd.music_volume = std::clamp(music, 0, 100);
        *c->music_volume = HL_SND_OFF;
    }
    int32_t effects = read_key("SoundVolume", &v) ? v : *c->sound_volume;
    if (snd.effects_on) {
        hl_snd_effects_set_volume(effects);
    } else {
        snd.effects_volume = std::clamp(effects, 0, 100);
        *c->sound_volume = HL_SND_OFF;
    }
    int32_t interpolation = read_key("Interpolation", &v) ? v : *c->interpolation;
    hl_snd_set_interpolation(interpolation);
}

// The values come from snd, not from the config, whose volume fields may hold HL_SND_OFF or
// HL_SND_FAILED instead of a number worth keeping.
void save_settings() {
    write_key("DigitalMusic", snd.music_on ? 1 : 0);
    write_key("SoundEffects", snd.effects_on ? 1 : 0);
    write_key("MusicVolume", snd.music_volume);
    write_key("SoundVolume", snd.effects_volume);
    write_key("Interpolation", snd.interpolation);
}

// The Sound menu and its Music Quality submenu, looked up afresh every time: the window menu
// is rebuilt whenever the language changes, and old handles would point at destroyed menus.
plat_menu_t sound_menu(plat_menu_t *quality) {
    *quality = 0;
    if (!snd.config || snd.config->sound_menu_position == 0 || !snd.window)
        return 0;
    plat_menu_t bar = plat_window_menu(snd.window);
    if (!bar)
        return 0;
    plat_menu_t sub = plat_menu_submenu(bar, snd.config->sound_menu_position);
    if (sub && snd.config->quality_menu_position != 0)
        *quality = plat_menu_submenu(sub, snd.config->quality_menu_position);
    return sub;
}

// hl_snd_init greys the menu before it opens the device and enables it once sound runs, so a
// failed start leaves it grey.
void sound_menu_enable(bool enable) {
    if (!snd.config || snd.config->sound_menu_position == 0 || !snd.window)
        return;
    if (plat_menu_t bar = plat_window_menu(snd.window))
        plat_menu_enable(bar, (uint32_t)snd.config->sound_menu_position,
                         PLAT_MF_BYPOSITION |
                             (enable ? PLAT_MF_ENABLED : PLAT_MF_DISABLED | PLAT_MF_GRAYED));
}

void set_active(int32_t active) {
    snd.window_active = active;
    if (snd.config && snd.config->active)
        *snd.config->active = active;
}

// The window came to the front: the stream plays again; the effects get their volume back
// only while effects are on, so a player's "effects off" survives every activation.
void activated() {
    if (snd.stream)
        plat_sound_buffer_play(snd.stream, 1);
    // The test is needed because hl_snd_effects_set_volume switches effects on when it finds them
    // off.
    if (snd.enabled && snd.effects_on)
        hl_snd_effects_set_volume(snd.effects_volume);
}

void deactivated() {
    if (snd.stream)
        plat_sound_buffer_stop(snd.stream);
}

// The common way out of a failed start; a null box means no message. snd.config stays set, so
// hl_snd_shutdown can still save the settings afterwards.
void init_failed(const char *box) {
    if (box)
        snd_box(box, "Terminating");
    *snd.config->music_volume = HL_SND_FAILED;
    *snd.config->sound_volume = HL_SND_FAILED;
    if (snd.device)
        plat_sound_close();
    snd.device = snd.primary = false;
}
} // namespace

void snd_raise(int32_t code, const char *detail) {
    hl_error_raise(snd.module_id, code, report_config(), detail);
}

void snd_box(const char *text, const char *caption) {
    hl_error_message_box(text, caption, HL_MB_OK);
}

void snd_name(void *p, const char *name) {
    if (p && snd.config && snd.config->report)
        hl_mem_name(p, name);
}

// The copy is freed with hl_mem_free by whoever receives it. Null comes back both for null text
// and for a failed allocation.
char *snd_strdup(const char *text) {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    // hl_mem_malloc takes a signed 32-bit size; this limit keeps n + 1 within it.
    if (n >= 0x7FFFFFF0u)
        return nullptr;
    char *copy = static_cast<char *>(hl_mem_malloc((int32_t)n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

void snd_update_menu(void) {
    plat_menu_t quality = 0;
    plat_menu_t sub = sound_menu(&quality);
    if (!sub)
        return;
    auto check = [](plat_menu_t m, uint32_t id, bool on) {
        plat_menu_check(m, id, PLAT_MF_BYCOMMAND | (on ? PLAT_MF_CHECKED : PLAT_MF_UNCHECKED));
    };
    check(sub, ID_SOUND_MUSIC, snd.music_on != 0);
    check(sub, ID_SOUND_EFFECTS, snd.effects_on != 0);
    if (quality) {
        check(quality, ID_SOUND_QUALITY_LOW, snd.interpolation == 0);
        check(quality, ID_SOUND_QUALITY_MEDIUM, snd.interpolation == 4);
        check(quality, ID_SOUND_QUALITY_HIGH, snd.interpolation == 8);
    }
}

// The device test matters because a failed start can leave a rate behind in snd.format. A null out
// merely asks whether a format is known.
int hl_snd_format_get(HL_SND_FORMAT *out) {
    if (!snd.device || !snd.format.rate)
        return 0;
    if (out)
        *out = snd.format;
    return 1;
}

// Returns 1 once the device runs, even if the effect table or the music slots could not be
// allocated; that shows in the config's volume, which becomes HL_SND_FAILED. The config is kept by
// pointer, so it must stay alive until hl_snd_shutdown.
int hl_snd_init(HL_SND_CONFIG *config) {
    if (!config)
        return 0;
    snd.config = config;
    // The id is kept over a shutdown, so a second start reuses it instead of registering again.
    if (snd.module_id < 0)
        snd.module_id = hl_error_register("Sound", hl_snd_messages, HL_SND_MESSAGE_COUNT);
    if (!snd.engine)
        snd.engine = hl_snd_engine_default();
    if (!snd.window)
        snd.window = plat_foreground_window();
    if (config->active && *config->active)
        *config->active = snd.window_active.load();

    // Raised for read_settings alone and lowered until the device runs, so the toggles do nothing
    // if the start fails.
    snd.enabled = 1;
    read_settings();
    snd.enabled = 0;

    if (config->sound_menu_position != 0) {
        snd_update_menu();
        sound_menu_enable(false);
    }

    if (!plat_sound_open()) {
        init_failed(nullptr);
        return 0;
    }
    snd.device = true;
    if (!plat_sound_set_cooperative(snd.window)) {
        init_failed("SetCooperativeLevel failed");
        return 0;
    }
    uint32_t caps = 0;
    if (!plat_sound_caps(&caps)) {
        init_failed("Get Sound Device description failed");
        return 0;
    }
    snd.format.bits = (caps & PLAT_SOUND_CAPS_PRIMARY_16BIT) ? 16 : 8;
    snd.format.channels = (caps & PLAT_SOUND_CAPS_PRIMARY_STEREO) ? 2 : 1;
    if (!plat_sound_primary_create()) {
        init_failed("CreatePrimarySoundBuffer failed");
        return 0;
    }
    snd.primary = true;
    // The highest rate the device takes; 100 when it takes none of the three.
    snd.format.rate = 100;
    for (uint32_t rate : {44100u, 22050u, 11025u}) {
        PlatSoundFormat f{snd.format.bits, snd.format.channels, rate};
        if (plat_sound_primary_set_format(&f) && rate > snd.format.rate)
            snd.format.rate = rate;
    }
    // The loop tries the lower rates even after a higher one is accepted. If 44100 and 22050 both
    // work, snd.format holds 44100 but the device was last set to a lower rate, and this call puts
    // the chosen one back.
    PlatSoundFormat device{snd.format.bits, snd.format.channels, snd.format.rate};
    plat_sound_primary_set_format(&device);
    if (!plat_sound_primary_play()) {
        // No device runs: sound is off, as with no device at all.
        init_failed(nullptr);
        return 0;
    }
    plat_set_audio_close_hook(plat_sound_device_close);

    snd_music_start_up();

    snd.enabled = 1;
    sound_menu_enable(true);

    // Music goes on without the effect table; hl_snd_load then finds no table and returns null.
    if (!snd_effects_alloc()) {
        *config->sound_volume = HL_SND_FAILED;
    }
    snd.slots = static_cast<HL_SND_MUSIC_SLOT *>(
        hl_mem_calloc(SND_TABLE_STEP, (int32_t)sizeof(HL_SND_MUSIC_SLOT)));
    if (snd.slots) {
        snd.slot_capacity = SND_TABLE_STEP;
        hl_mem_name(snd.slots, "Module Type Array");
    } else {
        snd_box("Module list array allocation error", "Music Disabled");
        *config->music_volume = HL_SND_FAILED;
    }
    snd.mutex = new (std::nothrow) std::recursive_mutex;
    if (!snd.mutex)
        snd_box("Couldn't create sound semaphore\nThis could cause trouble when changing music",
                "Sound Effects Warning");
    return 1;
}

// Returns 1 if a device was open. The play-once timers must end before the effect tables go, and
// the config pointer is cleared after the steps that may still report errors through it.
int hl_snd_shutdown(void) {
    if (!snd.config)
        return 0;
    snd.playing_slot = 0;
    save_settings();
    snd_play_once_stop_all();
    hl_snd_wave_stream_stop();
    snd_music_shut_down();
    snd_effects_free();
    snd_music_list_free();
    delete snd.mutex;
    snd.mutex = nullptr;
    int had_device = snd.device ? 1 : 0;
    plat_set_audio_close_hook(nullptr);
    if (snd.stream) {
        plat_sound_buffer_stop(snd.stream);
        plat_sound_buffer_release(snd.stream);
        snd.stream = nullptr;
    }
    if (snd.device)
        plat_sound_close();
    snd.device = snd.primary = false;
    snd.enabled = 0;
    snd.format = HL_SND_FORMAT{};
    snd.config = nullptr;
    snd.engine = nullptr;
    snd.next_track = 1;
    snd.track_change = 0;
    snd.last_requested = 0;
    return had_device;
}

// Returns the new state, but 0 also means that sound is not enabled. Turning music on resumes the
// playing slot if there is one, else starts slot 1 when the play list has entries, else the slot
// last requested.
int hl_snd_toggle_music(void) {
    if (!snd.enabled)
        return 0;
    snd.music_on = snd.music_on ? 0 : 1;
    int32_t playing = snd_music_slot_playing();
    if (!snd.music_on) {
        if (playing)
            hl_snd_music_pause(playing, 1);
        *snd.config->music_volume = HL_SND_OFF;
    } else {
        if (playing)
            hl_snd_music_pause(playing, 0);
        else if (snd.list_count > 0)
            hl_snd_music_start(1);
        else if (snd.last_requested)
            hl_snd_music_start(snd.last_requested);
        // music_on is already 1 here, so the setter does not toggle again; it replaces HL_SND_OFF
        // in the config with the kept volume.
        hl_snd_music_set_volume(snd.music_volume);
    }
    snd_update_menu();
    *snd.config->digital_music = snd.music_on.load();
    return snd.music_on;
}

int hl_snd_toggle_effects(void) {
    if (!snd.enabled)
        return 0;
    snd.effects_on = snd.effects_on ? 0 : 1;
    if (!snd.effects_on)
        *snd.config->sound_volume = HL_SND_OFF;
    else
        hl_snd_effects_set_volume(snd.effects_volume);
    // With effects off, this drives the buffers to the minimum volume while the table keeps their
    // own volumes for later.
    snd_effects_apply_volumes();
    snd_update_menu();
    *snd.config->sound_effects = snd.effects_on;
    return snd.effects_on;
}

void hl_snd_music_set_volume(int32_t v) {
    if (!snd.config)
        return;
    if (!snd.enabled) {
        *snd.config->music_volume = HL_SND_FAILED;
        return;
    }
    // Setting a volume, even 0, turns music on. The toggle calls back into this function once:
    // with 80 kept and v = 30, the inner call applies 80 and the outer one then 30.
    if (!snd.music_on)
        hl_snd_toggle_music();
    snd.music_volume = std::clamp(v, 0, 100);
    *snd.config->music_volume = snd.music_volume;
    snd_music_apply_volume();
}

void hl_snd_set_interpolation(int32_t n) {
    if (!snd.enabled || !snd.config)
        return;
    // Other values become 0 rather than the nearest step, so 6 gives 0. The menu has check marks
    // for just these three.
    if (n != 0 && n != 4 && n != 8)
        n = 0;
    snd.interpolation = n;
    *snd.config->interpolation = n;
    snd_music_apply_format();
    snd_update_menu();
}

void hl_snd_effects_set_volume(int32_t v) {
    if (!snd.config)
        return;
    if (!snd.enabled) {
        *snd.config->sound_volume = HL_SND_FAILED;
        return;
    }
    if (!snd.effects_on)
        hl_snd_toggle_effects();
    snd.effects_volume = std::clamp(v, 0, 100);
    snd_effects_apply_volumes();
    *snd.config->sound_volume = snd.effects_volume;
}

int hl_snd_window_hook(plat_window_t window, uint32_t message, plat_wparam wparam, plat_lparam) {
    if (window)
        snd.window = window;
    // A play-list track that ended on the timer thread is changed here, on the window thread.
    if (snd.track_change.exchange(0)) {
        int32_t slot = snd_music_slot_playing();
        if (slot) {
            snd.next_track = 1;
            hl_snd_music_stop(slot);
            hl_snd_music_unload(slot);
            hl_snd_music_start(hl_snd_music_load("NoName.mp3"));
        }
    }
    switch (message) {
    case PLAT_WM_ACTIVATE: {
        // The low word is the activation state; the high word only says whether the window is
        // minimised, and a minimised window's deactivation is still a deactivation.
        int32_t active = (int32_t)plat_loword(wparam);
        set_active(active);
        if (active)
            activated();
        else
            deactivated();
        break;
    }
    case PLAT_WM_KEYDOWN:
        if (snd.enabled) {
            if (wparam == PLAT_VK_F2)
                hl_snd_toggle_music();
            else if (wparam == PLAT_VK_F3)
                hl_snd_toggle_effects();
        }
        break;
    case PLAT_WM_COMMAND:
        switch (plat_loword(wparam)) {
        case ID_SOUND_MUSIC:
            hl_snd_toggle_music();
            break;
        case ID_SOUND_EFFECTS:
            hl_snd_toggle_effects();
            break;
        case ID_SOUND_QUALITY_LOW:
            hl_snd_set_interpolation(0);
            break;
        case ID_SOUND_QUALITY_MEDIUM:
            hl_snd_set_interpolation(4);
            break;
        case ID_SOUND_QUALITY_HIGH:
            hl_snd_set_interpolation(8);
            break;
        }
        break;
    case PLAT_WM_SYSCOMMAND: {
        // Windows uses the low four bits of a system command itself, hence the mask. The drag
        // command is compared with the whole wparam because the mask could clear bits it depends
        // on. The window_active tests keep a change already handled by PLAT_WM_ACTIVATE from being
        // handled twice.
        uint32_t cmd = (uint32_t)(wparam & 0xFFF0);
        if ((cmd == PLAT_SC_RESTORE || (uint32_t)wparam == PLAT_SC_DRAGMOVE) && !snd.window_active) {
            set_active(1);
            activated();
        } else if (cmd == PLAT_SC_MINIMIZE && snd.window_active) {
            set_active(0);
            deactivated();
        }
        break;
    }
    }
    return 1;
}
