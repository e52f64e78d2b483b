// What the whole-program tests share: running a shell command, the check that the program and
// its tools are there, a run folder over the build's data pack, and the shell functions that
// press keys at the X server.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "velmo_test_env.h"

// A shell command's exit status; -1 when it did not exit by itself.
inline int run_shell(const std::string &cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why the whole program cannot run here ("" when it can): the tools or the build are missing.
inline std::string whole_program_missing(const std::string &bin) {
    if (run_shell("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") !=
        0)
        return "xvfb-run or xdotool is not installed";
    if (!velmo_file_exists(bin + "/game/velmo") || !velmo_file_exists(bin + "/run/resource.dat"))
        return "the program or its data pack is not built";
    return "";
}

// A fresh dir/run holding the build's data pack (linked) and its Default.ini; true on success.
inline bool make_run_folder(const std::string &dir, const std::string &bin) {
    return run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/run' && ln -s '" + bin +
                     "/run/resource.dat' '" + dir + "/run/resource.dat' && cp '" + bin +
                     "/run/Default.ini' '" + dir + "/run/'") == 0;
}

// press KEY [PAUSE]: the key is held for a quarter of a second, so that a poll of the game sees
// it down even when a loaded machine (sanitizers, parallel tests) slows its passes; the game
// acts on the release. ready: the game's window shows once loading is done (the splash has no
// name), and a busy machine may take a while to get there.
inline const char kShellKeys[] =
    "press() { xdotool keydown $1; sleep 0.25; xdotool keyup $1; sleep ${2:-1}; }\n"
    "ready() { timeout 60 xdotool search --sync --onlyvisible --name '^Velmo$' >/dev/null; "
    "sleep 5; }\n";
