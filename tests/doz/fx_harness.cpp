/*
 * Runs the engine on a song and turns its internal state into plain records that tests can
 * compare. Both starters first tear down the previous session, then configure the engine and
 * select a song; stepping by subticks or rendering output advances it from there. The file-level
 * variables hold what teardown must release, so one session exists at a time.
 */
#include "fx_harness.h"

#include "doz.h"
#include "doz_alloc.h"
#include "doz_engine.h"
#include "doz_mix.h"
#include "doz_song.h"
#include "doz_voice.h"

namespace fxh {

namespace {
ALLOC_GROUP *g_group;
DOZ_SONG *g_song;
bool g_started;
} // namespace

bool start(const fxs3m::Song &song, uint8_t format, uint32_t sends) {
    stop();
    if (doz_host_init() != 0)
        return false;
    if (doz_configure(128, sends, 0, 0, 0, 8, 360) != 0)
        return false;
    // Set as soon as the engine is configured, so that stop() also cleans up when a later step
    // fails.
    g_started = true;
    g_group = alloc_group_new();
    const std::vector<uint8_t> image = fxs3m::build(song);
    g_song = s3m_load_memory(image.data(), image.size(), S3M_LOAD_MODE_HOST, g_group);
    if (!g_song)
        return false;
    doz_slot_set(0, g_song);
    if (doz_song_select(0) != DOZ_OK)
        return false;
    doz_song_reset();
    doz_set_params(0x20000, 44100, format, DOZ_STATE_PLAYING | DOZ_STATE_REPEAT, 0, 0, 256, 128);
    return true;
}

bool start_empty(uint8_t format) {
    stop();
    if (doz_host_init() != 0)
        return false;
    if (doz_configure(128, 1, 0, 0, 0, 8, 360) != 0)
        return false;
    g_started = true;
    // This song lives in slot 1 and leaves g_song null; stop() finds it through the slot.
    if (doz_slot_new(1) != 0)
        return false;
    if (doz_song_select(1) != DOZ_OK)
        return false;
    doz_song_reset();
    doz_set_params(0x20000, 44100, format, DOZ_STATE_PLAYING | DOZ_STATE_REPEAT, 0, 0, 256, 128);
    return true;
}

std::vector<uint8_t> render(uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    doz_render(out.data(), bytes);
    return out;
}

std::vector<int16_t> render_s16(uint32_t frames) {
    // A frame is two 16-bit samples, so 360 frames fill 720 elements and 1440 bytes.
    std::vector<int16_t> out(2 * frames);
    doz_render(out.data(), frames * 4);
    return out;
}

uint32_t allocations() {
    return alloc_group_count(doz_group());
}

void stop() {
    if (!g_started)
        return;
    // The song is unselected before its slot is freed, and g_group is deleted only after slot 0 is
    // freed, because a group that still holds allocations is not deleted.
    doz_song_unselect();
    if (g_song)
        doz_slot_free(0, g_group);
    if (doz_slot_get(1))
        doz_slot_free(1, doz_group());
    g_song = nullptr;
    if (g_group)
        alloc_group_delete(g_group);
    g_group = nullptr;
    doz_unconfigure();
    doz_done();
    g_started = false;
}

Sub now() {
    const DOZ_ENGINE &e = *doz_test_engine();
    Sub s;
    s.order = e.order;
    s.row = e.row;
    // A tempo_period of 4800000 gives 125; a zero period reads as 0 instead of dividing by it.
    s.bpm = e.tempo_period ? 600000000u / e.tempo_period : 0;
    s.mixer_global = e.mixer_global_volume;
    s.event_global = e.event_global_volume;
    s.playing = (e.state & DOZ_STATE_PLAYING) != 0;
    for (uint32_t i = 0; i < e.voice_n.current; i++)
        if (!(e.voice[i].flags & DOZ_VF_FREE))
            s.voices_playing++;
    if (!e.channels || e.channel_n.current == 0)
        return s;
    const DOZ_CHANNEL &ch = e.channels[0];
    s.note_volume = ch.note_volume;
    s.channel_volume = ch.volume;
    s.channel_pan = ch.pan;
    s.volume_offset = ch.volume_offset;
    s.audible = (ch.tremor & DOZ_TREMOR_AUDIBLE) != 0;
    if (!(ch.flags & DOZ_CF_MAIN_VOICE))
        return s;
    const uint32_t vi = ch.main_voice;
    const DOZ_VOICE &v = e.voice[vi];
    if (v.flags & DOZ_VF_FREE)
        return s;
    s.voice = true;
    s.volume = v.volume;
    s.base_volume = v.base_volume;
    s.pan = v.pan;
    s.freq = v.freq;
    s.pos = v.pos;
    s.voice_flags = v.flags;
    // Slots lie row by row, one row of cols entries per voice.
    const uint32_t cols = e.column_m.current;
    for (uint32_t c = 0; c < cols; c++)
        if (e.vslots[vi * cols + c].opcode) {
            s.modulation = e.vslots[vi * cols + c].modulation;
            s.slot_opcode = e.vslots[vi * cols + c].opcode;
            break;
        }
    // Clearing the volumes first keeps an earlier update's values out of the record. This
    // overwrites the shared mixer registers and gain, so taking a record is not a pure read.
    doz_mixer.regs.vol_l = doz_mixer.regs.vol_r = 0;
    doz_mixer.gain = 1 << 16;
    doz_voice_update(vi);
    s.step = (doz_mixer.regs.step_whole << 16) | doz_mixer.regs.step_frac;
    s.vol_l = doz_mixer.regs.vol_l;
    s.vol_r = doz_mixer.regs.vol_r;
    return s;
}

std::vector<Sub> run(uint32_t subticks) {
    std::vector<Sub> out;
    for (uint32_t i = 0; i < subticks; i++) {
        doz_subtick();
        out.push_back(now());
    }
    return out;
}

std::vector<Sub> ticks(const std::vector<Sub> &subs) {
    std::vector<Sub> out;
    // 36 records give six: those at 0, 6, 12, 18, 24 and 30.
    for (size_t i = 0; i < subs.size(); i += 6)
        out.push_back(subs[i]);
    return out;
}

} // namespace fxh
