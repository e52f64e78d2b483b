// Starting other programs: a program is found as a loose file (prefix folder first) and run by
// its absolute host path.
#include "hl_io.h"
#include "hl_io_internal.h"

#include "plat_sys.h"

namespace {

// Finds the program as a loose file and gives its absolute host path, so that exactly that file
// runs; a program named with a folder gets that folder as its current folder.
bool program_locate(const char *program, char *host, int32_t size) {
    char found[HL_IO_PATH_MAX];
    if (!program || !hl_io_loose_find(program, found, sizeof found))
        return false;
    if (!hl_io_absolute_host_path(found, host, size))
        return false;
    char dir[HL_IO_PATH_MAX];
    if (hl_io_fgetdir(program, dir, sizeof dir) > 0)
        hl_io_cwd_set(dir);
    return true;
}

} // namespace

bool hl_io_run_and_wait_started(const char *program, int32_t *exit_code) {
    *exit_code = 0;
    char host[HL_IO_PATH_MAX];
    if (!program_locate(program, host, sizeof host))
        return false;
    int code = 0;
    if (!plat_run_and_wait(host, &code))
        return false;
    *exit_code = code;
    return true;
}

int32_t hl_io_run_and_wait(const char *program) {
    int32_t exit_code;
    hl_io_run_and_wait_started(program, &exit_code);
    return exit_code;
}

int32_t hl_io_run(const char *program) {
    char host[HL_IO_PATH_MAX];
    if (!program_locate(program, host, sizeof host))
        return -1;
    return plat_run(host) ? 1 : -1;
}
