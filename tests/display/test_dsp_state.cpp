// The display's test-support interface: every word, pointer and rectangle names a field of its
// own (a word set never lands in another), and each word keeps the values of its width.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dsp_state.h"

namespace {

class DspStateTest : public testing::Test {
  protected:
    void SetUp() override { hl_dsp_state_reset(); }
    void TearDown() override { hl_dsp_state_reset(); }
};

TEST_F(DspStateTest, EveryWordPointerAndRectangleIsItsOwnField) {
    const int32_t words = HL_DSP_TEST_MODE_MENU + 1;
    for (int32_t w = 0; w < words; w++)
        hl_dsp_test_word_set(HL_DSP_TEST_WORD(w), 10 + w);
    for (int32_t w = 0; w < words; w++)
        EXPECT_EQ(hl_dsp_test_word(HL_DSP_TEST_WORD(w)), 10 + w) << "word " << w;

    // Pointers are only stored and read back here, never followed.
    static char marks[HL_DSP_TEST_VENDOR + 1];
    for (int32_t p = 0; p <= HL_DSP_TEST_VENDOR; p++)
        hl_dsp_test_pointer_set(HL_DSP_TEST_POINTER(p), &marks[p]);
    for (int32_t p = 0; p <= HL_DSP_TEST_VENDOR; p++)
        EXPECT_EQ(hl_dsp_test_pointer(HL_DSP_TEST_POINTER(p)), &marks[p]) << "pointer " << p;
    for (int32_t p = 0; p <= HL_DSP_TEST_VENDOR; p++)
        hl_dsp_test_pointer_set(HL_DSP_TEST_POINTER(p), nullptr);

    std::set<const PlatRect *> seen;
    for (int32_t r = 0; r <= HL_DSP_TEST_FULL_RECT; r++) {
        hl_dsp_test_rect_set(HL_DSP_TEST_RECT(r), PlatRect{r, 2 * r, 3 * r, 4 * r});
        seen.insert(hl_dsp_test_rect(HL_DSP_TEST_RECT(r)));
    }
    EXPECT_EQ(seen.size(), size_t(HL_DSP_TEST_FULL_RECT + 1));
    for (int32_t r = 0; r <= HL_DSP_TEST_FULL_RECT; r++)
        EXPECT_EQ(hl_dsp_test_rect(HL_DSP_TEST_RECT(r))->bottom, 4 * r) << "rectangle " << r;
}

TEST_F(DspStateTest, WordsKeepTheValuesOfTheirWidth) {
    DspState *s = dsp_state();
    s->desktop = -1; // "no desktop mode" is a negative 16-bit index
    EXPECT_EQ(s->desktop, -1);
    s->launch_drive = 'E';
    EXPECT_EQ(s->launch_drive, 'E');
    s->window = 0xFFFFFFF0u; // handles are unsigned 32-bit words
    EXPECT_EQ(s->window, 0xFFFFFFF0u);
    s->conf_w = -(1 << 20);
    EXPECT_EQ(s->conf_w, -(1 << 20));
    s->mode_count = 3;
    EXPECT_EQ(s->mode_count++, 3);
    EXPECT_EQ(s->mode_count, 4);
    s->full_rect = PlatRect{1, 2, 3, 4};
    EXPECT_EQ(s->full_rect.right, 3);
}

} // namespace
