// The Layer III tables of the decoder: the fixed ones are generated from the reference tables
// (mp3_tables.cpp, tools/mp3/gen_mp3_tables.py); the computed ones are filled by
// mp3_tables_init.
#pragma once
#include <cstdint>

// [ID][index]: ID 0 LSF, 1 MPEG-1; bitrates in kbit/s (0 free format and the forbidden 15).
extern const int16_t mp3_bitrates[2][16];
extern const int32_t mp3_sample_rates[2][3];
// The end line (exclusive) of each band, by ID and sampling index.
extern const int16_t mp3_sfb_long[2][3][22];
extern const int16_t mp3_sfb_short[2][3][13];
extern const uint8_t mp3_pretab[22];
extern const uint8_t mp3_slen[16][2];
// LSF bands per slen group: [block number][kind: 0 long, 1 short, 2 mixed][group].
extern const uint8_t mp3_lsf_nr_of_sfb[6][3][4];
// Huffman words of the 34 tables (32 and 33 are the count1 tables A and B).
extern const uint32_t mp3_huffman_codes[];
extern const uint16_t mp3_huffman_offset[35];
extern const uint8_t mp3_huffman_start[34][16];
extern const uint8_t mp3_huffman_linbits[32];
extern const float mp3_alias_cs[8];
extern const float mp3_alias_ca[8];
extern const float mp3_synth_window[512];

// Computed tables.
extern float mp3_pow43[8192];
extern float mp3_gain_quarter[4];  // 2^(k/4)
extern float mp3_gain_iquarter[4]; // 2^(-k/4)
extern float mp3_imdct_window[4][36];
extern float mp3_is_ratio[7];     // MPEG-1 intensity factor t[p]
extern float mp3_lsf_io[2][32];   // io^k for intensity scale 0 and 1
extern int16_t mp3_reorder[2][3][576];
void mp3_tables_init(void);
