// Real songs (Debian's gl-117-data) read by our loader and by libopenmpt: order lists, the
// channels and their notes, and the songs' lengths.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>
#include "doz.h"
#include "doz_engine.h"

namespace {

// The tests depend on this directory only through songs(): without it, or without .s3m files in
// it, they skip instead of failing.
const char *const MUSIC = "/usr/share/games/gl-117/music";

// The error_code overload yields an empty range for a missing directory instead of throwing, so
// the caller gets an empty list. Sorting is needed because directory order is unspecified.
std::vector<std::string> songs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(MUSIC, ec)) {
        if (e.path().extension() == ".s3m") {
            out.push_back(e.path().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> read(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        return v;
    }
    // An int, not a char, so that a 0xFF byte in the file stays distinct from EOF.
    int c;
    while ((c = fgetc(f)) != EOF) {
        v.push_back((uint8_t)c);
    }
    fclose(f);
    return v;
}

// One file loaded by both libraries from the same bytes. The tests also read raw header fields
// from image, so it stays alive as long as both modules. The destructor runs on a failed ASSERT
// too, so each song doubles as a leak check of the loader.
struct Song {
    std::vector<uint8_t> image;
    ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = nullptr;
    openmpt_module *mpt = nullptr;
    explicit Song(const std::string &path) : image(read(path)) {
        song = s3m_load_memory(image.data(), image.size(), 2, group);
        mpt = openmpt_module_create_from_memory2(image.data(), image.size(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~Song() {
        if (song) {
            doz_song_free_in(song, group, 1);
        }
        // Counted after the song is freed and before the group goes: a block the loader left
        // behind shows up here.
        EXPECT_EQ(alloc_group_count(group), 0u);
        alloc_group_delete(group);
        if (mpt) {
            openmpt_module_destroy(mpt);
        }
    }
};

// Note-ons of a stream by row.
std::map<uint32_t, std::vector<int>> note_ons(const DOZ_TRACK *t) {
    std::map<uint32_t, std::vector<int>> out;
    if (t->length == 0) {
        return out;
    }
    const uint8_t *p = t->stream, *end = p + t->length;
    uint32_t row = 0;
    while (p < end) {
        // The first byte of an event is the distance in rows from the previous one. Distances 4,
        // 0, 2 give rows 4, 4 and 6.
        row += *p++;
        uint8_t prefix = 0;
        // Prefix bytes are optional and may repeat; the last one read is the one tested below.
        while (p < end && *p >= 0x7B && *p <= 0x7F) {
            prefix = *p++;
        }
        // The top bits of the first two bytes give the payload size, the first being the low bit.
        // Codes 0, 1, 2 and 3 mean 0, 1, 2 and 4 bytes.
        uint32_t code = (p[0] >> 7) | ((p[1] >> 7) << 1);
        if ((p[0] & 0x7F) == DOZ_OP_NOTE && prefix == 0x7C) {
            out[row].push_back(p[1] & 0x7F);
        }
        // Three fixed bytes plus the payload: code 1 advances by 4, code 3 by 7. A wrong step
        // would make payload bytes read as row distances.
        p += 3 + (code == 3 ? 4 : code);
    }
    return out;
}

} // namespace

TEST(S3mReal, OrderListsAgreeWithLibopenmpt) {
    std::vector<std::string> files = songs();
    if (files.empty()) {
        GTEST_SKIP() << "gl-117-data is not installed";
    }
    for (const std::string &f : files) {
        Song s(f);
        ASSERT_NE(s.song, nullptr) << f;
        ASSERT_NE(s.mpt, nullptr) << f;
        const DOZ_SONG_HEADER *h = s.song->header;
        // Ours up to the first end marker; the file's 254 and 255 bytes mapped.
        std::vector<int> ours;
        // Index i walks our list and the file's bytes together, so an entry dropped or moved by
        // the loader fails at its own position.
        for (uint32_t i = 0; i < h->order_count && h->orders[i] != DOZ_ORDER_END; i++) {
            uint8_t b = s.image[0x60 + i];
            EXPECT_EQ(h->orders[i], b == 254 ? 0xFFFE : b) << f;
            ours.push_back(h->orders[i]);
        }
        std::vector<int> theirs;
        for (int i = 0; i < openmpt_module_get_num_orders(s.mpt); i++) {
            theirs.push_back(openmpt_module_get_order_pattern(s.mpt, i));
        }
        EXPECT_EQ(ours, theirs) << f;
    }
}

TEST(S3mReal, ChannelsAndTheirNotesAgreeWithLibopenmpt) {
    std::vector<std::string> files = songs();
    if (files.empty()) {
        GTEST_SKIP() << "gl-117-data is not installed";
    }
    for (const std::string &f : files) {
        Song s(f);
        ASSERT_NE(s.song, nullptr) << f;
        // libopenmpt's channels are the enabled S3M channels, in order; each plays on the
        // engine channel its setting names.
        std::vector<uint32_t> engine;
        // A set top bit disables a channel. Settings 0x00, 0x08, 0xFF give engine = {0, 8}, so
        // libopenmpt's channel 1 is compared with engine channel 8.
        for (uint32_t i = 0; i < 32; i++) {
            if (!(s.image[0x40 + i] & 0x80)) {
                engine.push_back(s.image[0x40 + i] & 31);
            }
        }
        ASSERT_EQ((int)engine.size(), openmpt_module_get_num_channels(s.mpt)) << f;
        // Tracks lie pattern by pattern, 32 to each: pattern 2, channel 5 is track 69.
        uint32_t patterns = s.song->track_count / 32;
        uint32_t compared = 0;
        for (uint32_t p = 0; p < patterns && (int)p < openmpt_module_get_num_patterns(s.mpt); p++) {
            std::map<std::pair<uint32_t, uint32_t>, std::vector<int>> theirs; // (row, channel)
            for (int row = 0; row < openmpt_module_get_pattern_num_rows(s.mpt, (int32_t)p); row++) {
                for (size_t c = 0; c < engine.size(); c++) {
                    int note = openmpt_module_get_pattern_row_channel_command(
                        s.mpt, (int32_t)p, row, (int32_t)c, OPENMPT_MODULE_COMMAND_NOTE);
                    // Values outside 1 to 120 are empty cells or special notes such as cuts.
                    // Subtracting 1 matches our numbering from 0.
                    if (note >= 1 && note <= 120) {
                        theirs[{(uint32_t)row, engine[c]}].push_back(note - 1);
                    }
                }
            }
            std::map<std::pair<uint32_t, uint32_t>, std::vector<int>> ours;
            for (uint32_t c = 0; c < 32; c++) {
                for (auto &[row, notes] : note_ons(doz_song_tracks(s.song)[p * 32 + c])) {
                    ours[{row, c}] = notes;
                }
            }
            // Two enabled channels may name the same engine channel, so a key can hold several
            // notes. Both sides are sorted because only the set of notes has to agree, not their
            // order.
            for (auto &[key, notes] : theirs) {
                std::sort(notes.begin(), notes.end());
            }
            for (auto &[key, notes] : ours) {
                std::sort(notes.begin(), notes.end());
                compared += (uint32_t)notes.size();
            }
            // Mismatches are gathered in one string, so a pattern reports them together in a
            // single failure.
            std::string diff;
            for (auto &[key, notes] : theirs) {
                if (ours.count(key) == 0 || ours[key] != notes) {
                    diff += " row " + std::to_string(key.first) + " ch " +
                            std::to_string(key.second) + " theirs " + std::to_string(notes[0]) +
                            " ours " +
                            (ours.count(key) ? std::to_string(ours[key][0]) : std::string("-"));
                }
            }
            for (auto &[key, notes] : ours) {
                if (theirs.count(key) == 0) {
                    diff += " row " + std::to_string(key.first) + " ch " +
                            std::to_string(key.second) + " only ours";
                }
            }
            EXPECT_EQ(diff, "") << f << " pattern " << p;
        }
        // Guards against a hollow pass: if our side found no notes and theirs had none either, the
        // diffs would all be empty.
        EXPECT_GT(compared, 0u) << f;
    }
}

TEST(S3mReal, MeasuredLengthAgreesWithLibopenmptWithinARow) {
    std::vector<std::string> files = songs();
    if (files.empty()) {
        GTEST_SKIP() << "gl-117-data is not installed";
    }
    ASSERT_EQ(doz_host_init(), 0);
    ASSERT_EQ(doz_configure(128, 1, 0, 0, 0, 8, 360), 0);
    for (const std::string &f : files) {
        Song s(f);
        ASSERT_NE(s.song, nullptr) << f;
        doz_slot_set(0, s.song);
        ASSERT_EQ(doz_song_select(0), 0);
        doz_song_reset();
        doz_set_params(0x20000, 44100, 0x13, 3, 0, 0, 256, 128);
        int32_t frames = 0, wrap = 0;
        doz_measure(&frames, &wrap);
        double ours = frames / 44100.0;
        double theirs = openmpt_module_get_duration_seconds(s.mpt);
        // Length of a row in seconds from the header's initial speed and tempo, a tick lasting 2.5
        // / tempo. Speed 6 at tempo 125 gives 0.12 s. Later speed changes in the song do not alter
        // this tolerance.
        double row = s.image[0x31] * 2.5 / s.image[0x32];
        EXPECT_NEAR(ours, theirs, row) << f;
        // The engine has to let go of the song and the slot before s is destroyed at the end of
        // the iteration, which frees it.
        doz_song_unselect();
        doz_slot_set(0, nullptr);
    }
    doz_unconfigure();
    EXPECT_EQ(doz_done(), 1);
}
