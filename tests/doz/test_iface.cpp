// The engine's interface: start and end, configuration, parameters, the pacing of the
// sequencer against frames, silence, slots, channel enables and the entry list.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "doz.h"
#include "doz_engine.h"
#include "song_builder.h"

namespace {

class Iface : public ::testing::Test {
  protected:
    ALLOC_GROUP *group = nullptr;
    void SetUp() override {
        ASSERT_EQ(doz_host_init(), 0);
        ASSERT_EQ(doz_configure(8, 2, 0, 0, 0, 8, 360), 0);
        group = alloc_group_new();
    }
    void TearDown() override {
        doz_song_unselect();
        for (uint32_t s = 0; s < DOZ_SLOTS; s++) {
            doz_slot_free(s, group);
        }
        doz_unconfigure();
        EXPECT_EQ(doz_done(), 1);
        EXPECT_EQ(alloc_group_count(group), 0u);
        alloc_group_delete(group);
        doz_set_params(0x10000, 44100, 0, 0, 0xFFFF, 0xFFFF, 256, 128);
    }
    void start(const SongBuilder &b, uint8_t state = DOZ_STATE_PLAYING) {
        doz_slot_set(0, b.build(group));
        ASSERT_EQ(doz_song_select(0), 0);
        doz_song_reset();
        doz_set_params(0x20000, 44100, 0x13, state, 0, 0, 256, 128);
    }
};

// Notes the frame position at which every subtick ran: subticks run at a quantum boundary,
// before the span of that quantum's frames.
struct Pace {
    std::vector<uint32_t> at;
    uint32_t frames = 0;
    uint64_t last = 0;
};

void span(uint32_t frames, void *ctx) {
    Pace *p = (Pace *)ctx;
    for (; p->last < doz_test_engine()->subtick_count; p->last++) {
        p->at.push_back(p->frames);
    }
    p->frames += frames;
}

Pace pace(const std::vector<uint32_t> &chunks) {
    Pace p;
    p.last = doz_test_engine()->subtick_count;
    for (uint32_t n : chunks) {
        doz_pace(n, span, &p);
    }
    return p;
}

std::vector<uint32_t> chunks_of(uint32_t total, uint32_t chunk) {
    std::vector<uint32_t> v;
    for (uint32_t done = 0; done < total; done += chunk) {
        v.push_back(total - done < chunk ? total - done : chunk);
    }
    return v;
}

} // namespace

TEST_F(Iface, PacingGivesTheSameSubticksAtTheSameFramesWhateverTheChunks) {
    SongBuilder b;
    start(b);
    const DOZ_ENGINE *e = doz_test_engine();
    // 44100 Hz and 8 ms: 352.8 frames a quantum; 125 BPM: 2.4 subticks a quantum.
    EXPECT_EQ(e->frames_per_quantum, 23121100u);
    EXPECT_EQ(e->subticks_per_quantum, 157286u);
    std::vector<std::vector<uint32_t>> runs = {
        chunks_of(44100, 1),   chunks_of(44100, 100),   chunks_of(44100, 735),
        chunks_of(44100, 353), chunks_of(44100, 44100), {7, 1000, 333, 1, 0, 42759},
    };
    std::vector<uint32_t> first;
    uint32_t rows = 0;
    for (size_t i = 0; i < runs.size(); i++) {
        doz_song_reset();
        doz_set_params(-1, 0xFFFF, 0xFF, DOZ_STATE_PLAYING, 0, 0, 0xFFFF, 0xFFFF);
        Pace p = pace(runs[i]);
        EXPECT_EQ(p.frames, 44100u) << i;
        // 300 subticks a second at 125 BPM, the first at frame 0; the truncated frames per
        // quantum put a 126th boundary (of up to 3 subticks) at frame 44099.
        EXPECT_NEAR((double)p.at.size(), 300.0, 3.0) << i;
        if (i == 0) {
            first = p.at;
            rows = e->row;
        } else {
            // Chunks that end early leave their boundary's subticks for the next call.
            std::vector<uint32_t> a = p.at, f = first;
            size_t n = a.size() < f.size() ? a.size() : f.size();
            a.resize(n);
            f.resize(n);
            EXPECT_EQ(a, f) << i;
            EXPECT_EQ(e->row, rows) << i;
        }
    }
    ASSERT_GT(first.size(), 3u);
    EXPECT_EQ(first[0], 0u);
    EXPECT_EQ(first[2], 0u); // three subticks at the first boundary
    EXPECT_EQ(first[3], 352u);
    // 300 subticks are 8 rows of 36 and 12 more.
    EXPECT_EQ(rows, 8u);
}

TEST_F(Iface, ARateChangeKeepsTheFractionOfTheQuantumAndSubtick) {
    SongBuilder b;
    start(b);
    const DOZ_ENGINE *e = doz_test_engine();
    Pace p = pace({100}); // into the first quantum
    uint32_t acc = e->frame_acc, fpq = e->frames_per_quantum;
    int32_t phase = e->subtick_phase;
    doz_set_params(-1, 22050, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(e->rate, 22050);
    EXPECT_EQ(e->frames_per_quantum, 11560550u);
    EXPECT_NEAR((double)e->frame_acc / e->frames_per_quantum, (double)acc / fpq, 1e-4);
    EXPECT_NEAR(e->subtick_phase, phase, 2); // same tempo, same quantum
    // A tempo change rescales the phase the same way, keeping its sign.
    doz_pacing_retempo(2400000);
    EXPECT_EQ(e->subticks_per_quantum, 314572u);
    EXPECT_NEAR((double)e->subtick_phase, phase * 2.0, phase * 2e-3);
    EXPECT_GT(e->subtick_phase, 0);
    // Rate 0 is refused; a period of 0 plays at 125 BPM.
    doz_set_params(-1, 0, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(e->rate, 22050);
    doz_pacing_retempo(0);
    EXPECT_EQ(e->subticks_per_quantum, 157286u);
}

TEST_F(Iface, SetParamsWithEveryBitSetChangesNothing) {
    SongBuilder b;
    b.orders = {0, 1, 0xFFFF};
    start(b);
    doz_set_params(0x18000, 22050, 0x03, 3, 1, 9, 200, 100);
    DOZ_PARAMS before;
    doz_get_params(&before);
    EXPECT_EQ(before.volume, 0x18000);
    EXPECT_EQ(before.rate, 22050);
    EXPECT_EQ(before.format, 0x03);
    EXPECT_EQ(before.state, 3);
    EXPECT_EQ(before.order, 1);
    EXPECT_EQ(before.row, 9);
    EXPECT_EQ(before.separation, 200);
    EXPECT_EQ(before.balance, 100);
    const DOZ_ENGINE *e = doz_test_engine();
    uint32_t acc = e->frame_acc;
    doz_set_params(-1, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    DOZ_PARAMS after;
    EXPECT_EQ(doz_get_params(&after), &after);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(e->frame_acc, acc);
    EXPECT_EQ(e->pattern, 1);
}

TEST_F(Iface, SilenceInEveryOutputFormat) {
    struct Case {
        uint8_t format;
        std::vector<uint8_t> bytes; // for 5 bytes
    };
    const Case cases[] = {
        {0x00, {0x80, 0x80, 0x80, 0x80, 0x80}}, // unsigned 8-bit
        {0x12, {0, 0, 0, 0, 0}},                // signed 8-bit stereo
        {0x01, {0x00, 0x80, 0x00, 0x80, 0xEE}}, // unsigned 16-bit: last odd byte left
        {0x21, {0x80, 0x00, 0x80, 0x00, 0xEE}}, // unsigned 16-bit, bytes swapped
        {0x13, {0, 0, 0, 0, 0xEE}},             // signed 16-bit
    };
    for (const Case &c : cases) {
        doz_set_params(-1, 0xFFFF, c.format, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        std::vector<uint8_t> buf(5, 0xEE);
        doz_silence(buf.data(), 5);
        EXPECT_EQ(buf, c.bytes) << std::hex << (int)c.format;
    }
}

TEST_F(Iface, EmptySongAndSlots) {
    ASSERT_EQ(doz_slot_new(3), 0);
    DOZ_SONG *s = doz_slot_get(3);
    ASSERT_NE(s, nullptr);
    const DOZ_SONG_HEADER *h = s->header;
    EXPECT_EQ(h->master_volume, 48);
    EXPECT_EQ(h->subticks_per_row, 36);
    EXPECT_EQ(h->tempo_period, 4800000u);
    EXPECT_EQ(h->flags_a, 0x67);
    EXPECT_EQ(h->flags_b, 0xD2);
    EXPECT_EQ(h->flags_c, 0x01);
    EXPECT_EQ(h->order_count, 2);
    EXPECT_EQ(h->orders[1], 0xFFFF);
    EXPECT_EQ(h->channel_entries, 15);
    EXPECT_EQ(h->channel_settings[15], 0x10);
    EXPECT_EQ(h->freq_high, 0xFFFFFFFFu);
    EXPECT_EQ(doz_song_select(3), 0);
    doz_song_reset();
    doz_set_params(-1, 0xFFFF, 0xFF, DOZ_STATE_PLAYING, 0, 0, 0xFFFF, 0xFFFF);
    int32_t a = 0, w = 0;
    doz_measure(&a, &w);
    EXPECT_GT(a, 0); // 64 empty rows
    // A failed build keeps nothing.
    uint32_t before = alloc_group_count(doz_group());
    for (uint32_t n = 1; n <= 3; n++) {
        alloc_group_fail_at(n);
        EXPECT_EQ(doz_slot_new(4), 1);
        alloc_group_fail_at(0);
        EXPECT_EQ(doz_slot_get(4), nullptr);
        EXPECT_EQ(alloc_group_count(doz_group()), before);
    }
    // Release frees the blocks and keeps the record, which no longer selects.
    doz_song_unselect();
    uint32_t selected = alloc_group_count(doz_group());
    doz_slot_release(3);
    EXPECT_NE(doz_slot_get(3), nullptr);
    EXPECT_EQ(doz_song_select(3), 1);
    EXPECT_EQ(alloc_group_count(doz_group()), selected - 2); // header and node set
    doz_slot_free(3, doz_group());
    EXPECT_EQ(doz_slot_get(3), nullptr);
}

TEST_F(Iface, ChannelEnableOneOrAll) {
    SongBuilder b;
    b.channels = 6;
    b.add(0, 5, SongEvent{0, 0x40, {}});
    start(b);
    const DOZ_ENGINE *e = doz_test_engine();
    ASSERT_EQ(e->channel_n.current, 6u);
    doz_channel_enable(DOZ_CHANNEL_ALL, 0);
    for (uint32_t c = 0; c < 6; c++) {
        EXPECT_TRUE(e->channels[c].flags & DOZ_CF_MUTED) << c;
    }
    doz_channel_enable(2, 1);
    EXPECT_FALSE(e->channels[2].flags & DOZ_CF_MUTED);
    EXPECT_TRUE(e->channels[3].flags & DOZ_CF_MUTED);
    doz_channel_enable(6, 1); // outside the song's channels: ignored
    doz_channel_enable(255, 1);
    EXPECT_TRUE(e->channels[5].flags & DOZ_CF_MUTED);
}

TEST_F(Iface, ResetTakesTheHeadersValues) {
    SongBuilder b;
    b.channels = 3;
    b.add(0, 2, SongEvent{0, 0x40, {}});
    start(b);
    DOZ_SONG_HEADER *h = doz_slot_get(0)->header;
    h->channel_volumes[1] = 40;
    h->channel_pans[2] = 100;
    h->channel_settings[0] = 0x30;
    doz_song_reset();
    const DOZ_ENGINE *e = doz_test_engine();
    EXPECT_EQ(e->channels[1].volume, 40);
    EXPECT_EQ(e->channels[2].pan, 100);
    EXPECT_TRUE(e->channels[0].flags & DOZ_CF_MUTED);
    EXPECT_FALSE(e->channels[1].flags & DOZ_CF_MUTED);
    EXPECT_EQ(e->channels[1].target_freq, 0u); // tone portamento: no target yet
    EXPECT_EQ(e->send[0].level, 128);
    EXPECT_EQ(e->send[1].level, 0);
    EXPECT_EQ(e->voice[7].flags, DOZ_VF_FREE);
    EXPECT_EQ(e->voice[7].last_mode, 255);
    EXPECT_EQ(e->countdown, 36);
}

TEST_F(Iface, StartEndAndConfiguration) {
    // A configuration that cannot pace or mix is refused.
    EXPECT_EQ(doz_configure(8, 1, 0, 0, 0, 0, 360), 1);
    EXPECT_EQ(doz_configure(8, 1, 0, 0, 0, 8, 0), 1);
    EXPECT_EQ(doz_configure(0, 1, 0, 0, 0, 8, 360), 1);
    // Configuring again resizes: 16 voices.
    EXPECT_EQ(doz_configure(16, 1, 0, 7, 9, 8, 360), 0);
    const DOZ_ENGINE *e = doz_test_engine();
    EXPECT_EQ(e->voice_n.current, 16u);
    EXPECT_EQ(e->chslot_n.current, 16u);
    EXPECT_EQ(e->column_m.current, 1u);
    EXPECT_EQ(e->reserved[1], 9u);
    EXPECT_EQ(e->alloc_cb, doz_host_alloc);
    // Done refuses while blocks are in use, and then frees nothing.
    EXPECT_EQ(doz_done(), 0);
    EXPECT_NE(doz_group(), nullptr);
    EXPECT_EQ(e->alloc_cb, nullptr);
}

TEST_F(Iface, EntryListChainsBlocksOfSixteen) {
    uint32_t before = alloc_group_count(doz_group());
    for (uint32_t i = 1; i <= 17; i++) {
        ASSERT_EQ(doz_entry_add(1, i, 2, 3, 4, 5, 6, 7), 0);
    }
    EXPECT_EQ(alloc_group_count(doz_group()), before + 1);
    alloc_group_fail_at(1);
    for (uint32_t i = 0; i < 15; i++) {
        EXPECT_EQ(doz_entry_add(1, 1, 0, 0, 0, 0, 0, 0), 0);
    }
    EXPECT_EQ(doz_entry_add(1, 1, 0, 0, 0, 0, 0, 0), 1); // a third block cannot be made
    alloc_group_fail_at(0);
    doz_entries_clear();
    EXPECT_EQ(alloc_group_count(doz_group()), before);
}

TEST_F(Iface, HostRandomIsTheEnginesOwnGenerator) {
    uint32_t out = 0;
    uint32_t a = doz_host_random(&out);
    EXPECT_EQ(a, out);
    uint32_t b = doz_host_random(nullptr);
    EXPECT_NE(a, b);
    rand_set_seed(77);
    uint32_t game = rand_next();
    doz_host_random(nullptr);
    EXPECT_EQ(rand_get_seed(), game); // the game's generator did not move
    void *pa = nullptr, *pb = nullptr;
    void *p = doz_host_alloc(40, &pa, &pb);
    EXPECT_EQ(p, pa);
    EXPECT_EQ(p, pb);
    doz_host_free(p);
}
