// The support diagnostics report that `velmora --diagnostics` prints: what a
// bug report needs about this installation, with the home directory hidden
// in every path, and the voice-model lookup it shows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace editor::diagnostics {

inline constexpr std::string_view kRendererVulkan = "Vulkan";
inline constexpr std::string_view kRendererOpenGl = "OpenGL 3.2 core (OpenGL)";

// Display names of the settings' present modes, in the order AutoVsync,
// AutoNoVsync, Fifo, FifoRelaxed, Mailbox, Immediate.
inline constexpr std::array<std::string_view, 6> kPresentModeNames = {
    "Auto VSync", "Auto no-VSync", "FIFO (VSync)", "FIFO relaxed", "Mailbox", "Immediate"};

// The report's values in the order they are written. Paths are already shown
// by sanitized_path.
struct SupportDiagnostics {
    std::string app_version = "0.1.0-beta.3";
    std::string required_engine_version = "0.1.0-beta.3";
    std::string os = "linux";
    std::string arch = "x86_64";
    std::string renderer;
    std::string present_mode;
    std::uint32_t maximum_frame_latency = 0; // as stored, not clamped
    std::uint64_t cpu_workers = 0;
    std::array<std::string, 4> inference_providers; // timing, pitch, melspec, vocoder
    bool portable_mode = false;
    std::string executable_dir;
    std::string models_directory;
    std::string runtime_directory;
    std::string active_runtime;
    std::string audio_host;
    std::string audio_device;
    std::optional<std::string> runtime_version;
    std::optional<std::string> runtime_library;
    std::optional<std::string> model_id;
    std::optional<std::string> model_version;
    std::optional<std::string> model_path;
    std::uint32_t project_schema = 3;
    bool diagnostic_collection = false;
    bool telemetry = false;
    bool updater = false;
};

// The report as printed: a JSON object, two spaces of indentation, ": "
// after each key, one array element a line, and a final line break.
std::string format_support_diagnostics(const SupportDiagnostics& report);

// `path` as text for support output: a path inside $HOME (whole components)
// becomes "$HOME/rest", the home itself "$HOME/"; invalid UTF-8 becomes
// U+FFFD.
std::string sanitized_path(const std::filesystem::path& path);

// What the report reads of a voice model's metadata: "id" and "version".
struct ManagedModelDiagnostics {
    std::optional<std::string> id;
    std::optional<std::string> version;
};

// Reads one TOML metadata file; nothing when it cannot be read or parsed,
// holds a key twice or gives "id" or "version" another type than a string.
std::optional<ManagedModelDiagnostics> read_managed_model_diagnostics(const std::filesystem::path& file);

// The report's model part.
struct ModelReport {
    std::optional<std::string> model_id;
    std::optional<std::string> model_version;
    std::optional<std::string> model_path;
};

// The settings' default model path trimmed when it is not blank, else the
// catalogue's default model folder (when there is one).
std::optional<std::filesystem::path>
report_model_folder(std::string_view default_model_path,
                    std::optional<std::filesystem::path> catalogue_folder);

// Looks in `folder` for "velmora-model.toml", then "info.toml". Without a
// folder every value is null.
ModelReport model_report(const std::optional<std::filesystem::path>& folder);

} // namespace editor::diagnostics
