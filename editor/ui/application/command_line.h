// The editor's command line. Every argument, the program name included, is
// tested against each rule on its own; no rule consumes a following
// argument, and arguments that match no rule are ignored. Help, version and
// diagnostics compare raw bytes; the other rules only look at arguments that
// are valid UTF-8.
#pragma once

#include "editor/ui/piano_roll/editor_mode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

inline constexpr std::string_view kOpenGlRendererValue = "opengl";
inline constexpr std::string_view kVulkanRendererValue = "vulkan";

// "-h" or "--help" anywhere.
bool asks_for_help(const std::vector<std::string>& args);
// "-V" or "--version" anywhere.
bool asks_for_version(const std::vector<std::string>& args);
// "--diagnostics" anywhere.
bool asks_for_diagnostics(const std::vector<std::string>& args);

// The value of the first valid-UTF-8 argument that starts with
// "--renderer=" (possibly empty); later ones are not looked at.
std::optional<std::string> renderer_value(const std::vector<std::string>& args);

// The path of the first valid-UTF-8 "--debug-capture-screen=PATH" with a
// PATH; empty ones are skipped.
std::optional<std::string> capture_path(const std::vector<std::string>& args);

// The first valid-UTF-8 argument starting with "--debug-capture-mode=": its
// mode when the value is "plan", "timing" or "pitch", else the value in
// `unsupported` (an empty value counts).
struct CaptureModeArgument {
    std::optional<EditorMode> mode;
    std::optional<std::string> unsupported;
};
CaptureModeArgument capture_mode(const std::vector<std::string>& args);

// The first valid-UTF-8, non-empty argument that does not begin with "-",
// holds no "=" and whose ASCII-lower-cased text ends with ".velmora".
std::optional<std::string> project_path(const std::vector<std::string>& args);

// The sixteen lines of the usage text, each with its line break.
std::string usage_text();

} // namespace editor::ui
