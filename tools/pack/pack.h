// Writer of the resource archive (resource.dat) in the layout that the file module reads:
// member data back to back, each byte XORed with the member's key; then the table of contents
// (per member: name, NUL, second name, NUL, uint32 offset, uint32 size, 4 reserved bytes, key
// byte), every byte XORed with the table key; then the 13-byte trailer (magic 0xBABEFACE,
// uint32 table offset, uint32 entry count, table key). All integers are little-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PackItem {
    std::string host_path; // the file to store
    std::string name;      // the member name as the program asks for it, e.g. "data\texts.txt"
    std::string second;    // another name for it; empty: the name itself
    int key = -1;          // 0-255, or -1 for the key derived from the seed and the name
};

// The fixed seed of reproducible builds.
constexpr uint32_t kPackDefaultSeed = 0x56454C4Du;

// The key of a member: a hash of the upper-cased name mixed with the seed, never 0 (a key of
// 0 would store the member in the clear).
uint8_t pack_key_for(uint32_t seed, const std::string &name);

// Reads a manifest: one item per line, fields separated by '|' and trimmed:
//   host file | member name [| second name [| key]]
// Empty lines and lines beginning with '#' are skipped; a relative host file is taken from
// the manifest's folder; the key is decimal or 0x-hexadecimal. false with a message on error.
bool pack_manifest_read(const std::string &path, std::vector<PackItem> &items, std::string &error);

// Writes the archive. Member names get backslashes; duplicates (in any letter case), empty
// names, unreadable files, keys outside 0-255 and archives past 4 GiB are refused. The file
// is written beside the target and renamed over it, so a failed run leaves the old one.
bool pack_write(const std::string &out_path, const std::vector<PackItem> &items, uint32_t seed,
                std::string &error);
