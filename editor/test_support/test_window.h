// What the window tests that draw editor parts in a window of their own share:
// the editor's fonts and light theme, and the screenshot a frame may bring.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <expected>
#include <filesystem>
#include <string>

namespace test_support {

// Installs the editor's fonts into the current toolkit context and applies
// its light theme; an error names the font that failed.
std::expected<void, std::string> set_up_editor_look();

// Writes the screenshot among `input`'s events, if one came, to `png`;
// true when it did.
bool save_screenshot(const editor::ui::FrameInput& input, const std::filesystem::path& png);

} // namespace test_support
