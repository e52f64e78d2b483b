// Palettes: allocation, reference counts, grey ramps and their cache, palette files, the display
// palette, fades and range copies.
#include "bmp_support.h"

#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_io.h"
#include "velmo_test_env.h"

#include <cstring>

namespace {

class Palette : public BmpTest {};

// Copies the raw colour bytes, so one comparison covers the values and, for RGBA, the alpha. An
// entry takes three bytes in an RGB palette and four otherwise.
std::vector<uint8_t> colours(const HL_PALETTE *p) {
    const size_t n = size_t(p->count) * (p->type == HL_PALETTE_TYPE_RGB ? 3 : 4);
    const uint8_t *c = static_cast<const uint8_t *>(p->colors);
    return std::vector<uint8_t>(c, c + n);
}

// Flags of 0 give an RGBA palette, whose colours are then overwritten, alpha included. The input
// length should be a multiple of four, since a partial last entry would be copied past the count.
// The caller frees the result.
HL_PALETTE *rgba_palette(const std::vector<uint8_t> &rgba) {
    HL_PALETTE *p = hl_pal_alloc(nullptr, int(rgba.size() / 4), 0);
    std::memcpy(p->colors, rgba.data(), rgba.size());
    return p;
}

TEST_F(Palette, AllocCopiesBetweenTypes) {
    HL_PALETTE *rgb = bmp_palette({1, 2, 3, 4, 5, 6, 7, 8, 9});
    HL_PALETTE *rgba = rgba_palette({1, 2, 3, 40, 4, 5, 6, 50});
    // The rgb source has three entries and rgba has two. A count below the source's cuts it, and
    // one above it leaves the rest black. Going from RGB to RGBA gives alpha 255, RGBA to RGBA
    // keeps the source's alpha, and RGBA to RGB drops it.
    struct Case {
        const HL_PALETTE *src;
        int count, flags;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        // RGB into RGB: the colours are copied (an animation frame's palette is not black).
        {rgb, 3, HL_PAL_ALLOC_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {rgb, 2, HL_PAL_ALLOC_RGB, {1, 2, 3, 4, 5, 6}},
        {rgb, 4, HL_PAL_ALLOC_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
        {rgb, 2, 0, {1, 2, 3, 255, 4, 5, 6, 255}},
        {rgba, 2, 0, {1, 2, 3, 40, 4, 5, 6, 50}},
        {rgba, 3, HL_PAL_ALLOC_RGB, {1, 2, 3, 4, 5, 6, 0, 0, 0}},
        // A source wins over the grey-ramp flag.
        {rgb, 1, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        HL_PALETTE *p = hl_pal_alloc(c.src, c.count, c.flags);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->refs, 1);
        EXPECT_EQ(p->count, c.count);
        EXPECT_EQ(p->type,
                  (c.flags & HL_PAL_ALLOC_RGB) ? HL_PALETTE_TYPE_RGB : HL_PALETTE_TYPE_RGBA);
        EXPECT_EQ(colours(p), c.want);
        hl_pal_free(p);
    }
    hl_pal_free(rgb);
    hl_pal_free(rgba);
}

TEST_F(Palette, GreyRamps) {
    HL_PALETTE *p16 = hl_pal_alloc(nullptr, 16, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    // Sixteen entries run from 0 to 255 in steps of 17, since 15 * 17 = 255.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(p16->rgb[i].r, i * 17);
        ASSERT_EQ(p16->rgb[i].g, i * 17);
        ASSERT_EQ(p16->rgb[i].b, i * 17);
    }
    HL_PALETTE *p256 = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    EXPECT_EQ(p256->rgb[255].r, 255);
    EXPECT_EQ(p256->rgb[100].g, 100);
    // The third entry would be 2 * 128 = 256, which does not fit a byte, hence the cap at 255.
    HL_PALETTE *p3 = hl_pal_alloc(nullptr, 3, HL_PAL_ALLOC_GREY); // RGBA: step 128, capped
    EXPECT_EQ(colours(p3),
              (std::vector<uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
    // One colour has no step to divide by: it is black.
    HL_PALETTE *p1 = hl_pal_alloc(nullptr, 1, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(colours(p1), (std::vector<uint8_t>{0, 0, 0}));
    // Fewer than one colour is refused.
    EXPECT_EQ(hl_pal_alloc(nullptr, 0, HL_PAL_ALLOC_RGB | HL_PAL_ALLOC_GREY), nullptr);
    EXPECT_EQ(hl_pal_alloc(nullptr, -4, HL_PAL_ALLOC_RGB), nullptr);
    for (HL_PALETTE *p : {p16, p256, p3, p1})
        hl_pal_free(p);
}

TEST_F(Palette, ReferenceCountsAndMemory) {
    const int32_t before = bmp_mem_used();
    HL_PALETTE *p = hl_pal_alloc(nullptr, 10, HL_PAL_ALLOC_RGB);
    const int32_t held = bmp_mem_used() - before;
    // Ten RGB colours need 30 bytes; the record may add to that, so this is only a lower bound.
    EXPECT_GE(held, 30);
    // Setting the count by hand stands in for three holders. hl_pal_free returns the references
    // left and releases the memory when none remain.
    p->refs = 3;
    EXPECT_EQ(hl_pal_free(p), 2);
    EXPECT_EQ(hl_pal_free(p), 1);
    EXPECT_EQ(bmp_mem_used() - before, held) << "nothing freed while referenced";
    EXPECT_EQ(hl_pal_free(p), 0);
    EXPECT_EQ(bmp_mem_used(), before);
    EXPECT_EQ(hl_pal_free(nullptr), 0);

    // An unknown type is reported; record and colours both go.
    HL_PALETTE *bad = hl_pal_alloc(nullptr, 4, 0);
    bad->type = 7;
    hl_pal_free(bad);
    EXPECT_EQ(bmp_boxes(), std::vector<std::string>{"Wrong palette type"});
    EXPECT_EQ(bmp_mem_used(), before);
}

TEST_F(Palette, GreyCacheSharesAndEmpties) {
    HL_PALETTE *a = hl_pal_grayscale_get(16);
    HL_PALETTE *b = hl_pal_grayscale_get(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two callers and the cache itself hold one reference each.
    EXPECT_EQ(a->refs, 3);
    EXPECT_EQ(a->rgb[1].r, 17);
    EXPECT_EQ(a->type, HL_PALETTE_TYPE_RGB);
    HL_PALETTE *c = hl_pal_grayscale_get(256);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->count, 256);
    // This gives back the caller's reference only; the cache still holds the 256 ramp until it is
    // emptied.
    hl_pal_free(c);

    // Emptying the cache drops only its own references: holders keep a valid palette.
    hl_pal_grayscale_free_all();
    EXPECT_EQ(a->refs, 2);
    EXPECT_EQ(a->rgb[15].b, 255);
    // a and b are the same palette, so two frees are right: the first leaves one reference and the
    // second releases it.
    EXPECT_EQ(hl_pal_free(a), 1);
    EXPECT_EQ(hl_pal_free(b), 0);

    // A later request builds a fresh ramp into the (still existing) cache.
    HL_PALETTE *d = hl_pal_grayscale_get(16);
    // One reference for the cache and one for this caller shows a new ramp, not the released one.
    EXPECT_EQ(d->refs, 2);
    hl_pal_free(d);
    hl_pal_grayscale_free_all();
    // Only the cache's list header and nothing else stays.
    check_leaks_ = false;
}

TEST_F(Palette, LoadTakesTheLastBytesOfTheFile) {
    // The file is longer than the 768 bytes of 256 RGB entries, so reading starts at 1000 - 768 =
    // 232. Steps of 7 make neighbouring bytes differ, so a start that is off by one shows at once.
    std::string big(1000, '\0');
    for (int i = 0; i < 1000; ++i)
        big[i] = char(i * 7);
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/big.pal", big));
    HL_PALETTE *p = hl_pal_load("big.pal");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 256);
    EXPECT_EQ(p->type, HL_PALETTE_TYPE_RGB);
    EXPECT_EQ(p->refs, 1);
    const std::vector<uint8_t> got = colours(p);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(got[i], uint8_t((232 + i) * 7)) << i;
    hl_pal_free(p);

    // A shorter file is read whole from its start; the other entries stay black.
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/short.pal", std::string(300, '\x11')));
    p = hl_pal_load("short.pal");
    ASSERT_NE(p, nullptr);
    const std::vector<uint8_t> s = colours(p);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 300), std::vector<uint8_t>(300, 0x11));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 300, s.end()), std::vector<uint8_t>(468, 0));
    hl_pal_free(p);

    EXPECT_EQ(hl_pal_load("missing.pal"), nullptr);
    EXPECT_EQ(hl_pal_load(nullptr), nullptr);
    EXPECT_TRUE(bmp_boxes().empty());
}

// A resource archive in the file module's layout: member data (XORed with its key), the table
// of contents (XORed with the table key), then the 13-byte trailer.
std::string archive(const std::vector<std::pair<std::string, std::string>> &members) {
    // Appends a 32-bit value with its low byte first, whatever the byte order of the host.
    auto put32 = [](std::string &s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(uint8_t(v >> (8 * i)));
    };
    const uint8_t key = 0x3C, table_key = 0x51;
    std::string data, table;
    for (const auto &[name, bytes] : members) {
        // The offset counts from the start of the data and must be taken before the member's bytes
        // are appended.
        const uint32_t offset = uint32_t(data.size());
        for (char c : bytes)
            data += char(uint8_t(c) ^ key);
        // A table record is the name twice, each ended by a zero byte, then offset, size, a zero
        // field and the member's key.
        table += name + '\0' + name + '\0';
        put32(table, offset);
        put32(table, uint32_t(bytes.size()));
        put32(table, 0);
        table += char(key);
    }
    // The table is XORed after it is complete, so the member keys inside it are covered too.
    for (char &c : table)
        c = char(uint8_t(c) ^ table_key);
    // The trailer stays plain, since it carries the key that is needed to read the table. Three
    // 32-bit fields and the key make its 13 bytes.
    std::string trailer;
    put32(trailer, HL_IO_ARCHIVE_MAGIC);
    put32(trailer, uint32_t(data.size()));
    put32(trailer, uint32_t(members.size()));
    trailer += char(table_key);
    return data + table + trailer;
}

TEST_F(Palette, LoadReadsOnlyTheArchiveMember) {
    std::string big(1000, '\0');
    for (int i = 0; i < 1000; ++i)
        big[i] = char(i);
    // The short member lies between two others, so reading beyond either end would bring in 0x77
    // bytes or the start of big.pal.
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/pack.dat",
                                 archive({{"filler.bin", std::string(2000, '\x77')},
                                          {"data\\short.pal", std::string(100, '\x22')},
                                          {"data\\big.pal", big}})));
    // The file module is already running without this archive, so it is shut down before being
    // started with the new configuration.
    hl_io_shutdown();
    HL_IO_CONFIG config{0, const_cast<char *>("pack.dat"), nullptr};
    ASSERT_EQ(hl_io_init(&config), 1);

    // A short member is read whole; its neighbour's bytes never come in.
    HL_PALETTE *p = hl_pal_load("data\\short.pal");
    ASSERT_NE(p, nullptr);
    const std::vector<uint8_t> s = colours(p);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 100), std::vector<uint8_t>(100, 0x22));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 100, s.end()), std::vector<uint8_t>(668, 0));
    hl_pal_free(p);
    p = hl_pal_load("data\\big.pal");
    ASSERT_NE(p, nullptr);
    // The member has 1000 bytes, so its last 768 start at 232. The final byte is number 999,
    // stored as 999 & 0xFF = 231.
    EXPECT_EQ(p->rgb[0].r, uint8_t(232));
    EXPECT_EQ(p->rgb[255].b, uint8_t(999 & 0xFF));
    hl_pal_free(p);

    // Goes back to plain files, so what runs after this test does not depend on the archive.
    hl_io_shutdown();
    HL_IO_CONFIG plain{0, nullptr, nullptr};
    ASSERT_EQ(hl_io_init(&plain), 1);
}

// The display takes plain function pointers, which cannot capture anything, so the callbacks leave
// what they received in these globals.
const HL_PALETTE *g_cb_palette = nullptr;
std::vector<int> g_cb_entry;
void palette_cb(const HL_PALETTE *p) {
    g_cb_palette = p;
}
void entry_cb(int i, int r, int g, int b) {
    g_cb_entry = {i, r, g, b};
}

TEST_F(Palette, SetMakesTheDisplayPalette) {
    HL_DSP_DATA *d = hl_dsp_data();
    // The test supplies the display palette itself, and frees it and clears the pointer at the end
    // so that the shared state does not keep a dangling one.
    d->palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    HL_PALETTE *src = bmp_palette({255, 0, 255, 1, 2, 3});
    hl_pal_set(src);
    EXPECT_EQ(d->palette->rgb[1].b, 3);
    EXPECT_EQ(d->palette->rgb[2].r, 0); // past the source: black
    // Each table has its own packing. Magenta 255, 0, 255 is 0x00FF00FF in 32 bits, and in 16 bits
    // full red 0xF800 plus full blue 0x001F gives 0xF81F.
    EXPECT_EQ(d->lut32[0], 0x00FF00FFu);
    EXPECT_EQ(d->lut24[1], 0x00010203u);
    EXPECT_EQ(d->lut16[0], 0xF81F);
    EXPECT_EQ(d->lut32[2], 0u);
    EXPECT_EQ(d->palette_changed, 1);

    // An 8-bit display hands the palette to its callback and keeps its tables.
    d->depth = 8;
    d->palette_cb = palette_cb;
    d->palette_changed = 0;
    // Entry 0 is changed before the second call, so the old value in lut32[0] proves that the
    // table was not rebuilt. The flag was cleared for the same reason: the 1 below must come from
    // this call.
    src->rgb[0] = {9, 9, 9};
    hl_pal_set(src);
    // The callback receives the caller's own palette, not the display's copy.
    EXPECT_EQ(g_cb_palette, src);
    EXPECT_EQ(d->lut32[0], 0x00FF00FFu);
    EXPECT_EQ(d->palette_changed, 1);
    hl_pal_set(nullptr);

    hl_pal_free(src);
    hl_pal_free(d->palette);
    d->palette = nullptr;
}

TEST_F(Palette, EntrySet) {
    HL_DSP_DATA *d = hl_dsp_data();
    d->palette = hl_pal_alloc(nullptr, 256, 0); // RGBA display palette
    hl_bit_translucency_set(50);
    hl_pal_entry_set(7, 10, 20, 30);
    EXPECT_EQ(d->palette->rgba[7].r, 10);
    // The alpha comes from the translucency percentage: 50% of 255 is 127.5, cut to 127.
    EXPECT_EQ(d->palette->rgba[7].a, 127);
    EXPECT_EQ(d->lut32[7], 0x000A141Eu);
    EXPECT_EQ(d->lut16[7], hl_dsp_rgb_to_pixel(10, 20, 30));
    // Unlike hl_pal_set, setting one entry does not raise the changed flag.
    EXPECT_EQ(d->palette_changed, 0);
    // 255 is the last valid index, and it is used for the 8-bit case below.
    hl_pal_entry_set(256, 1, 1, 1); // out of range: nothing
    d->depth = 8;
    d->palette_entry_cb = entry_cb;
    hl_pal_entry_set(255, 1, 2, 3);
    EXPECT_EQ(g_cb_entry, (std::vector<int>{255, 1, 2, 3}));
    // At 8 bits the entry goes to the callback and the lookup table keeps its earlier 0.
    EXPECT_EQ(d->lut32[255], 0u);
    hl_pal_free(d->palette);
    d->palette = nullptr;
}

TEST_F(Palette, FadeStep) {
    HL_PALETTE *p = bmp_palette({200, 5, 0, 0, 0, 0, 100, 100, 100});
    const uint8_t black[3] = {0, 0, 0};
    // The return value counts the entries that changed. The first and third move by 10 per
    // channel, with 5 stopping at 0, and the second is already black, so the result is 2.
    EXPECT_EQ(hl_pal_fade_step(p, 0, 3, black, 10), 2);
    EXPECT_EQ(colours(p), (std::vector<uint8_t>{190, 0, 0, 0, 0, 0, 90, 90, 90}));
    const uint8_t white[3] = {255, 255, 255};
    // 90 + 200 would pass the target, so the channel stops at 255 and does not wrap.
    EXPECT_EQ(hl_pal_fade_step(p, 2, 1, white, 200), 1);
    EXPECT_EQ(p->rgb[2].r, 255);
    EXPECT_EQ(hl_pal_fade_step(p, 1, 1, black, 10), 0) << "already on target";
    EXPECT_EQ(hl_pal_fade_step(nullptr, 0, 1, black, 10), 0);

    // Entries past the palette are left out, not written.
    EXPECT_EQ(hl_pal_fade_step(p, 1, 200, white, 10), 1);
    EXPECT_EQ(hl_pal_fade_step(p, 3, 5, white, 10), 0);

    HL_PALETTE *target = bmp_palette({0, 0, 0, 50, 50, 50});
    // The shorter palette limits the range, so entry 2 stays white. Entry 0 falls from 190 to 90,
    // while entry 1 goes from 10 to 50 and stops there, although the step is 100.
    EXPECT_EQ(hl_pal_fade_step_pal(p, 0, 10, target, 100), 2);
    EXPECT_EQ(colours(p), (std::vector<uint8_t>{90, 0, 0, 50, 50, 50, 255, 255, 255}));
    EXPECT_EQ(hl_pal_fade_step_pal(p, 0, 3, nullptr, 10), 0);

    // RGBA palettes have four bytes an entry: refused rather than misread.
    HL_PALETTE *rgba = rgba_palette({200, 200, 200, 255});
    EXPECT_EQ(hl_pal_fade_step(rgba, 0, 1, black, 10), 0);
    EXPECT_EQ(hl_pal_fade_step_pal(p, 0, 1, rgba, 10), 0);
    EXPECT_EQ(hl_pal_fade_step_pal(rgba, 0, 1, p, 10), 0);
    // The refusal must also leave the colours as they were, not just return 0.
    EXPECT_EQ(rgba->rgba[0].r, 200);
    for (HL_PALETTE *x : {p, target, rgba})
        hl_pal_free(x);
}

TEST_F(Palette, RangeFillAndCopy) {
    HL_PALETTE *p = bmp_palette(std::vector<uint8_t>(12, 1)); // 4 entries
    // The range's first and last index are both inclusive. The last, 100, is cut to the palette's
    // final entry 3, and the alpha 6 has no place in an RGB palette.
    const HL_PALETTE_RANGE fill{2, 100, 9, 8, 7, 6};
    hl_pal_range_fill(p, &fill);
    EXPECT_EQ(colours(p), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 9, 8, 7, 9, 8, 7}));
    // A negative start, an end before the start, and a start past the four entries are refused,
    // for filling and for copying alike.
    for (const HL_PALETTE_RANGE &bad :
         {HL_PALETTE_RANGE{-1, 2, 0, 0, 0, 0}, HL_PALETTE_RANGE{3, 2, 0, 0, 0, 0},
          HL_PALETTE_RANGE{5, 6, 0, 0, 0, 0}}) {
        hl_pal_range_fill(p, &bad);
        EXPECT_EQ(hl_pal_range_copy(p, nullptr, &bad), 0);
    }
    EXPECT_EQ(p->rgb[0].r, 1);

    HL_PALETTE *rgba = hl_pal_alloc(nullptr, 4, 0);
    HL_PALETTE *src = rgba_palette({5, 6, 7, 8});
    // The source has one entry for a range of four. Entry 0 is copied with its own alpha 8, and
    // entries 1 to 3 take the range's colour and alpha.
    const HL_PALETTE_RANGE r{0, 3, 1, 2, 3, 4};
    ASSERT_EQ(hl_pal_range_copy(rgba, src, &r), 1);
    EXPECT_EQ(colours(rgba),
              (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    ASSERT_EQ(hl_pal_range_copy(rgba, p, &r), 1); // RGB source: the range alpha
    EXPECT_EQ(colours(rgba),
              (std::vector<uint8_t>{1, 1, 1, 4, 1, 1, 1, 4, 9, 8, 7, 4, 9, 8, 7, 4}));
    // Without a range the whole palette is covered and there is no range alpha, so the
    // translucency supplies it: 100% gives 255.
    hl_bit_translucency_set(100);
    ASSERT_EQ(hl_pal_range_copy(rgba, nullptr, nullptr), 1); // all black, alpha from translucency
    EXPECT_EQ(colours(rgba),
              (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    // An RGB destination drops the source's alpha 8, and without a range the entries past the
    // source's end become black.
    ASSERT_EQ(hl_pal_range_copy(p, src, nullptr), 1);
    EXPECT_EQ(colours(p), (std::vector<uint8_t>{5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hl_pal_range_copy(nullptr, src, nullptr), 0);
    for (HL_PALETTE *x : {p, rgba, src})
        hl_pal_free(x);
}

} // namespace
