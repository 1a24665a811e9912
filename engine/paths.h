// Where the engine keeps its own files and where it finds a voice-model bundle.
//
// Both functions read the environment and the location of the running
// executable; neither creates anything or fails.
#pragma once

#include <filesystem>
#include <optional>

namespace engine {

// The engine's data directory: `VELMORA_PORTABLE_DIR` when set and not empty
// (unchanged, relative values stay relative), else "data" beside the
// executable, else "data" in the working directory.
std::filesystem::path default_data_dir();

// The directory the model loader opens for a requested model directory, first
// match wins: `QUILLSTONE_MODEL_DIR` when set and not empty; an absolute
// `requested`; a `requested` that exists relative to the working directory;
// `requested` beside the executable when that exists; "models/..." and
// "data/models/..." (folder words in any ASCII case) mapped onto the
// executable directory's data/models; otherwise `requested` unchanged. The
// empty path stays empty: it names no model, not the executable's folder.
std::filesystem::path resolve_model_dir(const std::filesystem::path& requested);

// The folder of the running executable, or nothing when its path cannot be
// read or has no parent.
std::optional<std::filesystem::path> executable_dir();

} // namespace engine
