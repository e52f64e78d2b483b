// F9 snapshots: the virtual screen saved under the first free name Snap0000 .. Snap9999.
#include <cstdio>
#include <cstring>
#include "dsp_app_internal.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"

int hl_dsp_snapshot(void) {
    HL_DSP_DATA *dsp = hl_dsp_data();
    const HL_DSP_STATE *state = hl_dsp_state();
    if (dsp->active_3d && state->vendor && strcmp(state->vendor, "SGI") == 0 && state->renderer &&
        strstr(state->renderer, "Generic")) {
        hl_error_message_box(
            "Sorry, it's not possible to take a snapshot under SGI's implementation of "
            "OpenGL.dll or OpenGL32.dll. I'm really sorry to have to say that you should replace "
            "it with Microsoft's OpenGL32.dll to take the pictures. Then you should put SGI's "
            "version back because it's much faster.",
            nullptr, HL_MB_OK);
        return 0;
    }
    HL_BITMAP *screen = dsp->virtual_screen;
    if (!screen)
        return 0;
    const bool tga = dsp->active_3d || screen->bpp > 8;
    char name[16];
    for (int n = 0; n <= 9999; n++) {
        snprintf(name, sizeof name, tga ? "Snap%04d.tga" : "Snap%04d.pcx", n);
        // On the 3D display the save creates the file at once, so a second snapshot before the
        // next frame already finds this name taken.
        if (!hl_io_file_exists(name, 2))
            return hl_bit_save(screen, name, nullptr, 0);
    }
    hl_error_message_box("Sorry, there are already 10000 snapshots in this directory. Please "
                         "delete a few of them if you want to take new ones.",
                         nullptr, HL_MB_OK);
    return 0;
}
