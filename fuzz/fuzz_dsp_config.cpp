// The [Display] settings: the input is the config ini's text after a "[Display]" header, read
// by hl_dsp_config_read as at start-up (resolution, window and full-screen positions, flags).
#include "fuzz_temp.h"
#include "hl_dsp.h"
#include "plat_scripted.h"
#include "velmo_core_start.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string &ini_path() {
    static const std::string path = [] {
        std::string p = std::string(fuzz_temp_dir()) + "/Velmo.ini";
        if (FILE *f = std::fopen(p.c_str(), "wb"))
            std::fclose(f);
        std::atexit([] { std::remove(ini_path().c_str()); });
        VelmoCoreConfig c;
        c.ini = p.c_str();
        velmo_core_start(c);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = ini_path();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fputs("[Display]\n", f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    hl_dsp_config_read();
    plat_scripted_boxes_reset();
    return 0;
}
