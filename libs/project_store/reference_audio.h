// Reference audio import: which files are accepted. The import itself is
// ProjectStore::import_reference; the WAV reader is in wav.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace project_store {

enum class ReferenceFormat { Wav, Flac };

// The format named by the path's extension ("wav" or "flac", any ASCII
// case): the text after the last dot of the last component. A name without a
// dot, one whose only dot is its first character (".wav"), "..", and an
// extension that is not valid UTF-8 name no format.
std::optional<ReferenceFormat> reference_format(const std::filesystem::path& path);

} // namespace project_store
