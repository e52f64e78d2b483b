// The game's block art, shared by the pictures and the animations: six colours, each with its
// own mark (circle, square, triangle, diamond, star, cross) so that they stay apart for a
// colour-blind player.
#pragma once
#include "gen_image.h"

constexpr int ART_GLINT_FRAMES = 8;
constexpr int ART_FLASH_FRAMES = 20;

// The base colour of block colour 0 to 5.
Rgba art_colour(int colour);
// A shaded block of size x size pixels; glint 0 is the still block, 0 < glint <= 1 moves a
// light sweep across it.
Image art_block(int colour, int size, double glint);
// Frame 0 to 19 of the flash that covers a run before it vanishes (at frame 12).
Image art_flash(int size, int frame);
