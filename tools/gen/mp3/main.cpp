// velmo_gen_mp3 OUT PIECE.s3m LAME: the playlist's MP3 piece. The module is played through the
// program's own music engine (loaded by its S3M loader, rendered once through to its end at
// 44100 Hz, 16-bit stereo) and the rendering is encoded by Debian's lame.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_song.h"
#include "gen_out.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

// Loads the module from memory, pulls PCM from the engine block by block into pcm, and returns
// false when a checked setup step fails or nothing was rendered.
bool render(const std::vector<uint8_t> &image, std::vector<int16_t> &pcm) {
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 32 << 20};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    if (doz_host_init() != 0 || doz_configure(128, 1, 1, 0, 0, 8, 360) != 0)
        return false;
    ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = s3m_load_memory(image.data(), image.size(), S3M_LOAD_MODE_HOST, group);
    if (!song)
        return false;
    // Selection names a slot, not a song, so the slot has to be filled first.
    doz_slot_set(0, song);
    if (doz_song_select(0) != 0)
        return false;
    doz_song_reset();
    // 100 % volume, 44100 Hz, 16-bit stereo with the finest interpolation, playing once.
    doz_set_params(0x20000, 44100, 0x13 + 8, DOZ_STATE_PLAYING, 0, 0, 256, 128);
    // In bytes: 4410 frames of two 16-bit channels make 17640, so the buffer holds 8820 samples.
    const uint32_t block = 4410 * 4; // 0.1 s
    std::vector<int16_t> buf(block / 2);
    for (int i = 0; i < 10 * 180; i++) { // three minutes at most
        doz_render(buf.data(), block);
        pcm.insert(pcm.end(), buf.begin(), buf.end());
        DOZ_PARAMS p;
        doz_get_params(&p);
        // Tested after the append, so the block in which the song wraps or stops is kept whole.
        if (p.state & DOZ_STATE_WRAPPED || !(p.state & DOZ_STATE_PLAYING))
            break;
    }
    // The song was loaded into group, so the group is deleted last, after the slot and the engine
    // are done with it.
    doz_song_unselect();
    doz_slot_free(0, group);
    doz_unconfigure();
    doz_done();
    alloc_group_delete(group);
    return !pcm.empty();
}

std::vector<uint8_t> wav(const std::vector<int16_t> &pcm) {
    Bytes b;
    uint32_t data = (uint32_t)pcm.size() * 2;
    b.str("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and
    // 8 for the data header make 36.
    b.u32(36 + data);
    b.str("WAVEfmt ");
    b.u32(16);
    b.u16(1), b.u16(2);
    b.u32(44100), b.u32(44100 * 4);
    b.u16(4), b.u16(16);
    b.str("data");
    b.u32(data);
    for (int16_t v : pcm)
        b.u16(v & 0xFFFF);
    return b.b;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmo_gen_mp3 OUT PIECE.s3m LAME\n");
        return 2;
    }
    bool ok = false;
    std::vector<uint8_t> image = gen_read_file(argv[2], &ok);
    std::vector<int16_t> pcm;
    if (!ok || !render(image, pcm)) {
        std::fprintf(stderr, "cannot render %s through the music engine\n", argv[2]);
        return 1;
    }
    GenOut out(argv[1], "mp3");
    std::string wav_path = std::string(argv[1]) + "/attract.wav";
    std::vector<uint8_t> w = wav(pcm);
    if (!gen_write_file(wav_path, w.data(), w.size()))
        return 1;
    std::string mp3 = out.add("music\\attract.mp3");
    pid_t pid = fork();
    if (pid == 0) {
        // No shell is involved, so spaces in paths survive, and without a PATH search the LAME
        // argument must be a path to the binary.
        execl(argv[3], argv[3], "--quiet", "--noreplaygain", "-b", "160", "-q", "2", wav_path.c_str(), mp3.c_str(),
              (char *)nullptr);
        // Reached only if exec fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent, and the parent treats 127 as a failure.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "lame failed on %s\n", wav_path.c_str());
        return 1;
    }
    std::remove(wav_path.c_str());
    return out.finish() ? 0 : 1;
}
