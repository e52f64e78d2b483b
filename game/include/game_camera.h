// The camera over the board and the landing shake. The frame draws the world from these;
// the rules move the camera with the piece and start the shake on a hard landing.
#pragma once
#include <cstdint>

extern double game_camera_x;
extern double game_camera_height; // actions I and O change it by 1.0 per step
extern double game_camera_z;

// The landing shake: a damped sine added to the camera z, advanced per frame.
extern int32_t game_shake_on;
extern int32_t game_shake_request;
extern float game_shake_time;
extern float game_shake_amplitude;
extern float game_shake_offset;

// Moves the camera x 1/16 of the way toward the piece; nothing when the camera is not enabled
// and force is 0.
void game_camera_follow(int force);
// What a landing with fast drop does: request 1, time 0, shake on.
void game_shake_start(void);
