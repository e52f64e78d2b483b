// Entry point of the program. Only the system layer exists so far: this reports what the
// machine gives the program and ends.
#include "plat_sys.h"

#include <cstdio>

int main() {
    char folder[1024];
    uint64_t total = 0, avail = 0;
    plat_memory_status(&total, &avail);
    std::printf("Velmo: no game modules are built yet.\n");
    std::printf("  per-user data folder: %s\n",
                plat_user_data_dir(folder, sizeof folder) ? folder : "(none)");
    std::printf("  physical memory: %llu MiB, available %llu MiB\n",
                (unsigned long long)(total >> 20), (unsigned long long)(avail >> 20));
    return 0;
}
