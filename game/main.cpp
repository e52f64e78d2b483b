// Entry point of the program: the game's start-up, its message loop and its exit code.
#include "game_app.h"

#include <string>

int main(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return game_win_main(line.c_str());
}
