// The OpenGL layer's text console prints its formatted text with the console font.
#include <gtest/gtest.h>

#include "font_support.h"
#include "gen_info.h"
#include "hl_font.h"

TEST(Console, PrintsTheFormattedTextAsItStands) {
    iface_start();
    iface_glyph_picture("co\\g.pcx", {codes_of("5%dAB")}, 8, 10);
    iface_write("co\\f.fnt", "[Font Properties]\nName=c\nWidth=8\nHeight=10\nNumFiles=1\n"
                             "[File001]\nName=g.pcx\nType=1\nNumLines=1\nLine001=5%dAB\n");
    HL_FONT font{};
    ASSERT_EQ(hl_font_load(&font, "co\\f.fnt", 0), 1);
    Canvas got(640, 200), want(640, 200);
    gen_console_init(&got.b, &font);
    // The text comes out of the format once: "%%d" is printed as "%d", never formatted again.
    gen_console_print("%d%%d", 5);
    HL_RECT area = {10, 10, 1000, 100};
    hl_font_print(&font, &want.b, &area, HL_FONT_SCALE, "%s", "5%d");
    EXPECT_EQ(canvas_diff(got, want), "");
    EXPECT_GT(got.ink(), 0);
    gen_info_deinit();
    hl_font_free(&font);
}
