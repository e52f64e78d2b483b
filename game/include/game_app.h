// The program's start-up and shutdown, and the records it hands to the modules.
#pragma once
#include <cstdint>

struct HL_LANGUAGES;
struct HL_DSP_APP;

// The display's full-screen, low-res and high-res words (written through HL_DSP_APP).
extern int32_t game_fullscreen;
extern int32_t game_lowres;
extern int32_t game_highres;
// The language table, or null.
extern HL_LANGUAGES *game_languages;
HL_DSP_APP *game_dsp_app(void);

// Every word of the game back to its value at load: start-up, each new game and the tests use
// it, so nothing of one game, replay or test reaches the next.
void game_reset(void);

// Start-up options of this build (from the command line).
struct GAME_OPTIONS {
    int32_t exit_after_first_frame; // leave once the first attract frame is presented
    int32_t seed_set;               // seed the generator with seed instead of the tick count
    uint32_t seed;
};
extern GAME_OPTIONS game_options;

// The start-up up to the message loop: 1 when the loop may run, 0 when start-up failed.
int game_app_start(const char *command_line);
// The program: 0 when start-up fails, else the exit code of the message loop.
int game_win_main(const char *command_line);
void game_app_shutdown(void);
