// Where the editor keeps its files: the executable's folder, the data
// directory (diagnostics, autosave workspaces, profiles, plug-ins, models,
// runtimes) and the configuration directory (settings).
//
// Nothing is cached: callers run AppPaths::discover whenever they need the
// directories, so a changed environment is seen by the next call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace editor {

struct AppPaths {
    std::filesystem::path exe_dir;
    std::filesystem::path data_dir;
    std::filesystem::path config_dir;
    bool portable = false;

    // Reads the environment (VELMORA_PORTABLE_DIR, XDG_CONFIG_HOME, HOME) and
    // the portable marker beside the executable. Never fails, creates nothing.
    static AppPaths discover();
    // The same, for an executable in `exe_dir`.
    static AppPaths discover_beside(std::filesystem::path exe_dir);
    // The portable layout: everything under `root`, settings in root/config.
    static AppPaths portable_layout(std::filesystem::path exe_dir, std::filesystem::path root);

    // The autosave workspace of a saved project: named from the BLAKE3 digest
    // of the project's absolute path, so every way of naming one file gives
    // one workspace.
    std::filesystem::path saved_workspace_project_path(const std::filesystem::path& project) const;
    // A fresh workspace for an unsaved document; every call gives a new name.
    std::filesystem::path new_unsaved_workspace_project_path() const;

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

// "{pid}-{nanoseconds, hex}-{sequence, hex}.velmora", without leading zeros.
__extension__ typedef unsigned __int128 EpochNanos;
std::string unsaved_workspace_file_name(std::uint32_t pid, EpochNanos nanos, std::uint64_t sequence);

} // namespace editor
