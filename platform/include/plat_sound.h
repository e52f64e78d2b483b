// The sound device and its buffers. The program mixes every playing buffer itself, in the
// device's audio callback (or, in the scripted backend, when a test pulls frames), so a
// buffer's play cursor is exactly the amount of its sound that has gone out.
//
// Shaped like the sound interface the program was written against: one device whose output
// format is set (and may be refused) format by format, static and looping buffers in their own
// PCM format and rate, lock and unlock in two parts across the end of a buffer, play, stop,
// cursors, status, volume and pan in hundredths of a decibel, release.
//
// Formats are PCM: 8-bit unsigned or 16-bit signed little-endian, 1 or 2 channels.
#pragma once
#include <cstdint>

struct PlatSoundFormat {
    uint16_t bits;     // 8 or 16
    uint16_t channels; // 1 or 2
    uint32_t rate;     // frames per second
};

// Device capabilities (plat_sound_caps).
enum : uint32_t {
    PLAT_SOUND_CAPS_PRIMARY_MONO = 0x0001,
    PLAT_SOUND_CAPS_PRIMARY_STEREO = 0x0002,
    PLAT_SOUND_CAPS_PRIMARY_8BIT = 0x0004,
    PLAT_SOUND_CAPS_PRIMARY_16BIT = 0x0008,
};

// Buffer status bits (plat_sound_buffer_status).
enum : uint32_t {
    PLAT_SOUND_PLAYING = 0x1,
    PLAT_SOUND_LOST = 0x2,
    PLAT_SOUND_LOOPING = 0x4,
};

// Results of plat_sound_buffer_lock.
enum : int {
    PLAT_SOUND_FAIL = 0,
    PLAT_SOUND_OK = 1,
    PLAT_SOUND_ERR_LOST = -1, // the buffer's memory is gone: plat_sound_buffer_restore, then lock again
};

// Volume and pan limits, in hundredths of a decibel.
inline constexpr int32_t PLAT_SOUND_VOLUME_MIN = -10000; // silent
inline constexpr int32_t PLAT_SOUND_VOLUME_MAX = 0;
inline constexpr int32_t PLAT_SOUND_PAN_LEFT = -10000; // right channel silent
inline constexpr int32_t PLAT_SOUND_PAN_RIGHT = 10000;

// Frames the mixer produces per pass at most (an audio callback is mixed in such chunks).
inline constexpr uint32_t PLAT_SOUND_CHUNK_FRAMES = 512;

struct PlatSoundBuffer;

// Opens the sound system (the default device). 1 when a device is there; the device plays
// nothing until a format is set and the primary output started.
int plat_sound_open(void);
// The program's window takes the device (always granted on this system).
int plat_sound_set_cooperative(uint32_t window);
// Capabilities: 16-bit and stereo output are always offered.
int plat_sound_caps(uint32_t *flags);
// The primary output (the device's own stream). 1 on success.
int plat_sound_primary_create(void);
// Sets the device's output format: 1 when the device runs in exactly that format, 0 refused
// (the previous format, if any, is kept only when the new one was accepted).
int plat_sound_primary_set_format(const PlatSoundFormat *format);
// The format the device runs in; 0 when none was set.
int plat_sound_primary_format(PlatSoundFormat *out);
// Starts the device's output (the mix of every playing buffer).
int plat_sound_primary_play(void);
// Releases every buffer, closes the device and the sound system.
void plat_sound_close(void);
// Only closes the audio device: no allocation, no lock but the device's own (the emergency
// exit's hook).
void plat_sound_device_close(void);

// A new buffer of bytes (a whole number of frames, at least one frame) in its own format,
// holding that format's silence; null when the format is one the mixer cannot take (bits
// other than 8 or 16, channels other than 1 or 2, a rate outside 100..192000), the size is
// wrong, or there is no device.
PlatSoundBuffer *plat_sound_buffer_create(const PlatSoundFormat *format, uint32_t bytes);
// Releases the buffer (it stops at once); returns the references left (0).
int plat_sound_buffer_release(PlatSoundBuffer *b);
// The buffer's size in bytes and its format.
uint32_t plat_sound_buffer_bytes(const PlatSoundBuffer *b);
int plat_sound_buffer_format(const PlatSoundBuffer *b, PlatSoundFormat *out);

// Gives up to two parts for writing bytes from offset (the second from the buffer's start
// when the range passes its end; *p2 null and *n2 0 otherwise). bytes 0 means the whole
// buffer. What is written reaches the mixer at plat_sound_buffer_unlock, with the same
// pointers and sizes. PLAT_SOUND_FAIL for a range the buffer cannot hold or a buffer already
// locked; PLAT_SOUND_ERR_LOST when the buffer was lost.
int plat_sound_buffer_lock(PlatSoundBuffer *b, uint32_t offset, uint32_t bytes, void **p1,
                           uint32_t *n1, void **p2, uint32_t *n2);
int plat_sound_buffer_unlock(PlatSoundBuffer *b, void *p1, uint32_t n1, void *p2, uint32_t n2);
// Makes a lost buffer usable again (its contents are silence); 1 on success.
int plat_sound_buffer_restore(PlatSoundBuffer *b);

// Plays from the play cursor, once to the end (it then stops, cursor back at 0) or looping.
int plat_sound_buffer_play(PlatSoundBuffer *b, int loop);
// Stops; the play cursor stays where it is.
int plat_sound_buffer_stop(PlatSoundBuffer *b);
// Moves the play cursor (rounded down to a whole frame); 0 past the end.
int plat_sound_buffer_set_position(PlatSoundBuffer *b, uint32_t offset);
// The play cursor and the write cursor (the first byte it is safe to write: the same place,
// since the mixer reads a buffer only while it mixes), in bytes. Either may be null.
int plat_sound_buffer_position(const PlatSoundBuffer *b, uint32_t *play, uint32_t *write);
// PLAT_SOUND_PLAYING, PLAT_SOUND_LOOPING, PLAT_SOUND_LOST.
int plat_sound_buffer_status(const PlatSoundBuffer *b, uint32_t *status);
// Volume -10000..0 (gain 10^(v/2000), -10000 silent) and pan -10000..10000 (the other
// side attenuated by the same law). 0 for a value outside the range.
int plat_sound_buffer_set_volume(PlatSoundBuffer *b, int32_t volume);
int plat_sound_buffer_set_pan(PlatSoundBuffer *b, int32_t pan);
int plat_sound_buffer_volume(const PlatSoundBuffer *b, int32_t *volume);
int plat_sound_buffer_pan(const PlatSoundBuffer *b, int32_t *pan);

// The gain of a volume or pan value, as the mixer applies it (1.0 at 0, 0.0 at -10000).
double plat_sound_gain(int32_t hundredths_db);

// ---- the mixer, for benchmarks and the audio backends ----
// Mixes frames of every playing buffer into out, in the device format (out holds
// frames x channels x bits / 8 bytes). Takes only the mixer's own lock and never allocates.
// 0, with nothing written, while no device format is set.
int plat_sound_mix(void *out, uint32_t frames);
