// The mixer never allocates: the audio callback runs on the device's own thread, where waiting
// on the allocator's lock would make the sound stutter.
#include "plat_scripted.h"
#include "plat_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
void counted() {
    if (g_counting)
        g_allocations++;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the allocator is the sanitizer's: its hooks see every malloc and new.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                        void (*)(const volatile void *));
namespace {
void on_malloc(const volatile void *, size_t) {
    counted();
}
void on_free(const volatile void *) {}
struct Hooks {
    Hooks() { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); }
} g_hooks;
} // namespace
#else
void *operator new(size_t n) {
    counted();
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) {
    return operator new(n);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}
#endif

TEST(SoundMixer, MixesWithoutAllocating) {
    plat_scripted_reset();
    ASSERT_EQ(1, plat_sound_open());
    ASSERT_EQ(1, plat_sound_primary_create());
    const PlatSoundFormat dev{16, 2, 44100};
    ASSERT_EQ(1, plat_sound_primary_set_format(&dev));
    ASSERT_EQ(1, plat_sound_primary_play());
    std::vector<PlatSoundBuffer *> bufs;
    const PlatSoundFormat fmts[] = {{8, 1, 11025}, {16, 1, 22050}, {16, 2, 44100}, {8, 2, 22050}};
    for (const PlatSoundFormat &f : fmts) {
        PlatSoundBuffer *b = plat_sound_buffer_create(&f, f.rate / 10 * f.channels * f.bits / 8);
        ASSERT_NE(nullptr, b);
        plat_sound_buffer_set_volume(b, -300);
        plat_sound_buffer_set_pan(b, 500);
        plat_sound_buffer_play(b, 1);
        bufs.push_back(b);
    }
    std::vector<uint8_t> out(44100 * 4);
    // The counter itself works: one allocation while counting is seen.
    g_counting = true;
    std::vector<int> *probe = new std::vector<int>(4);
    g_counting = false;
    delete probe;
    ASSERT_LE(1, g_allocations.exchange(0));
    g_counting = true;
    int mixed = plat_sound_mix(out.data(), 44100);
    g_counting = false;
    EXPECT_EQ(1, mixed);
    EXPECT_EQ(0, g_allocations.load());
    plat_scripted_reset();
}
