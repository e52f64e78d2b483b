// Camera follow and the start of the landing shake.
#include "game_camera.h"

#include "game_rules.h"

double game_camera_x = 0.0;
double game_camera_height = 50.0;
double game_camera_z = 0.0;

int32_t game_shake_on = 0;
int32_t game_shake_request = 0;
float game_shake_time = 0.0f;
float game_shake_amplitude = 0.0f;
float game_shake_offset = 0.0f;

// Each call closes a sixteenth of the gap, so the camera slows as it nears the target and does not
// overshoot. From 0 towards 16 it goes to 1, then to 1.9375. A nonzero force moves it even while
// following is disabled.
void game_camera_follow(int force) {
    if (!game_camera_enabled && !force)
        return;
    double target = (float)(game_piece[0].x / 3.0 + 4 * game_cell_size());
    if (game_camera_x < target)
        game_camera_x += (target - game_camera_x) * 0.0625;
    else if (game_camera_x > target)
        game_camera_x -= (game_camera_x - target) * 0.0625;
}

void game_shake_start(void) {
    game_shake_request = 1;
    game_shake_time = 0.0f;
    game_shake_on = 1;
}
