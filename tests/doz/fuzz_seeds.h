// The seed images of fuzz/corpus/s3m, built from cell lists. A test checks the committed files
// against them; VELMO_WRITE_SEEDS=1 writes them anew.
#pragma once
#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::vector<uint8_t>>> s3m_fuzz_seeds();
