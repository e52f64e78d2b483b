// The engine's own 8-bit PCX reader: header, run-length lines, a colour offset.
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "hl_io.h"
#include "hl_mem.h"

namespace {
// One run-length line: a byte with its two top bits set is a run (low 6 bits the length, the
// next byte the colour); any other byte is one pixel. Runs are cut at the end of the line.
template <typename Get> void decode_line(uint8_t *dst, Get get, int count, int offset) {
    int x = 0;
    while (x < count) {
        int c = get() & 0xFF;
        int run = 1;
        if ((c & 0xC0) == 0xC0) {
            run = c & 0x3F;
            c = get() & 0xFF;
        }
        for (int i = 0; i < run && x < count; i++)
            dst[x++] = uint8_t(c + offset);
    }
}
} // namespace

void decode_pcx_line(uint8_t *destination, HL_FILE *file, int count, int offset) {
    decode_line(destination, [file] { return int(hl_io_fgetc(file)); }, count, offset);
}

int engine_pcx_read(const uint8_t *data, size_t size, const char *name, int palette_colours,
                    int first_file_colour, int first_target_colour, Engine_Pcx_Image *out,
                    char *fatal, size_t fatal_size) {
    Engine_Fatal err{fatal, fatal_size, 0};
    const char *n = name ? name : "";
    if (out)
        *out = Engine_Pcx_Image{};
    const int offset = uint8_t(first_target_colour - first_file_colour);
    // The palette colours at the end of the file are read past and dropped: the game's own
    // palette stays in force.
    (void)palette_colours;
    if (size < 128) {
        engine_fatal_set(&err, "Wrong header in the file %s\n", n);
        return 0;
    }
    Engine_Bytes in{data, size, 4};
    const int xmin = engine_get16(&in), ymin = engine_get16(&in);
    const int xmax = engine_get16(&in), ymax = engine_get16(&in);
    in.pos = 66;
    const int bytes_per_line = engine_get16(&in);
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    if (width < 1 || height < 1 || width > bytes_per_line) {
        engine_fatal_set(&err, "Wrong header in the file %s\n", n);
        return 0;
    }
    const int64_t bytes = int64_t(width) * height;
    uint8_t *pixels = bytes <= INT32_MAX
                          ? static_cast<uint8_t *>(engine_alloc(int(bytes), "pcx data in load pcx file"))
                          : nullptr;
    if (!pixels) {
        engine_fatal_set(&err, "Not enough memory for loading the file %s\n", n);
        return 0;
    }
    uint8_t *line = static_cast<uint8_t *>(engine_alloc(bytes_per_line, "buffer in cargar pcx"));
    if (!line) {
        engine_free(pixels);
        engine_fatal_set(&err, "Not enough memory for buffer_aux");
        return 0;
    }
    in.pos = 128;
    for (int y = 0; y < height; y++) {
        decode_line(line, [&in] { return in.get(); }, bytes_per_line, offset);
        std::memcpy(pixels + int64_t(y) * width, line, size_t(width));
    }
    engine_free(line);
    if (out) {
        out->height = height;
        out->width = width;
        out->pixels = pixels;
    } else {
        engine_free(pixels);
    }
    return 1;
}

void load_pcx_file(const char *path, int palette_colours, int first_file_colour,
                   int first_target_colour, Engine_Pcx_Image *out) {
    int32_t n = 0;
    uint8_t *data = static_cast<uint8_t *>(hl_io_file_load(path, &n));
    if (!data)
        engine_fatal("Cant open the file %s\n", path);
    char fatal[300];
    const int status = engine_pcx_read(data, size_t(n), path, palette_colours, first_file_colour,
                                       first_target_colour, out, fatal, sizeof fatal);
    hl_mem_free(data);
    if (!status)
        engine_fatal("%s", fatal);
}
