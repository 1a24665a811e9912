// The engine's command line, declared once as a table: every argument of the
// root command, of the model options and of the six subcommands, with its
// identifier (the record field it fills), value name, value kind, default and
// help text. The parser definition, the help text and the conversion into the
// records all follow from this table.
#pragma once

#include "engine/cli/args.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::cli {

inline constexpr std::string_view kProgramName = "quillstone";
inline constexpr std::string_view kProgramDescription =
    "Render and study Sinsy full-context labels through ZEPHYRON";

// What an argument's value is and how its text is read.
enum class ValueKind {
    Path,      // operating-system bytes, never empty
    Text,      // UTF-8 text, may be empty
    Flag,      // no value: true when present
    LogFormat, // "pretty", "json"
    Provider,  // "cpu" ... "openvino-auto"
    NpuStage,  // "timing", "pitch", "melspec", "vocoder"
    Threads,   // decimal machine word from 1
    Count,     // decimal unsigned 64-bit
    Seed,      // decimal 0 to 4294967295
    Percent,   // decimal 32-bit float
};

struct ArgumentEntry {
    std::string_view id{};         // the record field it fills; the long option is its kebab case
    std::string_view short_name{}; // "n", or empty
    bool positional = false;       // a positional's name is its value name
    std::string_view value_name{}; // empty for a flag
    ValueKind kind = ValueKind::Path;
    std::string_view default_text{}; // empty: no default
    bool required = false;
    std::string_view help{}; // may be empty
};

struct CommandEntry {
    std::string_view name{};
    std::string_view description{};
    std::span<const ArgumentEntry> arguments{}; // own arguments, in declaration order
    bool model_options = false;                 // whether the model options follow them
};

// The global `--log-format`, declared on the root and on every subcommand.
const ArgumentEntry& log_format_argument();
// The root's positional LABEL, declared before the model options.
const ArgumentEntry& label_argument();
// The root's render options, declared after the model options.
std::span<const ArgumentEntry> render_arguments();
// The nine model options, in declaration order.
std::span<const ArgumentEntry> model_arguments();
// The six subcommands, in registration order.
std::span<const CommandEntry> subcommands();
// The subcommand of that name, or null.
const CommandEntry* find_subcommand(std::string_view name);

// "--output-dir" for "output_dir".
std::string long_name(std::string_view id);

// The accepted written forms of a closed value set, in declaration order;
// empty for other kinds.
std::vector<std::string_view> possible_values(ValueKind kind);

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

// A typed value. Threads and counts are both std::uint64_t (a machine word
// here); seeds are std::uint32_t.
using Value =
    std::variant<std::filesystem::path, std::string, bool, LogFormat, studio_protocol::InferenceProvider,
                 NpuStageArg, std::uint64_t, std::uint32_t, float>;

// Reads a value's text as its kind reads it; the error is the parser's
// message without the option's name.
std::expected<Value, std::string> read_value(ValueKind kind, std::string_view text);

} // namespace engine::cli
