// Writes an RGBA picture as a standard PNG file: 8 bits per channel, colour
// type 6, the bytes as given, libpng's default filters and compression.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <expected>
#include <filesystem>
#include <string>

namespace editor::ui {

// Creates or truncates `path` (permission bits 0666 before the umask) and
// writes `image` to it. The error is the system's text for a failed open or
// write, or the encoder's for a picture it cannot encode; a failure after the
// open leaves an incomplete file.
std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const CapturedImage& image);

} // namespace editor::ui
