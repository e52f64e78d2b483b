/*
 * Builds WAV images and ini files for the sound tests and stands in for the music engine with one
 * that logs what it is asked to do. The lambdas in kFake write their log through rec() into the
 * FakeEngine that fake() returns, and keep loaded songs in g_engine_slots; tests empty the log
 * with take(). The log is guarded by a mutex, which rec() and take() lock for themselves. SetUp()
 * starts the core once per process and resets the scripted device, then start() installs the fake
 * table before hl_snd_init(), and TearDown() shuts the module down before the device is reset.
 */
#include "snd_support.h"
#include "velmo_core_start.h"

#include "hl_list.h"
#include "hl_mem.h"
#include "velmo_test_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Low byte first, as WAV files store numbers: 44100 is 0xAC44 and goes out as 44 AC.
void put16(std::string &s, uint16_t v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}
void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
}

void core_start() {
    // The flag outlives each test, so the core modules start once per process however many
    // fixtures run.
    static bool done = false;
    if (done)
        return;
    done = true;
    VelmoCoreConfig core;
    core.heap_bytes = 32 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
    hl_io_user_folder_setup("Velmo.ini", "Velmo");
}
} // namespace

std::string wav_bytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                      const std::string &samples, uint32_t fmt_extra, const std::string &between,
                      int64_t data_size, int32_t block_align) {
    std::string s = "RIFF";
    // The RIFF size stays 0 whatever is appended below, so no test can depend on it.
    put32(s, 0);
    s += "WAVEfmt ";
    put32(s, 16 + fmt_extra);
    put16(s, tag);
    put16(s, channels);
    put32(s, rate);
    // A negative block_align asks for the computed value, 2 channels x 16 bits / 8 = 4. Any other
    // value goes in as given, so a test can write a head that contradicts itself.
    uint16_t align = block_align >= 0 ? (uint16_t)block_align : (uint16_t)(channels * bits / 8);
    // The byte rate follows the alignment actually written: mono 16-bit at 44100 Hz gives 88200,
    // and a forced block_align changes it too.
    put32(s, rate * align);
    put16(s, align);
    put16(s, bits);
    s += std::string(fmt_extra, '\0');
    // Copied as it is: the caller supplies the chunk's id, its size field and its content.
    s += between;
    s += "data";
    // A negative data_size means the real length of the samples; any other value is written even
    // when it disagrees with them.
    put32(s, data_size >= 0 ? (uint32_t)data_size : (uint32_t)samples.size());
    s += samples;
    return s;
}

std::string samples16(const std::vector<int16_t> &values) {
    std::string s;
    for (int16_t v : values)
        put16(s, (uint16_t)v);
    return s;
}

void snd_write_file(const std::string &name, const std::string &bytes) {
    // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(velmo_write_file(velmo_test_work() + "/" + name, bytes)) << name;
}

std::vector<uint8_t> buffer_bytes(PlatSoundBuffer *b) {
    std::vector<uint8_t> out;
    void *p1, *p2;
    uint32_t n1, n2;
    // A failed lock gives an empty vector, so a caller that compares contents sees a mismatch. Of
    // the two parts a lock can return, the first alone is copied.
    if (plat_sound_buffer_lock(b, 0, 0, &p1, &n1, &p2, &n2) != PLAT_SOUND_OK)
        return out;
    out.assign(static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p1) + n1);
    plat_sound_buffer_unlock(b, p1, n1, p2, n2);
    return out;
}

// ---- the fake engine ----
FakeEngine &fake(void) {
    static FakeEngine f;
    return f;
}

std::vector<std::string> FakeEngine::take() {
    std::lock_guard<std::mutex> lk(lock);
    std::vector<std::string> out;
    // The swap leaves the log empty, so the next take() returns just the calls made after this
    // one.
    out.swap(calls);
    return out;
}

namespace {
void rec(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void rec(const char *fmt, ...) {
    // Longer lines are cut to 255 characters, and a test that compares a log line has to allow for
    // that.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The mutex is not recursive: code that already holds fake().lock must not call rec(), or it
    // blocks itself.
    std::lock_guard<std::mutex> lk(fake().lock);
    fake().calls.push_back(buf);
}
struct FakeSong {
    int id;
};
struct FakeStream {
    int id;
};
// The songs by slot number, which has to be 0 to 15. The lambdas capture nothing, so what they
// share lives here and in fake().
void *g_engine_slots[16];

// The entries are matched to the fields of HL_SND_MUSIC_ENGINE by position, so their order must
// follow that struct.
const HL_SND_MUSIC_ENGINE kFake = {
    []() -> void * {
        rec("group_new");
        return hl_mem_calloc(1, 8);
    },
    [](void *g) -> int32_t {
        rec("group_delete");
        // With a song still loaded the group is kept and 0 is returned, so slots have to be freed
        // before the group.
        if (fake().songs_alive)
            return 0;
        hl_mem_free(g);
        return 1;
    },
    []() -> int32_t {
        rec("host_init");
        // Zero is success here, unlike the calls above and below that answer 1.
        return fake().host_init_fails ? 1 : 0;
    },
    [](uint32_t v, uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t q, uint32_t bl) -> int32_t {
        rec("configure %u %u %u %u %u %u %u", v, s, a, b, c, q, bl);
        return 0;
    },
    []() { rec("unconfigure"); },
    []() -> int32_t {
        rec("done");
        return 1;
    },
    [](const char *name, uint8_t mode, void *) -> void * {
        rec("s3m_load %s %u", name, mode);
        if (fake().s3m_fails)
            return nullptr;
        fake().songs_alive++;
        // Songs and streams draw on one counter: a song loaded first is 1 and a stream opened next
        // is 2.
        return new FakeSong{fake().next_id++};
    },
    [](uint32_t slot, void *song) {
        rec("slot_set %u %d", slot, song ? static_cast<FakeSong *>(song)->id : 0);
        g_engine_slots[slot] = song;
    },
    [](uint32_t slot, void *) {
        // The song comes from the slot, not from the second argument. An empty slot is logged with
        // id 0 and nothing is deleted.
        FakeSong *s = static_cast<FakeSong *>(g_engine_slots[slot]);
        rec("slot_free %u %d", slot, s ? s->id : 0);
        if (s) {
            fake().songs_alive--;
            delete s;
        }
        g_engine_slots[slot] = nullptr;
    },
    [](uint32_t slot) -> int32_t {
        rec("song_select %u", slot);
        return g_engine_slots[slot] ? 0 : 1;
    },
    []() { rec("song_unselect"); },
    []() { rec("song_reset"); },
    [](int32_t v, uint16_t rate, uint8_t fmt, uint8_t st, uint16_t o, uint16_t r, uint16_t sep,
       uint16_t bal) {
        // Arguments with all bits set are logged as -1, 0xFFFF for the 16-bit ones and 0xFF for
        // fmt and st, so they stand out in the log.
        rec("set_params %d %d %d %d %d %d %d %d", v, rate == 0xFFFF ? -1 : rate,
            fmt == 0xFF ? -1 : fmt, st == 0xFF ? -1 : st, o == 0xFFFF ? -1 : o,
            r == 0xFFFF ? -1 : r, sep == 0xFFFF ? -1 : sep, bal == 0xFFFF ? -1 : bal);
    },
    [](void *buffer, int32_t bytes) -> int32_t {
        int n = ++fake().renders;
        fake().last_render_bytes = bytes;
        if (fake().record_renders)
            rec("render %d", bytes);
        // The fill byte is the low seven bits of the render number and never 0, so rendered data
        // differs from zeroed memory: render 5 writes 5, render 128 writes 1, and so does 129.
        std::memset(buffer, n & 0x7F ? n & 0x7F : 1, (size_t)bytes);
        return 0;
    },
    [](uint32_t ch, int32_t on) -> int32_t {
        rec("channel_enable %u %d", ch, on);
        return 0;
    },
    [](const char *name, uint32_t flags, const HL_SND_FORMAT *f) -> void * {
        rec("mp3_open %s %u %u/%u/%u", name, flags, f->bits, f->channels, f->rate);
        // A name containing "bad" fails to open, after the attempt has been logged.
        if (std::strstr(name, "bad"))
            return nullptr;
        fake().streams_alive++;
        return new FakeStream{fake().next_id++};
    },
    [](void *, void *dest, int32_t bytes) -> int32_t {
        int n = ++fake().renders;
        if (fake().record_renders)
            rec("mp3_read %d", bytes);
        std::memset(dest, n & 0x7F ? n & 0x7F : 1, (size_t)bytes);
        // The count is tested before it drops: with 2 left, the reads return 1, 1 and then 0. The
        // buffer is filled even by the read that returns 0.
        return fake().mp3_reads_left-- > 0 ? 1 : 0;
    },
    [](void *s) {
        rec("mp3_close %d", static_cast<FakeStream *>(s)->id);
        fake().streams_alive--;
        delete static_cast<FakeStream *>(s);
    },
    [](void *, int32_t v) { rec("mp3_set_volume %d", v); },
    [](void *, int32_t p) { rec("mp3_set_pan %d", p); },
};
} // namespace

const HL_SND_MUSIC_ENGINE *fake_engine_table(void) {
    return &kFake;
}

// ---- the fixture ----
void SndTest::SetUp() {
    core_start();
    plat_scripted_reset();
    plat_scripted_boxes_reset();
    // Removes what an earlier test's shutdown saved. It needs the core running, since ini_text()
    // asks the io module for the path.
    std::remove(ini_text().c_str());
    {
        std::lock_guard<std::mutex> lk(fake().lock);
        fake().calls.clear();
    }
    fake().renders = 0;
    fake().next_id = 1;
    fake().host_init_fails = fake().s3m_fails = false;
    fake().record_renders = true;
    fake().mp3_reads_left = 1 << 30;
    active = 0;
    music = effects = 1;
    music_volume = 70;
    sound_volume = 80;
    interpolation = 4;
    // The record points at the fixture's own members, so tests read the module's current state
    // straight from music, sound_volume and the others.
    config = HL_SND_CONFIG{0, &active, &music, &effects, &music_volume, &sound_volume,
                           &interpolation, 0, 0};
}

void SndTest::TearDown() {
    stop();
    plat_scripted_reset();
}

std::string SndTest::ini_text() {
    std::string p = hl_io_config_path();
    for (char &c : p)
        if (c == '\\')
            c = '/';
    char host[1024];
    // The host path wins when the io module can map the config path; otherwise the name with
    // forward slashes is returned.
    if (hl_io_host_path(hl_io_config_path(), host, sizeof host))
        return host;
    return p;
}

// Replaces the whole file, so it has to be called before start() and with every setting the test
// wants.
void SndTest::ini(const std::vector<std::string> &lines) {
    std::string text = "[Sound]\r\n";
    for (const std::string &l : lines)
        text += l + "\r\n";
    ASSERT_TRUE(velmo_write_file(ini_text(), text));
}

int SndTest::start() {
    hl_snd_engine_set(fake_engine_table());
    // Set before the result is known, so stop() also shuts down after a failed start. A test that
    // calls hl_snd_shutdown() itself clears the flag to avoid a second call.
    started = true;
    return hl_snd_init(&config);
}

void SndTest::stop() {
    if (started)
        hl_snd_shutdown();
    started = false;
}
