// Preset files: the ".f0fxp.ron" ending, reading and validating a preset
// file, and writing one so that no reader ever sees it half-written.
//
// A preset is written to a temporary file beside the target, flushed to disk
// and renamed over the target (base::write_file_atomically); a failed write
// removes its temporary file and leaves the target as it was.
#pragma once

#include "editor/f0fxp/f0fx_preset.h"
#include "editor/paths.h"

#include <expected>
#include <filesystem>

namespace editor::f0fxp {

inline constexpr std::string_view kPresetExtension = ".f0fxp.ron";
inline constexpr std::string_view kDefaultPresetFileName = "default.f0fxp.ron";

// Whether the path's last component is a UTF-8 file name ending in
// ".f0fxp.ron" in any ASCII case. False for an empty path, a root, "." and
// a final "..". Trailing separators are ignored ("a.f0fxp.ron/").
bool has_f0fxp_extension(const std::filesystem::path& path);

// The path with the preset ending: unchanged when it has it; else a final
// ".f0fxp" or ".ron" (any case) is replaced and ".f0fxp.ron" appended, so
// "voice", "voice.RON" and "voice.F0FXP" all become "voice.f0fxp.ron" and
// "voice.txt" becomes "voice.txt.f0fxp.ron". The directory part is kept.
std::filesystem::path normalize_f0fxp_path(const std::filesystem::path& path);

// Reads, parses and validates a preset file. Extension for a path without
// the ending (the file is not touched), Read when the file cannot be read
// (a named pipe, a device or a folder is not opened for reading, a file of
// more than 10 MiB is not read) or is not UTF-8, else the errors of
// F0FxPreset::parse.
std::expected<F0FxPreset, F0FxPresetError> read_preset(const std::filesystem::path& path,
                                                       const F0FxCatalog& catalog);

// Writes the preset to normalize_f0fxp_path(path), creating missing folders,
// and returns the path written. A preset that no reader could ever accept
// (bad schema, blank or repeated layer package, parameters without a layer)
// is refused with that validation error and nothing is written; any other
// failure is Write.
std::expected<std::filesystem::path, F0FxPresetError> write_preset_atomic(const std::filesystem::path& path,
                                                                          const F0FxPreset& preset);

// "{data directory}/profiles": where the default preset lives.
std::filesystem::path profiles_dir(const AppPaths& paths);
// "{data directory}/profiles/default.f0fxp.ron".
std::filesystem::path default_preset_path(const AppPaths& paths);

} // namespace editor::f0fxp
