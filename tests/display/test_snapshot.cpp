// F9 snapshots: the name search in the per-user folder, the file kind by display, and the
// message when every name is taken.
#include "img_support.h"

#include "hl_dsp_data.h"
#include "hl_image.h"
#include "hl_io.h"
#include "velmo_test_env.h"
#include "dsp_state.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Checks how a snapshot picks its file name and kind, and when it is refused. The fixture finds
// the host directory behind the per-user folder and empties it of snapshot names, so the tests can
// plant or look for files there directly. A test then installs a small noise picture as the
// virtual screen, or leaves it out, and calls hl_dsp_snapshot. On the 3D path a fake save hook
// stands in for the renderer, so only the claiming of names is seen on disk.
class Snapshot : public ImgTest {
  protected:
    void SetUp() override {
        // The per-user folder lives on for the program: made before the leak check starts.
        bmp_core_start();
        static bool folder = false;
        // The folder is set up once for the whole program, while the rest of SetUp runs for every
        // test.
        if (!folder) {
            hl_io_user_folder_setup("Velmo.ini", "SnapTest");
            folder = true;
        }
        ImgTest::SetUp();
        char prefix[HL_IO_PATH_MAX], host[HL_IO_PATH_MAX];
        ASSERT_EQ(hl_io_prefix_get("x", prefix, sizeof prefix), 1);
        ASSERT_EQ(hl_io_host_path(prefix, host, sizeof host), 1);
        dir_ = host;
        if (!dir_.empty() && dir_.back() != '/')
            dir_ += '/';
        // A failed assertion leaves SetUp here, before the loop below deletes up to 20000 files.
        // That keeps the deletion inside the test root.
        ASSERT_NE(dir_.find(velmo_test_root()), std::string::npos) << dir_;
        // Each test starts without snapshots.
        for (int n = 0; n < 10000; n++)
            for (const char *ext : {"pcx", "tga"})
                unlink(path(n, ext).c_str());
    }
    void TearDown() override {
        // Tests that never call screen() leave the pixels null and have nothing to free.
        if (screen_.pixels)
            hl_bit_free(&screen_);
        ImgTest::TearDown();
    }
    std::string path(int n, const char *ext) {
        char name[32];
        // Four digits with leading zeros: 5 gives Snap0005.pcx. Numbers 0 to 9999 make the 10000
        // possible names of one kind.
        snprintf(name, sizeof name, "Snap%04d.%s", n, ext);
        return dir_ + name;
    }
    void screen(int bpp) {
        const int bytes = bpp == 8 ? 1 : bpp / 8;
        screen_ = bmp_make(bpp, 4, 3, bmp_noise(4 * 3 * bytes, 9));
        // The display holds a pointer to this fixture member, so it is valid only while the test
        // runs.
        hl_dsp_data()->virtual_screen = &screen_;
    }
    std::string dir_;
    HL_BITMAP screen_{};
};

TEST_F(Snapshot, TheFirstFreeNameInTheUserFolder) {
    screen(8);
    for (int n = 0; n < 5; n++)
        ASSERT_TRUE(velmo_write_file(path(n, "pcx"), "x"));
    ASSERT_EQ(hl_dsp_snapshot(), 1);
    EXPECT_TRUE(velmo_file_exists(path(5, "pcx")));
    HL_BITMAP back;
    ASSERT_EQ(hl_bit_load_pcx(&back, "Snap0005.pcx", 0), 1);
    EXPECT_EQ(bmp_bytes(back), bmp_bytes(screen_));
    hl_bit_free(&back);
    // A gap is filled first.
    unlink(path(2, "pcx").c_str());
    // Snap0005 exists by now, yet 2 is chosen: the search starts from 0 each time and does not
    // continue after the last name used.
    ASSERT_EQ(hl_dsp_snapshot(), 1);
    EXPECT_TRUE(velmo_file_exists(path(2, "pcx")));
}

TEST_F(Snapshot, DeeperScreensAreSavedAsTga) {
    screen(24);
    ASSERT_EQ(hl_dsp_snapshot(), 1);
    HL_BITMAP back;
    ASSERT_EQ(hl_bit_load_tga(&back, "Snap0000.tga", 0), 1);
    EXPECT_EQ(bmp_bytes(back), bmp_bytes(screen_));
    hl_bit_free(&back);
}

// The count runs on through the whole program; SetUp does not reset it.
int g_saves = 0;
// Writes no file, and its return value becomes the result of hl_dsp_snapshot.
int fake_3d_save(const char *, HL_RECT *, int) {
    return ++g_saves;
}

TEST_F(Snapshot, TwoInOneFrameOnTheThreeDDisplayGetTwoNames) {
    screen(8); // the 3D display names .tga whatever the screen's depth
    hl_dsp_data()->active_3d = 1;
    hl_dsp_data()->iface_3d.hl_bit_3d_save = fake_3d_save;
    EXPECT_EQ(hl_dsp_snapshot(), 1);
    EXPECT_EQ(hl_dsp_snapshot(), 2);
    // As the fake save writes nothing, these files come from hl_dsp_snapshot itself. It claims the
    // name on disk, so a second call finds it taken even before a picture has been saved.
    EXPECT_TRUE(velmo_file_exists(path(0, "tga")));
    EXPECT_TRUE(velmo_file_exists(path(1, "tga")));
    EXPECT_FALSE(velmo_file_exists(path(2, "tga")));
}

TEST_F(Snapshot, AllNamesTaken) {
    screen(8);
    // Empty files are enough, since a name counts as taken by existing, whatever it holds.
    for (int n = 0; n < 10000; n++)
        ASSERT_TRUE(velmo_write_file(path(n, "pcx"), ""));
    EXPECT_EQ(hl_dsp_snapshot(), 0);
    EXPECT_EQ(bmp_boxes(),
              std::vector<std::string>{"Sorry, there are already 10000 snapshots in this "
                                       "directory. Please delete a few of them if you want to "
                                       "take new ones."});
}

TEST_F(Snapshot, RefusedUnderTheSgiSoftwareRenderer) {
    screen(16);
    hl_dsp_data()->active_3d = 1;
    hl_dsp_data()->iface_3d.hl_bit_3d_save = fake_3d_save;
    DspState *state = dsp_state();
    state->vendor = "SGI";
    state->renderer = "OpenGL Generic";
    EXPECT_EQ(hl_dsp_snapshot(), 0);
    ASSERT_EQ(bmp_boxes().size(), 1u);
    EXPECT_EQ(bmp_boxes()[0].rfind("Sorry, it's not possible to take a snapshot under SGI's", 0),
              0u);
    // The refusal comes before a name is claimed, so no empty file is left behind.
    EXPECT_FALSE(velmo_file_exists(path(0, "tga")));
    // Another vendor's renderer is fine.
    state->vendor = "Mesa";
    // EXPECT_EQ takes its arguments by reference, so g_saves is compared with the value it has
    // after the call.
    EXPECT_EQ(hl_dsp_snapshot(), g_saves);
    EXPECT_TRUE(velmo_file_exists(path(0, "tga")));
    // The display state outlives this test, so the strings are taken out again for the next one.
    state->vendor = state->renderer = nullptr;
}

TEST_F(Snapshot, NoVirtualScreen) {
    hl_dsp_data()->virtual_screen = nullptr;
    EXPECT_EQ(hl_dsp_snapshot(), 0);
}

} // namespace
