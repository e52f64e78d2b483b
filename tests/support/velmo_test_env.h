// Every test program runs in a fresh temporary tree: HOME, XDG_DATA_HOME and the working
// folder point into it, so no test ever reads or writes the real home.
#pragma once
#include <string>

// The root of this test program's temporary tree (host path, no trailing slash).
const std::string &velmo_test_root();
// Its sub-folders: home/, data/ (XDG_DATA_HOME) and work/ (the working folder at start).
std::string velmo_test_home();
std::string velmo_test_data_home();
std::string velmo_test_work();

// Writes bytes to a host path, creating nothing but the file; true on success.
bool velmo_write_file(const std::string &path, const std::string &bytes);
// Reads a whole host file; empty when it cannot be read.
std::string velmo_read_file(const std::string &path);
bool velmo_file_exists(const std::string &path);
