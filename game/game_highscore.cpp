// Places and insertion in the high-score table.
#include "game_highscore.h"

#include "game_rules.h"

#include <cstring>

GAME_HIGHSCORE game_highscores[GAME_HIGHSCORE_COUNT];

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
