// The runners of the engine's commands: each takes its arguments record and
// returns success or the failure with its chain of causes, which the entry
// point logs and prints.
#pragma once

#include "engine/cli/args.h"
#include "engine/error.h"

#include <expected>

namespace engine::cli {

using RunResult = std::expected<void, ErrorChain>;

RunResult run_render(RenderArgs args);
RunResult run_studio(StudioArgs args);
RunResult run_timing(TimingArgs args);
RunResult run_pitch(PitchArgs args);
RunResult run_pitch_study(PitchStudyArgs args);
RunResult run_vocode(VocodeArgs args);
RunResult run_npu_compile(NpuCompileArgs args);

// Runs the named subcommand, or the root render command when there is none.
RunResult run_command(Args args);

} // namespace engine::cli
