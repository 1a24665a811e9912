#include "engine/cli/runners.h"

#include "engine/studio/server_loop.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <variant>

namespace engine::cli {

namespace {

// The commands are not wired to the engine library yet.
RunResult not_available(std::string_view command) {
    return std::unexpected(
        ErrorChain::from_message(fmt::format("the {} command is not available in this build yet", command)));
}

} // namespace

RunResult run_render(RenderArgs args) {
    if (!args.label) {
        return std::unexpected(ErrorChain::from_message("a label is required unless a subcommand is used"));
    }
    return not_available("render");
}

RunResult run_studio(StudioArgs args) {
    if (!args.stdio) {
        return std::unexpected(ErrorChain::from_message("studio currently requires --stdio"));
    }
    if (auto served = studio::run_stdio(args.project); !served) {
        return std::unexpected(
            std::move(served.error()).context(fmt::format("run studio project {}", args.project.string())));
    }
    return {};
}
RunResult run_timing(TimingArgs) {
    return not_available("timing");
}
RunResult run_pitch(PitchArgs) {
    return not_available("pitch");
}
RunResult run_pitch_study(PitchStudyArgs) {
    return not_available("pitch-study");
}
RunResult run_vocode(VocodeArgs) {
    return not_available("vocode");
}
RunResult run_npu_compile(NpuCompileArgs) {
    return not_available("npu-compile");
}

RunResult run_command(Args args) {
    if (!args.command) {
        return run_render(std::move(args.render));
    }
    return std::visit(
        [](auto&& command) -> RunResult {
            using T = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<T, StudioArgs>) {
                return run_studio(std::move(command));
            } else if constexpr (std::is_same_v<T, TimingArgs>) {
                return run_timing(std::move(command));
            } else if constexpr (std::is_same_v<T, PitchArgs>) {
                return run_pitch(std::move(command));
            } else if constexpr (std::is_same_v<T, PitchStudyArgs>) {
                return run_pitch_study(std::move(command));
            } else if constexpr (std::is_same_v<T, VocodeArgs>) {
                return run_vocode(std::move(command));
            } else {
                return run_npu_compile(std::move(command));
            }
        },
        std::move(*args.command));
}

} // namespace engine::cli
