/*
 * Sends a parsed command line to the function that carries it out and supplies the helpers those
 * functions share for error context and the closing output line. run_command() moves the arguments
 * along, so each record has one owner at a time, and the runner's result goes back unchanged.
 */
#include "engine/cli/runners.h"

#include "engine/studio/server_loop.h"

#include "base/descriptor_io.h"

#include <fmt/format.h>

#include <string>
#include <unistd.h>
#include <utility>
#include <variant>

namespace engine::cli {

RunResult print_summary_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (auto written = base::write_all(STDOUT_FILENO, text); !written) {
        return std::unexpected(ErrorChain(std::move(written.error())).context("write to standard output"));
    }
    return {};
}

ErrorChain step_error(Error error, std::string context) {
    return ErrorChain(std::move(error)).context(std::move(context));
}

RunResult run_studio(StudioArgs args) {
    if (!args.stdio) {
        return std::unexpected(ErrorChain::from_message("studio currently requires --stdio"));
    }
    if (auto served = studio::run_stdio(args.project); !served) {
        // served.error() takes context() directly, so it needs no step_error(), which first wraps
        // a plain Error in a chain.
        return std::unexpected(
            std::move(served.error()).context(fmt::format("run studio project {}", args.project.string())));
    }
    return {};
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
                // The last branch takes whatever alternative is not named above; a type newly
                // added to the command variant lands here and compiles only if run_npu_compile()
                // accepts it.
                return run_npu_compile(std::move(command));
            }
        },
        std::move(*args.command));
}

} // namespace engine::cli
