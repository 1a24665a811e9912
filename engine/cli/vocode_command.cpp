// `vocode`: a WAV file from raw mel and F0 files through v.bin alone, over a
// range of their frames. The inputs are checked before any model is loaded.
#include "engine/cli/load_options.h"
#include "engine/cli/runners.h"
#include "engine/onnx/single_stage_models.h"
#include "engine/output/artifact_files.h"
#include "engine/output/raw_f32.h"
#include "engine/output/render.h"
#include "engine/paths.h"
#include "engine/score/frames.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace engine::cli {

// Reads the two raw arrays, proves that they agree in length and that the requested frames lie
// inside them, then runs the model on that slice and writes the waveform as WAV. The F0 length
// sets the frame count, and the mel array must match it. The range checks come before the slices
// are cut, since the slices rely on them. The first failure ends the run with its error.
RunResult run_vocode(VocodeArgs args) {
    // Each input at most an hour long, as every track of a render is.
    auto mel = output::read_f32_le(args.melspec, "mel-spectrogram", score::kMaxFrames * output::kMelBins);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto f0 = output::read_f32_le(args.f0, "F0", score::kMaxFrames);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    // F0 holds one value per frame, so its size is the number of frames.
    const std::uint64_t frame_count = f0->size();
    std::uint64_t mel_values = 0;
    if (__builtin_mul_overflow(frame_count, std::uint64_t{output::kMelBins}, &mel_values)) {
        return std::unexpected(ErrorChain::from_message("mel frame count overflows"));
    }
    // With 100 bins, 200 F0 values need exactly 20000 mel values; one more or one less is an
    // error.
    if (mel->size() != mel_values) {
        return std::unexpected(ErrorChain::from_message(
            fmt::format("mel file has {} values; expected {} F0 frames x 100 bins = {}", mel->size(),
                        frame_count, mel_values)));
    }
    const std::uint64_t start = args.start_frame;
    // Without a frame count the range runs from the start frame to the end of the input.
    std::uint64_t end = frame_count;
    // The sum is checked because a wrapped end could be a small number that passes for a valid
    // one.
    if (args.frames && __builtin_add_overflow(start, *args.frames, &end)) {
        return std::unexpected(ErrorChain::from_message("vocoder frame range overflows"));
    }
    // The end is exclusive: start 50 with 100 frames gives 50..150, which fits in 200. A count of
    // zero fails on start < end, and empty input fails on start < frame_count.
    if (!(start < frame_count && end <= frame_count && start < end)) {
        return std::unexpected(ErrorChain::from_message(
            fmt::format("vocoder frame range {}..{} is outside 0..{}", start, end, frame_count)));
    }
    // Cannot wrap below zero, as start < end was checked above.
    const std::uint64_t frames = end - start;
    logging::emit(logging::Level::Info, kRunnerTarget, "vocoder artifacts loaded",
                  {{"melspec", logging::Shown{path_text(args.melspec)}},
                   {"f0", logging::Shown{path_text(args.f0)}},
                   {"start_frame", start},
                   {"end_frame", end},
                   {"frames", frames},
                   {"provider", logging::Debugged{std::string(debug_name(args.model.provider))}}});

    const std::filesystem::path model_dir = resolve_model_dir(args.model.model_dir);
    auto model = onnx::VocoderModel::load(model_dir, load_options(args.model));
    if (!model) {
        return std::unexpected(
            step_error(std::move(model.error()), fmt::format("load v.bin from {}", path_text(model_dir))));
    }
    // Views of the loaded arrays: nothing outside the range is copied.
    const std::span<const float> mel_range =
        std::span<const float>(*mel).subspan(start * output::kMelBins, frames * output::kMelBins);
    // Both views cover the same frames: from frame 50, F0 begins at value 50 and mel at value
    // 5000. They point into the arrays read above, which must stay alive and unchanged through the
    // inference.
    const std::span<const float> f0_range = std::span<const float>(*f0).subspan(start, frames);
    auto waveform = model->infer(mel_range, f0_range);
    if (!waveform) {
        return std::unexpected(step_error(std::move(waveform.error()), "run v.bin from artifact inputs"));
    }
    if (auto written = output::write_wav(args.output, *waveform); !written) {
        return std::unexpected(
            step_error(std::move(written.error()), fmt::format("write WAV {}", path_text(args.output))));
    }
    // The sample count comes from the model's result, not from a calculation on the frames.
    const auto samples = static_cast<std::uint64_t>(waveform->size());
    logging::emit(
        logging::Level::Info, kRunnerTarget, "vocoder WAV written",
        {{"output", logging::Shown{path_text(args.output)}}, {"frames", frames}, {"samples", samples}});
    return print_summary_line(
        fmt::format("wrote {} frames and {} samples to {}", frames, samples, path_text(args.output)));
}

} // namespace engine::cli
