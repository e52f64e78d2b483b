// A folder of the fuzz target's own for its temporary files, made once and removed at exit.
// Looking a name up in a crowded /tmp (the file layer matches names without regard to case)
// would cost more than the reader under test.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const char *fuzz_temp_dir() {
    // A plain array: it outlives the exit handler that removes the folder.
    static char dir[64];
    if (!dir[0]) {
        std::snprintf(dir, sizeof dir, "/tmp/velmo_fuzz_%d_XXXXXX", int(getpid()));
        if (!mkdtemp(dir))
            std::snprintf(dir, sizeof dir, "/tmp");
        else
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            });
    }
    return dir;
}
