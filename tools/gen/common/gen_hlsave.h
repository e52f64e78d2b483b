// The program's own picture savers (TGA and PCX) driven from a generator: the core modules are
// started once, the picture is handed over as a bitmap and written where the file module
// would write a loose file.
#pragma once
#include <string>

#include "gen_image.h"

// 24-bit TGA of the picture.
bool gen_save_tga(const Image &img, const std::string &host_path);
// 8-bit PCX: the picture reduced to a fixed 6 x 7 x 6 colour cube (ordered dithering).
bool gen_save_pcx(const Image &img, const std::string &host_path);
