// The hybrid filterbank's two transforms: the IMDCT of one subband (36 points, or three of 12
// for short blocks) with windowing and overlap, and the polyphase synthesis of one time slot.
//
// Both are computed through smaller transforms:
// - the 36-point IMDCT output is an 18-point DCT-IV of the subband's lines, read with the
//   DCT-IV's symmetries (and the 12-point one a 6-point DCT-IV);
// - the synthesis matrixing V[i] = sum S[k] cos((16 + i)(2k + 1) pi / 64), i = 0..63, is the
//   32-point DCT-II X[j] = sum S[k] cos(j (2k + 1) pi / 64) read at j = 16 + i, with
//   X[32] = 0, X[64 - j] = -X[j] and X[64 + j] = -X[j]. The window only ever reads V[0..31]
//   of the slots of even age and V[32..63] of those of odd age, which are X[16..31] and
//   X[0..16] with signs and mirrors: those two halves are kept per slot, one bank each.
#include "mp3_internal.h"
#include "mp3_tables.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// DCT-IV bases padded to a multiple of four outputs so that the sums vectorise.
alignas(16) float dct4_18[18][20];
alignas(16) float dct4_6[6][8];

// 1 / (2 cos((2k + 1) pi / 2N)) for the odd half of each DCT-II stage, N = 32, 16, 8, 4, 2.
float dct2_32[16], dct2_16[8], dct2_8[4], dct2_4[2], dct2_2[1];

// The synthesis window rearranged for the two banks, signs folded in: for each pair of slots
// (ages 2i and 2i + 1) and j = 0..15, the weights of out[j] (from the even bank's value j and
// the odd bank's value j) and of out[32 - j]; and the weight of out[16].
alignas(16) float win_a[8][16], win_b[8][16], win_c[8][16], win_d[8][16];
float win_mid[8];

template <int N> const float *dct2_factors() {
    if constexpr (N == 32) return dct2_32;
    else if constexpr (N == 16) return dct2_16;
    else if constexpr (N == 8) return dct2_8;
    else if constexpr (N == 4) return dct2_4;
    else return dct2_2;
}

// The 32-point DCT-II out[j] = sum in[k] cos(j (2k + 1) pi / 64), computed stage by stage:
// a block of N inputs becomes the sums of mirrored pairs (whose N/2-point DCT gives the even
// outputs) and their differences scaled by 1 / (2 cos((2k + 1) pi / 2N)) (whose N/2-point DCT
// gives the odd outputs as sums of neighbours), down to blocks of 2; then the blocks are put
// back together from the smallest up.
template <int N> inline void dct2_split(const float *in, float *out) {
    constexpr int H = N / 2;
    const float *f = dct2_factors<N>();
    for (int o = 0; o < 32; o += N)
        for (int k = 0; k < H; k++) {
            float a = in[o + k], b = in[o + N - 1 - k];
            out[o + k] = a + b;
            out[o + H + k] = (a - b) * f[k];
        }
}

template <int N> inline void dct2_join(const float *in, float *out) {
    constexpr int H = N / 2;
    for (int o = 0; o < 32; o += N) {
        for (int m = 0; m < H - 1; m++) {
            out[o + 2 * m] = in[o + m];
            out[o + 2 * m + 1] = in[o + H + m] + in[o + H + m + 1];
        }
        out[o + N - 2] = in[o + H - 1];
        out[o + N - 1] = in[o + N - 1];
    }
}

inline void dct32(const float *in, float *out) {
    alignas(16) float a[32], b[32];
    dct2_split<32>(in, a);
    dct2_split<16>(a, b);
    dct2_split<8>(b, a);
    dct2_split<4>(a, b);
    dct2_split<2>(b, a); // a 2-point block's outputs are its sum and scaled difference
    dct2_join<4>(a, b);
    dct2_join<8>(b, a);
    dct2_join<16>(a, b);
    dct2_join<32>(b, out);
}

template <int N> void dct2_init(float *f) {
    for (int k = 0; k < N / 2; k++) f[k] = float(0.5 / std::cos((2 * k + 1) * kPi / (2 * N)));
}

} // namespace

void mp3_filterbank_init(void) {
    for (int32_t k = 0; k < 18; k++)
        for (int32_t n = 0; n < 20; n++)
            dct4_18[k][n] = n < 18 ? float(std::cos(kPi / 18 * (n + 0.5) * (k + 0.5))) : 0.0f;
    for (int32_t k = 0; k < 6; k++)
        for (int32_t n = 0; n < 8; n++)
            dct4_6[k][n] = n < 6 ? float(std::cos(kPi / 6 * (n + 0.5) * (k + 0.5))) : 0.0f;
    dct2_init<32>(dct2_32);
    dct2_init<16>(dct2_16);
    dct2_init<8>(dct2_8);
    dct2_init<4>(dct2_4);
    dct2_init<2>(dct2_2);
    const float *d = mp3_synth_window;
    for (int32_t i = 0; i < 8; i++) {
        for (int32_t j = 0; j < 16; j++) {
            // Even age: V[j] = X[16 + j], V[32 - j] = -X[16 + j].
            // Odd age: V[32 + j] = -X[16 - j], V[64 - j] = -X[16 - j].
            win_a[i][j] = d[64 * i + j];
            win_b[i][j] = -d[64 * i + 32 + j];
            win_c[i][j] = j ? -d[64 * i + 32 - j] : 0.0f;
            win_d[i][j] = j ? -d[64 * i + 64 - j] : 0.0f;
        }
        win_mid[i] = -d[64 * i + 48]; // V[16] = 0, V[48] = -X[0]
    }
}

void mp3_imdct(MP3_STREAM *s, int32_t block_type, int32_t sbi, int32_t ch, const float *in,
               float *out) {
    float *ov = s->overlap[ch][sbi];
    if (block_type != 2) {
        alignas(16) float y[20] = {};
        for (int32_t k = 0; k < 18; k++) {
            const float x = in[k];
            const float *c = dct4_18[k];
            for (int32_t n = 0; n < 20; n++) y[n] += x * c[n];
        }
        // The 36 outputs are y[9..17], -y[17..0], -y[0..8].
        const float *win = mp3_imdct_window[block_type];
        for (int32_t i = 0; i < 9; i++) {
            out[i] = y[9 + i] * win[i] + ov[i];
            out[9 + i] = -y[17 - i] * win[9 + i] + ov[9 + i];
            ov[i] = -y[8 - i] * win[18 + i];
            ov[9 + i] = -y[i] * win[27 + i];
        }
        return;
    }
    // Three 12-point transforms, window w placed at 6 + 6w of the 36 samples.
    float z[36] = {};
    const float *win = mp3_imdct_window[2];
    for (int32_t w = 0; w < 3; w++) {
        float y[8] = {};
        for (int32_t k = 0; k < 6; k++) {
            const float x = in[3 * k + w];
            for (int32_t n = 0; n < 8; n++) y[n] += x * dct4_6[k][n];
        }
        // The 12 outputs are y[3..5], -y[5..0], -y[0..2].
        float *o = z + 6 + 6 * w;
        for (int32_t i = 0; i < 3; i++) {
            o[i] += y[3 + i] * win[i];
            o[3 + i] += -y[5 - i] * win[3 + i];
            o[6 + i] += -y[2 - i] * win[6 + i];
            o[9 + i] += -y[i] * win[9 + i];
        }
    }
    for (int32_t i = 0; i < 18; i++) {
        out[i] = z[i] + ov[i];
        ov[i] = z[i + 18];
    }
}

int32_t mp3_synth_sample(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int32_t(v); // truncated toward zero
}

void mp3_synthesis(MP3_STREAM *s, int32_t ch, const float *sub, int32_t stride, int16_t *pcm,
                   float gain_a, float gain_b, bool dual) {
    float x[32];
    dct32(sub, x);
    int32_t pos = s->synth_pos[ch];
    float(*even)[17] = s->synth[ch][0];
    float(*odd)[17] = s->synth[ch][1];
    for (int32_t j = 0; j < 16; j++) even[pos][j] = x[16 + j];
    for (int32_t j = 0; j <= 16; j++) odd[pos][j] = x[16 - j];
    alignas(16) float lo[16] = {}, hi[16] = {};
    float mid = 0.0f;
    for (int32_t i = 0; i < 8; i++) {
        const float *e = even[(pos + 2 * i) & 15];
        const float *o = odd[(pos + 2 * i + 1) & 15];
        for (int32_t j = 0; j < 16; j++) {
            lo[j] += win_a[i][j] * e[j] + win_b[i][j] * o[j];
            hi[j] += win_c[i][j] * e[j] + win_d[i][j] * o[j];
        }
        mid += win_mid[i] * o[16];
    }
    s->synth_pos[ch] = (pos - 1) & 15;
    alignas(16) float v[32];
    for (int32_t j = 0; j < 16; j++) v[j] = lo[j];
    v[16] = mid;
    for (int32_t j = 1; j < 16; j++) v[32 - j] = hi[j];
    // Clamping before the truncating conversion gives what mp3_synth_sample gives, in a form
    // the compiler can vectorise.
    auto store = [&](int16_t *dst, float gain) {
        const float scale = 32768.0f * gain;
        for (int32_t j = 0; j < 32; j++) {
            float r = v[j] * scale;
            r = r < -32768.0f ? -32768.0f : r;
            r = r > 32767.0f ? 32767.0f : r;
            dst[j * stride] = int16_t(int32_t(r));
        }
    };
    store(pcm, gain_a);
    if (dual) store(pcm + 1, gain_b);
}
