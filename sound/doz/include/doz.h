// The music engine's public face: host callbacks, configuration of voices and timing, the 16
// song slots, the parameter record and the paced render.
//
// There is one engine per process and it takes no locks: the host serialises every call (the
// sound module holds its mutex around each of them, render on the timer thread and parameter
// changes, loads and selections on the window thread alike). The render allocates (effect-slot
// arrays grow while playing), so the memory module must be callable from the rendering thread.
//
// Units: frequencies in Hz x 256; steps and ratios 16.16; volumes and pans 0..128 (pan 64 the
// centre); output volume 16.16 (0x10000 unity); a row is speed x 6 subticks, a tick 6 subticks;
// the tempo is kept as the period 600000000 / BPM.
#pragma once
#include <cstdint>

struct ALLOC_GROUP;
struct DOZ_SONG;

// Results of the engine's operations.
enum : int32_t {
    DOZ_OK = 0,
    DOZ_FAIL = 1, // failure or empty slot
    DOZ_NO_MEMORY = 2,
};

enum : uint32_t {
    DOZ_SLOTS = 16,
    DOZ_CHANNEL_ALL = 256, // doz_channel_enable: every channel of the song
};

// The output-format byte.
enum : uint8_t {
    DOZ_FMT_16BIT = 0x01,
    DOZ_FMT_STEREO = 0x02,
    DOZ_FMT_INTERP_MASK = 0x0C,
    DOZ_FMT_INTERP_NONE = 0x00,
    DOZ_FMT_INTERP_LINEAR = 0x04,
    DOZ_FMT_INTERP_QUADRATIC = 0x08,
    DOZ_FMT_INTERP_STEP = 0x0C, // the routines for steps of 1.0 or more
    DOZ_FMT_SIGNED = 0x10,
    DOZ_FMT_SWAP_BYTES = 0x20, // 16-bit samples high byte first
    DOZ_FMT_SWAP_LR = 0x40,
};
using DOZ_FMT = uint8_t;

// The play-state byte.
enum : uint8_t {
    DOZ_STATE_PLAYING = 0x01,
    DOZ_STATE_REPEAT = 0x02,  // at the song's end playback goes on from the restart order
    DOZ_STATE_WRAPPED = 0x04, // set by the sequencer when the song reached its end
};
using DOZ_STATE = uint8_t;

// The parameter set, in the order of doz_set_params' arguments. In doz_set_params an argument
// whose bits are all ones leaves its value unchanged.
struct DOZ_PARAMS {
    int32_t volume;      // 16.16; the host uses 0x20000 for 100 %
    uint16_t rate;       // mix rate in Hz
    uint8_t format;      // DOZ_FMT
    uint8_t state;       // DOZ_STATE
    uint16_t order;      // position in the order list
    uint16_t row;        // row in the current pattern
    uint16_t separation; // 256 full
    uint16_t balance;    // 0..256, 128 the centre
};

// Host callbacks. The allocation callback writes the new pointer to both out-parameters and
// returns it; the random callback writes its value to the out-parameter and returns it.
using DOZ_ALLOC_CB = void *(*)(uint32_t size, void **out_a, void **out_b);
using DOZ_FREE_CB = void (*)(void *p);
using DOZ_RANDOM_CB = uint32_t (*)(uint32_t *out);

int32_t doz_init(DOZ_ALLOC_CB alloc, uint32_t value_a, DOZ_FREE_CB free_cb, uint32_t value_b,
                 uint32_t value_c, uint32_t value_d, DOZ_RANDOM_CB random);
int32_t doz_done(void);
int32_t doz_configure(uint32_t voices, uint32_t sends, uint32_t unused, uint32_t reserved_a,
                      uint32_t reserved_b, uint32_t quantum_ms, uint32_t block_frames);
void doz_unconfigure(void);

int32_t doz_slot_new(uint32_t slot);
void doz_slot_release(uint32_t slot);
void doz_slot_set(uint32_t slot, DOZ_SONG *song);
void doz_slot_free(uint32_t slot, ALLOC_GROUP *group);
DOZ_SONG *doz_slot_get(uint32_t slot);

int32_t doz_song_select(uint32_t slot);
void doz_song_unselect(void);
void doz_song_reset(void);

void doz_set_params(int32_t volume, uint16_t rate, uint8_t format, uint8_t state, uint16_t order,
                    uint16_t row, uint16_t separation, uint16_t balance);
DOZ_PARAMS *doz_get_params(DOZ_PARAMS *out);

int32_t doz_render(void *buffer, uint32_t bytes);
int32_t doz_render_split(void *left, void *right, uint32_t bytes);
int32_t doz_skip(uint32_t bytes);
int32_t doz_measure(int32_t *to_end, int32_t *start_to_wrap);
int32_t doz_measure_to_start(uint32_t mode, int32_t *out);
void doz_channel_enable(uint32_t channel, uint32_t on);
int32_t doz_voice_play(const int8_t *sample, uint32_t hz, uint8_t volume, uint8_t pan,
                       uint8_t flags, uint32_t loop_start, uint32_t length, uint8_t *out_voice);
int32_t doz_entry_add(uint8_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e, uint8_t f,
                      uint32_t g, uint32_t h);
void doz_silence(void *buffer, uint32_t bytes);

// Host glue: doz_init with the three callbacks below and the other values 0.
int32_t doz_host_init(void);
void *doz_host_alloc(uint32_t size, void **out_a, void **out_b);
void doz_host_free(void *p);
// Three draws of the engine's own 15-bit generator, combined as (r1 << 17) + (r2 << 15) + r3.
uint32_t doz_host_random(uint32_t *out);

// The engine's allocation group (null before doz_init).
ALLOC_GROUP *doz_group(void);
