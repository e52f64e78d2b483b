// The sequencer's timing: when events run, note and pattern delays, pattern loops by effect
// type, the order list's skips and end, wrapping, positioning and measuring.
#include <gtest/gtest.h>
#include <vector>
#include "doz.h"
#include "doz_engine.h"
#include "song_builder.h"

namespace {

// One recorded event. The subtick counts from the start set by play(), so expected values don't
// depend on what the engine ran earlier.
struct Hit {
    uint64_t subtick;
    uint32_t order, row, channel;
    uint8_t opcode;
    uint32_t payload;
    bool operator==(const Hit &o) const {
        return subtick == o.subtick && order == o.order && row == o.row && channel == o.channel &&
               opcode == o.opcode && payload == o.payload;
    }
};
// Lets a failed comparison print the hits readably. The opcode is cast because a uint8_t would
// print as a character, and std::dec undoes the hex mode for whatever the stream prints next.
std::ostream &operator<<(std::ostream &os, const Hit &h) {
    return os << "{st " << h.subtick << " o" << h.order << " r" << h.row << " c" << h.channel
              << " op" << std::hex << (int)h.opcode << " p" << h.payload << std::dec << "}";
}

// Global because handlers are plain functions that get only a channel. SetUp clears it, and tests
// that play several songs in a loop clear it themselves.
std::vector<Hit> hits;
uint64_t base = 0;

// Test opcodes 0x40-0x4F record when they run.
void recorder(uint32_t channel) {
    // Must come first: it fills ev_opcode and ev_payload, which are read below.
    doz_event_decode(channel);
    const DOZ_ENGINE *e = doz_test_engine();
    // The counter has already moved on when handlers run, hence the 1: with base 100 the first
    // subtick sees 101 and records 0.
    hits.push_back(
        {e->subtick_count - 1 - base, e->order, e->row, channel, e->ev_opcode, e->ev_payload});
}

class Seq : public ::testing::Test {
  protected:
    ALLOC_GROUP *group = nullptr;
    void SetUp() override {
        hits.clear();
        ASSERT_EQ(doz_host_init(), 0);
        ASSERT_EQ(doz_configure(8, 1, 0, 0, 0, 8, 360), 0);
        group = alloc_group_new();
        // Both tables get the recorder, which changes them for the whole process; TearDown puts
        // the originals back.
        for (int op = 0x40; op < 0x50; op++) {
            doz_row_handlers[op] = recorder;
            doz_scan_handlers[op] = recorder;
        }
    }
    void TearDown() override {
        // Order matters: the song is deselected before it is freed, and both happen before the
        // engine is shut down. The group is counted last, when the song's blocks should be gone.
        doz_song_unselect();
        doz_slot_free(0, group);
        doz_unconfigure();
        EXPECT_EQ(doz_done(), 1) << "engine blocks still in use";
        EXPECT_EQ(alloc_group_count(group), 0u);
        alloc_group_delete(group);
        doz_opcode_tables_restore();
    }
    // Builds a song into slot 0 and starts it at order 0, row 0. A test that calls this again
    // first deselects and frees the previous song.
    void play(const SongBuilder &b, uint8_t state = DOZ_STATE_PLAYING) {
        DOZ_SONG *s = b.build(group);
        ASSERT_NE(s, nullptr);
        doz_slot_set(0, s);
        ASSERT_EQ(doz_song_select(0), 0);
        doz_song_reset();
        doz_set_params(0x20000, 44100, 0x13, state, 0, 0, 256, 128);
        // Taken after the reset and before any subtick runs, so the first subtick of the song is
        // number 0.
        base = doz_test_engine()->subtick_count;
    }
    // Runs subticks while the song plays, at most n.
    uint64_t run(uint64_t n) {
        uint64_t i = 0;
        // The state is tested before each subtick, so the one that stops the song is included in
        // the result: a song of 128 rows with 36 subticks returns 4608.
        for (; i < n && (doz_test_engine()->state & DOZ_STATE_PLAYING); i++) {
            doz_subtick();
        }
        return i;
    }
};

SongEvent ev(uint8_t row, uint8_t opcode, std::vector<uint8_t> payload = {}) {
    return SongEvent{row, opcode, payload};
}

// Effect opcodes used below. S takes a subcommand in its high digit, 0xB for a pattern loop and
// 0xE for a pattern delay; B jumps to an order, C breaks to a row of the next order.
constexpr uint8_t S = 0x33, B = 0x22, C = 0x23, D = 0x24;

} // namespace

TEST_F(Seq, EventsRunOnTheRowsFirstSubtickInStreamOrder) {
    SongBuilder b;
    b.add(0, 0, ev(0, 0x40, {1}));
    b.add(0, 0, ev(0, 0x41, {2}));
    b.add(0, 1, ev(0, 0x42));
    b.add(0, 0, ev(2, 0x43, {1, 2, 3, 4}));
    play(b);
    run(36 * 3);
    // Within a subtick channel 0 finishes its events before channel 1 starts. Row 2 begins at 2 *
    // 36 = 72, and the four payload bytes combine with the lowest first.
    const std::vector<Hit> want = {
        {0, 0, 0, 0, 0x40, 1},
        {0, 0, 0, 0, 0x41, 2},
        {0, 0, 0, 1, 0x42, 0},
        {72, 0, 2, 0, 0x43, 0x04030201},
    };
    EXPECT_EQ(hits, want);
}

TEST_F(Seq, NoteDelayRunsTheRestOfTheRowTicksLate) {
    SongBuilder b;
    b.add(0, 0, ev(1, 0x3B, {0xD2}));
    b.add(0, 0, ev(1, 0x40));
    b.add(0, 0, ev(2, 0x41));
    b.add(0, 1, ev(1, 0x42));
    play(b);
    run(36 * 3);
    // Row 1 starts at 36 and a tick is 6 subticks, so a delay of 2 ticks lands on 48. Only the
    // events behind the delay on its own channel wait: channel 1 still runs at 36, and row 2 is on
    // time.
    const std::vector<Hit> want = {
        {36, 0, 1, 1, 0x42, 0},
        {48, 0, 1, 0, 0x40, 0},
        {72, 0, 2, 0, 0x41, 0},
    };
    EXPECT_EQ(hits, want);
}

TEST_F(Seq, NoteDelayZeroHoldsToTheRowsEndWhereLateEventsRunOrAreSkipped) {
    for (uint8_t flags_a : {(uint8_t)0x01, (uint8_t)0x81}) {
        hits.clear();
        SongBuilder b;
        b.flags_a = flags_a;
        b.add(0, 0, ev(0, 0x3B, {0xD0}));
        b.add(0, 0, ev(0, 0x40));
        b.add(0, 0, ev(1, 0x41));
        play(b);
        run(36 * 2);
        std::vector<Hit> want;
        // With bit 0x80 the held event runs on the row's last subtick, 35; without it the event is
        // lost. Row 1 starts at 36 either way.
        if (flags_a & 0x80) {
            want.push_back({35, 0, 0, 0, 0x40, 0});
        }
        want.push_back({36, 0, 1, 0, 0x41, 0});
        EXPECT_EQ(hits, want) << std::hex << (int)flags_a;
        doz_song_unselect();
        doz_slot_free(0, group);
    }
}

TEST_F(Seq, DisabledEventsAreDecodedAndSkipped) {
    SongBuilder b;
    SongEvent off = ev(0, 0x40, {9});
    // The disabled event carries a payload byte, so the next event is found only if that byte is
    // stepped over too.
    off.prefix = 0x7F;
    b.add(0, 0, off);
    b.add(0, 0, ev(0, 0x41));
    play(b);
    run(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].opcode, 0x41);
}

TEST_F(Seq, PatternDelayStretchesTheRowAndItsSlots) {
    SongBuilder b;
    // Two extra row lengths: row 0 lasts 3 * 36 = 108 subticks, and its events must not run again
    // in the repeats.
    b.add(0, 0, ev(0, S, {0xE2}));
    b.add(0, 0, ev(0, 0x40));
    b.add(0, 1, ev(0, D, {0x01}));
    b.add(0, 0, ev(1, 0x41));
    play(b);
    auto slots = [] {
        const DOZ_ENGINE *e = doz_test_engine();
        uint32_t n = 0;
        for (uint32_t i = 0; i < e->chslot_n.current; i++) {
            n += e->chslots[i].opcode == D;
        }
        return n;
    };
    run(1);
    EXPECT_EQ(slots(), 1u);
    // Now 107 subticks in, still inside the stretched row. The next two reach the first subtick of
    // row 1, by which time the slot has to be gone.
    run(106);
    EXPECT_EQ(slots(), 1u);
    run(2);
    EXPECT_EQ(slots(), 0u);
    const std::vector<Hit> want = {{0, 0, 0, 0, 0x40, 0}, {108, 0, 1, 0, 0x41, 0}};
    EXPECT_EQ(hits, want);
}

TEST_F(Seq, PatternLoopPlaysItsRowsThreeTimesInEveryType) {
    for (uint8_t type : {1, 2, 3}) {
        hits.clear();
        SongBuilder b;
        b.type = type;
        b.subticks_per_row = 6;
        // 0xB0 marks row 4 as the loop start and 0xB2 on row 8 goes back twice, which makes three
        // passes. The recorders sit on channel 1 to show that the whole song loops, not just the
        // channel with the effect.
        b.add(0, 0, ev(4, S, {0xB0}));
        b.add(0, 0, ev(8, S, {0xB2}));
        b.add(0, 1, ev(4, 0x40));
        b.add(0, 1, ev(8, 0x41));
        b.add(0, 1, ev(9, 0x42));
        play(b);
        run(6 * 64);
        std::vector<uint32_t> rows;
        for (const Hit &h : hits) {
            rows.push_back(h.row);
        }
        EXPECT_EQ(rows, (std::vector<uint32_t>{4, 8, 4, 8, 4, 8, 9})) << "type " << (int)type;
        // The loop's rows are not visits: the song ends after its 64 rows plus two loops.
        EXPECT_FALSE(doz_test_engine()->state & DOZ_STATE_WRAPPED);
        // The loop adds 2 * 5 rows, so the song takes 74 rows; after the first 64, these 11 carry
        // it past the end with a row to spare.
        run(6 * 11);
        EXPECT_TRUE(doz_test_engine()->state & DOZ_STATE_WRAPPED) << "type " << (int)type;
        doz_song_unselect();
        doz_slot_free(0, group);
    }
}

TEST_F(Seq, OrderListSkipsEndsAndWrapsWithAndWithoutRepeat) {
    for (uint8_t state :
         {(uint8_t)DOZ_STATE_PLAYING, (uint8_t)(DOZ_STATE_PLAYING | DOZ_STATE_REPEAT)}) {
        hits.clear();
        SongBuilder b;
        // Order 1 is skipped, order 3 ends the list, and the 0 behind it must never play. Pattern
        // 1 is therefore reported at order 2.
        b.orders = {0, 0xFFFE, 1, 0xFFFF, 0};
        b.add(0, 0, ev(0, 0x40));
        b.add(1, 0, ev(0, 0x41));
        play(b, state);
        // Room for three patterns: with repeat, order 0 starts again at 36 * 128, and the run
        // stops just before a fourth pattern would begin.
        uint64_t n = run(36 * 64 * 3);
        const DOZ_ENGINE *e = doz_test_engine();
        EXPECT_TRUE(e->state & DOZ_STATE_WRAPPED);
        if (state & DOZ_STATE_REPEAT) {
            ASSERT_EQ(hits.size(), 3u);
            EXPECT_EQ(hits[2], (Hit{36 * 128, 0, 0, 0, 0x40, 0}));
            EXPECT_TRUE(e->state & DOZ_STATE_PLAYING);
        } else {
            EXPECT_EQ(n, 36u * 128);
            EXPECT_FALSE(e->state & DOZ_STATE_PLAYING);
            ASSERT_EQ(hits.size(), 2u);
        }
        EXPECT_EQ(hits[1], (Hit{36 * 64, 2, 0, 0, 0x41, 0}));
        doz_song_unselect();
        doz_slot_free(0, group);
    }
}

TEST_F(Seq, APatternTwiceInARowIsNoWrap) {
    SongBuilder b;
    b.orders = {0, 0, 0xFFFF};
    b.subticks_per_row = 6;
    b.add(0, 0, ev(0, 0x40));
    play(b);
    // Visits are tracked by order, not by pattern: orders 0 and 1 share pattern 0, yet both play
    // in full, 128 rows of 6 subticks.
    EXPECT_EQ(run(100000), 6u * 128);
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(Seq, BreaksFrom64AndJumpsPastTheListEnd) {
    SongBuilder b;
    b.orders = {0, 1, 0xFFFF};
    b.subticks_per_row = 6;
    b.add(0, 0, ev(0, C, {0x70})); // row 70: row 0 of the next order
    b.add(1, 0, ev(0, 0x41));
    b.add(1, 0, ev(1, B, {200})); // past the order count: the end of the list
    play(b);
    uint64_t n = run(100000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (Hit{6, 1, 0, 0, 0x41, 0}));
    // Order 1 row 1 jumps to the end, the restart order 0 was visited: wrapped, stopped.
    EXPECT_EQ(n, 18u);
    EXPECT_FALSE(doz_test_engine()->state & DOZ_STATE_PLAYING);
}

TEST_F(Seq, NothingPlayableFromTheRestartOrderStops) {
    SongBuilder b;
    b.orders = {0, 0xFFFE, 0xFFFF};
    b.restart = 1;
    b.subticks_per_row = 6;
    play(b);
    // From restart order 1 there is only a skip and the end marker, so the song stops after its 64
    // rows. No played position came round again, so it doesn't count as wrapped.
    EXPECT_EQ(run(100000), 6u * 64);
    EXPECT_FALSE(doz_test_engine()->state & DOZ_STATE_WRAPPED);
    EXPECT_FALSE(doz_test_engine()->state & DOZ_STATE_PLAYING);
}

TEST_F(Seq, PositioningUsesTrackLengthsAndWaitsForTheRow) {
    SongBuilder b;
    b.orders = {0, 1, 0xFFFF};
    // Pattern 1: channel 0 has no events though its track holds the pattern's block.
    b.add(1, 2, ev(3, 0x42));
    b.add(1, 2, ev(7, 0x43));
    play(b);
    // Arguments with all bits set leave their setting as it is; only order 1 and row 5 change
    // here.
    doz_set_params(-1, 0xFFFF, 0xFF, 0xFF, 1, 5, 0xFFFF, 0xFFFF);
    const DOZ_ENGINE *e = doz_test_engine();
    EXPECT_EQ(e->pattern, 1);
    EXPECT_EQ(e->stream[0], nullptr);
    // The event on row 3 lies before the position and is passed over; the next one, on row 7, is 2
    // rows away and runs at 2 * 36 = 72.
    EXPECT_EQ(e->rows_wait[2], 2);
    run(36 * 3);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (Hit{72, 1, 7, 2, 0x43, 0}));
}

TEST_F(Seq, MeasureCountsFramesToTheEndAndFromTheStartToTheWrap) {
    SongBuilder b;
    b.orders = {0, 1, 0xFFFF};
    b.restart = 1;
    play(b);
    int32_t to_end = 0, to_wrap = 0;
    EXPECT_EQ(doz_measure(&to_end, &to_wrap), 0);
    // 128 rows of 36 subticks at 300 subticks (147 frames each) a second; the wrapping
    // subtick is not counted.
    EXPECT_NEAR(to_end, (128 * 36 - 1) * 147.0, 128 * 36 * 147 * 1e-4);
    // The song wrapped at order 1 row 0.
    EXPECT_NEAR(to_wrap, (64 * 36 - 1) * 147.0, 64 * 36 * 147 * 1e-4);
    EXPECT_EQ(doz_test_engine()->state, DOZ_STATE_PLAYING); // kept
    // A position that is never reached: 2, -1, the position kept.
    doz_set_params(-1, 0xFFFF, 0xFF, 0xFF, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    // The previous call set only the order and this one only the row, giving order 0, row 63.
    doz_set_params(-1, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 63, 0xFFFF, 0xFFFF);
    int32_t out = 0;
    EXPECT_EQ(doz_measure_to_start(0, &out), 0);
    EXPECT_NEAR(out, (63 * 36 - 1) * 147.0, 63 * 36 * 147 * 1e-4);
    // Order 2 is the end marker, which playback from the start never stands on.
    doz_set_params(-1, 0xFFFF, 0xFF, 0xFF, 2, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(doz_measure_to_start(0, &out), 2);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(doz_test_engine()->order, 2u);
}

TEST_F(Seq, SelectionRollsBackEveryFailedAllocation) {
    SongBuilder b;
    b.add(0, 0, ev(0, 0x40));
    DOZ_SONG *s = b.build(group);
    doz_slot_set(0, s);
    uint32_t before = alloc_group_count(doz_group());
    uint32_t failures = 0;
    // Fails the first allocation, then the second and so on, until a selection gets through. Each
    // failure has to leave no song selected and the engine's own group at its earlier count, while
    // the song stays in slot 0 for the next try.
    for (uint32_t n = 1; n < 50; n++) {
        alloc_group_fail_at(n);
        int32_t r = doz_song_select(0);
        // Switched off right after the call so that no later allocation is hit.
        alloc_group_fail_at(0);
        if (r == 0) {
            break;
        }
        failures++;
        EXPECT_EQ(r, 2);
        EXPECT_EQ(doz_test_engine()->song, nullptr);
        EXPECT_EQ(alloc_group_count(doz_group()), before) << n;
    }
    EXPECT_GE(failures, 2u);
    // An empty slot: 1, and the previous selection is dropped.
    EXPECT_EQ(doz_song_select(5), 1);
    EXPECT_EQ(doz_test_engine()->song, nullptr);
}

TEST_F(Seq, ANewStartForgetsTheRowTheEngineStoodOnBefore) {
    SongBuilder b;
    b.subticks_per_row = 6;
    play(b);
    run(6 * 40); // stands on row 40
    doz_song_unselect();
    ASSERT_EQ(doz_song_select(0), 0);
    doz_song_reset();
    // The state is given again to start playback. Row 40 from the first run must not count as
    // visited, or the song would end early.
    doz_set_params(-1, 0xFFFF, 0xFF, DOZ_STATE_PLAYING, 0, 0, 0xFFFF, 0xFFFF);
    // All 64 rows play before the song comes back to row 0.
    EXPECT_EQ(run(100000), 6u * 64);
    EXPECT_TRUE(doz_test_engine()->state & DOZ_STATE_WRAPPED);
}

TEST_F(Seq, AStreamThatEndsInsideAnEventEndsThere) {
    SongBuilder b;
    b.add(0, 0, ev(0, 0x40, {1}));
    b.add(0, 0, ev(1, 0x41, {1, 2, 3, 4}));
    // The steps of play() are written out here because the track has to be shortened between
    // building the song and selecting it.
    DOZ_SONG *s = b.build(group);
    // Cut the second event inside its payload: nothing behind the stream's end is read.
    DOZ_TRACK *t = doz_song_tracks(s)[0];
    t->length -= 2;
    doz_slot_set(0, s);
    ASSERT_EQ(doz_song_select(0), 0);
    doz_song_reset();
    doz_set_params(0x20000, 44100, 0x13, DOZ_STATE_PLAYING, 0, 0, 256, 128);
    base = doz_test_engine()->subtick_count;
    run(36 * 3);
    ASSERT_EQ(hits.size(), 2u);
    // Of the bytes 1, 2, 3, 4 only the first two remain, and the absent upper ones read as zero.
    // The event still runs, and then the channel's stream is finished.
    EXPECT_EQ(hits[1].payload, 0x0201u); // the bytes the stream holds
    EXPECT_EQ(doz_test_engine()->stream[0], nullptr);
}
