// The runners of the engine's commands: each takes its arguments record and
// returns success or the failure with its chain of causes, which the entry
// point logs and prints.
//
// A runner reads its inputs, records its progress as info events of target
// "quillstone", writes its outputs and prints one summary line on standard
// output; each failed step's error is wrapped in a context message naming
// the step. The root render puts its four files in place together or not at
// all; the other commands write theirs in place (a failed step leaves what
// was already written). Label files are read under the limits of
// score/label_file.h; the raw float inputs of `vocode` and the timed score
// of a render may be an hour long at most (score::kMaxFrames).
#pragma once

#include "engine/cli/args.h"
#include "engine/error.h"

#include <expected>
#include <string_view>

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

// The log target of the runners' events.
inline constexpr std::string_view kRunnerTarget = "quillstone";

// Writes `line` and a line break to standard output: a command's result. A
// failed write fails the command, since its result did not reach the reader.
RunResult print_summary_line(std::string_view line);

// `error` wrapped in `context`, for a step of a runner.
ErrorChain step_error(Error error, std::string context);

} // namespace engine::cli
