// The mode table and its search, the component masks, the 2D mode set by depth, surface locks.
#include "dsp_support.h"

namespace {

// Exercises the display's mode list, the colour mask arithmetic, the 2D mode set and surface
// locking. Some tests fill the state by hand and call one step, others go through the full start
// and init. This helper replaces the mode table with the given entries in order, so an entry's
// position is the index a search returns. The tests share the display state, and those that swap
// in their own surfaces put the old ones back.
void table(std::initializer_list<HL_VIDEO_MODE> modes) {
    DspState *s = dsp_state();
    ASSERT_EQ(hl_dsp_modes_table_create(int32_t(modes.size()) + 1), 1);
    for (const HL_VIDEO_MODE &m : modes)
        s->modes[s->mode_count++] = m;
}

} // namespace

TEST(DspMask, ShiftAndBitCount) {
    // The shift is the mask's top bit position minus 7, which lines the channel up with an 8-bit
    // value: 0xF800 ends at bit 15 and gives 8, 0x001F ends at bit 4 and gives -3. An empty mask
    // gives -8 and no bits. For 0xFFFF00FF the expected 0 and 8 are those of its low run, bits 0
    // to 7.
    struct Case {
        uint32_t mask;
        int shift, bits;
    } cases[] = {{0xF800, 8, 5}, {0x07E0, 3, 6}, {0x001F, -3, 5},    {0x7C00, 7, 5},
                 {0x03E0, 2, 5}, {0, -8, 0},     {0xFFFF00FF, -0, 8}};
    for (const Case &c : cases) {
        // 99 is not an expected result in any case, so an output left unwritten is noticed.
        int16_t shift = 99;
        uint8_t bits = 99;
        hl_dsp_mask_to_shift(c.mask, &shift, &bits);
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(bits, c.bits) << std::hex << c.mask;
        EXPECT_EQ(hl_dsp_mask_bit_count(c.mask), c.bits);
    }
}

TEST_F(DspTest, SearchPrefersTheExactDepthAndSkipsStandardVga) {
    // Order matters: the 32-bit entry stands before the 16-bit one, which lets the 8-bit request
    // show that the first deep enough entry wins, not the closest depth.
    table({
        {320, 200, 8, 70, HL_VIDEO_MODE_STANDARD_VGA, 0, 0, 0},
        {640, 480, 32, 60, 0, 0, 0, 0},
        {640, 480, 16, 60, 0, 0, 0, 0},
        {640, 480, 24, 60, 0, 0, 0, 0},
        {320, 240, 8, 60, HL_VIDEO_MODE_X, 0, 0, 0},
    });
    struct Case {
        int w, h, d, found;
    } cases[] = {
        {640, 480, 16, 2},  {640, 480, 24, 3}, {640, 480, 8, 1}, // first at least as deep
        {640, 480, 33, -1}, {320, 200, 8, -1},                   // Standard VGA never found
        {320, 240, 8, 4},   {0, 0, 16, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hl_dsp_video_mode_find(c.w, c.h, c.d), c.found)
            << c.w << "x" << c.h << "x" << c.d;
    EXPECT_EQ(hl_dsp_mode_exists(640, 480, 24), 1);
    EXPECT_EQ(hl_dsp_mode_exists(800, 600, 16), 0);

    // The menu build turns Standard VGA into Mode X, which the search then finds.
    start();
    table({{320, 200, 8, 70, HL_VIDEO_MODE_STANDARD_VGA, 0, 0, 0}});
    hl_dsp_menu_build();
    EXPECT_EQ(st()->modes[0].flags, HL_VIDEO_MODE_X);
    // The same size and depth answered -1 above while the entry was flagged Standard VGA.
    EXPECT_EQ(hl_dsp_video_mode_find(320, 200, 8), 0);
}

TEST_F(DspTest, EnumerationsFilterAndFindTheDesktopAndConfiguredModes) {
    plat_scripted_modes(
        {{320, 240, 32, 60, 0, 0, 0}, {640, 480, 32, 60, 0, 0, 0}, {1024, 768, 32, 60, 0, 0, 0}},
        {1024, 768, 32, 60, 0, 0, 0});
    plat_init();
    // start() is not called here, so the fields the enumeration needs are set by hand.
    st()->app = &app;
    st()->virtual_bpp = 16;
    // The list of the display settings drops sizes below the minimum and shallow depths.
    ASSERT_EQ(hl_dsp_modes_enum(), 1);
    for (int i = 0; i < st()->mode_count; i++) {
        EXPECT_GE(st()->modes[i].width, 640);
        EXPECT_GE(st()->modes[i].bpp, 16);
    }
    // 320x240 is dropped, and the two remaining sizes count once each at 16, 24 and 32 bits: 2 x 3
    // = 6.
    EXPECT_EQ(st()->mode_count, 6);
    EXPECT_EQ(st()->modes[st()->desktop].width, 1024);

    // The surface list keeps every mode; a configured resolution becomes current.
    st()->conf_w = 640;
    st()->conf_h = 480;
    st()->conf_bpp = 16;
    ASSERT_EQ(hl_dsp_modes_enum_ddraw(), 1);
    // All three sizes at 8, 16, 24 and 32 bits: 3 x 4 = 12.
    EXPECT_EQ(st()->mode_count, 12);
    const HL_VIDEO_MODE &cur = st()->modes[st()->current];
    EXPECT_EQ(cur.width, 640);
    EXPECT_EQ(cur.bpp, 16);
    // The configured mode serves full screen only; the window keeps to the desktop's mode.
    EXPECT_EQ(st()->full_mode, st()->current);
    EXPECT_EQ(st()->window_mode, st()->desktop);
    EXPECT_EQ(st()->modes[st()->desktop].bpp, 32);

    // Without a configured resolution the desktop mode is current.
    st()->conf_w = 0;
    // A width of 0 is enough to count as no configured resolution: height and depth still hold 480
    // and 16.
    ASSERT_EQ(hl_dsp_modes_enum_ddraw(), 1);
    EXPECT_EQ(st()->current, st()->desktop);
    hl_dsp_modes_table_free();
}

TEST_F(DspTest, SurfaceEnumerationReadsThe16BitLayout) {
    // The layout is read during start(), so the masks have to be scripted first.
    plat_scripted_native16(0x7C00, 0x03E0, 0x001F);
    start();
    // The red mask 0x7C00 ends at bit 14, and 14 - 7 = 7.
    EXPECT_EQ(hl_dsp_data()->layout.red_shift, 7);
    EXPECT_EQ(hl_dsp_data()->layout.green_bits, 5);
    // Magenta is full red and full blue without green: 0x7C00 | 0x001F = 0x7C1F.
    EXPECT_EQ(hl_dsp_data()->native_magenta, 0x7C1F);
}

// The 2D path by virtual depth: which surface depths it serves.
TEST_F(DspTest, TwoDimensionalModeSetByDepth) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    // An 8-bit virtual screen is served on all four depths, a 16-bit one on 16 and more, and 24 or
    // 32 bits on none of those tried.
    struct Case {
        int vbpp, sbpp, result;
    } cases[] = {{8, 8, 1},   {8, 16, 1},  {8, 24, 1}, {8, 32, 1},  {16, 16, 1},
                 {16, 24, 1}, {16, 32, 1}, {16, 8, 0}, {24, 32, 0}, {32, 32, 0}};
    start();
    for (const Case &c : cases) {
        st()->virtual_bpp = c.vbpp;
        // The mode set is called directly, without hl_dsp_init, so the configuration is attached
        // by hand.
        st()->config = &config;
        // The desktop's size exists at each depth tried, so the search returns an exact match and
        // not a deeper mode.
        const int i = hl_dsp_video_mode_find(1024, 768, c.sbpp);
        ASSERT_GE(i, 0);
        st()->current = int16_t(i);
        EXPECT_EQ(hl_dsp_video_mode_set(), c.result) << c.vbpp << " on " << c.sbpp;
        EXPECT_EQ(ready, c.result);
        if (c.result) {
            EXPECT_EQ(st()->same_depth, c.vbpp == c.sbpp ? 1 : 0);
            EXPECT_EQ(hl_dsp_data()->depth, c.sbpp);
            EXPECT_NE(st()->back, nullptr);
        } else {
            // The refused 16 on 8 case follows a successful one, so this also shows that the
            // earlier surfaces are not left behind.
            EXPECT_EQ(st()->primary, nullptr);
        }
    }
}

TEST_F(DspTest, TwoDimensionalFullScreenSetsTheScreensMode) {
    ini("[Display]\nResolution=800x600x16\n");
    config.flags = HL_DSP_FLAG_FORCE_FULLSCREEN;
    start_and_init();
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(highres, 1);
    EXPECT_EQ(mode.width, 800);
    PlatDisplayMode now{};
    plat_display_current_mode(&now);
    EXPECT_EQ(now.width, 800);
    EXPECT_EQ(now.height, 600);
    EXPECT_TRUE(plat_screensaver_is_running());
    // The virtual screen fills the FullPosition rectangle, keeping its aspect.
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    EXPECT_NE(screen.pixels, nullptr);
    hl_dsp_deinit();
    started = false;
    plat_display_current_mode(&now);
    EXPECT_EQ(now.width, 1024);
    EXPECT_FALSE(plat_screensaver_is_running());
}

TEST_F(DspTest, LockRestoresALostSurfaceAndFailsOnlyOnOtherErrors) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    // Empties the queue first, so that a message found later comes from the lock calls.
    drain();
    PlatSurfaceDesc desc;
    plat_scripted_lose_surfaces();
    // A lost surface is recovered inside the lock: the caller sees plain success and no close is
    // posted.
    ASSERT_EQ(hl_dsp_surface_lock(st()->primary, &desc), 1);
    EXPECT_NE(desc.pixels, nullptr);
    hl_dsp_surface_unlock(st()->primary);
    EXPECT_TRUE(drain().empty());

    // A surface that cannot be locked: the description is cleared and the program closes.
    ASSERT_EQ(hl_dsp_surface_lock(nullptr, &desc), 0);
    EXPECT_EQ(desc.pixels, nullptr);
    auto q = drain();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().first, PLAT_WM_CLOSE);
}

TEST_F(DspTest, LockGivesUpOnASurfaceThatStaysLost) {
    config.flags = HL_DSP_FLAG_FORCE_WINDOW;
    start_and_init();
    drain();
    // A flip chain whose primary comes back while the surface in hand stays lost.
    PlatSurface *keep_primary = st()->primary, *keep_back = st()->back;
    PlatSurface *other = plat_surface_create(64, 64, 16);
    PlatSurface *stuck = plat_surface_create_primary(window(), 16, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(stuck, nullptr);
    // Has to follow the creation of both surfaces, so that the loss reaches the new primary too.
    plat_scripted_lose_surfaces();
    st()->fullscreen = 1;
    st()->primary = other;
    st()->back = stuck;
    PlatSurfaceDesc desc;
    // Any non-null address will do: it is never read through, and it makes the null check below
    // prove that the failing lock cleared the description.
    desc.pixels = reinterpret_cast<uint8_t *>(&desc);
    // The lock must return 0 here; retrying until the surface recovers would never end.
    EXPECT_EQ(hl_dsp_surface_lock(stuck, &desc), 0);
    EXPECT_EQ(desc.pixels, nullptr);
    auto q = drain();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().first, PLAT_WM_CLOSE);
    st()->fullscreen = 0;
    // The old pointers go back before the releases, so the state never refers to a released
    // surface.
    st()->primary = keep_primary;
    st()->back = keep_back;
    plat_surface_release(stuck);
    plat_surface_release(other);
}
