// The software blitters against a naive per-pixel reference over random rectangles and flags,
// and two properties that tie the modes together.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "blit_support.h"
#include "hl_blit.h"
#include "hl_dsp_data.h"

using blit_test::KeyRule;
using blit_test::Pic;

namespace {

// Checks eight software blitters from one table in three ways. Random pictures, rectangles and
// flags go through a blitter and through a plain reference copy, and the two whole destination
// buffers must match byte for byte. Two further tests need no reference: scaling by exactly two
// must equal the doubling mode, and a keyed copy of a picture without key pixels must equal the
// opaque copy. The fixture resets the shared display data before each test, and fixed seeds make
// the rounds repeatable with the same compiler and library.
struct Member {
    const char *name;
    int bpp;
    HL_BIT_COPY_FN fn;
    KeyRule rule;
};

// The order matters: an opaque member sits at each even index and the keyed member of the same
// depth right after it. KeyedCopyOfAPictureWithoutKeyEqualsTheOpaqueCopy pairs them by index, so
// add new depths in pairs.
const Member kMembers[] = {
    {"soft_8", 8, hl_bit_copy_soft_8, KeyRule::none},
    {"transp_soft_8", 8, hl_bit_copy_transp_soft_8, KeyRule::index0},
    {"soft_16", 16, hl_bit_copy_soft_16, KeyRule::none},
    {"transp_soft_16", 16, hl_bit_copy_transp_soft_16, KeyRule::magenta},
    {"soft_24", 24, hl_bit_copy_soft_24, KeyRule::none},
    {"transp_soft_24", 24, hl_bit_copy_transp_soft_24, KeyRule::rgb_plain_only},
    {"soft_32", 32, hl_bit_copy_soft_32, KeyRule::none},
    {"transp_soft_32", 32, hl_bit_copy_transp_soft_32, KeyRule::none},
};

class BlitReference : public ::testing::Test {
  protected:
    void SetUp() override { hl_dsp_data_reset(); }
    // Runs even when an ASSERT has left the test body early.
    void TearDown() override { hl_bit_scale_line_free(); }
};

// Random pixels, about a quarter of them the depth's key colour.
void random_pixels(Pic &p, std::mt19937 &rng) {
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
    const int n = p.w() * p.h();
    const uint16_t magenta = hl_bit_key_16();
    for (int i = 0; i < n; ++i) {
        // Treats the pixels as one run without row padding, so pixel i starts at i * bytes.
        uint8_t *q = p.b.pixels + static_cast<size_t>(i) * p.bytes();
        for (int k = 0; k < p.bytes(); ++k)
            q[k] = static_cast<uint8_t>(byte(rng));
        // pick yields 0 to 3, so three pixels in four keep their random bytes.
        if (pick(rng) != 0)
            continue;
        switch (p.b.bpp) {
        case 8:
            q[0] = 0;
            break;
        case 16:
            std::memcpy(q, &magenta, 2);
            break;
        default:
            // Shared by 24 and 32 bits. At 32 bits the fourth byte stays random, so magenta occurs
            // with many different alpha values.
            q[0] = 255;
            q[1] = 0;
            q[2] = 255;
            break;
        }
    }
}

HL_RECT random_rect(std::mt19937 &rng) {
    // Pictures here are at most 48 pixels a side, so these ranges give rectangles that hang over
    // an edge, lie wholly outside (x = 60) or are empty (size 0).
    std::uniform_int_distribution<int> pos(-40, 60), size(0, 90);
    return HL_RECT{static_cast<int16_t>(pos(rng)), static_cast<int16_t>(pos(rng)),
                   static_cast<uint16_t>(size(rng)), static_cast<uint16_t>(size(rng))};
}

TEST_F(BlitReference, EveryMemberMatchesTheNaiveCopy) {
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> dim(1, 48), coin(0, 3), mode(0, 2);
    const int kRounds = 400;
    for (const Member &m : kMembers) {
        for (int round = 0; round < kRounds; ++round) {
            Pic src(dim(rng), dim(rng), m.bpp), dst(dim(rng), dim(rng), m.bpp);
            Pic expect(dst.w(), dst.h(), m.bpp);
            random_pixels(src, rng);
            random_pixels(dst, rng);
            // Both copies must start from the same destination, because pixels that a blit leaves
            // alone are compared too.
            std::memcpy(expect.b.pixels, dst.b.pixels, dst.size());

            HL_RECT d = random_rect(rng), s = random_rect(rng);
            // A rectangle is passed three times in four; otherwise the null argument is tested.
            const bool use_d = coin(rng) != 0, use_s = coin(rng) != 0;
            int flags = 0;
            // Mode 0 adds no size flag. Doubling and scaling are never combined here, and the
            // uniform flag comes only together with scaling.
            switch (mode(rng)) {
            case 1:
                flags |= HL_BIT_DOUBLE;
                break;
            case 2:
                flags |= HL_BIT_SCALE;
                if (coin(rng) == 0)
                    flags |= HL_BIT_SCALE_UNIFORM;
                break;
            }
            if (coin(rng) == 0)
                flags |= HL_BIT_CENTER;
            if (coin(rng) == 0)
                flags |= HL_BIT_SCANLINES;
            // Flags that only the 3D display reads pass without effect.
            if (coin(rng) == 0)
                flags |= HL_BIT_MIRROR_X | HL_BIT_TRANSLUCENT;

            m.fn(&dst.b, &src.b, use_d ? &d : nullptr, use_s ? &s : nullptr, flags);
            blit_test::reference_copy(&expect.b, &src.b, use_d ? &d : nullptr, use_s ? &s : nullptr,
                                      flags, m.rule);
            // Compares the whole buffer, not just the target rectangle, so a stray write outside
            // it fails as well.
            if (std::memcmp(dst.b.pixels, expect.b.pixels, dst.size()) != 0) {
                ADD_FAILURE() << m.name << " round " << round << ": dst " << dst.w() << "x"
                              << dst.h() << " src " << src.w() << "x" << src.h() << " D "
                              << (use_d ? "" : "(null) ") << d.x << "," << d.y << "," << d.w << ","
                              << d.h << " S " << (use_s ? "" : "(null) ") << s.x << "," << s.y
                              << "," << s.w << "," << s.h << " flags 0x" << std::hex << flags;
                // One report per member is enough; the loop goes on with the next member.
                break;
            }
        }
    }
}

TEST_F(BlitReference, ScalingByExactlyTwoEqualsTheDoubleSizeCopy) {
    std::mt19937 rng(7);
    // Sources stop at 30 pixels a side so that the doubled size, at most 60, fits the 64-pixel
    // target.
    std::uniform_int_distribution<int> dim(1, 30), pos(0, 40), scan(0, 1);
    for (const Member &m : kMembers) {
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(std::string(m.name) + " round " + std::to_string(round));
            Pic src(dim(rng), dim(rng), m.bpp);
            random_pixels(src, rng);
            Pic a(64, 64, m.bpp), b(64, 64, m.bpp);
            a.clear();
            b.clear();
            // Wholly inside: a cut of an odd width rounds the scaled source differently.
            HL_RECT d{static_cast<int16_t>(pos(rng) % (64 - 2 * src.w() + 1)),
                      static_cast<int16_t>(pos(rng) % (64 - 2 * src.h() + 1)),
                      static_cast<uint16_t>(2 * src.w()), static_cast<uint16_t>(2 * src.h())};
            const int lines = scan(rng) ? HL_BIT_SCANLINES : 0;
            // Each call gets its own rectangle, so nothing the first call might write to d can
            // reach the second.
            HL_RECT d2 = d;
            m.fn(&a.b, &src.b, &d, nullptr, HL_BIT_SCALE | lines);
            m.fn(&b.b, &src.b, &d2, nullptr, HL_BIT_DOUBLE | lines);
            ASSERT_EQ(std::memcmp(a.b.pixels, b.b.pixels, a.size()), 0);
        }
    }
}

TEST_F(BlitReference, KeyedCopyOfAPictureWithoutKeyEqualsTheOpaqueCopy) {
    std::mt19937 rng(11);
    // Up to 24 x 24, so that every position value fits a byte and none is index 0.
    std::uniform_int_distribution<int> dim(1, 24), flagbits(0, 0x1F);
    // Steps over the table in pairs, opaque at i and keyed at i + 1.
    for (int i = 0; i < 8; i += 2) {
        const Member &opaque = kMembers[i], &keyed = kMembers[i + 1];
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(std::string(keyed.name) + " round " + std::to_string(round));
            Pic src(dim(rng), dim(rng), opaque.bpp);
            blit_test::fill_positions(src); // no value is a key colour
            Pic a(40, 40, opaque.bpp), b(40, 40, opaque.bpp);
            // Clearing both targets gives equal bytes wherever clipping leaves pixels unwritten.
            a.clear();
            b.clear();
            HL_RECT d = random_rect(rng), s = random_rect(rng);
            HL_RECT d2 = d, s2 = s;
            const int flags = flagbits(rng);
            opaque.fn(&a.b, &src.b, &d, &s, flags);
            keyed.fn(&b.b, &src.b, &d2, &s2, flags);
            // The 32-bit keyed member sees a 32-bit picture, so it converts nothing.
            ASSERT_EQ(std::memcmp(a.b.pixels, b.b.pixels, a.size()), 0) << "flags " << flags;
        }
    }
}

} // namespace
