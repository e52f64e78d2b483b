// Layer III decoding of one granule: scale factors, Huffman data, requantisation, stereo
// processing, reordering, alias reduction, IMDCT and synthesis, then the output stage.
#include "mp3_internal.h"
#include "mp3_tables.h"

#include <bit>
#include <cmath>
#include <cstring>

// Decodes one granule from reservoir bits to PCM. For each channel mp3_decode_granule reads the
// scale factors and then the Huffman values, which leaves the ring position at the next channel's
// data. The integers become spectral lines, are combined across the channels, and pass through
// reordering, alias reduction, the IMDCT and the synthesis into s->work.pcm, from where mp3_output
// converts them to the output format. The steps share s->work, and the tables defined here must be
// filled by mp3_tables_init before the first granule.
float mp3_pow43[8192];
float mp3_gain_quarter[4];
float mp3_gain_iquarter[4];
float mp3_imdct_window[4][36];
float mp3_is_ratio[7];
// 2^(e/4) for the exponents a granule can have, e = -127..45 (global_gain is at most 255),
// built from the quarter-step gains and a power of two.
float mp3_gain_steps[173];
float mp3_lsf_io[2][32];
int16_t mp3_reorder[2][3][576];

namespace {
// Set as the last step of mp3_tables_init, so that later calls return at once.
bool tables_ready = false;

constexpr float kSqrtHalf = 0.70710677f;
} // namespace

void mp3_tables_init(void) {
    if (tables_ready) return;
    const double pi = 3.14159265358979323846;
    // Covers magnitudes up to 8191; mp3_requantize_value computes the few larger ones directly.
    for (int32_t n = 0; n < 8192; n++) mp3_pow43[n] = float(std::pow(double(n), 4.0 / 3.0));
    for (int32_t k = 0; k < 4; k++) {
        mp3_gain_quarter[k] = float(std::pow(2.0, k / 4.0));
        mp3_gain_iquarter[k] = float(std::pow(2.0, -k / 4.0));
    }
    for (int32_t i = 0; i < 36; i++) {
        // The sine over all 36 points is the plain long window. The start and stop windows reuse
        // one half of it and replace the other with a flat part, a short slope and zeros.
        double w = std::sin(pi / 36 * (i + 0.5));
        mp3_imdct_window[0][i] = float(w);
        // Start block.
        double s1 = i < 18 ? w : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0;
        mp3_imdct_window[1][i] = float(s1);
        // Short window (first 12 entries).
        mp3_imdct_window[2][i] = i < 12 ? float(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
        // Stop block.
        double s3 = i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : w;
        mp3_imdct_window[3][i] = float(s3);
    }
    mp3_filterbank_init();
    // Needs the quarter-step gains filled above. For e = -5, (5 & 3) = 1 and 5 >> 2 = 1, so the
    // entry is 2^-0.25 * 2^-1 = 2^-1.25. Negative exponents are negated first, which keeps the
    // mask and the shift on positive numbers.
    for (int32_t e = -127; e <= 45; e++)
        mp3_gain_steps[e + 127] = e >= 0 ? std::ldexp(mp3_gain_quarter[e & 3], e >> 2)
                                         : std::ldexp(mp3_gain_iquarter[(-e) & 3], -((-e) >> 2));
    for (int32_t p = 0; p < 7; p++) {
        double t = std::tan(p * pi / 12);
        // This is the right channel's share of an intensity-coded line; the left gets 1 minus it.
        // Position 0 gives 1 (all right), position 3 gives 0.5, and position 6, where the tangent
        // has its pole, is set to 0 (all left).
        mp3_is_ratio[p] = p == 6 ? 0.0f : float(1.0 / (1.0 + t));
    }
    for (int32_t k = 0; k < 32; k++) {
        // Row 0 falls by a quarter power of two per step and row 1 by a half power.
        // intensity_scale picks the row.
        mp3_lsf_io[0][k] = float(std::pow(2.0, -0.25 * k));
        mp3_lsf_io[1][k] = float(std::pow(2.0, -0.5 * k));
    }
    // Reordering of short blocks: natural order is band, window, line; IMDCT order is band,
    // line, window. Entry i is the natural index of the line that goes to position i.
    for (int32_t id = 0; id < 2; id++)
        for (int32_t sr = 0; sr < 3; sr++) {
            const int16_t *ends = mp3_sfb_short[id][sr];
            int32_t start = 0;
            for (int32_t b = 0; b < 13; b++) {
                int32_t width = ends[b] - start;
                for (int32_t w = 0; w < 3; w++)
                    for (int32_t f = 0; f < width; f++)
                        mp3_reorder[id][sr][3 * start + 3 * f + w] =
                            int16_t(3 * start + w * width + f);
                start = ends[b];
            }
        }
    tables_ready = true;
}

// ---- scale factors ----------------------------------------------------------------------

int32_t mp3_read_scale_factors(MP3_STREAM *s, int32_t gr, int32_t ch) {
    // Returns the number of bits read. mp3_huffman_decode needs that count to find where the
    // granule's part2_3_length began. Call it for channel 0 before channel 1: on LSF streams each
    // call clears the shared is_max arrays, and only the right channel's call fills them.
    MP3_WORK &w = s->work;
    const MP3_GRANULE_INFO &g = w.side.gr[gr][ch];
    int32_t *sl = w.sf_long[ch];
    int32_t(*ss)[3] = w.sf_short[ch];
    int32_t bits = 0;
    bool shortb = g.window_switching && g.block_type == 2;
    if (s->header.id) {
        int32_t slen1 = mp3_slen[g.scalefac_compress & 15][0];
        int32_t slen2 = mp3_slen[g.scalefac_compress & 15][1];
        if (shortb) {
            int32_t first = 0;
            if (g.mixed) {
                // A mixed MPEG-1 block has 8 long bands, and its short bands then start at 3,
                // since the three lowest cover the same 36 lines.
                for (int32_t b = 0; b < 8; b++) sl[b] = int32_t(mp3_reservoir_get_bits(s, slen1));
                bits += 8 * slen1;
                first = 3;
            }
            for (int32_t b = first; b < 12; b++) {
                int32_t len = b < 6 ? slen1 : slen2;
                for (int32_t win = 0; win < 3; win++) ss[b][win] = int32_t(mp3_reservoir_get_bits(s, len));
                bits += 3 * len;
            }
            // The last short band has no transmitted factor, so it is zeroed rather than left with
            // a value from an earlier block.
            for (int32_t win = 0; win < 3; win++) ss[12][win] = 0;
        } else {
            static const int32_t group_start[5] = {0, 6, 11, 16, 21};
            for (int32_t gi = 0; gi < 4; gi++) {
                int32_t len = gi < 2 ? slen1 : slen2;
                // The array lives in s->work and is not cleared between granules, so skipping the
                // read leaves granule 0's factors in place. No bits are counted for such a group.
                if (gr == 1 && w.side.scfsi[ch][gi]) continue; // kept from granule 0
                for (int32_t b = group_start[gi]; b < group_start[gi + 1]; b++)
                    sl[b] = int32_t(mp3_reservoir_get_bits(s, len));
                // With lengths 3 and 2 and no group kept, a long block takes 11 * 3 + 10 * 2 = 53
                // bits.
                bits += (group_start[gi + 1] - group_start[gi]) * len;
            }
            sl[21] = 0;
        }
        return bits;
    }
    // LSF.
    int32_t slen[4];
    int32_t number;
    bool is_right = ch == 1 && (s->header.mode_ext & 1);
    int32_t v = g.scalefac_compress;
    // A writable view of the same record as g. LSF side information carries no preflag, so this
    // function sets it, and it must run before mp3_requantize reads it.
    MP3_GRANULE_INFO &gm = w.side.gr[gr][ch];
    if (is_right) {
        // For the right channel of an intensity-coded frame the low bit selects the row of
        // mp3_lsf_io, and the other 8 bits give the field lengths.
        w.intensity_scale = v & 1;
        v >>= 1;
        if (v < 180) {
            // Mixed-radix digits. For v = 100: 100 / 36 = 2, the rest 28 gives 28 / 6 = 4 and 28 %
            // 6 = 4, so the lengths are 2, 4, 4 and 0.
            slen[0] = v / 36; slen[1] = (v % 36) / 6; slen[2] = (v % 36) % 6; slen[3] = 0; number = 3;
        } else if (v < 244) {
            int32_t t = v - 180;
            slen[0] = (t % 64) >> 4; slen[1] = (t % 16) >> 2; slen[2] = t % 4; slen[3] = 0; number = 4;
        } else {
            int32_t t = v - 244;
            slen[0] = t / 3; slen[1] = t % 3; slen[2] = 0; slen[3] = 0; number = 5;
        }
        gm.preflag = 0;
    } else {
        if (v < 400) {
            // For v = 100: v >> 4 is 6, giving 1 and 1; v % 16 is 4, giving 1; and v % 4 gives 0.
            slen[0] = (v >> 4) / 5; slen[1] = (v >> 4) % 5; slen[2] = (v % 16) >> 2; slen[3] = v % 4; number = 0;
            gm.preflag = 0;
        } else if (v < 500) {
            int32_t t = v - 400;
            slen[0] = (t >> 2) / 5; slen[1] = (t >> 2) % 5; slen[2] = t % 4; slen[3] = 0; number = 1;
            gm.preflag = 0;
        } else {
            int32_t t = v - 500;
            slen[0] = t / 3; slen[1] = t % 3; slen[2] = 0; slen[3] = 0; number = 2;
            gm.preflag = 1;
        }
    }
    int32_t kind = shortb ? (g.mixed ? 2 : 1) : 0;
    // Holds how many scale factors each of the four parts has; every factor of a part uses that
    // part's length.
    const uint8_t *nr = mp3_lsf_nr_of_sfb[number][kind];
    // Scale factors in reading order: long bands first (all of a long block, 6 of a mixed
    // one), then short bands window by window.
    int32_t long_bands = kind == 0 ? 21 : kind == 2 ? 6 : 0;
    int32_t short_band = kind == 2 ? 3 : 0;
    int32_t idx = 0;
    // The parts need not cover every band. A band left at 0 in both arrays has its position equal
    // to its illegal value, so for_each_stereo_range treats it as a plain range.
    for (int32_t b = 0; b < 22; b++) { sl[b] = 0; w.is_max_long[b] = 0; }
    for (int32_t b = 0; b < 13; b++)
        for (int32_t win = 0; win < 3; win++) { ss[b][win] = 0; w.is_max_short[b][win] = 0; }
    for (int32_t part = 0; part < 4; part++) {
        int32_t len = slen[part];
        for (int32_t i = 0; i < nr[part]; i++, idx++) {
            int32_t value = int32_t(mp3_reservoir_get_bits(s, len));
            bits += len;
            // The all-ones value marks a band without an intensity position. A length of 3 gives
            // 7; a length of 0 gives 0, which is also the value read, so such a band is plain.
            int32_t illegal = (1 << len) - 1;
            if (idx < long_bands) {
                sl[idx] = value;
                if (is_right) w.is_max_long[idx] = illegal;
            } else {
                // Short factors cycle through the three windows before the band advances. In a
                // mixed block idx 10 gives k = 4, which is band 3 + 1 = 4, window 1.
                int32_t k = idx - long_bands;
                int32_t b = short_band + k / 3, win = k % 3;
                if (b < 13) {
                    ss[b][win] = value;
                    if (is_right) w.is_max_short[b][win] = illegal;
                }
            }
        }
    }
    return bits;
}

// ---- Huffman ----------------------------------------------------------------------------

namespace {

// The code word of `table` that the 19 peeked bits begin with: the first word of the group of
// their top 4 bits, or else the one found by halving within that group.
inline uint32_t huffman_match(int32_t table, uint32_t peek) {
    // Each word holds the code left-aligned from bit 31, its length in bits 8 to 12 and the
    // decoded value in bits 0 to 7. The search below needs the words of a group in ascending
    // order.
    const uint32_t *words = mp3_huffman_codes + mp3_huffman_offset[table];
    uint32_t top4 = peek >> 15;
    const uint8_t *start = mp3_huffman_start[table];
    uint32_t word = words[start[top4]];
    uint32_t len = (word >> 8) & 31;
    // Compares only the first len bits of both sides, so the bits that follow the code in the
    // stream do not matter.
    if ((word >> (32 - len)) == (peek >> (19 - len))) return word;
    // Search the group by halving for the last word not above the peeked bits.
    uint32_t value = (peek << 13) | 0x1FFF;
    int32_t lo = start[top4];
    int32_t hi = top4 == 15 ? mp3_huffman_offset[table + 1] - mp3_huffman_offset[table]
                            : start[top4 + 1];
    // Keeps at least one candidate when the next group starts at the same word.
    if (hi <= lo) hi = lo + 1;
    // Invariant: words[lo] <= value; answer in [lo, hi).
    while (hi - lo > 1) {
        int32_t mid = (lo + hi) / 2;
        if (words[mid] <= value) lo = mid;
        else hi = mid;
    }
    return words[lo];
}

// 64 bits of the reservoir from the byte of `bit`, shifted so that `bit` is the top bit: at
// least 57 valid bits (the mirror behind the ring is 8 bytes).
inline uint64_t reservoir_window(const MP3_STREAM *s, int32_t bit) {
    uint64_t w;
    // Bit positions stay below 32768, so the read starts at byte 4095 at the latest and ends
    // inside the mirror. The copy avoids an unaligned access.
    std::memcpy(&w, s->ring + (bit >> 3), 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w << (bit & 7);
}

} // namespace

int32_t mp3_huffman_pair(MP3_STREAM *s, int32_t table) {
    // Table 0 stands for a pair of zeros that takes no bits.
    if (table == 0) return 0;
    uint32_t word = huffman_match(table, mp3_reservoir_peek_bits(s, 19));
    mp3_reservoir_skip_bits(s, int32_t((word >> 8) & 31));
    return int32_t(word & 0xFF);
}

void mp3_huffman_decode(MP3_STREAM *s, int32_t gr, int32_t ch, int32_t part2_bits) {
    MP3_WORK &w = s->work;
    const MP3_GRANULE_INFO &g = w.side.gr[gr][ch];
    int32_t *out = w.values[ch];
    const int16_t *lb = mp3_sfb_long[s->header.id][s->header.sampling_index];
    const int16_t *sb = mp3_sfb_short[s->header.id][s->header.sampling_index];
    // part2_3_length counts the scale factors too, so the start lies before them. Bit positions
    // wrap at 4096 * 8 = 32768.
    int32_t start = (s->ring_bit - part2_bits) & 32767;
    int32_t big = g.big_values * 2;
    // The 9-bit field can claim up to 1022 lines, while a granule holds 576.
    if (big > 576) big = 576;
    int32_t r1, r2;
    if (g.window_switching) {
        // With window switching there are only two regions: r2 is 576, so the third is always
        // empty.
        r1 = (g.block_type == 2 && !g.mixed) ? 3 * sb[2] : lb[7];
        r2 = 576;
    } else {
        // The table holds band ends, so region 0 covers region0_count + 1 bands. Counts of 7 and 5
        // give a = 7 and b = 13, which makes region 1 bands 8 to 13. The sum can reach 15 + 7 + 1
        // = 23, hence the limit of 21.
        int32_t a = g.region0_count, b = g.region0_count + g.region1_count + 1;
        r1 = lb[a > 21 ? 21 : a];
        r2 = lb[b > 21 ? 21 : b];
    }
    if (r1 > big) r1 = big;
    if (r2 > big) r2 = big;
    int32_t i = 0;
    int32_t bounds[3] = {r1, r2, big};
    // One 8-byte read per pair or quadruple covers its code (at most 19 bits), linbits and
    // signs (at most 28 more).
    for (int32_t region = 0; region < 3; region++) {
        int32_t table = g.table_select[region];
        int32_t linbits = mp3_huffman_linbits[table];
        for (; i < bounds[region]; i += 2) {
            int32_t pos = s->ring_bit;
            uint64_t bits = reservoir_window(s, pos);
            int32_t used = 0;
            int32_t xy = 0;
            if (table) {
                uint32_t word = huffman_match(table, uint32_t(bits >> 45));
                used = int32_t((word >> 8) & 31);
                xy = int32_t(word & 0xFF);
            }
            // n must be above 0, as a shift by 64 is undefined. Both callers test linbits first.
            auto take = [&](int32_t n) {
                uint32_t v = uint32_t((bits << used) >> (64 - n));
                used += n;
                return int32_t(v);
            };
            // A non-zero value is followed by its sign bit (1 negative); taken without a
            // branch, since signs are random.
            auto sign = [&](int32_t v) {
                int32_t nz = v != 0;
                int32_t neg = int32_t((bits << used) >> 63) & nz;
                used += nz;
                // With neg = 1 this is two's complement negation: 5 ^ -1 = -6, and -6 + 1 = -5.
                // With neg = 0 the value is unchanged.
                return (v ^ -neg) + neg;
            };
            int32_t x = (xy >> 4) & 15, y = xy & 15;
            // A code value of 15 is an escape: the linbits are added to it. The stream order is
            // x's linbits, x's sign, y's linbits, y's sign, so these four statements cannot be
            // rearranged.
            if (x == 15 && linbits) x += take(linbits);
            x = sign(x);
            if (y == 15 && linbits) y += take(linbits);
            y = sign(y);
            out[i] = x;
            out[i + 1] = y;
            s->ring_bit = (pos + used) & 32767;
        }
    }
    // Count1 quadruples; the one that crosses the end of the data is kept.
    int32_t end = g.part2_3_length;
    int32_t table = 32 + g.count1table_select;
    while (i < 576 && ((s->ring_bit - start) & 32767) < end) {
        int32_t pos = s->ring_bit;
        uint64_t bits = reservoir_window(s, pos);
        uint32_t word = huffman_match(table, uint32_t(bits >> 45));
        int32_t used = int32_t((word >> 8) & 31);
        for (int32_t k = 0; k < 4; k++) {
            // The four flags sit in bits 7 to 4 of the word, first line on top. Each set flag is
            // followed by one sign bit, so the magnitudes are only 0 or 1.
            int32_t v = (word >> (7 - k)) & 1;
            int32_t neg = int32_t((bits << used) >> 63) & v;
            used += v;
            out[i + k] = v - 2 * neg;
        }
        s->ring_bit = (pos + used) & 32767;
        i += 4;
    }
    if (i > 576) i = 576;
    // Lines from here on are zero, which lets mp3_requantize stop early.
    w.count[ch] = i;
    for (int32_t k = i; k < 578; k++) out[k] = 0;
    // Set from the declared length and not from the bits consumed, so padding, or a quadruple that
    // ran over, cannot shift the next channel's start.
    s->ring_bit = (start + g.part2_3_length) & 32767;
}

// ---- requantisation ----------------------------------------------------------------------

namespace {

float gain_of(int32_t e) {
    // Exponents below the table count as silence. The largest, 255 - 210 = 45, is its last entry,
    // index 172.
    if (e < -127) return 0.0f;
    return mp3_gain_steps[e > 45 ? 172 : e + 127];
}

float mp3_requantize_value(int32_t v, float gain) {
    int32_t a = v < 0 ? -v : v;
    // An escape can reach 15 + 8191 = 8206 with 13 linbits, just past the table.
    float m = a < 8192 ? mp3_pow43[a] : float(std::pow(double(a), 4.0 / 3.0));
    m *= gain;
    // The sign bit of v becomes the sign of the result, without a branch (signs are random).
    return std::bit_cast<float>(std::bit_cast<uint32_t>(m) | (uint32_t(v) & 0x80000000u));
}

float mp3_gain_long(const MP3_GRANULE_INFO &g, int32_t sf, int32_t band, bool preflag) {
    // The exponent is in quarter powers of two. A factor step costs 2, or 4 when scalefac_scale is
    // 1: global_gain 210, factor 3 and scale 0 give e = -6, a gain of 2^-1.5.
    int32_t e = g.global_gain - 210 -
                ((sf + (preflag ? mp3_pretab[band] : 0)) << (g.scalefac_scale + 1));
    return gain_of(e);
}

float mp3_gain_short(const MP3_GRANULE_INFO &g, int32_t sf, int32_t window) {
    // One step of subblock_gain is 8 quarter powers, so it divides that window's amplitude by 4.
    int32_t e = g.global_gain - 210 - 8 * g.subblock_gain[window] - (sf << (g.scalefac_scale + 1));
    return gain_of(e);
}

// Requantises one channel in natural order (short bands window by window).
void mp3_requantize(MP3_STREAM *s, int32_t gr, int32_t ch, float *xr) {
    MP3_WORK &w = s->work;
    const MP3_GRANULE_INFO &g = w.side.gr[gr][ch];
    const int16_t *lb = mp3_sfb_long[s->header.id][s->header.sampling_index];
    const int16_t *sb = mp3_sfb_short[s->header.id][s->header.sampling_index];
    const int32_t *v = w.values[ch];
    int32_t count = w.count[ch];
    // Cleared first because the loops below stop at the last coded line, and the later stages read
    // all 576.
    for (int32_t i = 0; i < 576; i++) xr[i] = 0.0f;
    bool shortb = g.window_switching && g.block_type == 2;
    int32_t i = 0;
    int32_t first_short = 0;
    if (!shortb || g.mixed) {
        // The long part of a mixed block is the first 36 lines, two subbands.
        int32_t limit = shortb ? 36 : 576;
        if (limit > count) limit = count;
        int32_t band = 0;
        while (i < limit) {
            float gain = mp3_gain_long(g, w.sf_long[ch][band], band, g.preflag && !shortb);
            int32_t end = lb[band] < limit ? lb[band] : limit;
            for (; i < end; i++) xr[i] = mp3_requantize_value(v[i], gain);
            band++;
        }
        if (!shortb) return;
        first_short = 3;
    }
    for (int32_t b = first_short; b < 13; b++) {
        int32_t startl = b ? sb[b - 1] : 0;
        int32_t width = sb[b] - startl;
        // A band spans 3 * width lines over its windows, so its first line is 3 * startl. Once
        // that reaches count, this band and those above it are zero.
        if (3 * startl >= count) break;
        for (int32_t win = 0; win < 3; win++) {
            float gain = mp3_gain_short(g, w.sf_short[ch][b][win], win);
            int32_t base = 3 * startl + win * width;
            for (int32_t f = 0; f < width; f++)
                xr[base + f] = mp3_requantize_value(v[base + f], gain);
        }
    }
}

bool is_short(const MP3_GRANULE_INFO &g) {
    return g.window_switching && g.block_type == 2;
}

// The intensity bounds of the right channel: the first long band and the first short band of
// each window from which its values are all zero.
struct StereoBounds {
    int32_t long_band;
    int32_t short_band[3];
};

StereoBounds mp3_stereo_bounds(MP3_STREAM *s, int32_t gr) {
    MP3_WORK &w = s->work;
    const MP3_GRANULE_INFO &g = w.side.gr[gr][1];
    const int16_t *lb = mp3_sfb_long[s->header.id][s->header.sampling_index];
    const int16_t *sb = mp3_sfb_short[s->header.id][s->header.sampling_index];
    const int32_t *v = w.values[1];
    StereoBounds r{0, {0, 0, 0}};
    if (!is_short(g)) {
        // Searches downward, so the first band with data gives the bound b + 1. An all-zero
        // channel leaves the bound at 0, and intensity can then apply from the first band.
        for (int32_t b = 21; b >= 0; b--) {
            int32_t start = b ? lb[b - 1] : 0;
            bool any = false;
            for (int32_t i = start; i < lb[b]; i++) any |= v[i] != 0;
            if (any) { r.long_band = b + 1; break; }
        }
        return r;
    }
    int32_t first = g.mixed ? 3 : 0;
    bool any_short = false;
    for (int32_t win = 0; win < 3; win++) {
        r.short_band[win] = first;
        for (int32_t b = 12; b >= first; b--) {
            int32_t start = b ? sb[b - 1] : 0, width = sb[b] - start;
            bool any = false;
            for (int32_t f = 0; f < width; f++) any |= v[3 * start + win * width + f] != 0;
            if (any) { r.short_band[win] = b + 1; any_short = true; break; }
        }
    }
    if (g.mixed) {
        // The long part is plain when the short part holds data; otherwise it decides itself.
        r.long_band = 8;
        if (!any_short) {
            r.long_band = 0;
            for (int32_t b = 7; b >= 0; b--) {
                int32_t start = b ? lb[b - 1] : 0;
                bool any = false;
                for (int32_t i = start; i < lb[b] && i < 36; i++) any |= v[i] != 0;
                if (any) { r.long_band = b + 1; break; }
            }
        }
    }
    // MPEG-1 uses one bound for the three windows, the highest; LSF keeps one for each window.
    if (s->header.id) {
        int32_t m = r.short_band[0];
        if (r.short_band[1] > m) m = r.short_band[1];
        if (r.short_band[2] > m) m = r.short_band[2];
        r.short_band[0] = r.short_band[1] = r.short_band[2] = m;
    }
    return r;
}

// Calls fn(first line, line count, intensity position or -1 for a plain range) over the
// granule in natural order.
template <class Fn> void for_each_stereo_range(MP3_STREAM *s, int32_t gr, bool intensity, Fn fn) {
    MP3_WORK &w = s->work;
    const MP3_GRANULE_INFO &g = w.side.gr[gr][1];
    const int16_t *lb = mp3_sfb_long[s->header.id][s->header.sampling_index];
    const int16_t *sb = mp3_sfb_short[s->header.id][s->header.sampling_index];
    bool mpeg1 = s->header.id == 1;
    // These bounds lie past the last band, so without intensity each range is plain.
    StereoBounds bounds{22, {13, 13, 13}};
    if (intensity) bounds = mp3_stereo_bounds(s, gr);
    auto position = [&](int32_t p, int32_t illegal) {
        // MPEG-1 positions run from 0 to 6, and 7 or more means plain. In LSF the illegal value
        // depends on the length the band's factor was read with.
        if (mpeg1) return p >= 7 ? -1 : p;
        return p == illegal ? -1 : p;
    };
    bool shortb = is_short(g);
    // The right channel's block type decides the layout of the ranges for both channels.
    int32_t long_end = shortb ? (g.mixed ? 36 : 0) : 576;
    int32_t start = 0;
    for (int32_t b = 0; b < 22 && start < long_end; b++) {
        int32_t end = lb[b] < long_end ? lb[b] : long_end;
        int32_t p = -1;
        if (intensity && b >= bounds.long_band) p = position(w.sf_long[1][b], w.is_max_long[b]);
        fn(start, end - start, p);
        start = end;
    }
    if (!shortb) return;
    for (int32_t b = g.mixed ? 3 : 0; b < 13; b++) {
        int32_t st = b ? sb[b - 1] : 0, width = sb[b] - st;
        for (int32_t win = 0; win < 3; win++) {
            int32_t p = -1;
            if (intensity && b >= bounds.short_band[win])
                p = position(w.sf_short[1][b][win], w.is_max_short[b][win]);
            fn(3 * st + win * width, width, p);
        }
    }
}

void mp3_joint_stereo(MP3_STREAM *s, int32_t gr, float *l, float *r) {
    bool ms = (s->header.mode_ext & 2) != 0;
    bool intensity = (s->header.mode_ext & 1) != 0;
    bool mpeg1 = s->header.id == 1;
    const float *io = mp3_lsf_io[s->work.intensity_scale & 1];
    for_each_stereo_range(s, gr, intensity, [&](int32_t first, int32_t n, int32_t p) {
        for (int32_t i = first; i < first + n; i++) {
            if (p < 0) {
                if (ms) {
                    // Both inputs are copied before the first store, since l[i] is overwritten
                    // before r[i] is computed. The factor 1/sqrt(2) keeps the energy of the pair.
                    float m = l[i], d = r[i];
                    l[i] = (m + d) * kSqrtHalf;
                    r[i] = (m - d) * kSqrtHalf;
                }
            } else {
                // Above the bound the right channel holds no data, so both outputs come from the
                // left line.
                float v = l[i];
                if (mpeg1) {
                    l[i] = (1.0f - mp3_is_ratio[p]) * v;
                    r[i] = mp3_is_ratio[p] * v;
                } else if (p & 1) {
                    // Odd positions attenuate the left channel, even ones the right, and position
                    // 0 changes neither. With scale 0, position 3 multiplies the left by 2^(-0.25
                    // * 2), about 0.707.
                    l[i] = v * io[(p + 1) / 2];
                    r[i] = v;
                } else {
                    l[i] = v;
                    r[i] = v * io[p / 2];
                }
            }
        }
    });
}

void mp3_downmix(MP3_STREAM *s, int32_t gr, float *l, const float *r) {
    bool joint = s->header.mode == 1;
    bool ms = joint && (s->header.mode_ext & 2) != 0;
    bool intensity = joint && (s->header.mode_ext & 1) != 0;
    bool mpeg1 = s->header.id == 1;
    const float *io = mp3_lsf_io[s->work.intensity_scale & 1];
    for_each_stereo_range(s, gr, intensity, [&](int32_t first, int32_t n, int32_t p) {
        for (int32_t i = first; i < first + n; i++) {
            // With mid/side the mean of left and right is ((m + d) + (m - d)) / 2 * kSqrtHalf = m
            // * kSqrtHalf, so the side signal is not needed.
            if (p < 0) l[i] = ms ? l[i] * kSqrtHalf : (l[i] + r[i]) * 0.5f;
            else if (!mpeg1) l[i] = l[i] * io[(p + 1) / 2];
        }
    });
}

void reorder(MP3_STREAM *s, const MP3_GRANULE_INFO &g, float *xr) {
    if (!is_short(g)) return;
    const int16_t *map = mp3_reorder[s->header.id][s->header.sampling_index];
    float tmp[576];
    // The permutation reads from a copy, as writing in place would overwrite lines that are still
    // to be moved.
    std::memcpy(tmp, xr, sizeof(tmp));
    for (int32_t i = g.mixed ? 36 : 0; i < 576; i++) xr[i] = tmp[map[i]];
}

void mp3_antialias(float *xr) {
    for (int32_t sbi = 1; sbi < 32; sbi++) {
        float *b = xr + 18 * sbi;
        for (int32_t i = 0; i < 8; i++) {
            // Each butterfly pairs two lines at equal distance from a subband boundary. Both are
            // read before either is stored, since each result needs both old values.
            float bu = b[-1 - i], bd = b[i];
            b[-1 - i] = bu * mp3_alias_cs[i] - bd * mp3_alias_ca[i];
            b[i] = bd * mp3_alias_cs[i] + bu * mp3_alias_ca[i];
        }
    }
}

} // namespace

void mp3_decode_granule(MP3_STREAM *s, int32_t gr) {
    MP3_WORK &w = s->work;
    int32_t channels = s->stream_channels;
    // Both channels are read before any requantisation, because the stereo steps need the right
    // channel's values and positions. The order is that of the stream: scale factors, then Huffman
    // data, channel by channel.
    for (int32_t ch = 0; ch < channels; ch++) {
        int32_t part2 = mp3_read_scale_factors(s, gr, ch);
        mp3_huffman_decode(s, gr, ch, part2);
    }
    bool out_stereo = s->output_channels == 2;
    bool downmix = !out_stereo && channels == 2;
    bool error = false;
    if (downmix) {
        const MP3_GRANULE_INFO &g = w.side.gr[gr][0];
        // The granule's bits have already been consumed at this point, so the next granule still
        // starts at the right place.
        if (is_short(g) && g.mixed) error = true;
        else {
            mp3_requantize(s, gr, 0, w.lines[0]);
            mp3_requantize(s, gr, 1, w.lines[1]);
            mp3_downmix(s, gr, w.lines[0], w.lines[1]);
        }
    } else if (channels == 2 && s->header.mode == 1 && s->header.mode_ext) {
        mp3_requantize(s, gr, 0, w.lines[0]);
        mp3_requantize(s, gr, 1, w.lines[1]);
        mp3_joint_stereo(s, gr, w.lines[0], w.lines[1]);
    } else {
        for (int32_t ch = 0; ch < channels; ch++) mp3_requantize(s, gr, ch, w.lines[ch]);
    }
    int16_t *pcm = w.pcm;
    int32_t stride = s->output_channels;
    if (error) {
        // A granule this decoder cannot process is silence; the overlap starts afresh.
        std::memset(pcm, 0, sizeof(int16_t) * 576 * size_t(stride));
        std::memset(s->overlap, 0, sizeof(s->overlap));
        mp3_output(s);
        return;
    }
    // A downmix leaves its result in channel 0, and a mono stream has only that one, so both run
    // the synthesis once.
    int32_t synth_channels = (channels == 2 && out_stereo) ? 2 : 1;
    for (int32_t ch = 0; ch < synth_channels; ch++) {
        const MP3_GRANULE_INFO &g = w.side.gr[gr][ch];
        float *xr = w.lines[ch];
        reorder(s, g, xr);
        if (!is_short(g)) mp3_antialias(xr);
        // Searched after alias reduction, which can carry data up into the next subband.
        int32_t last = 575;
        while (last >= 0 && xr[last] == 0.0f) last--;
        // Rounds up to whole subbands: last = -1 gives 0, last = 17 gives 1 and last = 18 gives 2.
        int32_t used = (last + 18) / 18; // subbands that hold data
        alignas(16) float t[32][20];
        int32_t bt = g.window_switching ? g.block_type : 0;
        for (int32_t sbi = 0; sbi < 32; sbi++) {
            if (sbi < used) {
                // The two lowest subbands of a mixed block hold long lines and take the plain long
                // window.
                int32_t type = (g.mixed && is_short(g) && sbi < 2) ? 0 : bt;
                mp3_imdct(s, type, sbi, ch, xr + 18 * sbi, t[sbi]);
            } else {
                float *ov = s->overlap[ch][sbi];
                // An empty subband would add nothing in the IMDCT, so the output is just the tail
                // saved from the previous granule. The tail is then cleared so that it is not
                // played twice.
                for (int32_t i = 0; i < 18; i++) { t[sbi][i] = ov[i]; ov[i] = 0.0f; }
            }
            // Negates the odd time slots of the odd subbands, which undoes the frequency inversion
            // of the polyphase filterbank.
            if (sbi & 1)
                for (int32_t i = 1; i < 18; i += 2) t[sbi][i] = -t[sbi][i];
        }
        float ga, gb;
        bool dual = false;
        // A mono stream with stereo output is synthesised once and written to both channels, each
        // with its own gain.
        if (channels == 1 && out_stereo) { ga = s->left_gain; gb = s->right_gain; dual = true; }
        else if (channels == 2 && out_stereo) { ga = ch == 0 ? s->left_gain : s->right_gain; gb = ga; }
        else { ga = s->volume; gb = ga; }
        for (int32_t sbi = 0; sbi < 32; sbi++) t[sbi][18] = t[sbi][19] = 0.0f;
        // pcm + ch with the stride interleaves the channels, left sample first.
        mp3_synthesis(s, ch, t, stride, pcm + ch, ga, gb, dual);
    }
    mp3_output(s);
}

void mp3_output(MP3_STREAM *s) {
    const int16_t *pcm = s->work.pcm;
    int32_t ch = s->output_channels;
    int32_t frame_bytes = ch * (s->output_bits / 8);
    uint8_t *dst = s->pcm + s->ready;
    // Counted in whole sample frames, so a nearly full buffer never receives one channel without
    // the other. Samples that do not fit are dropped.
    int32_t room = (s->pcm_size - s->ready) / frame_bytes;
    auto put = [&](int32_t idx) {
        if (room <= 0) return;
        room--;
        for (int32_t c = 0; c < ch; c++) {
            int16_t v = pcm[idx * ch + c];
            if (s->output_bits == 16) {
                uint16_t u = uint16_t(v);
                *dst++ = uint8_t(u & 0xFF);
                *dst++ = uint8_t(u >> 8);
            } else {
                *dst++ = uint8_t((int32_t(v) + 0x8000) >> 8);
            }
        }
    };
    if (s->stream_rate == s->output_rate) {
        int32_t n = room < 576 ? room : 576;
        // On a little-endian machine the samples already have the output's byte order and are
        // copied whole; other machines go through put.
        if (s->output_bits == 16 && std::endian::native == std::endian::little) {
            std::memcpy(dst, pcm, size_t(n) * size_t(ch) * 2);
            dst += n * ch * 2;
        } else if (s->output_bits == 8) {
            // Converts to unsigned 8-bit: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
            for (int32_t i = 0; i < n * ch; i++) dst[i] = uint8_t((int32_t(pcm[i]) + 0x8000) >> 8);
            dst += n * ch;
        } else {
            for (int32_t i = 0; i < n; i++) put(i);
        }
        s->phase = 0;
    } else {
        // The step through the input is a 16.16 fixed-point number: 44100 to 22050 Hz gives 2.0,
        // so every second sample is kept. The nearest earlier sample is taken, without
        // interpolation.
        uint32_t step = uint32_t((uint64_t(s->stream_rate) << 16) / s->output_rate);
        // A step of 0 would keep the loop below from ending.
        if (step == 0) step = 1;
        uint32_t phase = uint32_t(s->phase);
        const uint32_t end = 576u << 16;
        while (phase < end) {
            put(int32_t(phase >> 16));
            phase += step;
        }
        // The distance past the granule's end carries over, so the sample spacing stays even
        // across granules.
        s->phase = int32_t(phase - end);
    }
    int32_t written = int32_t(dst - (s->pcm + s->ready));
    s->ready += written;
    // Set only when bytes were really stored, as this flag tells whether a pass over a looping
    // stream has produced PCM.
    if (written) s->output_since_rewind = 1;
}
