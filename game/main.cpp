// Entry point of the program. So far it starts the core library in the game's order (error
// registry, lists, memory, strings, files with the resource archive, the per-user folder and
// the config ini), reports what it found, and shuts the modules down again in reverse, which
// writes the leak report and the [System] statistics. Nothing of the game itself runs yet.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cstdio>

namespace {

// The start-up records that the modules keep by pointer for the whole run.
HL_MODULE_CONFIG error_config{};
HL_MODULE_CONFIG list_config{};
HL_MEM_CONFIG mem_config{0, 32 << 20};
HL_MODULE_CONFIG string_config{};
char archive_name[] = "resource.dat";
char ini_name[256] = "Velmo.ini";
char title[256] = "Velmo";
HL_IO_CONFIG io_config{0, nullptr, ini_name};

// Reads one optional [Application] key of data\texts.txt into value (left as it is when the
// key or the file is missing).
bool application_key(const char *key, char *value, int32_t size) {
    char buffer[256];
    hl_io_ini_set_mode(nullptr, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(nullptr, HL_IO_INI_SECTIONS_QUIET);
    int32_t n = hl_io_ini_get_string("Application", key, buffer, sizeof buffer, "data\\texts.txt");
    hl_io_ini_set_mode(nullptr, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(nullptr, HL_IO_INI_SECTIONS_QUIET_FLIP);
    if (n <= 0)
        return false;
    std::snprintf(value, (size_t)size, "%s", buffer);
    return true;
}

} // namespace

int main() {
    std::printf("Velmo: starting the core library (the game itself is not built yet).\n");
    if (!hl_error_init(&error_config) || !hl_list_init(&list_config)) {
        std::printf("  error registry or lists failed to start\n");
        return 1;
    }
    if (!hl_mem_init(&mem_config)) {
        std::printf("  memory failed to start\n");
        return 1;
    }
    hl_string_init(&string_config);

    // The archive is optional here: without one, loose files are used.
    char host[HL_IO_PATH_MAX];
    bool have_archive = hl_io_host_path(archive_name, host, sizeof host) && plat_is_file(host);
    io_config.archive_name = have_archive ? archive_name : nullptr;
    int io_ok = hl_io_init(&io_config);
    if (have_archive)
        std::printf("  resource archive %s: %s\n", archive_name, io_ok ? "opened" : "not usable");
    else
        std::printf("  no %s in the current folder: loose files only\n", archive_name);

    bool from_texts = hl_io_file_exists("data\\texts.txt", 1) != 0;
    if (from_texts) {
        application_key("INIFile", ini_name, sizeof ini_name);
        application_key("Title", title, sizeof title);
    }
    std::printf("  config ini \"%s\", title \"%s\"%s\n", ini_name, title,
                from_texts ? " (from data\\texts.txt)" : " (defaults: no data\\texts.txt)");

    int32_t setup = hl_io_config_setup(ini_name, title);
    char folder[HL_IO_PATH_MAX];
    hl_io_prefix_get(ini_name, folder, sizeof folder);
    const char *config = hl_io_config_path();
    char folder_host[HL_IO_PATH_MAX], config_host[HL_IO_PATH_MAX];
    std::printf("  per-user folder: %s\n",
                hl_io_host_path(folder, folder_host, sizeof folder_host) ? folder_host : folder);
    std::printf("  config ini: %s (%s)\n",
                !config                                                    ? "(none)"
                : hl_io_host_path(config, config_host, sizeof config_host) ? config_host
                                                                           : config,
                setup == 1 ? "present" : "not present yet: defaults apply");

    hl_io_shutdown();
    hl_string_deinit();
    int32_t clean = hl_mem_shutdown();
    hl_list_deinit();
    std::printf("  shut down; memory %s, [System] statistics written to the config ini\n",
                clean ? "all freed" : "NOT all freed (see the leak report)");
    return 0;
}
