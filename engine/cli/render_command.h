// The root command: a full-context label file rendered through the whole
// bundle to four files (timed labels, F0, mel spectrogram, WAV) that share
// one basename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine::cli {

// The basename of the render's files: `stem` when given; else the label's
// file name without its last extension ("take.final.lab" gives
// "take.final"), when it has a file name in UTF-8; else "output".
std::string render_basename(const std::optional<std::string>& stem, const std::filesystem::path& label);

} // namespace engine::cli
