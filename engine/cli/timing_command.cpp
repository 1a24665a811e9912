// `timing`: a score label file retimed by t.bin alone.
#include "engine/cli/load_options.h"
#include "engine/cli/runners.h"
#include "engine/onnx/single_stage_models.h"
#include "engine/output/artifact_files.h"
#include "engine/paths.h"
#include "engine/score/score.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace engine::cli {

// Turns a score label file into a timed one in a fixed order: parse the score, load the model,
// infer, write, print the summary. Each step runs only if the one before succeeded, so a bad label
// is reported before any model is loaded, and nothing is written unless inference gave a result. A
// failure returns at once as the error of the run.
RunResult run_timing(TimingArgs args) {
    auto score = score::Score::from_lab_file(args.label);
    if (!score) {
        return std::unexpected(
            step_error(std::move(score.error()), fmt::format("parse score label {}", path_text(args.label))));
    }
    logging::emit(logging::Level::Info, kRunnerTarget, "timing score parsed",
                  {{"label", logging::Shown{path_text(args.label)}},
                   {"labels", static_cast<std::uint64_t>(score->labels().size())}});

    // The resolved folder is kept because the load error below must name the folder that was
    // tried, which may differ from the argument.
    const std::filesystem::path model_dir = resolve_model_dir(args.model.model_dir);
    auto model = onnx::TimingModel::load(model_dir, load_options(args.model));
    if (!model) {
        return std::unexpected(
            step_error(std::move(model.error()), fmt::format("load t.bin from {}", path_text(model_dir))));
    }
    // An inference error is passed on without a step message, unlike the parse, load and write
    // errors.
    auto timed = model->infer(*score);
    if (!timed) {
        return std::unexpected(ErrorChain(std::move(timed.error())));
    }
    if (auto written = output::write_score_lab(args.output, *timed); !written) {
        return std::unexpected(step_error(std::move(written.error()),
                                          fmt::format("write timed label {}", path_text(args.output))));
    }
    // Counted from the timed result, not from the parsed score, so the log and the summary
    // describe what was written.
    const auto labels = static_cast<std::uint64_t>(timed->labels().size());
    logging::emit(logging::Level::Info, kRunnerTarget, "timing label written",
                  {{"output", logging::Shown{path_text(args.output)}}, {"labels", labels}});
    return print_summary_line(fmt::format("wrote {} timed labels to {}", labels, path_text(args.output)));
}

} // namespace engine::cli
