/*
 * Turns a label file into a set of output files: the label is parsed into a score, the models are
 * loaded, the score is rendered, and the result is written and summed up on standard output. Each
 * of these steps starts only after the one before it succeeded, and a failure returns at once with
 * the step's name added to its error. The score and the loaded models sit in optionals so that
 * they can be destroyed in the middle of the function, once the render no longer needs them.
 */
#include "engine/cli/render_command.h"

#include "engine/cli/load_options.h"
#include "engine/cli/runners.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/zephyron.h"
#include "engine/output/artifact_files.h"
#include "engine/paths.h"
#include "engine/score/score.h"
#include "logging/process_logging.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace engine::cli {

std::string render_basename(const std::optional<std::string>& stem, const std::filesystem::path& label) {
    if (stem) {
        return *stem;
    }
    // A path such as "songs/" has an empty filename(), and "." or ".." would name a folder, so
    // these fall to the fixed name.
    const std::filesystem::path name = label.filename();
    if (name.empty() || name == "." || name == "..") {
        return "output";
    }
    // stem() treats a leading dot as part of the name, so ".lab" gives ".lab" and not an empty
    // text.
    const std::string text = name.stem().native();
    if (text.empty() || !base::is_valid_utf8(text)) {
        return "output";
    }
    return text;
}

RunResult run_render(RenderArgs args) {
    if (!args.label) {
        return std::unexpected(ErrorChain::from_message("a label is required unless a subcommand is used"));
    }
    const std::filesystem::path& label = *args.label;
    auto parsed = score::Score::from_lab_file(label);
    if (!parsed) {
        return std::unexpected(
            step_error(std::move(parsed.error()), fmt::format("parse label {}", path_text(label))));
    }
    std::optional<score::Score> score = std::move(*parsed);
    logging::emit(logging::Level::Info, kRunnerTarget, "score parsed",
                  {{"label", logging::Shown{path_text(label)}},
                   {"labels", static_cast<std::uint64_t>(score->labels().size())},
                   {"skip_timing", args.skip_timing}});

    onnx::LoadOptions options = load_options(args.model);
    options.post_pitch.vietnamese_tone_weight = tone_weight_from_percent(args.vietnamese_tone_weight);
    // The same flag is passed to render() below, so the timing model is left out whenever render()
    // is told to skip timing.
    if (args.skip_timing) {
        options.load_timing_model = false;
    }
    const std::filesystem::path model_dir = resolve_model_dir(args.model.model_dir);
    auto models = onnx::ModelSet::load(model_dir, options);
    if (!models) {
        return std::unexpected(step_error(std::move(models.error()),
                                          fmt::format("load singer bundle {}", path_text(model_dir))));
    }
    std::optional<onnx::Zephyron> zephyron{onnx::Zephyron{std::move(*models)}};
    auto render = zephyron->render(*score, args.skip_timing);
    // The render holds its own timed copy: the label text read from the file
    // is let go before the outputs are encoded, and so are the models with
    // the memory their runs kept.
    score.reset();
    zephyron.reset();
    // The error is read only after both resets, so failed and successful renders let go of the
    // same memory.
    if (!render) {
        return std::unexpected(step_error(std::move(render.error()), "render label through ZEPHYRON"));
    }

    const std::string stem = render_basename(args.stem, label);
    if (auto written = output::write_render(args.output_dir, stem, *render); !written) {
        return std::unexpected(step_error(std::move(written.error()),
                                          fmt::format("write outputs under {}", path_text(args.output_dir))));
    }
    const auto frames = static_cast<std::uint64_t>(render->f0.size());
    const auto samples = static_cast<std::uint64_t>(render->waveform.size());
    logging::emit(logging::Level::Info, kRunnerTarget, "render artifacts written",
                  {{"output_dir", logging::Shown{path_text(args.output_dir)}},
                   {"stem", stem},
                   {"frames", frames},
                   {"samples", samples}});
    return print_summary_line(
        fmt::format("wrote {} frames and {} samples to {}", frames, samples, path_text(args.output_dir)));
}

} // namespace engine::cli
