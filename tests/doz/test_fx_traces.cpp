// Effect traces: one-channel songs run subtick by subtick, with channel 0's main voice recorded
// at the start of every tick.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fx_harness.h"

namespace {

using fxs3m::Cell;
using fxs3m::note;

constexpr uint16_t kType1 = 0x1301; // trackers up to 0x130F
constexpr uint16_t kType2 = 0x1320;
constexpr uint16_t kType3 = 0x1400;
constexpr uint32_t kBase = 0xDA760000u;

fxs3m::Song song_of(uint16_t cwt, std::vector<Cell> cells, uint8_t speed = 6) {
    fxs3m::Song s = fxs3m::basic(1);
    s.cwt = cwt;
    s.speed = speed;
    s.samples.push_back(fxs3m::square(8000, 32, 100));
    s.samples.push_back(fxs3m::square(1000, 32, 100));
    s.samples.back().loop = false;
    s.patterns.push_back(cells);
    s.patterns.push_back({});
    return s;
}

Cell cell(int row, int nt, int ins, int vol, char cmd, int info) {
    Cell c;
    c.row = row;
    c.note = nt;
    c.instrument = ins;
    c.volume = vol;
    c.command = cmd;
    c.info = info;
    return c;
}
Cell fx(int row, char cmd, int info) {
    return cell(row, -1, 0, -1, cmd, info);
}
Cell c4(int row, int vol, char cmd = 0, int info = 0) {
    return cell(row, note(4, 0), 1, vol, cmd, info);
}

using Field = std::function<int64_t(const fxh::Sub &)>;
const Field kBaseVolume = [](const fxh::Sub &s) { return (int64_t)s.base_volume; };
const Field kPeriod = [](const fxh::Sub &s) { return (int64_t)(s.freq ? kBase / s.freq : 0); };
const Field kModulation = [](const fxh::Sub &s) { return (int64_t)(int32_t)s.modulation; };
const Field kBpm = [](const fxh::Sub &s) { return (int64_t)s.bpm; };
const Field kRow = [](const fxh::Sub &s) { return (int64_t)s.row; };
const Field kPos = [](const fxh::Sub &s) { return (int64_t)s.pos; };
const Field kReleased = [](const fxh::Sub &s) { return (int64_t)((s.voice_flags & 0x80) ? 1 : 0); };
const Field kEventGlobal = [](const fxh::Sub &s) { return (int64_t)s.event_global; };
const Field kMixerGlobal = [](const fxh::Sub &s) { return (int64_t)s.mixer_global; };
const Field kPan = [](const fxh::Sub &s) { return (int64_t)s.pan; };
const Field kVolume = [](const fxh::Sub &s) { return (int64_t)s.volume; };
const Field kAudible = [](const fxh::Sub &s) { return (int64_t)s.audible; };
const Field kVolumeOffset = [](const fxh::Sub &s) { return (int64_t)s.volume_offset; };
const Field kChannelVolume = [](const fxh::Sub &s) { return (int64_t)s.channel_volume; };

// Period of C-4 with a C2 speed of 8363: 0xDA760000 / (8363 x 256).
const int64_t P = kBase / (8363u * 256u);

struct Trace {
    const char *what;
    uint16_t cwt;
    std::vector<Cell> cells;
    Field field;
    std::vector<int64_t> ticks; // the field at the start of each tick from the song's start
    uint8_t speed = 6;
};

TEST(FxTraces, Table) {
    const Trace traces[] = {
        // D: D0F always acts on the first tick too; normal slides skip it in these songs.
        {"D0F type 1", kType1, {c4(0, 50, 'D', 0x0F)}, kBaseVolume, {70, 40, 10, 0, 0, 0}},
        {"D20 type 1", kType1, {c4(0, 50, 'D', 0x20)}, kBaseVolume, {100, 104, 108, 112, 116, 120}},
        {"DF2 fine", kType1, {c4(0, 50, 'D', 0xF2)}, kBaseVolume, {96, 96, 96, 96, 96, 96}},
        {"D2F fine up",
         kType3,
         {c4(0, 50, 'D', 0x2F)},
         kBaseVolume,
         {104, 104, 104, 104, 104, 104}},
        // Both nibbles set: the older trackers slide down by y, the newest do nothing.
        {"D23 type 1", kType1, {c4(0, 50, 'D', 0x23)}, kBaseVolume, {100, 94, 88, 82, 76, 70}},
        {"D23 type 3", kType3, {c4(0, 50, 'D', 0x23)}, kBaseVolume, {100, 100, 100, 100, 100, 100}},
        // E and F move the period: fine forms once on the first subtick, normal ones later.
        {"EF2", kType1, {c4(0, 64, 'E', 0xF2)}, kPeriod, {P + 8, P + 8, P + 8}},
        {"EE2", kType1, {c4(0, 64, 'E', 0xE2)}, kPeriod, {P + 2, P + 2, P + 2}},
        {"E02", kType1, {c4(0, 64, 'E', 0x02)}, kPeriod, {P, P + 8, P + 16, P + 24}},
        {"F03", kType1, {c4(0, 64, 'F', 0x03)}, kPeriod, {P, P - 12, P - 24, P - 36}},
        // H44 with the loader's vibrato shift of 5: a swing of +31 / -32 periods.
        {"H44 type 1",
         kType1,
         {c4(0, 64, 'H', 0x44), fx(1, 'H', 0x44), fx(2, 'H', 0x44)},
         kModulation,
         {0, 12, 22, 29, 31, 29, 29, 22, 12, 0, -13, -23, -23, -30, -32, -30, -23, -13}},
        // U: the same with a shift two larger.
        {"U44 type 1", kType1, {c4(0, 64, 'U', 0x44)}, kModulation, {0, 3, 5, 7, 7, 7}},
        // J47: 1.0, four semitones up, seven up, by tick.
        {"J47",
         kType1,
         {c4(0, 64, 'J', 0x47)},
         kModulation,
         {65536, 82570, 98193, 65536, 82570, 98193}},
        // Q52: a new note every 2 ticks, each 32 quieter.
        {"Q52",
         kType1,
         {c4(0, 50, 'Q', 0x52)},
         kBaseVolume,
         {100, 100, 68, 68, 36, 36, 4, 4, 0, 0},
         10},
        {"Q52 type 3",
         kType3,
         {c4(0, 50, 'Q', 0x52)},
         kBaseVolume,
         {100, 100, 68, 68, 36, 36, 4, 4, 0, 0},
         10},
        // T12 slides the tempo up by 2 BPM a tick after the first in type 3; ignored before.
        {"T12 type 3", kType3, {c4(0, 64, 'T', 0x12)}, kBpm, {125, 127, 129, 131, 133, 135}},
        {"T12 type 1", kType1, {c4(0, 64, 'T', 0x12)}, kBpm, {125, 125, 125, 125, 125, 125}},
        {"T1F capped",
         kType3,
         {c4(0, 64, 'T', 0x1F), fx(1, 'T', 0x1F), fx(2, 'T', 0x1F)},
         kBpm,
         {125, 140, 155, 170, 185, 200, 200, 215, 230, 245, 255, 255, 255}},
        {"T90", kType1, {c4(0, 64, 'T', 0x90)}, kBpm, {144, 144}},
        // V: the older trackers take 0..64 into the event volume at the subtick's end, the
        // newest 0..128 into the mixer's.
        {"V20 type 1", kType1, {c4(0, 64, 'V', 0x20)}, kEventGlobal, {64, 64}},
        {"V20 type 3", kType3, {c4(0, 64, 'V', 0x20)}, kMixerGlobal, {32, 32}},
        // C12: the next order at row 12.
        {"C12", kType1, {c4(0, 64, 'C', 0x12)}, kRow, {0, 0, 0, 0, 0, 0, 12}},
        // SB0 at row 1, SB2 at row 2: rows 1-2 three times.
        {"SB type 1",
         kType1,
         {c4(0, 64), fx(1, 'S', 0xB0), fx(2, 'S', 0xB2)},
         kRow,
         {0, 1, 2, 1, 2, 1, 2, 3},
         1},
        {"SB type 2",
         kType2,
         {c4(0, 64), fx(1, 'S', 0xB0), fx(2, 'S', 0xB2)},
         kRow,
         {0, 1, 2, 1, 2, 1, 2, 3},
         1},
        {"SB type 3",
         kType3,
         {c4(0, 64), fx(1, 'S', 0xB0), fx(2, 'S', 0xB2)},
         kRow,
         {0, 1, 2, 1, 2, 1, 2, 3},
         1},
        // SC: note cut at tick y; SC0 does nothing in the older trackers and cuts at tick 1 in
        // the newest.
        {"SC3", kType1, {c4(0, 64, 'S', 0xC3)}, kReleased, {0, 0, 0, 1, 1, 1}},
        {"SC0 type 1", kType1, {c4(0, 64, 'S', 0xC0)}, kReleased, {0, 0, 0, 0, 0, 0}},
        {"SC0 type 3", kType3, {c4(0, 64, 'S', 0xC0)}, kReleased, {0, 1, 1}},
        // O: an offset into the sample, wrapped into the loop past its end.
        {"O10", kType1, {c4(0, 64, 'O', 0x10)}, kPos, {4096, 4096}},
        {"O30 past the end, looped", kType1, {c4(0, 64, 'O', 0x30)}, kPos, {12288 % 8000}},
        {"O10 unlooped past the end",
         kType1,
         {cell(0, note(4, 0), 2, 64, 'O', 0x10)},
         kReleased,
         {1}},
        // X pans from the newest trackers; the loader doubles them and they stay within 0..128.
        {"X40", kType3, {c4(0, 64, 'X', 0x40)}, kPan, {64}},
        {"XFF", kType3, {c4(0, 64, 'X', 0xFF)}, kPan, {128}},
        // A: a new speed shortens the row it is on.
        {"A03", kType1, {c4(0, 64, 'A', 0x03)}, kRow, {0, 0, 0, 1, 1, 1}},
        // I21: on for 2 ticks, off for 1; the older trackers silence the voice's volume, the
        // newest the channel.
        {"I21 type 1", kType1, {c4(0, 64, 'I', 0x21)}, kVolume, {128, 128, 0, 128, 128, 0}},
        {"I21 type 3", kType3, {c4(0, 64, 'I', 0x21)}, kAudible, {1, 1, 0, 1, 1, 0}},
        // R44: the older trackers offset the channel's volume, the newest modulate the slot,
        // from the 256-step sine (one step late).
        {"R44 type 1", kType1, {c4(0, 64, 'R', 0x44)}, kVolumeOffset, {0, 6, 11, 14, 15, 14}},
        {"R44 type 3", kType3, {c4(0, 64, 'R', 0x44)}, kModulation, {0, 5, 11, 14, 16, 14}},
        // M and N (channel volume) and W (mixer volume) act only in the newest trackers.
        {"M20 type 3", kType3, {c4(0, 64, 'M', 0x20)}, kChannelVolume, {64}},
        {"M20 type 1", kType1, {c4(0, 64, 'M', 0x20)}, kChannelVolume, {128}},
        {"N02 type 3",
         kType3,
         {c4(0, 64, 'M', 0x20), fx(1, 'N', 0x02)},
         kChannelVolume,
         {64, 64, 64, 64, 64, 64, 64, 60, 56, 52}},
        {"W02 type 3", kType3, {c4(0, 64, 'W', 0x02)}, kMixerGlobal, {128, 126, 124, 122}},
        // P: x moves the pan left, y right.
        {"P02",
         kType3,
         {cell(0, note(4, 0), 1, 64, 'X', 0x40), fx(1, 'P', 0x02)},
         kPan,
         {64, 64, 64, 64, 64, 64, 64, 68, 72, 76, 80, 84}},
    };
    for (const Trace &t : traces) {
        ASSERT_TRUE(fxh::start(song_of(t.cwt, t.cells, t.speed))) << t.what;
        const std::vector<fxh::Sub> ticks = fxh::ticks(fxh::run((uint32_t)(6 * t.ticks.size())));
        std::vector<int64_t> got;
        for (const fxh::Sub &s : ticks)
            got.push_back(t.field(s));
        EXPECT_EQ(got, t.ticks) << t.what;
        fxh::stop();
    }
}

// The fine-vibrato flag has its own bit: a random panbrello's countdown never changes which
// vibrato K continues.
TEST(FxTraces, RandomPanbrelloKeepsTheFineVibratoFlag) {
    ASSERT_TRUE(fxh::start(song_of(
        kType3, {c4(0, 64, 'U', 0x44), fx(1, 'S', 0x53), fx(2, 'Y', 0x94), fx(3, 'K', 0x00)})));
    const std::vector<fxh::Sub> subs = fxh::run(6 * 4);
    EXPECT_EQ(subs.back().slot_opcode, 0x35); // U goes on
    fxh::stop();
}

// A tone portamento slides by 4 x speed a tick toward the target and stops on it.
TEST(FxTraces, TonePortamentoStopsOnTheTarget) {
    ASSERT_TRUE(fxh::start(song_of(kType1, {c4(0, 64), cell(1, note(4, 2), 0, -1, 'G', 0x10)})));
    const std::vector<fxh::Sub> t = fxh::ticks(fxh::run(6 * 12));
    const int64_t target = kBase / ((uint32_t)(((uint64_t)73562 * 8363) >> 8));
    std::vector<int64_t> got;
    for (size_t i = 6; i < 12; i++)
        got.push_back(kPeriod(t[i]));
    EXPECT_EQ(got, (std::vector<int64_t>{P, P - 64, P - 128, target, target, target}));
}

} // namespace
