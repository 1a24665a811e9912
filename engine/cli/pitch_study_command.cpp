// `pitch-study`: p.bin alone over one song under the study's conditions,
// written out as labels, F0 files, a table and a plot.
#include "engine/cli/load_options.h"
#include "engine/cli/runners.h"
#include "engine/paths.h"
#include "engine/score/score.h"
#include "engine/study/pitch_study.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace engine::cli {

// Parses both labels, runs the study, then writes its artifacts. Nothing is written by this
// function if an earlier step fails.
RunResult run_pitch_study(PitchStudyArgs args) {
    // The sample range is given whole or not at all. The test compares presence only, so a start
    // without an end is refused here, before any file is read, while the order of the two numbers
    // is not examined.
    if (args.sample_start.has_value() != args.sample_end.has_value()) {
        return std::unexpected(
            ErrorChain::from_message("--sample-start and --sample-end must be supplied together"));
    }
    auto score = score::Score::from_lab_file(args.label);
    if (!score) {
        return std::unexpected(
            step_error(std::move(score.error()), fmt::format("parse score label {}", path_text(args.label))));
    }
    auto timed = score::Score::from_lab_file(args.timed_lab);
    if (!timed) {
        return std::unexpected(step_error(std::move(timed.error()),
                                          fmt::format("parse timed label {}", path_text(args.timed_lab))));
    }
    // The label counts are taken now because both scores are moved into the study below and must
    // not be read afterwards.
    logging::emit(logging::Level::Info, kRunnerTarget, "pitch study inputs parsed",
                  {{"score_labels", static_cast<std::uint64_t>(score->labels().size())},
                   {"timed_labels", static_cast<std::uint64_t>(timed->labels().size())},
                   {"trials", args.trials},
                   {"jobs", args.jobs}});

    const std::filesystem::path model_dir = resolve_model_dir(args.model.model_dir);
    // Only the start of the range goes into the run; the end is first used when the artifacts are
    // written.
    const study::PitchStudySettings settings{.sample_start = args.sample_start,
                                             .trials = args.trials,
                                             .jobs = args.jobs,
                                             .seed_base = args.seed_base};
    // The scores are handed over by move, while `model_dir` stays a local of this function.
    auto study = study::PitchStudy::run(model_dir, load_options(args.model), std::move(*score),
                                        std::move(*timed), settings);
    if (!study) {
        return std::unexpected(step_error(std::move(study.error()), "run pitch-only timing study"));
    }
    // Start and end are passed on as optionals, and the check at the top ensures that both are set
    // or both are empty.
    if (auto written = study->write(args.output_dir, args.sample_start, args.sample_end); !written) {
        return std::unexpected(
            step_error(std::move(written.error()),
                       fmt::format("write pitch study under {}", path_text(args.output_dir))));
    }
    // Counts the observations the study holds, which need not equal `trials`.
    const auto observations = static_cast<std::uint64_t>(study->observations.size());
    logging::emit(
        logging::Level::Info, kRunnerTarget, "pitch study artifacts written",
        {{"output_dir", logging::Shown{path_text(args.output_dir)}}, {"observations", observations}});
    return print_summary_line(
        fmt::format("wrote {} pitch observations to {}", observations, path_text(args.output_dir)));
}

} // namespace engine::cli
