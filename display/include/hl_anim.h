// The animation player: FLI and FLC animations (8 bits, a 256-colour palette), read whole into
// memory and decoded chunk by chunk into a frame buffer of the player's own, and Ogg Theora
// video decoded into 32-bit pixels. The caller draws the frame onto a bitmap with anim_draw.
//
// Each animation is one caller-owned ANIM record (zeroed while closed); the player owns the
// buffers it allocates into it. Window thread only.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"

struct HL_FILE;
struct ANIM_THEORA;  // the Ogg and Theora decoding state of a type-3 animation
struct ANIM_FRAME16; // FLI/FLC: the frame kept in the display's 16-bit packing

enum : int16_t {
    ANIM_FLI = 1,
    ANIM_FLC = 2,
    ANIM_THEORA_TYPE = 3,
};

enum : int32_t {
    ANIM_HEADER_BYTES = 128,
    ANIM_MAX_SIDE = 4096, // wider or higher animations are refused
};

struct ANIM {
    int16_t x, y;           // offset added to the target's position when drawing
    uint16_t width, height; // frame size in pixels
    int32_t frame_bytes;    // width x height (FLI/FLC)
    uint16_t frame_count;   // frames in the file header
    uint16_t frame;         // the frame last decoded, 0 before the first
    int16_t type;           // ANIM_FLI, ANIM_FLC or ANIM_THEORA_TYPE
    uint16_t bpp;           // 8 for FLI/FLC, 32 for Theora
    int32_t frame_ms;       // milliseconds a frame
    int32_t tick;           // FLI/FLC: tick of the last frame decoded; Theora: tick the next is due
    int32_t palette_changed; // set to 1 by a colour chunk
    HL_PALETTE *palette;     // 256 RGB colours, owned
    // Offsets into image: the first chunk after the header, the next chunk to read and where
    // playback restarts after the last frame.
    int32_t data_start, chunk, loop_chunk;
    uint8_t *pixels; // FLI/FLC: width x height palette indices; Theora: R, G, B, 255 per pixel
    uint8_t *image;  // the file's contents after the header (FLI/FLC)
    int32_t image_size;
    char *name;                  // owned copy of the file name
    HL_FILE *file;               // Theora only
    ANIM_THEORA *theora;         // Theora only
    uint16_t buffer_w, buffer_h; // Theora: the frame buffer's (encoded) size
    // FLI/FLC: made at the first draw into a 16-bit bitmap and kept up to date by the decoders
    // from then on, so that a frame costs only the pixels it changes and is shown by a copy.
    // Only the player writes the frame buffer; a caller that wrote into pixels itself would
    // leave this copy behind.
    ANIM_FRAME16 *frame16;
};

// Opens an animation file: type 1 or 2 reads an FLI or FLC file (its magic decides which),
// type 3 an Ogg Theora file. 1 opened, 0 failed with nothing held.
int anim_open(ANIM *anim, const char *name, int type);
// The FLI/FLC reader over a file's bytes in memory (the header included); the bytes are
// copied. name may be null.
int anim_open_memory(ANIM *anim, const uint8_t *data, int32_t size, const char *name);
// -1 not yet time (FLI/FLC), 1 a frame decoded, 0 no frame decoded (a chunk that is no frame,
// or for Theora the end of the file). force 1 ignores the frame delay.
int anim_next_frame(ANIM *anim, int force);
// Draws the frame onto the target at (x + target x, y + target y), centred; mode 2 scales it to
// the target when the sizes differ. Drawn through a temporary bitmap: the frame is never
// converted. A target without pixels (the screen bitmap on the 3D display) is drawn on the
// screen through the 3D interface.
void anim_draw(ANIM *anim, HL_BITMAP *target, int mode);
void anim_rewind(ANIM *anim);
void anim_clear(ANIM *anim);
void anim_close(ANIM *anim);

// The Ogg Theora type.
int anim_theora_open(ANIM *anim, const char *name);
int anim_theora_next_frame(ANIM *anim);
void anim_theora_close(ANIM *anim);
// Seconds since the first call (shared by every animation, kept for the program's lifetime).
double anim_theora_clock(void);
// ITU-R BT.601: three bytes R, G, B from one Y, U, V sample.
void anim_yuv_to_rgb(int y, int u, int v, uint8_t *rgb);
// The Theora frame conversion for one row, offered for the tests: count pixels from the Y
// samples y and the chroma samples u and v (one a pixel, or with half 1 one a pair of pixels)
// into R, G, B, 255 at rgba, and when out16 is not null into the display's 16-bit packing.
// Each component is clamp((t_y + t_c) >> 16) over the terms of anim_yuv_to_rgb's sums in
// 16.16 fixed point, each term rounded on its own.
void anim_yuv_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t count, int half,
                  uint8_t *rgba, uint16_t *out16);
// The vector forms the conversion may use, for the tests: 2 AVX2 and SSE2, 1 SSE2 alone, 0 none;
// at most what the processor has. Returns the level in effect (the best one from the start).
int anim_yuv_level(int level);
