// The generated tables against the reference tables they were made from.
#include "mp3_internal.h"
#include "mp3_tables.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Returns the reference text file split into named sections of whitespace-separated words. A line
// starting with "# " that also contains " (source: " opens a section, a blank line closes it, and
// other lines starting with # are skipped. A file that cannot be opened gives an empty map.
std::map<std::string, Rows> parse_reference() {
    std::map<std::string, Rows> secs;
    std::ifstream in(MP3_TABLES);
    std::string line;
    Rows *cur = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0 && line.find(" (source: ") != std::string::npos) {
            // The name runs from column 2 to the next space: "# sfb_long_44100 (source: x)" gives
            // "sfb_long_44100". The pointer stays valid while later sections are added, because
            // std::map does not move its values.
            cur = &secs[line.substr(2, line.find(' ', 2) - 2)];
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            cur = nullptr;
        } else if (line[0] != '#' && cur) {
            std::istringstream ss(line);
            std::vector<std::string> row;
            for (std::string w; ss >> w;) row.push_back(w);
            cur->push_back(row);
        }
    }
    return secs;
}

// Decodes one code word placed at a ring position that makes the 19-bit peek cross the end
// of the ring.
int32_t decode_code(MP3_STREAM *s, const std::string &code, int32_t table, int32_t *length) {
    std::memset(s->ring, 0, sizeof(s->ring));
    // Only 2 * 8 - 3 = 13 bits are left before the end of the ring, so a longer code goes on in
    // byte 0.
    const int32_t start = (MP3_RING - 2) * 8 + 3;
    for (size_t i = 0; i < code.size(); i++) {
        int32_t bit = (start + int32_t(i)) & 32767;
        // Bits fill a byte from the top: position 3 of a byte sets 0x80 >> 3 = 0x10. Zeros need no
        // write after the memset.
        if (code[i] == '1') s->ring[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
    }
    // The first four bytes are repeated behind the ring for a read that runs over its end. This
    // has to follow the loop, which may have just set bits in byte 0.
    std::memcpy(s->ring + MP3_RING, s->ring, 4);
    s->ring_bit = start;
    // The decoder moves ring_bit past the code. The masked difference gives the bits used even
    // when the position has wrapped.
    int32_t v = mp3_huffman_pair(s, table);
    *length = (s->ring_bit - start) & 32767;
    return v;
}

TEST(Mp3Tables, EveryHuffmanTableDecodesEachOfItsCodes) {
    auto ref = parse_reference();
    ASSERT_FALSE(ref.empty());
    auto s = std::make_unique<MP3_STREAM>();
    std::map<std::string, std::vector<int32_t>> tables_of;
    for (auto &row : ref["huffman_table_select"]) {
        // Numbers marked unused are tested too: 4 must decode with the codes of table 5, the
        // others with those of table 15.
        std::string name = row[1] == "unused" ? (row[0] == "4" ? "5" : "15") : row[1];
        tables_of[name].push_back(std::stoi(row[0]));
    }
    int32_t checked = 0;
    for (auto &[name, tables] : tables_of) {
        if (name == "none") continue;
        for (int32_t t : tables) {
            for (auto &row : ref["huffman_code_table_" + name]) {
                int32_t len = 0;
                // The pair comes back as x in bits 4 to 7 and y in bits 0 to 3, so x = 15, y = 0
                // is 0xF0.
                int32_t v = decode_code(s.get(), row[3], t, &len);
                ASSERT_EQ(len, int32_t(row[3].size())) << "table " << t << " code " << row[3];
                ASSERT_EQ((v >> 4) & 15, std::stoi(row[0])) << "table " << t << " code " << row[3];
                ASSERT_EQ(v & 15, std::stoi(row[1])) << "table " << t << " code " << row[3];
                checked++;
            }
        }
    }
    for (int32_t q = 0; q < 2; q++) {
        // The count1 tables A and B are numbers 32 and 33 to the decoder.
        for (auto &row : ref[std::string("count1_table_") + "AB"[q]]) {
            int32_t len = 0;
            int32_t v = decode_code(s.get(), row[5], 32 + q, &len);
            ASSERT_EQ(len, int32_t(row[5].size()));
            // The four values go to bits 7 down to 4: 1, 0, 1, 1 gives 0xB0. The low four bits
            // have to be zero, as the whole result is compared.
            int32_t want = (std::stoi(row[0]) << 7) | (std::stoi(row[1]) << 6) |
                           (std::stoi(row[2]) << 5) | (std::stoi(row[3]) << 4);
            ASSERT_EQ(v, want) << "count1 " << q << " code " << row[5];
        }
    }
    // A section name missing from the reference yields an empty list and no failure in the loops
    // above; this count catches that.
    EXPECT_GT(checked, 3000); // all 32 big-value tables were exercised
    // Table 0 reads no bits.
    s->ring_bit = 100;
    EXPECT_EQ(mp3_huffman_pair(s.get(), 0), 0);
    EXPECT_EQ(s->ring_bit, 100);
}

TEST(Mp3Tables, FixedTablesMatchTheReference) {
    auto ref = parse_reference();
    // The row and column order here is the index order of the tables under test: the lower rates
    // first, then 44100, 48000, 32000.
    const int32_t rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    for (int32_t id = 0; id < 2; id++)
        for (int32_t sr = 0; sr < 3; sr++) {
            EXPECT_EQ(mp3_sample_rates[id][sr], rates[id][sr]);
            auto &l = ref["sfb_long_" + std::to_string(rates[id][sr])];
            auto &sh = ref["sfb_short_" + std::to_string(rates[id][sr])];
            for (int32_t b = 0; b < 22; b++) EXPECT_EQ(mp3_sfb_long[id][sr][b], std::stoi(l[b][3]));
            for (int32_t b = 0; b < 13; b++) EXPECT_EQ(mp3_sfb_short[id][sr][b], std::stoi(sh[b][3]));
        }
    auto &d = ref["synth_window_D"];
    for (int32_t i = 0; i < 512; i++)
        EXPECT_NEAR(mp3_synth_window[i], std::stod(d[i][1]), 1e-9) << i;
    EXPECT_EQ(mp3_bitrates[1][9], 128);
    EXPECT_EQ(mp3_bitrates[0][14], 160);
}

TEST(Mp3Tables, ComputedTables) {
    // The computed tables have to be filled before anything below reads them.
    mp3_tables_init();
    EXPECT_FLOAT_EQ(mp3_pow43[8], 16.0f);
    EXPECT_NEAR(mp3_pow43[8191], std::pow(8191.0, 4.0 / 3.0), 1.0);
    EXPECT_FLOAT_EQ(mp3_is_ratio[0], 1.0f); // position 0: all into the right channel
    // At position 3 tan(3 * pi / 12) is 1, so the right share is 1 / (1 + 1) = 0.5.
    EXPECT_NEAR(mp3_is_ratio[3], 0.5f, 1e-6);
    EXPECT_NEAR(mp3_imdct_window[0][17], std::sin(M_PI / 36 * 17.5), 1e-6);
    // The start window (type 1) is flat at 1 around index 20, and the stop window (type 3) begins
    // with zeros.
    EXPECT_FLOAT_EQ(mp3_imdct_window[1][20], 1.0f);
    EXPECT_FLOAT_EQ(mp3_imdct_window[3][3], 0.0f);
    // The reorder table is a permutation of each short block.
    for (int32_t id = 0; id < 2; id++)
        for (int32_t sr = 0; sr < 3; sr++) {
            std::vector<int32_t> seen(576, 0);
            // Each of the 576 line numbers has to turn up exactly once; a line hit twice would
            // leave another at 0.
            for (int32_t i = 0; i < 576; i++) seen[mp3_reorder[id][sr][i]]++;
            for (int32_t i = 0; i < 576; i++) ASSERT_EQ(seen[i], 1);
        }
}

} // namespace
