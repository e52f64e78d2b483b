// The engine against libopenmpt on the S3M files of the gl-117-data package: the same length
// within one row, and the loudness of each 100 ms following libopenmpt's.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_engine.h"
#include "doz_song.h"

namespace {

// Reads each song image once and renders it through both players to 16-bit stereo at 44100 Hz. The
// engine path sets up the host, configures, loads, selects and renders, then takes everything down
// in reverse, so that each song starts from a fresh engine. Both renders then go through the same
// RMS windows, and the two loudness curves are correlated instead of the samples, which leaves
// room for differences in mixing and overall gain. The row length comes from the engine's own
// timing and sets the tolerance for the length check.
constexpr uint32_t kRate = 44100;
const char *kDir = "/usr/share/games/gl-117/music/";
const char *kSongs[] = {"ambient.s3m", "dark.s3m",    "electro.s3m", "loser.s3m",
                        "softtec.s3m", "standby.s3m", "stars.s3m",   "winner.s3m"};

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> b;
    // A file that can't be opened gives an empty vector, which the test takes to mean the songs
    // are not installed.
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            b.insert(b.end(), buf, buf + n);
        fclose(f);
    }
    return b;
}

// Renders until the playing bit clears (at most limit frames); the frames rendered.
std::vector<int16_t> render_ours(const std::vector<uint8_t> &image, uint32_t limit,
                                 uint32_t *row_frames) {
    std::vector<int16_t> out;
    EXPECT_EQ(doz_host_init(), 0);
    EXPECT_EQ(doz_configure(128, 1, 0, 0, 0, 8, 360), 0);
    ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = s3m_load_memory(image.data(), image.size(), S3M_LOAD_MODE_HOST, group);
    EXPECT_NE(song, nullptr);
    if (song) {
        doz_slot_set(0, song);
        EXPECT_EQ(doz_song_select(0), DOZ_OK);
        doz_song_reset();
        // 0x17 is signed 16-bit stereo with linear interpolation, the same kind of interpolation
        // that libopenmpt is set to below.
        doz_set_params(0x20000, kRate, 0x17, DOZ_STATE_PLAYING, 0, 0, 256, 128);
        // The state is read through this reference after each render, so the loop sees the playing
        // bit clear. A row of 36 subticks at period 4800000 gives 44100 x 36 x 4800000 / 1440000 /
        // 1000 = 5292 frames, or 120 ms; the product needs 64 bits.
        const DOZ_ENGINE &e = *doz_test_engine();
        *row_frames =
            (uint32_t)((uint64_t)kRate * e.subticks_per_row * e.tempo_period / 1440000 / 1000);
        std::vector<int16_t> chunk(2 * 4410);
        while (out.size() / 2 < limit && (e.state & DOZ_STATE_PLAYING)) {
            doz_render(chunk.data(), (uint32_t)chunk.size() * 2);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        // The song leaves the engine before its slot is freed, and the group goes only after the
        // song's blocks.
        doz_song_unselect();
        doz_slot_free(0, group);
    }
    alloc_group_delete(group);
    doz_unconfigure();
    doz_done();
    return out;
}

std::vector<int16_t> render_openmpt(const std::vector<uint8_t> &image, uint32_t limit) {
    std::vector<int16_t> out;
    openmpt_module *mod = openmpt_module_create_from_memory2(
        image.data(), image.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod)
        return out;
    // A filter length of 2 is linear interpolation in libopenmpt.
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    // Zero repeats plays the song once, so the read below returns 0 at its end and stops the loop.
    openmpt_module_set_repeat_count(mod, 0);
    std::vector<int16_t> chunk(2 * 4410);
    while (out.size() / 2 < limit) {
        const size_t n = openmpt_module_read_interleaved_stereo(mod, kRate, 4410, chunk.data());
        if (!n)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    openmpt_module_destroy(mod);
    return out;
}

std::vector<double> rms_100ms(const std::vector<int16_t> &pcm) {
    std::vector<double> r;
    // 4410 frames of two samples, 8820 values; a shorter tail is dropped.
    const size_t win = kRate / 10 * 2;
    for (size_t at = 0; at + win <= pcm.size(); at += win) {
        double s = 0;
        for (size_t i = at; i < at + win; i++)
            s += (double)pcm[i] * pcm[i];
        r.push_back(std::sqrt(s / win));
    }
    return r;
}

double correlation(const std::vector<double> &a, const std::vector<double> &b) {
    // The curves may differ in length, so only their common start is compared.
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; i++)
        ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // Without this test a constant or empty curve would divide by zero; it counts as no
    // correlation.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

TEST(RenderOracle, GlSongsFollowLibopenmpt) {
    for (const char *name : kSongs) {
        const std::vector<uint8_t> image = read_file(std::string(kDir) + name);
        if (image.empty())
            GTEST_SKIP() << "gl-117-data is not installed";
        const uint32_t limit = kRate * 600;
        uint32_t row_frames = 0;
        const std::vector<int16_t> ours = render_ours(image, limit, &row_frames);
        const std::vector<int16_t> theirs = render_openmpt(image, limit);
        const double a = ours.size() / 2, b = theirs.size() / 2;
        const double c = correlation(rms_100ms(ours), rms_100ms(theirs));
        printf("%-12s ours %.2f s, libopenmpt %.2f s, row %.3f s, loudness correlation %.3f\n",
               name, a / kRate, b / kRate, (double)row_frames / kRate, c);
        // Our renders come in 100 ms pieces: allow one piece beyond one row.
        EXPECT_LE(std::fabs(a - b), row_frames + 4410.0) << name;
        // Correlation ignores a constant gain between the players, so only the shape of the
        // loudness counts.
        EXPECT_GE(c, 0.9) << name;
    }
}

} // namespace
