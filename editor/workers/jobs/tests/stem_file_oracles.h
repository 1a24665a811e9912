// Outside readings of exported stems and of the folder around them: soxi's
// format facts, Python's wave module for the samples, sha256sum for file
// identity and ls for every entry, hidden ones included.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace editor::workers::testing {

struct WavFacts {
    std::string channels;    // soxi -c
    std::string rate;        // soxi -r
    std::string bits;        // soxi -b
    std::vector<int> frames; // Python wave: the 16-bit samples of a mono file
};

WavFacts read_wav_facts(const std::filesystem::path& file);

// sha256sum's digest of the file.
std::string sha256sum(const std::filesystem::path& file);

// `ls -A` of the folder: every entry but "." and "..", sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

} // namespace editor::workers::testing
