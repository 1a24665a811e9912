// The search for a catalogue file among fixed candidate places: the first
// candidate that reads as UTF-8 text wins, whatever it holds.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace editor::runtime {

struct CatalogText {
    std::filesystem::path path; // the candidate that was read
    std::string text;
};

// Reads the candidates in order; one that cannot be read for any reason
// (missing, a directory, no permission, not valid UTF-8) is skipped
// silently. Nothing when none reads.
std::optional<CatalogText> first_readable_catalog(std::span<const std::filesystem::path> candidates);

} // namespace editor::runtime
