// SDL's own audio conversion and mixing, as an anchor that benchmarks compare the program's
// mixer with (the program itself never mixes this way): one SDL_AudioStream per source for
// the rate and layout, SDL_MixAudioFormat for each source's volume and the sum.
#pragma once
#include "plat_sound.h"

#include <cstdint>

struct PlatSdlMixAnchor;

// Sources in their own formats, each looping over its bytes at its own volume (0..128), mixed
// into the device format. Null when SDL cannot convert one of them.
PlatSdlMixAnchor *plat_sdl_anchor_create(const PlatSoundFormat *device, int count,
                                         const PlatSoundFormat *formats,
                                         const uint8_t *const *data, const uint32_t *bytes,
                                         const int *volumes);
// Mixes frames of every source into out (frames in the device format), in chunks of at most
// PLAT_SOUND_CHUNK_FRAMES as an audio callback would.
void plat_sdl_anchor_mix(PlatSdlMixAnchor *anchor, uint8_t *out, uint32_t frames);
void plat_sdl_anchor_free(PlatSdlMixAnchor *anchor);
