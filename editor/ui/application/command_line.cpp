/*
 * Answers each question about the command line with its own scan of the argument list, keeping no
 * state between calls, so the queries can run in any order. The options that carry a value share
 * first_with_prefix, whose accept callback decides whether a match ends the search or the scan
 * goes on. The plain switches need an exact match, and usage_text builds its renderer line from
 * the constants in the header.
 */
#include "editor/ui/application/command_line.h"

#include "base/unicode.h"

#include <algorithm>

namespace editor::ui {

namespace {

bool any_of(const std::vector<std::string>& args, std::string_view a, std::string_view b) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& arg) { return arg == a || arg == b; });
}

// The first valid-UTF-8 argument starting with `prefix` for which `accept`
// holds, without the prefix.
template <class Accept>
std::optional<std::string> first_with_prefix(const std::vector<std::string>& args, std::string_view prefix,
                                             Accept accept) {
    // A rejected value doesn't end the search: with an empty --debug-capture-screen= first and one
    // naming a.png after it, capture_path returns a.png.
    for (const std::string& arg : args) {
        if (arg.starts_with(prefix) && base::is_valid_utf8(arg)) {
            std::string value = arg.substr(prefix.size());
            if (accept(value)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool asks_for_help(const std::vector<std::string>& args) {
    return any_of(args, "-h", "--help");
}

bool asks_for_version(const std::vector<std::string>& args) {
    return any_of(args, "-V", "--version");
}

bool asks_for_diagnostics(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--diagnostics") != args.end();
}

std::optional<std::string> renderer_value(const std::vector<std::string>& args) {
    return first_with_prefix(args, "--renderer=", [](const std::string&) { return true; });
}

std::optional<std::string> capture_path(const std::vector<std::string>& args) {
    return first_with_prefix(
        args, "--debug-capture-screen=", [](const std::string& value) { return !value.empty(); });
}

CaptureModeArgument capture_mode(const std::vector<std::string>& args) {
    std::optional<std::string> value =
        first_with_prefix(args, "--debug-capture-mode=", [](const std::string&) { return true; });
    // Leaves both members empty, which tells an absent option apart from an unsupported value.
    if (!value) {
        return {};
    }
    if (*value == "plan") {
        return {EditorMode::Plan, std::nullopt};
    }
    if (*value == "timing") {
        return {EditorMode::Timing, std::nullopt};
    }
    if (*value == "pitch") {
        return {EditorMode::Pitch, std::nullopt};
    }
    // The comparisons are case-sensitive, so "Plan" ends up here and is handed back as typed.
    return {std::nullopt, std::move(value)};
}

std::optional<std::string> project_path(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // Skipping anything with "=" keeps a text such as x=a.velmora from being taken for a
        // project. The lower-cased text serves only the comparison, so Song.VELMORA matches and is
        // returned in its own spelling.
        if (!arg.empty() && arg.front() != '-' && arg.find('=') == std::string::npos &&
            base::is_valid_utf8(arg) && base::ascii_lowercase(arg).ends_with(".velmora")) {
            return arg;
        }
    }
    return std::nullopt;
}

std::string usage_text() {
    std::string renderer_option = "  --renderer=";
    renderer_option += kOpenGlRendererValue;
    renderer_option += '|';
    renderer_option += kVulkanRendererValue;
    // Pads the option to 29 characters, where the description of [FILE.velmora] starts too. The
    // current text has 26, so it gets 3 spaces; longer renderer names would still keep one space
    // because of the + 1.
    renderer_option.resize(std::max<std::size_t>(renderer_option.size() + 1, 29), ' ');
    return "Velmora 0.1.0-beta.3\n"
           "\n"
           "Usage: velmora [OPTIONS] [FILE.velmora]\n"
           "\n"
           "Options:\n"
           "  [FILE.velmora]             Open the project document at startup (file association)\n" +
           renderer_option +
           "Select the renderer for this launch\n"
           "  --diagnostics              Print sanitized local support diagnostics\n"
           "  --debug-capture-screen=PATH  Save a deterministic first-frame capture\n"
           "  --debug-capture-mode=MODE    Capture plan, timing, or pitch with a 60-64-67 slur fixture\n"
           "  -h, --help                 Show this help\n"
           "  -V, --version              Show the app version\n"
           "\n"
           "The Vulkan renderer draws with Vulkan itself: --renderer=vulkan requests it, no environment "
           "variable "
           "is needed (including on Windows).\n"
           "VELMORA_LOG overrides the studio filter; by default the studio logs debug for quillstone targets "
           "and "
           "warn for onnxruntime.\n"
           "The private beta has no telemetry or updater. This build downloads no models or ONNX Runtime: "
           "they "
           "are copied into the data folder (see the README).\n";
}

} // namespace editor::ui
