// The recorded demo and its random log on disk, beside the level's definition.
#include "game_demo.h"

#include "game_level.h"
#include "game_links.h"
#include "game_random.h"
#include "hl_io.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t DEMO_BYTES = GAME_DEMO_STEPS * GAME_DEMO_ENTRY; // 9216
constexpr int32_t RANDOM_BYTES = GAME_RANDOM_LOG_SIZE * 4;        // 2048

// Null means either that no name could be built or that the open failed; the callers report both
// alike. The caller closes the file.
HL_FILE *open_level_file(const char *ext, const char *mode) {
    char name[GAME_NAME_SIZE];
    if (!game_level_file_name(game_level_def, ext, name, sizeof name))
        return nullptr;
    return hl_io_fopen(name, mode);
}

} // namespace

// Swaps the last four characters of def for ext: "level1.def" with ".dmo" keeps 6 characters and
// gives "level1.dmo", which needs 11 bytes. The characters dropped are not checked, so def must
// end in a dot and three letters.
int game_level_file_name(const char *def, const char *ext, char *out, int32_t size) {
    if (!def || !ext || !out || size <= 0)
        return 0;
    size_t n = std::strlen(def);
    if (n < 4)
        return 0;
    int written = std::snprintf(out, (size_t)size, "%.*s%s", (int)(n - 4), def, ext);
    // A cut name could point to another file, so out is emptied and the call fails.
    if (written < 0 || written >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

void game_demo_save(void) {
    HL_FILE *f = open_level_file(".dmo", "wb");
    if (!f) {
        engine_error("%s", "Can't save demo!");
        return;
    }
    hl_io_fwrite(game_demo_log, 1, DEMO_BYTES, f);
    hl_io_fclose(f);
}

void game_random_log_save(void) {
    HL_FILE *f = open_level_file(".rnd", "wb");
    if (!f) {
        engine_error("%s", "Can't save rand!");
        return;
    }
    uint8_t bytes[RANDOM_BYTES];
    for (int32_t i = 0; i < GAME_RANDOM_LOG_SIZE; i++) {
        uint32_t v = (uint32_t)game_random_log[i];
        // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02
        // 01. game_random_log_load reads them back the same way.
        for (int b = 0; b < 4; b++)
            bytes[4 * i + b] = (uint8_t)(v >> (8 * b));
    }
    hl_io_fwrite(bytes, 1, RANDOM_BYTES, f);
    hl_io_fclose(f);
}

void game_demo_load(void) {
    HL_FILE *f = open_level_file(".dmo", "rb");
    if (!f) {
        engine_error("%s", "Can't load demo!");
        return;
    }
    // A short file replays what it holds and then no input.
    uint8_t bytes[DEMO_BYTES] = {};
    hl_io_fread(bytes, 1, DEMO_BYTES, f);
    hl_io_fclose(f);
    // The whole log is replaced, so no steps of an earlier demo remain behind a short file. If the
    // open failed, log and index are untouched.
    std::memcpy(game_demo_log, bytes, DEMO_BYTES);
    game_demo_index = 0;
}

void game_random_log_load(void) {
    HL_FILE *f = open_level_file(".rnd", "rb");
    if (!f) {
        engine_error("%s", "Can't load rand!");
        return;
    }
    // Zeroed first, so entries missing from a short file become 0.
    uint8_t bytes[RANDOM_BYTES] = {};
    hl_io_fread(bytes, 1, RANDOM_BYTES, f);
    hl_io_fclose(f);
    for (int32_t i = 0; i < GAME_RANDOM_LOG_SIZE; i++) {
        uint32_t v = 0;
        for (int b = 0; b < 4; b++)
            v |= (uint32_t)bytes[4 * i + b] << (8 * b);
        game_random_log[i] = (int32_t)v;
    }
    // Rewound so that the replay takes the numbers from the first entry, in step with the demo.
    game_random_index = 0;
}
