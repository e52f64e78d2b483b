// Menu file reader, from memory: the input is the menu file's text, read as section [M]; the
// menu is then laid out both ways, driven by every input code and drawn with a small font.
#include "hl_error.h"
#include "hl_font.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_menu.h"
#include "plat_scripted.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_dir, g_folder;
HL_FONT g_font;

void remove_dir() {
    std::remove((g_dir + "/g.pcx").c_str());
    rmdir(g_dir.c_str());
}

// Runs once per process. The records are static because modules may keep their addresses after
// init returns.
void start() {
    static HL_MODULE_CONFIG quiet{};
    static HL_IO_CONFIG io{0, nullptr, nullptr};
    static HL_MENU_CONFIG menu{0, 640, 480};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_io_init(&io);
    hl_font_init(&quiet);
    hl_menu_init(&menu);
    // The process id keeps fuzzers running side by side out of each other's folder.
    g_dir = "/tmp/fuzz_menu_" + std::to_string(getpid());
    mkdir(g_dir.c_str(), 0700);
    g_folder = g_dir + "/";
    std::atexit(remove_dir);
    HL_BITMAP b{};
    HL_RECT r = {0, 0, 64, 10};
    hl_bit_alloc(&b, &r, 8);
    // Eight cells of 8 pixels, one for each character of Line001. The inked columns differ from
    // cell to cell: cell 0 gets 1, cell 5 gets 6, cell 6 starts again at 1, so the glyphs are not
    // all equally wide.
    for (int y = 1; y < 9; y++)
        for (int x = 0; x < 64; x++)
            b.pixels[y * 64 + x] = (x % 8) < 1 + (x / 8) % 6 ? 5 : 0;
    hl_bit_save(&b, (g_dir + "/g.pcx").c_str(), nullptr, HL_BIT_SOFTWARE);
    hl_bit_free(&b);
    static const char font[] = "[Font Properties]\nName=f\nWidth=8\nHeight=10\nNumFiles=1\n"
                               "[File001]\nName=g.pcx\nType=1\nNumLines=1\nLine001=ABCDEF%d\n";
    hl_font_load_text(&g_font, font, int32_t(sizeof font - 1), (g_dir + "/").c_str(), "font", 3);
}

// With three options the index runs 0, 1, 2, 3 and back to 0, where 3 is one past the last. A line
// without options stays at 0 once there. After on_notify has stored -3 the remainder keeps its
// sign, so the next draws see -2, then -1.
void on_draw(HL_MENU_LINE *line) {
    // What the game's callbacks do: choose options (also out of range) and rewrite texts.
    line->current_option = (line->current_option + 1) % (line->option_count + 1);
    if (HL_MENU_TEXT *t = hl_menu_line_text(line))
        hl_menu_text_set(t, "%d%s ABCDEFABCDEF");
}
void on_notify(int32_t, int32_t, HL_MENU_LINE *line) {
    if (line)
        line->current_option = -3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    const char *text = reinterpret_cast<const char *>(data);
    HL_BITMAP canvas{};
    HL_RECT r = {0, 0, 160, 120};
    hl_bit_alloc(&canvas, &r, 8);
    HL_BITMAP arrow{};
    HL_RECT ar = {0, 0, 4, 4};
    hl_bit_alloc(&arrow, &ar, 8);
    // 16 bytes are the whole 4 by 4 picture at 8 bits a pixel.
    std::memset(arrow.pixels, 3, 16);
    HL_MENU_CURSOR cursor = {&arrow, nullptr, 9};
    for (int flags : {0, 1}) {
        HL_MENU menu{};
        if (hl_menu_load_text(&menu, text, int32_t(size), "fuzz", "M", on_draw, on_notify, &g_font,
                              flags)) {
            menu.delay = 0;
            hl_menu_start(&menu, 1);
            for (int code : {0, 8, 8, 4, 2, 16, 32, 4, 4, 1, 1, 2, 64, 3})
                hl_menu_input(&menu, code);
            // Set again because the input codes may have left the menu inactive, and the draws are
            // meant to run on an active one.
            menu.active = 1;
            for (int draw : {0, 2, 2 | 4 | 8, 0x40, 4})
                hl_menu_draw(&menu, &g_font, &canvas, &cursor, draw);
        }
        // Also runs when the load failed; the menu was zeroed before it, so there are no stray
        // pointers to free.
        hl_menu_free(&menu);
    }
    hl_bit_free(&arrow);
    hl_bit_free(&canvas);
    plat_scripted_boxes_reset();
    return 0;
}
