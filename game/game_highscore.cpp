// Places and insertion in the high-score table, and its file.
#include "game_highscore.h"

#include "game_rules.h"
#include "hl_io.h"

#include <cstdio>
#include <cstring>

GAME_HIGHSCORE game_highscores[GAME_HIGHSCORE_COUNT];

namespace {
constexpr const char *TABLE_NAME = "highscor.dat";
constexpr const char *FRESH_TABLE = "data\\highscor.ori";

// Reads the whole table from one file; 0 (and nothing changed) when it cannot be opened or is
// shorter than the table.
bool read_table(const char *name) {
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return false;
    uint8_t bytes[GAME_HIGHSCORE_BYTES];
    int32_t n = hl_io_fread(bytes, 1, GAME_HIGHSCORE_BYTES, f);
    hl_io_fclose(f);
    if (n != GAME_HIGHSCORE_BYTES)
        return false;
    game_highscores_decode(bytes);
    return true;
}
} // namespace

int32_t game_highscore_place(void) {
    // From the last entry upward: the first entry the score does not beat ends the search.
    for (int32_t k = GAME_HIGHSCORE_COUNT - 1; k >= 0; k--) {
        if (game_score <= game_highscores[k].score)
            return k == GAME_HIGHSCORE_COUNT - 1 ? -1 : k + 1;
    }
    return 0;
}

void game_highscore_insert(int32_t place) {
    if (place < 0 || place >= GAME_HIGHSCORE_COUNT - 1)
        return;
    for (int32_t k = GAME_HIGHSCORE_COUNT - 1; k > place; k--) {
        game_highscores[k].score = game_highscores[k - 1].score;
        std::memcpy(game_highscores[k].name, game_highscores[k - 1].name,
                    sizeof game_highscores[k].name);
        game_highscores[k].name[3] = 0;
    }
}

void game_highscores_encode(uint8_t out[GAME_HIGHSCORE_BYTES]) {
    for (int k = 0; k < GAME_HIGHSCORE_COUNT; k++) {
        uint8_t *p = out + 8 * k;
        std::memcpy(p, game_highscores[k].name, 4);
        p[3] = 0;
        uint32_t s = (uint32_t)game_highscores[k].score;
        for (int b = 0; b < 4; b++)
            p[4 + b] = (uint8_t)(s >> (8 * b));
    }
}

void game_highscores_decode(const uint8_t in[GAME_HIGHSCORE_BYTES]) {
    for (int k = 0; k < GAME_HIGHSCORE_COUNT; k++) {
        const uint8_t *p = in + 8 * k;
        std::memcpy(game_highscores[k].name, p, 4);
        // A name from a file is always terminated, whatever its fourth byte.
        game_highscores[k].name[3] = 0;
        uint32_t s = 0;
        for (int b = 0; b < 4; b++)
            s |= (uint32_t)p[4 + b] << (8 * b);
        game_highscores[k].score = (int32_t)s;
    }
}

void game_highscores_load(void) {
    if (!hl_io_file_exists(TABLE_NAME, 2))
        hl_io_file_copy(TABLE_NAME, FRESH_TABLE, 2);
    if (!read_table(TABLE_NAME))
        read_table(FRESH_TABLE);
}

void game_highscores_save(void) {
    uint8_t bytes[GAME_HIGHSCORE_BYTES];
    game_highscores_encode(bytes);
    // The table goes to a file beside the old one first; only a complete write replaces it.
    char folder[HL_IO_PATH_MAX];
    if (hl_io_prefix_get(TABLE_NAME, folder, sizeof folder) != 1)
        folder[0] = 0;
    size_t len = std::strlen(folder);
    if (len > 0 && folder[len - 1] != '\\' && folder[len - 1] != '/' && len + 1 < sizeof folder) {
        folder[len] = '\\';
        folder[len + 1] = 0;
    }
    char fresh[HL_IO_PATH_MAX + 16], target[HL_IO_PATH_MAX + 16];
    int a = std::snprintf(fresh, sizeof fresh, "%shighscor.new", folder);
    int b = std::snprintf(target, sizeof target, "%s%s", folder, TABLE_NAME);
    if (a < 0 || a >= (int)sizeof fresh || b < 0 || b >= (int)sizeof target)
        return;
    HL_FILE *f = hl_io_fopen(fresh, "wb");
    if (!f)
        return;
    int32_t n = hl_io_fwrite(bytes, 1, GAME_HIGHSCORE_BYTES, f);
    int32_t flushed = hl_io_flush(f);
    hl_io_fclose(f);
    char fresh_host[HL_IO_PATH_MAX], target_host[HL_IO_PATH_MAX];
    if (n != GAME_HIGHSCORE_BYTES || flushed != 0 ||
        !hl_io_host_path(fresh, fresh_host, sizeof fresh_host) ||
        !hl_io_host_path(target, target_host, sizeof target_host)) {
        hl_io_remove(fresh);
        return;
    }
    if (std::rename(fresh_host, target_host) != 0)
        hl_io_remove(fresh);
}
