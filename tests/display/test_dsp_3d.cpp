// The 3D interface table: every empty slot reports once and answers its default, installed
// slots are called, and the drawing front ends pass their arguments through.
#include "dsp_support.h"

namespace {

// Checks the 3D slot table from both sides: with nothing installed, and with a partly filled
// record. A table of calls drives one test through each slot, counting message boxes and comparing
// the answer, while two stub functions stand in as installed slots for another. The last test runs
// the display start without an interface and reads the published state. The scripted box list is
// shared by the tests, so it is cleared before a count that must start at zero.
struct Slot {
    const char *message;
    int (*call)(HL_DSP_3D_INTERFACE *t);
    // Selects the expected answer: true means 0, false means the scripted PLAT_IDCANCEL comes back
    // through the slot.
    bool has_result; // the default answers 0; the others pass the box's answer on
};

HL_BITMAP g_bitmap;
HL_RECT g_rect;

// The first ten entries call through the table passed in. The last five ignore it and go through
// the hl_bit_ front ends, so those are shown to reach the same slots. Messages are compared
// literally, so a slot's spelling here must match its report, including the double underscores and
// the two names without "_default".
const Slot k_slots[15] = {
    {"hl_dsp_3d_init_default",
     [](HL_DSP_3D_INTERFACE *t) {
         const char *r = nullptr, *v = nullptr;
         return t->hl_dsp_3d_init(nullptr, &g_rect, &r, &v);
     },
     true},
    {"hl_dsp_3d_deinit_default", [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_deinit(); },
     false},
    {"hl_dsp_3d_video_mode_set_default",
     [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_video_mode_set(nullptr, 1); }, true},
    {"hl_dsp_3d_resize_default",
     [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_resize(&g_rect); }, true},
    {"hl_dsp_3d_flush_default", [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_flush(); }, false},
    {"hl_bit_3d_put",
     [](HL_DSP_3D_INTERFACE *t) { return t->hl_bit_3d_put(&g_bitmap, nullptr, nullptr, 0); }, true},
    {"hl_bit_3d_save", [](HL_DSP_3D_INTERFACE *t) { return t->hl_bit_3d_save("x", nullptr, 0); },
     true},
    {"hl_bit_3d_free_default", [](HL_DSP_3D_INTERFACE *t) { return t->hl_bit_3d_free(&g_bitmap); },
     true},
    {"hl_dsp_3d_screen_clear_default",
     [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_screen_clear(); }, false},
    {"hl_dsp_3d_display_update_default",
     [](HL_DSP_3D_INTERFACE *t) { return t->hl_dsp_3d_display_update(); }, false},
    {"hl_bit_3d_draw_pixel_default",
     [](HL_DSP_3D_INTERFACE *) { return hl_bit_draw_pixel(&g_bitmap, 1, 2, 3); }, false},
    {"hl_bit_3d__draw_line_default",
     [](HL_DSP_3D_INTERFACE *) { return hl_bit_draw_line(&g_bitmap, 1, 2, 3, 4, 5); }, false},
    {"hl_bit_3d__draw_rectangle_default",
     [](HL_DSP_3D_INTERFACE *) { return hl_bit_draw_rectangle(&g_bitmap, &g_rect, 5); }, false},
    {"hl_bit_3d__draw_circle_default",
     [](HL_DSP_3D_INTERFACE *) { return hl_bit_draw_circle(&g_bitmap, 1, 2, 3, 5); }, false},
    {"hl_bit_3d_get_pixel_default",
     [](HL_DSP_3D_INTERFACE *) { return hl_bit_get_pixel(&g_bitmap, 1, 2); }, true},
};

int g_line[6];
int line(HL_BITMAP *b, int x1, int y1, int x2, int y2, int colour) {
    // Stores whether the bitmap pointer arrived unchanged, as 1 or 0, so it fits the int array
    // beside the coordinates.
    g_line[0] = b == &g_bitmap;
    g_line[1] = x1;
    g_line[2] = y1;
    g_line[3] = x2;
    g_line[4] = y2;
    g_line[5] = colour;
    // A value that neither the box answer nor the 0 default would give, so the caller can tell
    // that this stub ran.
    return 77;
}
int pixel_value(HL_BITMAP *, int x, int y) {
    // Mixes both coordinates so that swapped arguments show: (3, 9) gives 309, while (9, 3) would
    // give 903.
    return x * 100 + y;
}

} // namespace

TEST_F(DspTest, EverySlotReportsItsMessageUntilInstalled) {
    // The two passes reach the empty state differently: by zeroed data alone, then by installing a
    // null interface on top of it.
    for (bool install_null : {false, true}) {
        hl_dsp_data_reset(); // zeroed slots count as empty too
        if (install_null)
            hl_dsp_3d_interface_set(nullptr);
        plat_scripted_box_answer(PLAT_IDCANCEL);
        for (const Slot &s : k_slots) {
            // Clearing per slot makes the count below belong to this call alone; the answer is
            // scripted again after each clearing.
            plat_scripted_boxes_reset();
            plat_scripted_box_answer(PLAT_IDCANCEL);
            const int r = s.call(hl_dsp_3d());
            // Exactly one box: a second would mean the slot reported twice or called another empty
            // slot. The assertion also guards the index 0 reads that follow.
            ASSERT_EQ(boxes().size(), 1u) << s.message;
            EXPECT_EQ(boxes()[0],
                      std::string(s.message) + " called before calling hl_dsp_3d_interface_set ()");
            EXPECT_TRUE(plat_scripted_boxes()[0].caption_null);
            EXPECT_EQ(r, s.has_result ? 0 : int(PLAT_IDCANCEL)) << s.message;
        }
    }
}

TEST_F(DspTest, PartialRecordKeepsDefaultsInItsGaps) {
    HL_DSP_3D_INTERFACE partial{};
    partial.hl_bit_3d__draw_line = line;
    partial.hl_bit_3d_get_pixel = pixel_value;
    hl_dsp_3d_interface_set(&partial);
    // Changing the caller's record after the install must have no effect; the 309 expected below
    // fails if the display kept a pointer to it.
    partial.hl_bit_3d_get_pixel = nullptr; // the display keeps its own copy
    EXPECT_EQ(hl_dsp_data()->iface_3d_installed, 1);
    EXPECT_EQ(hl_bit_draw_line(&g_bitmap, 1, 2, 3, 4, 0x123456), 77);
    EXPECT_EQ(g_line[0], 1);
    EXPECT_EQ(g_line[4], 4);
    EXPECT_EQ(g_line[5], 0x123456);
    EXPECT_EQ(hl_bit_get_pixel(&g_bitmap, 3, 9), 309);
    EXPECT_TRUE(boxes().empty());
    // This slot was left null in the partial record, so it must still report, although its
    // neighbours are installed.
    hl_bit_draw_pixel(&g_bitmap, 0, 0, 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0],
              "hl_bit_3d_draw_pixel_default called before calling hl_dsp_3d_interface_set ()");
}

TEST_F(DspTest, WithoutAnInterfaceThe3dDisplayCountsAsActiveInSoftware) {
    // Must come before start(), so that the start finds no getter to take an interface from.
    hl_dsp_3d_interface_getter_set(nullptr);
    ini("[Display]\nResolution=640x480x16\n");
    start();
    // The mode set's default answers 0: the 3D path fails and says why.
    EXPECT_EQ(hl_dsp_init(&config), 0);
    EXPECT_EQ(ready, 0);
    bool said = false;
    // Looks for the message at the very beginning of any box, as other empty slots may report
    // during the same init.
    for (const std::string &b : boxes())
        said = said || b.rfind("hl_dsp_3d_video_mode_set_default", 0) == 0;
    EXPECT_TRUE(said);
    // Started by hand, the init default answers 0: active, not hardware.
    plat_scripted_boxes_reset();
    hl_dsp_3d_start();
    EXPECT_EQ(st()->active_3d, 1);
    EXPECT_EQ(st()->hardware_3d, 0);
    ASSERT_EQ(boxes().size(), 1u);
    hl_dsp_3d_stop();
    EXPECT_EQ(st()->active_3d, 0);
}
