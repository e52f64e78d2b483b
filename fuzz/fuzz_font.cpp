// Font file reader, from memory: the input is the font file's text. Its pictures are a glyph
// picture made at start ("g.pcx", in a temporary folder); then measuring and printing
// with the loaded font.
#include "hl_error.h"
#include "hl_font.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "plat_scripted.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_dir, g_folder;

// The files go first, because rmdir removes only an empty directory.
void remove_dir() {
    std::remove((g_dir + "/g.pcx").c_str());
    std::remove((g_dir + "/p.pal").c_str());
    rmdir(g_dir.c_str());
}

// Runs once, before the first input. The configs are static so that their addresses stay valid
// after it returns.
void start() {
    static HL_MODULE_CONFIG quiet{};
    static HL_IO_CONFIG io{0, nullptr, nullptr};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_io_init(&io);
    hl_font_init(&quiet);
    g_dir = "/tmp/fuzz_font_" + std::to_string(getpid());
    mkdir(g_dir.c_str(), 0700);
    g_folder = g_dir + "/";
    std::atexit(remove_dir);
    // 16 cells of 8 x 10 in two rows, every other column inked.
    HL_BITMAP b{};
    HL_RECT r = {0, 0, 64, 20};
    hl_bit_alloc(&b, &r, 8);
    // Ink fills each cell from its left edge, 1 to 6 columns wide by cell column plus row, so
    // proportional widths differ. The second cell of the top row gets 1 + (1 + 0) % 6 = 2 columns,
    // x 8 and 9, in colours 9 and 10.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 64; x++)
            b.pixels[y * 64 + x] = (x % 8) < 1 + (x / 8 + y / 10) % 6 ? uint8_t(1 + x) : 0;
    hl_bit_save(&b, (g_dir + "/g.pcx").c_str(), nullptr, HL_BIT_SOFTWARE);
    hl_bit_free(&b);
    FILE *f = std::fopen((g_dir + "/p.pal").c_str(), "wb");
    if (f) {
        for (int i = 0; i < 768; i++)
            std::fputc(i & 0xFF, f);
        std::fclose(f);
    }
}

// The texts hold two- and three-byte UTF-8 characters and a four-byte one cut short. Each is
// printed as the argument of "%s", so "%s%d" is plain text and takes no arguments.
void exercise(HL_FONT *font) {
    static const char *const texts[] = {"ABC abc", "\xc3\xa9\xe2\x82\xac!", "x", "%s%d",
                                        "\xf0\x9f\x98"};
    HL_BITMAP canvas{};
    HL_RECT r = {0, 0, 96, 32};
    hl_bit_alloc(&canvas, &r, 8);
    // The whole canvas, an area starting left of it and only 4 rows high, one overlapping its
    // corner by 6 x 2 pixels, and a single pixel.
    HL_RECT areas[] = {{0, 0, 96, 32}, {-5, 3, 40, 7}, {90, 30, 200, 200}, {0, 0, 1, 1}};
    for (const char *t : texts) {
        HL_RECT out;
        hl_font_text_size(font, t, &out, 0);
        hl_font_text_size(font, t, &out, HL_FONT_PROPORTIONAL);
        for (HL_RECT &a : areas)
            for (int flags : {0, 0x008, 0x00A, 0x004, 0x00C, 0x04C, 0x04E, 0x044, 0x30C})
                hl_font_print(font, &canvas, &a, flags, "%s", t);
    }
    for (int16_t frame : {-1, 0, 1, 2, 7})
        hl_font_char_draw(font, 'A', frame, &canvas, &areas[0], HL_FONT_SCALE);
    hl_bit_free(&canvas);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    const char *text = reinterpret_cast<const char *>(data);
    for (int flags : {0, HL_FONT_LOAD_PROPORTIONAL | HL_FONT_LOAD_ADD_FRAMES | 1}) {
        HL_FONT font{};
        // The input has no terminating zero, so its length goes along with it. Both flag sets
        // parse the same text into a freshly zeroed font, which is freed even when the load fails.
        if (hl_font_load_text(&font, text, int32_t(size), g_folder.c_str(), "fuzz", flags))
            exercise(&font);
        hl_font_free(&font);
    }
    plat_scripted_boxes_reset();
    return 0;
}
