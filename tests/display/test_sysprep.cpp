// The system check, the accessibility keys it switches off and puts back, and the priority
// calls of hl_dsp_active_set.
#include <gtest/gtest.h>

#include "hl_dsp_sys.h"
#include "plat_sys.h"
#include "vs_support.h"

namespace {

class SysPrep : public ::testing::Test {
  protected:
    void SetUp() override { vs_test::reset_display(&app, &config); }
    void TearDown() override {
        hl_dsp_access_keys_restore();
        plat_access_keys_restore();
        vs_test::reset_display(&app, &config);
    }
    HL_DSP_APP app;
    HL_DSP_CONFIG config;
};

TEST_F(SysPrep, CheckPassesAsWindows2000AndSwitchesTheKeysOffUntilRestored) {
    HL_DSP_DX_CHECK record{0, -1, -1};
    ASSERT_EQ(0, plat_access_keys_disabled());
    EXPECT_EQ(1, hl_dsp_dx_check(&record));
    EXPECT_EQ(0x701, record.version);
    EXPECT_EQ(3, record.platform);
    EXPECT_EQ(1, plat_access_keys_disabled());
    EXPECT_TRUE(plat_scripted_boxes().empty());

    EXPECT_EQ(1, hl_dsp_dx_deinit());
    EXPECT_EQ(1, hl_dsp_access_keys_restore());
    EXPECT_EQ(0, plat_access_keys_disabled());

    int32_t version = 0, platform = 0;
    hl_dsp_dx_version(&version, &platform);
    EXPECT_EQ(HL_DSP_DX_2000, version);
    EXPECT_EQ(HL_DSP_PLATFORM_2000, platform);
}

TEST_F(SysPrep, RestoreWithoutTheCheckPutsBackNothing) {
    // Someone else switched the keys off: the restore has nothing of its own to undo.
    ASSERT_EQ(1, plat_access_keys_disable());
    EXPECT_EQ(1, hl_dsp_access_keys_restore());
    EXPECT_EQ(1, plat_access_keys_disabled());
    plat_access_keys_restore();

    // A second restore after the check's own is a no-op as well.
    HL_DSP_DX_CHECK record{};
    ASSERT_EQ(1, hl_dsp_dx_check(&record));
    ASSERT_EQ(1, hl_dsp_access_keys_restore());
    ASSERT_EQ(1, plat_access_keys_disable());
    EXPECT_EQ(1, hl_dsp_access_keys_restore());
    EXPECT_EQ(1, plat_access_keys_disabled());
}

TEST_F(SysPrep, ActiveSetChoosesHighOrNormalPriorityAndPublishesTheWord) {
    std::atomic<int32_t> active{-1};
    app.active_out = &active;
    hl_dsp_active_set(1);
    EXPECT_EQ(PLAT_PRIORITY_HIGH, plat_priority());
    EXPECT_EQ(1, active);
    EXPECT_EQ(1, dsp_state()->active);
    for (int a : {0, 2, -1}) {
        hl_dsp_active_set(a);
        EXPECT_EQ(PLAT_PRIORITY_NORMAL, plat_priority()) << a;
        EXPECT_EQ(0, active) << a;
    }
}

} // namespace
