// Writes an RGBA picture as a standard PNG file: 8 bits per channel, colour
// type 6, the bytes as given, libpng's default filters and compression.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <expected>
#include <filesystem>
#include <string>

namespace editor::ui {

// Writes `image` to `path` through a temporary file renamed over it
// (base::write_file_atomically, permission bits 0666 before the umask): a
// failed write leaves an earlier file whole, and a target that is no regular
// file (a FIFO, a device) is refused before anything is written. The error is
// the system's text for a failed write or the refusal, or the encoder's for a
// picture it cannot encode.
std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const CapturedImage& image);

} // namespace editor::ui
