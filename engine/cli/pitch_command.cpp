// `pitch`: the F0 track of a score label and its timed label from p.bin
// alone, optionally with a fixed seed for its random nodes.
#include "engine/cli/load_options.h"
#include "engine/cli/runners.h"
#include "engine/onnx/pitch_model.h"
#include "engine/output/artifact_files.h"
#include "engine/output/render_observer.h"
#include "engine/paths.h"
#include "engine/score/score.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace engine::cli {

// Runs in strict order: both labels are parsed before the model is loaded, so a bad label fails
// without that cost, and the output is written only after inference has succeeded. Each failure is
// wrapped with the step it happened in.
RunResult run_pitch(PitchArgs args) {
    auto score = score::Score::from_lab_file(args.score_lab);
    if (!score) {
        return std::unexpected(step_error(std::move(score.error()),
                                          fmt::format("parse score label {}", path_text(args.score_lab))));
    }
    auto timed = score::Score::from_lab_file(args.timed_lab);
    if (!timed) {
        return std::unexpected(step_error(std::move(timed.error()),
                                          fmt::format("parse timed label {}", path_text(args.timed_lab))));
    }
    // The seed is logged as text, `Some(7)` for a seed of 7 and `None` without one.
    logging::emit(logging::Level::Info, kRunnerTarget, "pitch inputs parsed",
                  {{"score_labels", static_cast<std::uint64_t>(score->labels().size())},
                   {"timed_labels", static_cast<std::uint64_t>(timed->labels().size())},
                   {"seed", logging::Debugged{args.seed ? fmt::format("Some({})", *args.seed) : "None"}}});

    onnx::LoadOptions options = load_options(args.model);
    // `load_options` does not carry the seed, so it has to be set here, before the options are
    // moved into the loader.
    options.pitch_seed = args.seed;
    // The resolved folder is kept in a variable so that a load error names the path really used,
    // not the one typed.
    const std::filesystem::path model_dir = resolve_model_dir(args.model.model_dir);
    auto model = onnx::PitchModel::load_with(model_dir, std::move(options));
    if (!model) {
        return std::unexpected(
            step_error(std::move(model.error()), fmt::format("load p.bin from {}", path_text(model_dir))));
    }
    // The inference call takes an observer by reference; this command has no use for its reports.
    output::NoopObserver observer;
    auto f0 = model->infer_with_observer(*score, *timed, observer);
    if (!f0) {
        return std::unexpected(step_error(std::move(f0.error()), "run p.bin"));
    }
    if (auto written = output::write_f0(args.output, *f0); !written) {
        return std::unexpected(
            step_error(std::move(written.error()), fmt::format("write F0 {}", path_text(args.output))));
    }
    // The size of the track is the frame count, used in both the log entry and the summary line.
    const auto frames = static_cast<std::uint64_t>(f0->size());
    logging::emit(logging::Level::Info, kRunnerTarget, "pitch track written",
                  {{"output", logging::Shown{path_text(args.output)}}, {"frames", frames}});
    return print_summary_line(fmt::format("wrote {} F0 frames to {}", frames, path_text(args.output)));
}

} // namespace engine::cli
