// "state.toml" in the plugins folder: the user's on/off choice per package id.
//
//   [enabled]
//   "a.pkg" = false
//   b-pkg = true
//
// A missing or damaged file means that no choice has been recorded.
#pragma once

#include "base/io_error.h"
#include "editor/paths.h"

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace editor::plugins {

struct PluginStateFile {
    std::map<std::string, bool> enabled; // package id -> switched on, in byte order

    // Never fails: every read or parse failure gives the empty state.
    static PluginStateFile load(const AppPaths& paths);
    // Creates the plugins folder and replaces the file atomically.
    std::expected<void, base::IoError> save(const AppPaths& paths) const;

    friend bool operator==(const PluginStateFile&, const PluginStateFile&) = default;
};

std::filesystem::path plugins_dir(const AppPaths& paths);
std::filesystem::path state_file_path(const AppPaths& paths);

// The file's text: "[enabled]" and one "key = bool" line per entry.
std::string state_file_text(const PluginStateFile& state);

} // namespace editor::plugins
