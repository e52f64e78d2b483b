// Support of the data tests: the built pack opened through the file module (the archive
// linked into the test's working folder), string-file reads, and the source tree's files.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Starts the error, list, memory and file modules with the built resource.dat as the archive.
// false when there is no pack.
bool pack_start();
// A key of a string file in the pack; empty when missing (no message is shown).
std::string pack_key(const std::string &file, const std::string &section, const std::string &key);
int pack_int(const std::string &file, const std::string &section, const std::string &key, int fallback = -1);
bool pack_has(const std::string &file, const std::string &section, const std::string &key);
// 1 when the name opens through the file module (archive member or loose file).
bool pack_exists(const std::string &name);
// The whole member.
std::string pack_bytes(const std::string &name);
// The member names of the archive (read from its table of contents).
std::vector<std::string> pack_members();

// The Unicode code points of a UTF-8 text; false when it is not valid UTF-8.
bool utf8_codes(const std::string &text, std::vector<uint32_t> *codes);

// The languages of the language file: their abbreviations, in order.
std::vector<std::string> pack_languages();

// Every source file of data/ (host paths).
std::vector<std::string> source_files();
std::string source_dir();
