/*
 * Gives the texts of the command line's closed value sets: LogFormat and NpuStageArg from arrays
 * here, execution providers from their protocol table. The argument table matches typed words
 * against the written forms, so changing one changes what the command line accepts.
 */
#include "engine/cli/args.h"

#include <array>

namespace engine::cli {

namespace {

// The enumerator's number is the index, so each array must follow its enum's declaration order. A
// number past the end gives an empty view instead of reading outside the array.
template <class Enum, std::size_t N>
std::string_view name_of(Enum value, const std::array<std::string_view, N>& names) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

constexpr std::array<std::string_view, 2> kLogFormatWritten = {"pretty", "json"};
constexpr std::array<std::string_view, 2> kLogFormatDebug = {"Pretty", "Json"};
constexpr std::array<std::string_view, 4> kNpuStageWritten = {"timing", "pitch", "melspec", "vocoder"};
constexpr std::array<std::string_view, 4> kNpuStageDebug = {"Timing", "Pitch", "Melspec", "Vocoder"};

} // namespace

std::string_view written_form(LogFormat value) {
    return name_of(value, kLogFormatWritten);
}
std::string_view written_form(studio_protocol::InferenceProvider value) {
    return studio_protocol::provider_row(value).written_form;
}
std::string_view written_form(NpuStageArg value) {
    return name_of(value, kNpuStageWritten);
}
std::string_view debug_name(LogFormat value) {
    return name_of(value, kLogFormatDebug);
}
std::string_view debug_name(studio_protocol::InferenceProvider value) {
    return studio_protocol::provider_row(value).command_line_debug_name;
}
std::string_view debug_name(NpuStageArg value) {
    return name_of(value, kNpuStageDebug);
}

} // namespace engine::cli
