// Bitmap fonts: characters cut from the frames of an FLI or FLC animation (types 4-7).
#include "hl_font_internal.h"

int hl_font_anim_section(HL_FONT *, const HL_STRFILE *, const char *, const char *, int32_t,
                         int32_t, int32_t) {
    // Needs the animation player; until it is part of the display library these sections
    // count as characters that could not be loaded.
    return 0;
}
