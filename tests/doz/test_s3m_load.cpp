// The S3M loader: header conversion, channels, samples, the re-encoded streams and hostile
// images.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "doz_alloc.h"
#include "doz_song.h"
#include "doz_seq.h"
#include "s3m_builder.h"
#include "doz_support.h"
#include "fuzz_seeds.h"
#include "velmo_test_env.h"

namespace {

// Builds S3M images with a small builder, loads them from memory or a file, and checks the
// resulting song record field by field and its event streams byte by byte. This fixture ties an
// image, an allocation group and the loaded song together; on leaving scope it frees the song and
// checks that the group is empty, so tests that use it also check for leaks. Tests that patch raw
// bytes or make allocations fail manage the group themselves, and must free each song before
// deleting its group.
struct Loaded {
    ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = nullptr;
    std::vector<uint8_t> image;
    // The image is built here, so later changes to the builder don't reach a song already loaded.
    // A refused load leaves the song null, which tests check where they expect it.
    explicit Loaded(const S3mBuilder &b, uint8_t mode = 2) : image(b.build()) {
        song = s3m_load_memory(image.data(), image.size(), mode, group);
    }
    // The count is checked after a refused load too, so a loader that gives up halfway must have
    // released its blocks.
    ~Loaded() {
        if (song) {
            doz_song_free_in(song, group, 1);
        }
        EXPECT_EQ(alloc_group_count(group), 0u) << "blocks left after freeing the song";
        alloc_group_delete(group);
    }
    // Tracks lie pattern by pattern, 32 to a pattern, though only 31 channels play. Channel 3 of
    // pattern 1 is entry 35.
    DOZ_TRACK *track(uint32_t pattern, uint32_t channel) const {
        return doz_song_tracks(song)[pattern * 32 + channel];
    }
};

std::vector<uint8_t> stream_bytes(const DOZ_TRACK *t) {
    // An empty track may have a null stream or point at another channel's data, so the length
    // decides and not the pointer.
    if (t->length == 0) {
        return {};
    }
    return std::vector<uint8_t>(t->stream, t->stream + t->length);
}

// Walks a stream event by event; the walk must end exactly at the stream's length (so the
// sizing pass and the writing pass agree).
uint32_t count_events(const DOZ_TRACK *t) {
    // An event is a delta byte, optional prefix bytes from 0x7B to 0x7F, three header bytes and a
    // payload.
    const uint8_t *p = t->stream, *end = t->stream + t->length;
    uint32_t n = 0;
    while (p < end) {
        p++; // delta
        while (p < end && *p >= 0x7B && *p <= 0x7F) {
            p++;
        }
        EXPECT_LE(p + 3, end);
        // The top bits of the first two header bytes give the payload size: codes 0, 1 and 2 mean
        // that many bytes, code 3 means four. In 0x7D, 0xA1, 0, 1, 6 the header starts at 0xA1, so
        // the code is 1 and the 6 is the payload.
        uint32_t code = (p[0] >> 7) | ((p[1] >> 7) << 1);
        p += 3 + (code == 3 ? 4 : code);
        n++;
    }
    // A wrong payload size would carry the walk past the end or leave it out of step.
    EXPECT_EQ(p, end);
    return n;
}

} // namespace

TEST(S3mLoad, HeaderConversionByTrackerVersionAndLoadMode) {
    struct Case {
        uint16_t version, flags;
        uint8_t mode;
        uint8_t fa, fb, fc, fd;
        uint32_t low, high;
        uint8_t groups;
    };
    // The rows vary version, header flags and load mode together. The one with flag 16 has the
    // narrowest frequency range, and version 0x1400 spans all 32-bit values.
    const Case cases[] = {
        {0x1300, 0, 2, 0x01, 19, 0x2D, 1, 0x1B100, 0x369D600, 3},
        {0x1301, 0, 0, 0x01, 27, 0x2D, 2, 111360, 0x369CF00, 3},
        {0x1320, 65, 1, 0x00, 19, 0x45, 1, 0x1B100, 0x369D600, 4},
        {0x1320, 16, 2, 0x41, 27, 0x4D, 1, 1068288, 8088576, 4},
        {0x1400, 8, 2, 0x31, 25, 0x75, 1, 0, 0xFFFFFFFFu, 14},
    };
    for (const Case &c : cases) {
        S3mBuilder b;
        b.version = c.version;
        b.flags = c.flags;
        // The song lives for one pass of the loop, so each case is freed and checked for leaks
        // before the next.
        Loaded l(b, c.mode);
        ASSERT_NE(l.song, nullptr) << std::hex << c.version;
        const DOZ_SONG_HEADER *h = l.song->header;
        EXPECT_EQ(h->flags_a, c.fa) << std::hex << c.version << " " << c.flags;
        EXPECT_EQ(h->flags_b, c.fb) << std::hex << c.version;
        EXPECT_EQ(h->flags_c, c.fc) << std::hex << c.version;
        EXPECT_EQ(h->flags_d, c.fd) << std::hex << c.version;
        EXPECT_EQ(h->freq_low, c.low);
        EXPECT_EQ(h->freq_high, c.high);
        ASSERT_NE(h->effect_memory, nullptr);
        EXPECT_EQ(h->effect_memory[0], c.groups);
        EXPECT_EQ(h->channel_entries, 31);
    }
}

TEST(S3mLoad, HeaderValuesAndTheirFallbacks) {
    S3mBuilder b;
    b.title = "Tune";
    {
        Loaded l(b);
        const DOZ_SONG_HEADER *h = l.song->header;
        EXPECT_STREQ((const char *)l.song->info, "Tune");
        EXPECT_EQ(h->master_volume, 0x30);
        EXPECT_EQ(h->mixer_global_volume, 128);
        EXPECT_EQ(h->event_global_volume, 128);
        // A tick has 6 subticks, so speed 6 gives 36 a row.
        EXPECT_EQ(h->subticks_per_row, 36);
        // With 36 subticks this period makes a row of 36 x 4800000 / 1440000 / 1000 = 0.12 s,
        // which is six ticks of 20 ms at 125 BPM.
        EXPECT_EQ(h->tempo_period, 4800000u);
        EXPECT_EQ(h->separation, 128);
        EXPECT_EQ(h->limits[3], -1);
        EXPECT_EQ(h->limits[4], 0);
        // The last of the 32 entries is filled in as well, though the header counts 31 channels.
        EXPECT_EQ(h->channel_volumes[31], 128);
        EXPECT_EQ(l.song->instrument_count, 0u);
        EXPECT_EQ(l.song->track_count, 32u);
        EXPECT_EQ(l.song->node_set_count, 1u);
        DOZ_PACKED_NODE node;
        const DOZ_NODE_SET *set = doz_song_node_sets(l.song)[0];
        EXPECT_EQ(set->node_count, 1);
        // The node is stored packed, so it is read into a plain struct before its fields are
        // compared.
        doz_packed_node_read(set->nodes, &node);
        EXPECT_EQ(node.type, DOZ_NODE_OUTPUT);
        EXPECT_EQ(node.buffer_length, 0u);
    }
    // Tempo 0 plays at 125 BPM and speed 0 at 6; a global volume above 64 is 64.
    b.tempo = 0;
    b.speed = 0;
    b.global = 90;
    {
        Loaded l(b);
        EXPECT_EQ(l.song->header->tempo_period, 4800000u);
        EXPECT_EQ(l.song->header->subticks_per_row, 36);
        // The S3M volume is doubled after the limit: 64 becomes 128, where 90 would have given
        // 180.
        EXPECT_EQ(l.song->header->event_global_volume, 128);
    }
    // An order count of 0 is refused.
    b.orders.clear();
    Loaded l(b);
    EXPECT_EQ(l.song, nullptr);
}

TEST(S3mLoad, OrdersMapSkipAndEndMarkers) {
    S3mBuilder b;
    b.orders = {0, 254, 1, 255, 0};
    b.patterns = {{}, {}};
    Loaded l(b);
    // The two marker bytes widen to 16-bit values, so they can't be confused with pattern numbers
    // 254 and 255. The order after the end marker is kept and counted.
    const uint16_t want[] = {0, 0xFFFE, 1, 0xFFFF, 0};
    ASSERT_EQ(l.song->header->order_count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(l.song->header->orders[i], want[i]);
    }
}

TEST(S3mLoad, ChannelsMergeBeforeVersion0x1400) {
    S3mBuilder b;
    // Before 0x1400 the setting picks the engine channel, so S3M channels 0 and 1 both land on
    // channel 3. Bit 7 on channel 2 drops its note altogether.
    b.settings[0] = 3;
    b.settings[1] = 3;
    b.settings[2] = 0x83; // disabled
    b.samples.push_back(S3mSample{});
    b.patterns = {{{0, 0, 0x50, 1}, {0, 1, 0x52, 1}, {1, 2, 0x50, 1}}};
    Loaded l(b);
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(count_events(l.track(0, 3)), 2u);
    EXPECT_EQ(l.track(0, 0)->length, 0u);
    EXPECT_EQ(l.track(0, 1)->length, 0u);
    EXPECT_EQ(l.track(0, 2)->length, 0u);
    // The 32nd track is empty with 31 engine channels.
    EXPECT_EQ(l.track(0, 31)->length, 0u);
    // Both notes in S3M channel order.
    std::vector<uint8_t> s = stream_bytes(l.track(0, 3));
    // The high half of a note byte is the octave and the low half the semitone: 0x50 becomes 12 x
    // (5 + 1) + 0 = 72 and 0x52 becomes 74. Each event here takes 6 bytes, so the second note is
    // at byte 9.
    EXPECT_EQ(s[3], 72);
    EXPECT_EQ(s[6 + 3], 74);
    // Left channels 24, right 96, the rest 64 (mode 2); every setting 0x10.
    EXPECT_EQ(l.song->header->channel_pans[0], 24);
    EXPECT_EQ(l.song->header->channel_pans[8], 96);
    EXPECT_EQ(l.song->header->channel_pans[16], 64);
    EXPECT_EQ(l.song->header->channel_settings[2], 0x10);
    // The same image in mode 0 puts the sides hard left and right.
    Loaded zero(b, 0);
    EXPECT_EQ(zero.song->header->channel_pans[0], 0);
    EXPECT_EQ(zero.song->header->channel_pans[8], 128);
}

TEST(S3mLoad, NewTrackersKeepOneChannelEachAndMuteDisabledOnes) {
    S3mBuilder b;
    b.version = 0x1400;
    b.settings[0] = 3;
    b.settings[1] = 3;
    b.settings[2] = 0x83;
    b.pans.assign(32, 0);
    // With bit 5 set, the low four bits times 8 give the pan: 15 gives 120 and 2 gives 16. Channel
    // 0 lacks the bit and stays at the centre, 64.
    b.pans[1] = 0x20 | 15;
    b.pans[2] = 0x20 | 2;
    b.samples.push_back(S3mSample{});
    b.patterns = {{{0, 0, 0x50, 1}, {0, 1, 0x52, 1}, {1, 2, 0x50, 1}}};
    Loaded l(b);
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(count_events(l.track(0, 0)), 1u);
    EXPECT_EQ(count_events(l.track(0, 1)), 1u);
    // A disabled channel keeps its events here; only the extra bit 0x20 in its setting marks it as
    // muted.
    EXPECT_EQ(count_events(l.track(0, 2)), 1u);
    EXPECT_EQ(l.song->header->channel_settings[0], 0x10);
    EXPECT_EQ(l.song->header->channel_settings[2], 0x30);
    EXPECT_EQ(l.song->header->channel_pans[0], 64);
    EXPECT_EQ(l.song->header->channel_pans[1], 120);
    EXPECT_EQ(l.song->header->channel_pans[2], 16);
}

TEST(S3mLoad, DefaultPansCountOnlyWithBit5AndOnlyWhereTheImageHoldsThem) {
    S3mBuilder b;
    b.version = 0x1320;
    b.pans.assign(32, 0x0F); // no bit 5 anywhere
    {
        Loaded l(b);
        // Without bit 5 the low bits are ignored, so the left and right defaults of mode 2 stand.
        EXPECT_EQ(l.song->header->channel_pans[0], 24);
        EXPECT_EQ(l.song->header->channel_pans[9], 96);
    }
    // Read whatever byte 0x35 holds; an image that ends inside the table gives what it has.
    b.pans.assign(32, 0x20 | 8);
    // With no samples or patterns there are no parapointers, so the pan table comes straight after
    // the orders.
    b.patterns.clear();
    std::vector<uint8_t> img = b.build();
    img[0x35] = 0;
    size_t table = 0x60 + b.orders.size();
    // Four entries remain. Channel 3 reads 8 x 8 = 64, while channel 4 has no byte left and falls
    // back to 24.
    img.resize(table + 4);
    ALLOC_GROUP *g = alloc_group_new();
    DOZ_SONG *s = s3m_load_memory(img.data(), img.size(), 2, g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header->channel_pans[3], 64);
    EXPECT_EQ(s->header->channel_pans[4], 24);
    // Version 0x131F and before do not read the table.
    img[0x28] = 0x1F;
    img[0x29] = 0x13;
    DOZ_SONG *old = s3m_load_memory(img.data(), img.size(), 2, g);
    EXPECT_EQ(old->header->channel_pans[0], 24);
    doz_song_free_in(s, g, 1);
    doz_song_free_in(old, g, 1);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(S3mLoad, SamplesBecomeSigned8BitWithCheckedLoops) {
    S3mBuilder b;
    S3mSample wide;
    wide.length = 1000;
    // Flag 4 marks 16-bit data and flag 1 a loop. The length counts samples, so 1000 of them need
    // 2000 bytes.
    wide.flags = 4 | 1;
    wide.loop_start = 10;
    wide.loop_end = 5000; // past the end: clamped
    wide.volume = 80;
    for (uint32_t i = 0; i < 1000; i++) {
        wide.data.push_back((uint8_t)i);       // low byte
        wide.data.push_back((uint8_t)(i * 3)); // high byte
    }
    S3mSample narrow;
    narrow.length = 4;
    // Unsigned data is centred by subtracting 128: 0x80 becomes 0, 0x00 becomes -128, 0xFF becomes
    // 127 and 0x7F becomes -1.
    narrow.data = {0x80, 0x00, 0xFF, 0x7F};
    narrow.flags = 1;
    narrow.loop_start = 3;
    narrow.loop_end = 3; // not after its start: no loop
    narrow.c2speed = 22050;
    S3mSample adlib;
    // Type 2 holds no PCM data. It keeps its place in the list, so later instrument numbers don't
    // shift, but has number -1 and no sample.
    adlib.type = 2;
    b.samples = {wide, narrow, adlib};
    Loaded l(b);
    ASSERT_NE(l.song, nullptr);
    DOZ_INSTRUMENT **ins = doz_song_instruments(l.song);
    EXPECT_EQ(ins[0]->length, 1000u);
    EXPECT_EQ(ins[0]->loop_end, 1000u);
    EXPECT_EQ(ins[0]->flags, 0x80 | DOZ_IF_LOOP);
    // The volume of 80 is limited to 64 before it is doubled.
    EXPECT_EQ(ins[0]->default_volume, 128);
    EXPECT_EQ(ins[0]->number, 0);
    for (uint32_t i = 0; i < 1000; i++) {
        // Only the high byte of each 16-bit sample survives: at 50 it is 150, which becomes 22.
        // The low byte is dropped, and the casts compare modulo 256.
        ASSERT_EQ((uint8_t)ins[0]->sample[i], (uint8_t)(i * 3 - 128)) << i;
    }
    EXPECT_EQ(ins[1]->flags, 0x80);
    EXPECT_EQ(ins[1]->c2speed, 22050u);
    EXPECT_EQ(ins[1]->sample[0], 0);
    EXPECT_EQ(ins[1]->sample[1], -128);
    EXPECT_EQ(ins[1]->sample[2], 127);
    EXPECT_EQ(ins[1]->sample[3], -1);
    EXPECT_EQ(ins[1]->gain, 128);
    EXPECT_EQ(ins[2]->number, -1);
    EXPECT_EQ(ins[2]->default_volume, 128);
    EXPECT_EQ(ins[2]->c2speed, 8363u);
    EXPECT_EQ(ins[2]->sample, nullptr);
    EXPECT_EQ(memcmp(ins[0]->file_name, "FILE.SMP", 8), 0);
    // Signed samples (Ffi 1) stay as they are.
    b.ffi = 1;
    Loaded s(b);
    // The same byte became 0 in the unsigned load above.
    EXPECT_EQ((uint8_t)doz_song_instruments(s.song)[1]->sample[0], 0x80);
}

TEST(S3mLoad, ReencodesCellsIntoExactEventBytes) {
    S3mBuilder b;
    b.version = 0x1400;
    b.samples.push_back(S3mSample{});
    // Cell fields are row, channel, note, instrument, volume, command and info; 255 means no note
    // or no volume.
    S3mCell c0{0, 0, 0x50, 1, 32, 1, 6};      // C-5, ins 1, vol 32, A06
    S3mCell c2{2, 0, 254, 2, 10};             // cut, ins 2, vol 10
    S3mCell c3{3, 0, 0x40, 3, 255, 7, 0x20};  // G20 toward C-4 with ins 3
    S3mCell c4{4, 0, 0x50, 1, 255, 19, 0xD2}; // SD2 with a note
    S3mCell c5{5, 0, 255, 0, 255, 24, 0x90};  // X90 doubled past 255
    S3mCell c6{6, 0, 0x4C, 4, 255, 27, 5};    // bad note, command 27: instrument only
    S3mCell c7{7, 0, 0x51, 0, 70};            // note, volume > 64, no instrument
    S3mCell c8{8, 0, 255, 0, 255, 12, 0};     // L with nothing
    b.patterns = {{c0, c2, c3, c4, c5, c6, c7, c8}};
    Loaded l(b);
    ASSERT_NE(l.song, nullptr);
    // The first byte of an event is the number of rows since the one before, so further events on
    // a row have 0. Effects are numbered 0x20 plus the S3M command: A, command 1, is 0x21 and S,
    // command 19, is 0x33. Volumes are doubled, and instruments count from 0 except in the G
    // event, where the target note 60 is stored as 61 and instrument 3 stays 3.
    const std::vector<uint8_t> want = {
        0, 0x7C, 0x00,        0x80 | 72, 0, 0x00, 64,         // note-on, instrument and volume
        0, 0x7D, 0x80 | 0x21, 0,         1, 6,                // A06
        2, 0x7D, 0x02,        0,         0,                   // note-off
        0, 0x7D, 0x80 | 0x06, 0,         0, 1,                // instrument change
        0, 0x7D, 0x80 | 0x04, 0,         0, 20,               // volume
        1, 0x7D, 0x80 | 0x27, 0x80,      1, 0x20, 61,   3, 0, // G with target and instrument
        1, 0x7D, 0x80 | 0x3B, 0,         1, 0xD2,             // note delay
        0, 0x7C, 0x80 | 0x00, 72,        0, 0,                // its note, instrument only
        0, 0x7D, 0x80 | 0x33, 0,         1, 0xD2,             // the S effect itself
        1, 0x7D, 0x38,        0x80,      1, 0x20, 0x01,       // X doubled: two bytes
        1, 0x7D, 0x80 | 0x06, 0,         0, 3,                // dropped note: instrument change
        1, 0x7C, 0x00,        73,        0,                   // note without payload
        0, 0x7D, 0x80 | 0x04, 0,         0, 128,              // its volume, clamped to 64 first
        1, 0x7D, 0x2C,        0,         1,                   // L with no payload
    };
    EXPECT_EQ(stream_bytes(l.track(0, 0)), want);
    // The count itself isn't needed; the call is made for the checks inside the walk.
    count_events(l.track(0, 0));
    // Channel 0 holds the pattern's block, the others point inside it.
    EXPECT_EQ(l.track(0, 1)->stream, nullptr);
}

TEST(S3mLoad, NoteDelayTakesOnlyItsOwnCellsNoteWhenChannelsMerge) {
    S3mBuilder b;
    b.settings[1] = 0; // S3M channels 0 and 1 both play as engine channel 0
    b.samples.push_back(S3mSample{});
    // Both cells are on row 0 of the same engine channel. Note 72 of the first is gone from the
    // result, and 74 is left behind the delay.
    b.patterns = {{{0, 0, 0x50, 1}, {0, 1, 0x52, 1, 255, 19, 0xD3}}};
    Loaded l(b);
    const std::vector<uint8_t> want = {
        0, 0x7D, 0x80 | 0x3B, 0,  1, 0xD3, // the delay
        0, 0x7C, 0x80,        74, 0, 0,    // only the delayed cell's note is left
        0, 0x7D, 0x80 | 0x33, 0,  1, 0xD3,
    };
    EXPECT_EQ(stream_bytes(l.track(0, 0)), want);
}

TEST(S3mLoad, PatternBlocksAreSharedAndEmptyPatternsHaveNone) {
    S3mBuilder b;
    b.samples.push_back(S3mSample{});
    b.patterns = {{{5, 2, 0x50, 1}}, {}};
    Loaded l(b);
    // Channel 0 has no events but holds the block's start.
    EXPECT_EQ(l.track(0, 0)->length, 0u);
    // Channels 0 and 1 add no bytes, so channel 2's data begins right at the start of the block.
    EXPECT_EQ(l.track(0, 0)->stream, l.track(0, 2)->stream);
    // The delta of the first event counts from row 0, so a note on row 5 starts with 5.
    EXPECT_EQ(l.track(0, 2)->stream[0], 5);
    EXPECT_EQ(l.track(1, 0)->stream, nullptr);
}

TEST(S3mLoad, HostileImagesAreRefusedAndLeaveNothing) {
    S3mBuilder b;
    S3mSample s;
    s.length = 64;
    s.data.assign(64, 1);
    b.samples = {s};
    b.patterns = {{{0, 0, 0x50, 1, 255, 1, 3}}};
    const std::vector<uint8_t> good = b.build();
    // An image counts as refused only if the load returns null and leaves no block in the group.
    // If it does load, the song is freed first so that the group can be deleted.
    auto refused = [](std::vector<uint8_t> img) {
        ALLOC_GROUP *g = alloc_group_new();
        DOZ_SONG *song = s3m_load_memory(img.data(), img.size(), 2, g);
        bool r = song == nullptr && alloc_group_count(g) == 0;
        if (song) {
            doz_song_free_in(song, g, 1);
        }
        alloc_group_delete(g);
        return r;
    };
    // Each patch works on a new copy of the good image, so the damage never adds up. S3M words are
    // little-endian.
    auto patch16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> img = good;
        img[at] = (uint8_t)v;
        img[at + 1] = (uint8_t)(v >> 8);
        return img;
    };
    // The image must load undamaged, or the refusals below would show nothing about the patched
    // field.
    ASSERT_FALSE(refused(good));
    // Every truncation that cuts a referenced byte.
    for (size_t n = 0; n < good.size(); n += 7) {
        EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + n))) << n;
    }
    size_t ins_para = 0x60 + b.orders.size();
    // The instrument parapointers come first, and with one instrument the pattern's is two bytes
    // further on.
    size_t pat_para = ins_para + 2;
    // A parapointer counts units of 16 bytes, so 0x0010 points to byte 256.
    size_t ins = 16u * (good[ins_para] | good[ins_para + 1] << 8);
    size_t pat = 16u * (good[pat_para] | good[pat_para + 1] << 8);
    EXPECT_TRUE(refused(patch16(0x22, 500)));          // instrument count
    EXPECT_TRUE(refused(patch16(0x24, 0xFFFF)));       // pattern count
    EXPECT_TRUE(refused(patch16(ins_para, 0xFFFF)));   // instrument parapointer
    EXPECT_TRUE(refused(patch16(pat_para, 0xFFFF)));   // pattern parapointer
    EXPECT_TRUE(refused(patch16(pat, 0xFFFF)));        // packed length
    EXPECT_TRUE(refused(patch16(ins + 0x10, 0xFFFF))); // sample length
    EXPECT_TRUE(refused(patch16(ins + 0x0E, 0xFFFF))); // sample data pointer
    EXPECT_TRUE(refused(patch16(0x20, 0)));            // no orders
    // A packed length of 0 or 1 cannot count itself.
    EXPECT_TRUE(refused(patch16(pat, 1)));
    // A pattern whose rows stop early is read as far as it goes.
    std::vector<uint8_t> short_rows = patch16(pat, 5);
    // A length of 5 leaves three bytes after the length word; running out of rows is accepted,
    // unlike running out of image.
    EXPECT_FALSE(refused(short_rows));
}

TEST(S3mLoad, FailedAllocationsRollEverythingBack) {
    S3mBuilder b;
    S3mSample s;
    s.length = 32;
    s.data.assign(32, 0x90);
    b.samples = {s, s};
    b.patterns = {{{0, 0, 0x50, 1}}, {{3, 1, 0x50, 2}}};
    std::vector<uint8_t> img = b.build();
    ALLOC_GROUP *g = alloc_group_new();
    uint32_t failures = 0;
    // The nth allocation is made to fail, with n growing until a load gets through, so each
    // allocation the loader makes fails once.
    for (uint32_t n = 1;; n++) {
        alloc_group_fail_at(n);
        DOZ_SONG *song = s3m_load_memory(img.data(), img.size(), 2, g);
        // The failure is switched off before the result is used, so it can't hit a later
        // allocation.
        alloc_group_fail_at(0);
        if (song != nullptr) {
            doz_song_free_in(song, g, 1);
            break;
        }
        failures++;
        EXPECT_EQ(alloc_group_count(g), 0u) << "allocation " << n;
    }
    // Record, info, header, instruments, two samples, tracks, two patterns, node set.
    EXPECT_EQ(failures, 10u);
    EXPECT_EQ(alloc_group_count(g), 0u);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(S3mLoad, LoadsFromAFileAndFreesTheImage) {
    doz_core_start();
    S3mBuilder b;
    std::string path = velmo_test_work() + "/tune.s3m";
    std::vector<uint8_t> img = b.build();
    ASSERT_TRUE(velmo_write_file(path, std::string(img.begin(), img.end())));
    ALLOC_GROUP *g = alloc_group_new();
    // The bare name is looked up in the test's work directory, where the image was just written.
    DOZ_SONG *s = s3m_load_file("tune.s3m", 2, g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header->order_count, 2);
    doz_song_free_in(s, g, 1);
    // The image was needed only while loading, so nothing of it may remain in the group once the
    // song is freed.
    EXPECT_EQ(alloc_group_count(g), 0u);
    EXPECT_EQ(s3m_load_file("missing.s3m", 2, g), nullptr);
    // The image block cannot be allocated: null, file closed.
    alloc_group_fail_at(1);
    EXPECT_EQ(s3m_load_file("tune.s3m", 2, g), nullptr);
    alloc_group_fail_at(0);
    EXPECT_EQ(alloc_group_count(g), 0u);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(S3mLoad, PatternLengthsThatLeaveOutTheirOwnTwoBytesReadToRow63) {
    S3mBuilder b;
    b.samples.push_back(S3mSample{});
    b.patterns = {{{63, 0, 0x50, 1}}, {{63, 0, 0x52, 1}}};
    std::vector<uint8_t> img = b.build();
    size_t para = 0x60 + b.orders.size() + 2;
    for (int p = 0; p < 2; p++) {
        size_t at = 16u * (img[para + 2 * p] | img[para + 2 * p + 1] << 8);
        // The builder's length includes its own two bytes. With 2 taken off, a reader that trusted
        // it exactly would stop two bytes early and lose the note on row 63, the last row.
        uint16_t len = (uint16_t)((img[at] | img[at + 1] << 8) - 2);
        img[at] = (uint8_t)len;
        img[at + 1] = (uint8_t)(len >> 8);
    }
    ALLOC_GROUP *g = alloc_group_new();
    DOZ_SONG *s = s3m_load_memory(img.data(), img.size(), 2, g);
    ASSERT_NE(s, nullptr);
    for (int p = 0; p < 2; p++) {
        const DOZ_TRACK *t = doz_song_tracks(s)[p * 32];
        // The note survives whole: delta, prefix, three header bytes and one byte of instrument.
        ASSERT_EQ(t->length, 6u) << p;
        EXPECT_EQ(t->stream[0], 63);
    }
    doz_song_free_in(s, g, 1);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(S3mLoad, FuzzSeedsAreTheBuildersImagesAndLoad) {
    const std::string dir = std::string(VELMO_SOURCE_DIR) + "/fuzz/corpus/s3m/";
    // With the variable set, the seed files are written first and the comparison reads them back.
    // Otherwise the stored files must already match the builder's images byte for byte.
    const bool write = getenv("VELMO_WRITE_SEEDS") != nullptr;
    for (const auto &[name, image] : s3m_fuzz_seeds()) {
        if (write) {
            velmo_write_file(dir + name, std::string(image.begin(), image.end()));
        }
        EXPECT_EQ(velmo_read_file(dir + name), std::string(image.begin(), image.end())) << name;
        ALLOC_GROUP *g = alloc_group_new();
        DOZ_SONG *s = s3m_load_memory(image.data(), image.size(), 2, g);
        EXPECT_NE(s, nullptr) << name;
        doz_song_free_in(s, g, 1);
        EXPECT_EQ(alloc_group_delete(g), 1);
    }
}
