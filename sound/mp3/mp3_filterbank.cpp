// The hybrid filterbank's two transforms: the IMDCT of one subband (36 points, or three of 12
// for short blocks) with windowing and overlap, and the polyphase synthesis of a granule's 18
// time slots.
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
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four floats that the compiler keeps in one vector register.
typedef float v4 __attribute__((vector_size(16)));

// DCT-IV bases padded to a multiple of four outputs so that the sums vectorise.
v4 dct4_18[18][5];
alignas(16) float dct4_6[6][8];

// 1 / (2 cos((2k + 1) pi / 2N)) for the odd half of each DCT-II stage, N = 32, 16, 8, 4, 2.
float dct2_32[16], dct2_16[8], dct2_8[4], dct2_4[2], dct2_2[1];

// The synthesis window rearranged for the two banks, signs folded in: for each pair of slots
// (ages 2i and 2i + 1) and j = 0..15, the weights of out[j] (from the even bank's value j and
// the odd bank's value j) and of out[32 - j]; and the weight of out[16].
v4 win_a[8][4], win_b[8][4], win_c[8][4], win_d[8][4];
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

template <int N> inline void dct2_split(const v4 *in, v4 *out) {
    constexpr int H = N / 2;
    const float *f = dct2_factors<N>();
    for (int o = 0; o < 32; o += N)
        for (int k = 0; k < H; k++) {
            v4 a = in[o + k], b = in[o + N - 1 - k];
            out[o + k] = a + b;
            out[o + H + k] = (a - b) * f[k];
        }
}

template <int N> inline void dct2_join(const v4 *in, v4 *out) {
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

inline void dct32(const v4 *in, v4 *out) {
    v4 a[32], b[32];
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
            dct4_18[k][n / 4][n % 4] =
                n < 18 ? float(std::cos(kPi / 18 * (n + 0.5) * (k + 0.5))) : 0.0f;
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
            win_a[i][j / 4][j % 4] = d[64 * i + j];
            win_b[i][j / 4][j % 4] = -d[64 * i + 32 + j];
            win_c[i][j / 4][j % 4] = j ? -d[64 * i + 32 - j] : 0.0f;
            win_d[i][j / 4][j % 4] = j ? -d[64 * i + 64 - j] : 0.0f;
        }
        win_mid[i] = -d[64 * i + 48]; // V[16] = 0, V[48] = -X[0]
    }
}

void mp3_imdct(MP3_STREAM *s, int32_t block_type, int32_t sbi, int32_t ch, const float *in,
               float *out) {
    float *ov = s->overlap[ch][sbi];
    if (block_type != 2) {
        v4 acc[5] = {};
        for (int32_t k = 0; k < 18; k++) {
            const float x = in[k];
            for (int32_t q = 0; q < 5; q++) acc[q] += x * dct4_18[k][q];
        }
        alignas(16) float y[20];
        std::memcpy(y, acc, sizeof(y));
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

namespace {

// One time slot: its matrixed values x[0..31] go into the newest slot of both banks, and the
// window over the 16 slots gives 32 PCM samples.
void synth_slot(MP3_STREAM *s, int32_t ch, const float *x, int32_t stride, int16_t *pcm,
                float gain_a, float gain_b, bool dual) {
    int32_t pos = s->synth_pos[ch];
    float(*even)[17] = s->synth[ch][0];
    float(*odd)[17] = s->synth[ch][1];
    for (int32_t j = 0; j < 16; j++) even[pos][j] = x[16 + j];
    for (int32_t j = 0; j <= 16; j++) odd[pos][j] = x[16 - j];
    // Eight accumulators of four lanes: out[0..15] and out[32 - j] for j = 0..15.
    v4 lo[4] = {}, hi[4] = {};
    float mid = 0.0f;
    for (int32_t i = 0; i < 8; i++) {
        const float *e = even[(pos + 2 * i) & 15];
        const float *o = odd[(pos + 2 * i + 1) & 15];
        for (int32_t q = 0; q < 4; q++) {
            v4 ev, ov;
            std::memcpy(&ev, e + 4 * q, sizeof(v4));
            std::memcpy(&ov, o + 4 * q, sizeof(v4));
            lo[q] += win_a[i][q] * ev + win_b[i][q] * ov;
            hi[q] += win_c[i][q] * ev + win_d[i][q] * ov;
        }
        mid += win_mid[i] * o[16];
    }
    s->synth_pos[ch] = (pos - 1) & 15;
    alignas(16) float v[32];
    for (int32_t j = 0; j < 16; j++) v[j] = lo[j / 4][j % 4];
    v[16] = mid;
    for (int32_t j = 1; j < 16; j++) v[32 - j] = hi[j / 4][j % 4];
    // Clamping before the truncating conversion gives what mp3_synth_sample gives, in a form
    // the compiler can vectorise; the samples are then spread to their channel.
    auto store = [&](int16_t *dst, float gain) {
        const float scale = 32768.0f * gain;
        alignas(16) int16_t q[32];
        for (int32_t j = 0; j < 32; j++) {
            float r = v[j] * scale;
            r = r < -32768.0f ? -32768.0f : r;
            r = r > 32767.0f ? 32767.0f : r;
            q[j] = int16_t(int32_t(r));
        }
        if (stride == 1) std::memcpy(dst, q, sizeof(q));
        else
            for (int32_t j = 0; j < 32; j++) dst[j * stride] = q[j];
    };
    store(pcm, gain_a);
    if (dual) store(pcm + 1, gain_b);
}

} // namespace

void mp3_synthesis(MP3_STREAM *s, int32_t ch, const float (*t)[20], int32_t stride, int16_t *pcm,
                   float gain_a, float gain_b, bool dual) {
    // The matrixing runs on four time slots at once: lane l of every vector is slot group + l.
    for (int32_t group = 0; group < 20; group += 4) {
        v4 in[32], out[32];
        for (int32_t k = 0; k < 32; k++) std::memcpy(&in[k], &t[k][group], sizeof(v4));
        dct32(in, out);
        for (int32_t l = 0; l < 4 && group + l < 18; l++) {
            alignas(16) float x[32];
            for (int32_t j = 0; j < 32; j++) x[j] = out[j][l];
            int32_t slot = group + l;
            synth_slot(s, ch, x, stride, pcm + slot * 32 * stride, gain_a, gain_b, dual);
        }
    }
}
