// The engine's command line as records: the root record `Args`, the root
// render arguments, the model options every model-running command carries,
// and one record per subcommand. Paths are the operating system's bytes,
// never empty; `stem` is UTF-8 text and may be empty. The defaults live in
// the argument table (argument_table.h), which the conversion reads; the
// member initialisers here are only zeroes.
#pragma once

#include "studio_protocol/inference_provider.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine::cli {

// How diagnostics are written to standard error.
enum class LogFormat { Pretty, Json };

// The stage contract an NPU-specialised graph supplies.
enum class NpuStageArg { Timing, Pitch, Melspec, Vocoder };

// Written forms on the command line ("pretty", "migraph-x", "melspec") and
// debug forms, the variant names that events print ("Pretty", "MigraphX",
// "OpenvinoCpu"). A model stage's execution provider is a
// studio_protocol::InferenceProvider, whose texts are its table's.
std::string_view written_form(LogFormat value);
std::string_view written_form(studio_protocol::InferenceProvider value);
std::string_view written_form(NpuStageArg value);
std::string_view debug_name(LogFormat value);
std::string_view debug_name(studio_protocol::InferenceProvider value);
std::string_view debug_name(NpuStageArg value);

struct ModelArgs {
    std::filesystem::path model_dir{};
    std::optional<std::filesystem::path> ort_lib{};
    std::size_t threads = 0; // never zero once converted
    studio_protocol::InferenceProvider provider = studio_protocol::InferenceProvider::Cpu;
    std::optional<studio_protocol::InferenceProvider> timing_provider{};
    std::optional<studio_protocol::InferenceProvider> pitch_provider{};
    std::optional<studio_protocol::InferenceProvider> melspec_provider{};
    std::optional<studio_protocol::InferenceProvider> vocoder_provider{};
    std::optional<std::filesystem::path> openvino_cache_dir{};

    bool operator==(const ModelArgs&) const = default;
};

struct RenderArgs {
    std::optional<std::filesystem::path> label{};
    ModelArgs model{};
    std::filesystem::path output_dir{};
    std::optional<std::string> stem{};
    bool skip_timing = false;
    float vietnamese_tone_weight = 0.0f; // percent; the range is not enforced here

    bool operator==(const RenderArgs&) const = default;
};

struct StudioArgs {
    bool stdio = false; // required, so true after every successful parse
    std::filesystem::path project{};

    bool operator==(const StudioArgs&) const = default;
};

struct TimingArgs {
    std::filesystem::path label{};
    std::filesystem::path output{};
    ModelArgs model{};

    bool operator==(const TimingArgs&) const = default;
};

struct PitchArgs {
    std::filesystem::path score_lab{};
    std::filesystem::path timed_lab{};
    std::filesystem::path output{};
    std::optional<std::uint32_t> seed{};
    ModelArgs model{};

    bool operator==(const PitchArgs&) const = default;
};

struct PitchStudyArgs {
    std::filesystem::path label{};
    std::filesystem::path timed_lab{};
    std::filesystem::path output_dir{};
    std::uint64_t trials = 0;
    std::uint32_t seed_base = 0;
    std::uint64_t jobs = 0;
    std::optional<std::uint64_t> sample_start{};
    std::optional<std::uint64_t> sample_end{};
    ModelArgs model{};

    bool operator==(const PitchStudyArgs&) const = default;
};

struct VocodeArgs {
    std::filesystem::path melspec{};
    std::filesystem::path f0{};
    std::filesystem::path output{};
    std::uint64_t start_frame = 0;
    std::optional<std::uint64_t> frames{};
    ModelArgs model{};

    bool operator==(const VocodeArgs&) const = default;
};

struct NpuCompileArgs {
    std::filesystem::path model{};
    NpuStageArg stage = NpuStageArg::Timing;
    std::uint64_t phonemes = 0;
    std::uint64_t frames = 0;

    bool operator==(const NpuCompileArgs&) const = default;
};

// The named subcommand, in registration order.
using Command = std::variant<StudioArgs, TimingArgs, PitchArgs, PitchStudyArgs, VocodeArgs, NpuCompileArgs>;

struct Args {
    LogFormat log_format = LogFormat::Pretty;
    std::optional<Command> command{}; // empty when no subcommand is named
    RenderArgs render;                // parsed in every case, used without a subcommand

    bool operator==(const Args&) const = default;
};

} // namespace engine::cli
