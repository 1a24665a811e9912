/*
 * Declares the command line as constant data and reads the text of one argument into a typed
 * Value. The parser definition walks the entries through the accessors, checks typed words with
 * read_value, and calls it again to get the values it stores. Defaults are kept as text and take
 * the same way through read_value, so a default must be a text its own kind accepts. The entries
 * live as long as the program, which lets callers keep pointers and spans to them.
 */
#include "engine/cli/argument_table.h"

#include "base/numeric.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace engine::cli {

namespace {

// This single object stands for the global option on the root and on the subcommands. read_command
// recognises it by its address, so it must not be copied into the other tables.
const ArgumentEntry kLogFormat = {
    .id = "log_format",
    .value_name = "LOG_FORMAT",
    .kind = ValueKind::LogFormat,
    .default_text = "pretty",
    .help = "Emit human-readable or JSON Lines diagnostics to standard error",
};

// Not marked required, because a command line that names a subcommand has no root label. With no
// default either, an omitted label leaves no value at all.
const ArgumentEntry kLabel = {
    .id = "label",
    .positional = true,
    .value_name = "LABEL",
    .kind = ValueKind::Path,
    .help = "Sinsy HTS full-context label file. Omit only when using a subcommand",
};

// An entry without a default, such as stem, yields no value when omitted, which stays distinct
// from an empty text typed by the user. skip_timing needs no default text, since an absent flag is
// read as false.
const ArgumentEntry kRenderArguments[] = {
    {.id = "output_dir", .value_name = "PATH", .kind = ValueKind::Path, .default_text = "output"},
    {.id = "stem",
     .value_name = "STEM",
     .kind = ValueKind::Text,
     .help = "Output basename; defaults to the input filename without its extension"},
    {.id = "skip_timing",
     .kind = ValueKind::Flag,
     .help = "Preserve score-label timings and skip timing-model inference"},
    {.id = "vietnamese_tone_weight",
     .value_name = "PERCENT",
     .kind = ValueKind::Percent,
     .default_text = "0",
     .help =
         "Vietnamese tone-bend strength in percent 0–100. Replaces the legacy `ZURID_VI_TONALW` environment "
         "variable (removed); 0 disables the pass"},
};

// Shared by the root and by the commands that set model_options, so an edit here changes them all.
// The four stage providers have no default: an omitted one yields no value, while provider itself
// falls back to "cpu". The default of threads must stay at 1 or more, the least its kind accepts.
const ArgumentEntry kModelArguments[] = {
    {.id = "model_dir", .value_name = "PATH", .kind = ValueKind::Path, .default_text = "MODELS/MIRAL"},
    {.id = "ort_lib",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .help = "Use this ONNX Runtime shared library instead of normal resolution"},
    {.id = "threads",
     .short_name = "n",
     .value_name = "N",
     .kind = ValueKind::Threads,
     .default_text = "1",
     .help = "ONNX Runtime CPU workers per inference. `-n` matches ZEPHYRON's CLI"},
    {.id = "provider",
     .value_name = "PROVIDER",
     .kind = ValueKind::Provider,
     .default_text = "cpu",
     .help =
         "ONNX execution provider. `OpenVINO`, `ROCm`, and `MIGraphX` providers use a provider-compatible "
         "runtime selected by `--ort-lib` or the runtime catalog"},
    {.id = "timing_provider",
     .value_name = "TIMING_PROVIDER",
     .kind = ValueKind::Provider,
     .help = "Override the execution provider for `t.bin` only"},
    {.id = "pitch_provider",
     .value_name = "PITCH_PROVIDER",
     .kind = ValueKind::Provider,
     .help = "Override the execution provider for `p.bin` only"},
    {.id = "melspec_provider",
     .value_name = "MELSPEC_PROVIDER",
     .kind = ValueKind::Provider,
     .help = "Override the execution provider for `s.bin` only"},
    {.id = "vocoder_provider",
     .value_name = "VOCODER_PROVIDER",
     .kind = ValueKind::Provider,
     .help = "Override the execution provider for `v.bin` only"},
    {.id = "openvino_cache_dir",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .help = "Directory where `OpenVINO` persists compiled model blobs between launches"},
};

// stdio is a required flag, so the parser refuses the command without it, and a successful parse
// yields true.
const ArgumentEntry kStudioArguments[] = {
    {.id = "stdio",
     .kind = ValueKind::Flag,
     .required = true,
     .help = "Reserve standard input and output for the versioned studio protocol in its compact binary "
             "encoding"},
    {.id = "project",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "SQLite `.velmora` project container shared with the GUI"},
};

const ArgumentEntry kTimingArguments[] = {
    {.id = "label",
     .positional = true,
     .value_name = "LABEL",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Source score label"},
    {.id = "output",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Destination timed label"},
};

// seed has no default because 0 is itself a valid seed; leaving the option out must remain
// distinct from typing 0.
const ArgumentEntry kPitchArguments[] = {
    {.id = "score_lab",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Original score label: supplies phone IDs, score F0, score durations, and ordinals"},
    {.id = "timed_lab",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Timed label: supplies only acoustic duration and frame alignment"},
    {.id = "output",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Destination raw little-endian float32 F0 track"},
    {.id = "seed",
     .value_name = "SEED",
     .kind = ValueKind::Seed,
     .help = "Inject this deterministic ONNX seed into `p.bin` random nodes"},
};

// trials and jobs are 64-bit counts, but seed_base is a 32-bit seed, so the two kinds are not
// interchangeable: they produce different alternatives of Value. The sample bounds have no
// default, which keeps an omitted bound apart from a typed 0.
const ArgumentEntry kPitchStudyArguments[] = {
    {.id = "label",
     .positional = true,
     .value_name = "LABEL",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Source score label"},
    {.id = "timed_lab",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Explicit timing-treatment label, normally written by `quillstone timing`"},
    {.id = "output_dir",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .default_text = "pitch-study",
     .help = "Directory for score/timed labels, all F0 tracks, TSV, and SVG"},
    {.id = "trials",
     .value_name = "TRIALS",
     .kind = ValueKind::Count,
     .default_text = "16",
     .help = "Replicates per timing × randomness condition"},
    {.id = "seed_base",
     .value_name = "SEED_BASE",
     .kind = ValueKind::Seed,
     .default_text = "1",
     .help = "First injected seed; matched timed/untimed seeded trials use the same seed"},
    {.id = "jobs",
     .value_name = "JOBS",
     .kind = ValueKind::Count,
     .default_text = "1",
     .help = "Maximum concurrent `p.bin` workers. One is safe in the default memory envelope"},
    {.id = "sample_start",
     .value_name = "SAMPLE_START",
     .kind = ValueKind::Count,
     .help = "First PCM sample included in the SVG window"},
    {.id = "sample_end",
     .value_name = "SAMPLE_END",
     .kind = ValueKind::Count,
     .help = "First PCM sample excluded from the SVG window"},
};

// start_frame can default to 0, the first frame, but frames has no default: its absence means all
// the remaining frames, which no fixed number could express.
const ArgumentEntry kVocodeArguments[] = {
    {.id = "melspec",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Source headerless little-endian float32 mel file, 100 values per frame"},
    {.id = "f0",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Source headerless little-endian float32 F0 file, one value per frame"},
    {.id = "output",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Destination mono 48 kHz PCM WAV"},
    {.id = "start_frame",
     .value_name = "START_FRAME",
     .kind = ValueKind::Count,
     .default_text = "0",
     .help = "First artifact frame to supply to `v.bin`"},
    {.id = "frames",
     .value_name = "FRAMES",
     .kind = ValueKind::Count,
     .help = "Number of artifact frames to supply; defaults to all remaining frames"},
};

const ArgumentEntry kNpuCompileArguments[] = {
    {.id = "model",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .required = true,
     .help = "Statically specialized ONNX artifact to compile"},
    {.id = "stage",
     .value_name = "STAGE",
     .kind = ValueKind::NpuStage,
     .required = true,
     .help = "Stage contract supplied by the specialized artifact"},
    {.id = "phonemes",
     .value_name = "PHONEMES",
     .kind = ValueKind::Count,
     .required = true,
     .help = "Exact phoneme count in the phrase"},
    {.id = "frames",
     .value_name = "FRAMES",
     .kind = ValueKind::Count,
     .required = true,
     .help = "Exact 10 ms frame count in the phrase"},
};

// The order here is the order in which the parser registers the commands. studio and npu-compile
// leave model_options false, so they refuse options such as --model-dir.
const CommandEntry kSubcommands[] = {
    {.name = "studio",
     .description =
         "Run the persistent Velmora studio engine over length-prefixed frames of the studio protocol's "
         "compact binary encoding on standard input and output",
     .arguments = kStudioArguments},
    {.name = "timing",
     .description = "Run `t.bin` only and write a timing label",
     .arguments = kTimingArguments,
     .model_options = true},
    {.name = "pitch",
     .description = "Run `p.bin` only from score and timing labels and write raw F0",
     .arguments = kPitchArguments,
     .model_options = true},
    {.name = "pitch-study",
     .description = "Run the balanced timing × randomness pitch experiment",
     .arguments = kPitchStudyArguments,
     .model_options = true},
    {.name = "vocode",
     .description = "Run `v.bin` only from existing frame-major mel and F0 artifacts",
     .arguments = kVocodeArguments,
     .model_options = true},
    {.name = "npu-compile",
     .description = "Compile one externally specialized static ONNX graph for the Intel NPU",
     .arguments = kNpuCompileArguments},
};

// Compares whole texts with case, so "json" is accepted and "Json" is not. kind serves the error
// message alone and must belong to the same set as values; otherwise the message would list words
// that are not accepted. For "xml" as a log format it ends in "[possible values: pretty, json]".
template <class Enum, std::size_t N>
std::expected<Value, std::string> read_choice(std::string_view text, const std::array<Enum, N>& values,
                                              ValueKind kind) {
    for (Enum value : values) {
        if (written_form(value) == text) {
            return value;
        }
    }
    return std::unexpected(fmt::format("invalid value '{}' [possible values: {}]", base::utf8_lossy(text),
                                       fmt::join(possible_values(kind), ", ")));
}

// These arrays drive both the reading and the list of accepted words in help and errors. A new
// enumerator has to be added here as well as to the name arrays, or its word is refused.
constexpr std::array kLogFormats = {LogFormat::Pretty, LogFormat::Json};
constexpr std::array kNpuStages = {NpuStageArg::Timing, NpuStageArg::Pitch, NpuStageArg::Melspec,
                                   NpuStageArg::Vocoder};

// The Integer type sets the upper limit and also the alternative of Value that results. Text that
// does not parse and a number below least share one message: "0" for threads gives "expected a
// whole number from 1 to 18446744073709551615".
template <class Integer> std::expected<Value, std::string> read_whole(std::string_view text, Integer least) {
    const std::optional<Integer> value = base::parse_integer<Integer>(text);
    if (!value || *value < least) {
        return std::unexpected(fmt::format("invalid value '{}': expected a whole number from {} to {}",
                                           base::utf8_lossy(text), least,
                                           std::numeric_limits<Integer>::max()));
    }
    return *value;
}

} // namespace

// Returns a reference to the one entry, not a copy, because callers compare its address.
const ArgumentEntry& log_format_argument() {
    return kLogFormat;
}
const ArgumentEntry& label_argument() {
    return kLabel;
}
std::span<const ArgumentEntry> render_arguments() {
    return kRenderArguments;
}
std::span<const ArgumentEntry> model_arguments() {
    return kModelArguments;
}
std::span<const CommandEntry> subcommands() {
    return kSubcommands;
}

// Matches the exact name and returns a pointer into the table, which stays valid. "help" is not an
// entry here, so it gives null and callers handle that word themselves.
const CommandEntry* find_subcommand(std::string_view name) {
    for (const CommandEntry& entry : kSubcommands) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Changes underscores alone: "ort_lib" becomes "--ort-lib". Parsed values are stored under the id,
// not under this name.
std::string long_name(std::string_view id) {
    std::string name = "--";
    for (char c : id) {
        name += c == '_' ? '-' : c;
    }
    return name;
}

// The views point at texts held in constant tables, so the list may outlive this call. Its
// emptiness is also a signal: the help text leaves out its "possible values" part when nothing is
// returned.
std::vector<std::string_view> possible_values(ValueKind kind) {
    std::vector<std::string_view> names;
    // A generic lambda, since each set is an array of a different enum and written_form is chosen
    // by overload.
    const auto add = [&](const auto& values) {
        for (auto value : values) {
            names.push_back(written_form(value));
        }
    };
    switch (kind) {
    case ValueKind::LogFormat:
        add(kLogFormats);
        break;
    case ValueKind::Provider:
        add(studio_protocol::kInferenceProviders);
        break;
    case ValueKind::NpuStage:
        add(kNpuStages);
        break;
    default:
        break;
    }
    return names;
}

// Runs in the parser's check, where the value is thrown away, and later in read_command, where it
// is kept; it must give the same answer both times. The alternative returned for a kind is a
// contract with the conversion into records.
std::expected<Value, std::string> read_value(ValueKind kind, std::string_view text) {
    switch (kind) {
    case ValueKind::Path:
        if (text.empty()) {
            return std::unexpected(std::string("a path must not be empty"));
        }
        return std::filesystem::path(std::string(text));
    case ValueKind::Text:
        if (!base::is_valid_utf8(text)) {
            return std::unexpected(std::string("invalid UTF-8 was detected in the value"));
        }
        return std::string(text);
    // A flag has no text to read; read_command makes its true or false directly, without coming
    // here.
    case ValueKind::Flag:
        return std::unexpected(std::string("a flag takes no value"));
    case ValueKind::LogFormat:
        return read_choice(text, kLogFormats, kind);
    case ValueKind::Provider:
        return read_choice(text, studio_protocol::kInferenceProviders, kind);
    case ValueKind::NpuStage:
        return read_choice(text, kNpuStages, kind);
    // Threads and counts yield the same type and differ in their lower bound: "0" is refused here
    // and accepted as a count.
    case ValueKind::Threads:
        return read_whole<std::uint64_t>(text, 1);
    case ValueKind::Count:
        return read_whole<std::uint64_t>(text, 0);
    case ValueKind::Seed:
        return read_whole<std::uint32_t>(text, 0);
    // The number's range is not checked, so "150" is read as 150 although the help speaks of
    // 0–100.
    case ValueKind::Percent:
        if (const std::optional<float> value = base::parse_float(text)) {
            return *value;
        }
        return std::unexpected(
            fmt::format("invalid value '{}': expected a decimal number", base::utf8_lossy(text)));
    }
    // The switch names each enumerator and has no default, so this is reached just for a number
    // outside the enum.
    return std::unexpected(std::string("unknown value kind"));
}

} // namespace engine::cli
