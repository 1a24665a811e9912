#include "engine/cli/args.h"

#include <array>

namespace engine::cli {

namespace {

template <class Enum, std::size_t N>
std::string_view name_of(Enum value, const std::array<std::string_view, N>& names) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

constexpr std::array<std::string_view, 2> kLogFormatWritten = {"pretty", "json"};
constexpr std::array<std::string_view, 2> kLogFormatDebug = {"Pretty", "Json"};
constexpr std::array<std::string_view, 8> kProviderWritten = {
    "cpu", "cuda", "rocm", "migraph-x", "openvino-cpu", "openvino-gpu", "openvino-npu", "openvino-auto"};
constexpr std::array<std::string_view, 8> kProviderDebug = {
    "Cpu", "Cuda", "Rocm", "MigraphX", "OpenvinoCpu", "OpenvinoGpu", "OpenvinoNpu", "OpenvinoAuto"};
constexpr std::array<std::string_view, 4> kNpuStageWritten = {"timing", "pitch", "melspec", "vocoder"};
constexpr std::array<std::string_view, 4> kNpuStageDebug = {"Timing", "Pitch", "Melspec", "Vocoder"};

} // namespace

std::string_view written_form(LogFormat value) {
    return name_of(value, kLogFormatWritten);
}
std::string_view written_form(Provider value) {
    return name_of(value, kProviderWritten);
}
std::string_view written_form(NpuStageArg value) {
    return name_of(value, kNpuStageWritten);
}
std::string_view debug_name(LogFormat value) {
    return name_of(value, kLogFormatDebug);
}
std::string_view debug_name(Provider value) {
    return name_of(value, kProviderDebug);
}
std::string_view debug_name(NpuStageArg value) {
    return name_of(value, kNpuStageDebug);
}

} // namespace engine::cli
