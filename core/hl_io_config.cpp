// The per-user folder (settings, statistics, high scores, logs) and the config ini set-up.
#include "hl_io.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HL_IO_STATE &io = hl_io_state;

// The maker's folder under the user's data folder, and the title's characters that cannot be
// part of a folder name.
const char kMakerFolder[] = "Harlund";
const char kTitleUnsafe[] = "\"&'*:?\\`/";

const char *config_ini_name() {
    if (io.config)
        return io.config->ini_name;
    return io.ini_name_kept[0] ? io.ini_name_kept : nullptr;
}

void set_no_prefix(const char *ini) {
    hl_io_join(io.config_path_buffer, sizeof io.config_path_buffer, ini, nullptr);
    if (io.user_prefix && io.user_owned)
        hl_mem_free(io.user_prefix);
    io.user_prefix = nullptr;
    io.user_owned = false;
}

// Creates one folder given in Windows form; true when it exists afterwards.
bool make_folder(const std::string &folder) {
    char host[HL_IO_PATH_MAX];
    return hl_io_host_path(folder.c_str(), host, sizeof host) && plat_make_dir(host);
}

void remove_loose(const char *name) {
    char host[HL_IO_PATH_MAX];
    if (hl_io_host_path(name, host, sizeof host))
        std::remove(host);
}

// Appends one line to Warning.txt in the per-user folder, in the central box's log format.
void warning_log(const char *caption, const char *text) {
    char folder[HL_IO_PATH_MAX], path[HL_IO_PATH_MAX];
    hl_io_prefix_get("Warning.txt", folder, sizeof folder);
    hl_io_join(path, sizeof path, folder, "Warning.txt");
    if (FILE *f = hl_io_std_fopen(path, "a+t")) {
        std::fprintf(f, "%s: %s\r\n", caption, text);
        std::fclose(f);
    }
}

// Runs the first of two tool names that exists; false when neither exists or the one found
// could not be started (a Windows program is no program here).
bool run_tool(const char *name, const char *short_name, int32_t *exit_code) {
    const char *tool = hl_io_file_exists(name, 2)         ? name
                       : hl_io_file_exists(short_name, 2) ? short_name
                                                          : nullptr;
    if (!tool)
        return false;
    return hl_io_run_and_wait_started(tool, exit_code);
}

} // namespace

void hl_io_user_folder_setup(const char *ini, const char *title) {
    if (!ini)
        ini = "";
    // A path built before the folder was known would otherwise stay cached.
    if (io.config_path_cached)
        hl_mem_free(io.config_path_cached);
    io.config_path_cached = nullptr;
    char data[HL_IO_PATH_MAX];
    if (!plat_user_data_dir(data, sizeof data)) {
        // No data folder at all: the program works in the current folder, and its log starts
        // afresh there.
        set_no_prefix(ini);
        remove_loose("Warning.txt");
        return;
    }
    std::string folder(data);
    for (char &c : folder)
        if (c == '/')
            c = '\\';
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    folder += kMakerFolder;
    if (!make_folder(folder)) {
        set_no_prefix(ini);
        return;
    }
    std::string clean(title ? title : "");
    for (char &c : clean)
        if (std::strchr(kTitleUnsafe, c))
            c = '_';
    folder += '\\';
    folder += clean;
    // A folder that cannot be made would send every bare name into nowhere: work without one.
    if (!make_folder(folder)) {
        set_no_prefix(ini);
        return;
    }
    folder += '\\';
    if (folder.size() + std::strlen(ini) + 1 > HL_IO_PATH_MAX) {
        set_no_prefix(ini);
        return;
    }

    char *prefix = nullptr;
    if (!hl_string_new(&prefix, folder.c_str(), 0)) {
        hl_io_raise(HL_IO_ERR_NO_MEMORY);
        set_no_prefix(ini);
        return;
    }
    if (io.user_prefix && io.user_owned)
        hl_mem_free(io.user_prefix);
    io.user_prefix = prefix;
    io.user_owned = true;
    hl_io_join(io.user_folder_kept, sizeof io.user_folder_kept, folder.c_str(), nullptr);
    // A name with a folder of its own is the path itself, never put into the per-user folder.
    hl_io_join(io.config_path_buffer, sizeof io.config_path_buffer,
               hl_io_is_bare(ini) ? folder.c_str() : ini, hl_io_is_bare(ini) ? ini : nullptr);

    if (io.config && io.config->report) {
        char where[HL_IO_PATH_MAX], path[HL_IO_PATH_MAX];
        hl_io_prefix_get("Warning.txt", where, sizeof where);
        hl_io_join(path, sizeof path, where, "Warning.txt");
        remove_loose(path);
    }
}

int32_t hl_io_config_setup(const char *ini, const char *title) {
    hl_io_user_folder_setup(ini, title);
    if (!ini || !*ini)
        return 0;
    char full[HL_IO_PATH_MAX];
    if (!hl_io_prefixed_name(full, sizeof full, ini))
        return 0;
    char host[HL_IO_PATH_MAX];
    if (hl_io_host_path(full, host, sizeof host) && plat_is_file(host))
        return 1;
    if (hl_io_file_exists("Default.ini", 2))
        return hl_io_file_copy(full, "Default.ini", 2);

    int32_t exit_code = 0;
    bool started = false;
    if (hl_io_file_exists("REVoder.ini", 2))
        started = run_tool("ScreenOptions.exe", "ScrnOpts.exe", &exit_code);
    else if (hl_io_file_exists("ZOZidora.ini", 2))
        started = run_tool("PlayOptions.exe", "PlayOpts.exe", &exit_code);
    if (started)
        return exit_code;

    // Nothing can make the config ini here: the defaults of every setting apply, and the
    // first write creates the file.
    char text[HL_IO_PATH_MAX + 128];
    std::snprintf(text, sizeof text,
                  "No %s or Default.ini, and no setup tool could be started: starting with "
                  "default settings",
                  ini);
    warning_log("File I/O Info", text);
    return 0;
}

const char *hl_io_config_path(void) {
    if (io.config_path_cached)
        return io.config_path_cached;
    if (!hl_io_started()) {
        if (io.u3_prefix)
            return io.u3_config_path_buffer;
        if (io.user_prefix)
            return io.config_path_buffer;
        return config_ini_name();
    }
    const char *ini = config_ini_name();
    if (!ini)
        return nullptr;
    const char *prefix = io.u3_prefix ? io.u3_prefix : io.user_prefix;
    char *path = nullptr;
    // Only a bare name lives in the prefix folder; a name with a folder is the path itself.
    std::string joined = std::string(prefix && hl_io_is_bare(ini) ? prefix : "") + ini;
    if (joined.size() > 0xFFF0 || !hl_string_new(&path, joined.c_str(), 0)) {
        hl_io_raise(HL_IO_ERR_NO_MEMORY);
        return nullptr;
    }
    io.config_path_cached = path;
    return path;
}

void hl_io_config_path_keep(void) {
    const char *ini = config_ini_name();
    if (io.u3_prefix) {
        hl_io_join(io.u3_config_path_buffer, sizeof io.u3_config_path_buffer,
                   hl_io_is_bare(ini) ? io.u3_prefix : ini, hl_io_is_bare(ini) ? ini : nullptr);
        if (io.u3_owned)
            hl_mem_free(io.u3_prefix);
        io.u3_prefix = (char *)"..\\Data\\";
        io.u3_owned = false;
    }
    if (io.user_prefix) {
        // Bare names keep resolving into the per-user folder itself (not under the ini's
        // path), so logs written after shutdown land beside the config ini.
        if (io.user_owned)
            hl_mem_free(io.user_prefix);
        io.user_prefix = io.user_folder_kept;
        io.user_owned = false;
    }
}

void hl_io_config_release(void) {
    if (io.config_path_cached)
        hl_mem_free(io.config_path_cached);
    io.config_path_cached = nullptr;
    hl_io_config_path_keep();
    // From here on nothing of the entry function's record is used.
    hl_io_join(io.ini_name_kept, sizeof io.ini_name_kept, config_ini_name(), nullptr);
    io.config = nullptr;
}
