// Reading and writing the settings file.
//
// Loading never fails: a missing file gives the default record silently; a
// file that exists but cannot be read as settings is logged and kept as
// "settings.ron.bad" beside it, so that the next save cannot lose what the
// user wrote, and the default record is used: a copy of a file that reads but
// does not parse, the file itself, moved aside, when it is over the 10 MiB a
// settings file may hold (it is not read). A named pipe, a device or a folder
// is not opened for reading and is left where it is. Either way the loaded
// record is then cleaned up (clean_up_loaded_settings).
//
// Saving writes the whole text to a temporary file in the same folder and
// renames it over the file, so that a reader (or the next start after a
// crash) sees the old settings or the new, never half of them.
#pragma once

#include "editor/settings/app_settings.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace editor::settings {

// The settings of the file at `path` with absent fields from `defaults`, or
// `defaults` when the file is missing or unusable (see above). No clean-up.
AppSettings read_settings_file(const std::filesystem::path& path, const AppSettings& defaults);

// What load does after reading, with `data_dir` the current data directory:
// the models and runtimes folders point into it; a default model path that
// ends in a name is re-rooted in its "models" folder; WhilePlaying with
// Mailbox and latency 1 becomes AutoVsync with latency 2; non-finite docking
// values take their defaults; every action missing from the key map gets its
// default chord. How many docking values took their defaults.
std::size_t clean_up_loaded_settings(AppSettings& settings, const std::filesystem::path& data_dir);

// Cuts each name of the settings longer than kMaxNameBytes (editor/long_names.h)
// at a character boundary: the audio host and device, the default language
// package, the active runtime and the key names of the key map. How many
// were cut.
std::size_t cut_long_setting_names(AppSettings& settings);

// Writes `settings` to the file at `path`, creating its folder and missing
// ancestors first. Fails with "Save settings: " and the system's or the
// writer's text; a file that exists but may not be written fails too.
std::expected<void, std::string> save_settings_file(const std::filesystem::path& path,
                                                    const AppSettings& settings);

} // namespace editor::settings
