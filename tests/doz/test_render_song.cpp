// End to end: a fixture song of four channels and the common effects, 10 seconds in each host
// format, kept as regression hashes; skip and render keep the same time.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_engine.h"
#include "fx_harness.h"

namespace {

using fxs3m::Cell;
using fxs3m::note;

// Builds a two-pattern song in memory and drives it through the engine's public calls by way of
// the harness. One test hashes long renders in several formats, so a change to any output byte
// shows. The others compare engine snapshots taken after rendering, skipping and measuring, each
// from a fresh start of the same song, since these calls move the song and its voices. Buffer
// sizes are in bytes, so frame counts are multiplied by the frame size of the chosen format.
Cell cell(int row, int ch, int nt, int ins, int vol, char cmd = 0, int info = 0) {
    Cell c;
    c.row = row;
    c.channel = ch;
    c.note = nt;
    c.instrument = ins;
    c.volume = vol;
    c.command = cmd;
    c.info = info;
    return c;
}

fxs3m::Song fixture() {
    fxs3m::Song s = fxs3m::basic(4);
    s.cwt = 0x1320;
    // At speed 4 and tempo 140 a row lasts 4 x 2.5 / 140 s, about 71 ms. Two patterns of 64 rows
    // take at most 9.2 s, so a ten-second render goes past the jump at the end of the second.
    s.speed = 4;
    s.tempo = 140;
    s.samples.push_back(fxs3m::square(4000, 40, 90));
    s.samples.push_back(fxs3m::saw(3000, 64));
    fxs3m::Sample hit = fxs3m::saw(2500, 25, false);
    hit.volume = 50;
    s.samples.push_back(hit);
    std::vector<Cell> a, b;
    for (int r = 0; r < 64; r += 4) {
        // The note climbs a semitone every four rows and wraps after twelve, at row 48. Rows
        // divisible by 8 carry an arpeggio, those between them a vibrato.
        a.push_back(
            cell(r, 0, note(4, (r / 4) % 12), 1, 48, r % 8 ? 'H' : 'J', r % 8 ? 0x46 : 0x37));
        a.push_back(cell(r + 1, 0, -1, 0, -1, 'D', 0x03));
        a.push_back(cell(r, 2, note(3, 0), 3, -1, 'Q', 0x43));
        a.push_back(cell(r + 2, 2, 254, 0, -1));
    }
    for (int r = 0; r < 64; r += 8) {
        // Rows 0 to 56 give S80 to S87, moving the pan from hard left toward the centre.
        a.push_back(cell(r, 1, note(3, 7), 2, 40, 'S', 0x80 + r / 8));
        // With G and no instrument, the note is the target of a slide from the one already
        // playing.
        a.push_back(cell(r + 4, 1, note(4, 2), 0, -1, 'G', 0x20));
        a.push_back(cell(r, 3, note(5, 0), 2, 30, 'E', 0x04));
        // The cut at tick 2 falls inside the row because the speed is 4.
        a.push_back(cell(r + 6, 3, -1, 0, -1, 'S', 0xC2));
    }
    b = a;
    b.push_back(cell(20, 0, -1, 0, -1, 'T', 0x96));
    b.push_back(cell(40, 1, -1, 0, -1, 'V', 0x30));
    b.push_back(cell(63, 0, -1, 0, -1, 'B', 0x00));
    s.patterns = {a, b};
    s.orders = {0, 1};
    return s;
}

TEST(RenderSong, TenSecondsInEveryHostFormat) {
    struct Case {
        uint8_t format;
        uint32_t crc;
    } cases[] = {
        {0x00, 0x7B00D903}, {0x02, 0xF0B94765}, {0x11, 0x4CFC98CD}, {0x13, 0xDAFCA8CC}, // nearest
        {0x04, 0x207CF1B5}, {0x06, 0xDB873701}, {0x15, 0x8EC5FE9A}, {0x17, 0x028B152B}, // linear
        {0x08, 0x673D5DC1}, {0x0A, 0x1CE1C778}, {0x19, 0x43F729A5}, {0x1B, 0x0EC3968A}, // quadratic
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(fxh::start(fixture(), c.format));
        // Bit 0 means 16-bit and bit 1 stereo, and each doubles the frame: 0x00 gives 1 byte, 0x02
        // gives 2 and 0x13 gives 4.
        const uint32_t bytes_per_frame = 1u << ((c.format & 1) + ((c.format >> 1) & 1));
        std::vector<uint8_t> pcm;
        // In the host's pieces: a first second, then 100 ms refills.
        std::vector<uint8_t> piece = fxh::render(44100 * bytes_per_frame);
        pcm.insert(pcm.end(), piece.begin(), piece.end());
        // 90 pieces of 4410 frames and the first 44100 make 441000 frames, ten seconds.
        for (int i = 0; i < 90; i++) {
            piece = fxh::render(4410 * bytes_per_frame);
            pcm.insert(pcm.end(), piece.begin(), piece.end());
        }
        const uint32_t crc = crc32_calc(pcm.data(), (uint32_t)pcm.size());
        printf("format 0x%02X crc 0x%08X\n", c.format, crc);
        EXPECT_EQ(crc, c.crc) << std::hex << (int)c.format;
        // Not silence.
        size_t loud = 0;
        // Silence is 0x80 in the unsigned formats and 0 in the signed ones, so bytes are compared
        // with the first one instead of with a fixed value.
        for (size_t i = 0; i < pcm.size(); i++)
            loud += pcm[i] != pcm[0];
        EXPECT_GT(loud, pcm.size() / 4);
        fxh::stop();
    }
}

TEST(RenderSong, SkipKeepsTimeWithRender) {
    ASSERT_TRUE(fxh::start(fixture()));
    fxh::render_s16(3 * 44100);
    const fxh::Sub rendered = fxh::now();
    ASSERT_TRUE(fxh::start(fixture()));
    // The skip takes bytes: 132300 frames of 4 bytes, the same span as the render above.
    doz_skip(3 * 44100 * 4);
    const fxh::Sub skipped = fxh::now();
    EXPECT_EQ(skipped.order, rendered.order);
    EXPECT_EQ(skipped.row, rendered.row);
    // An equal sample position shows that skipping moves the voices on too, not just the rows.
    EXPECT_EQ(skipped.pos, rendered.pos);
    fxh::stop();
}

// Measuring back to the song's position with voices moving on leaves them playing where the
// song stands, as a silent measure does not.
TEST(RenderSong, MeasureToStartMovesVoicesOn) {
    int32_t silent = -1, moving = -1;
    ASSERT_TRUE(fxh::start(fixture()));
    fxh::render_s16(2 * 44100);
    EXPECT_EQ(doz_measure_to_start(0, &silent), 0);
    // The first measure has already changed the engine, so the second starts again from the same
    // two seconds.
    ASSERT_TRUE(fxh::start(fixture()));
    fxh::render_s16(2 * 44100);
    const fxh::Sub at = fxh::now();
    EXPECT_EQ(doz_measure_to_start(1, &moving), 0);
    EXPECT_EQ(moving, silent);
    // The result is in frames and can't exceed the 88200 rendered.
    EXPECT_GT(moving, 44100);
    EXPECT_LE(moving, 2 * 44100);
    const fxh::Sub after = fxh::now();
    EXPECT_EQ(after.row, at.row);
    EXPECT_EQ(after.order, at.order);
    EXPECT_TRUE(after.voice);
    EXPECT_GT(after.voices_playing, 0u);
    fxh::stop();
}

TEST(RenderSong, OddByteCountsRenderWholeFramesOnly) {
    ASSERT_TRUE(fxh::start(fixture()));
    std::vector<uint8_t> buf(11, 0xEE);
    doz_render(buf.data(), 7); // one 4-byte frame
    // Bytes 4 to 6 are too few for a second frame and must keep their fill.
    EXPECT_EQ(buf[4], 0xEE);
    EXPECT_EQ(doz_render(buf.data(), 0), 0);
    fxh::stop();
}

} // namespace
