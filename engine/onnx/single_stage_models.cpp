#include "engine/onnx/single_stage_models.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/onnx/session.h"
#include "engine/score/frames.h"

#include "base/monotonic_clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace engine::onnx {

namespace {

constexpr std::size_t kMelBins = 100;

bool all_finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

std::expected<TimingModel, Error> TimingModel::load(const std::filesystem::path& model_dir,
                                                    const LoadOptions& options) {
    auto range = load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    if (auto loaded = load_runtime(model_dir, options); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    auto session = load_session("timing", model_dir / "t.bin", options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    if (auto checked = validate_contract("timing", session->get(), timing_contract()); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return TimingModel{std::move(*session), range->bottom_key, range->top_key};
}

std::expected<VocoderModel, Error> VocoderModel::load(const std::filesystem::path& model_dir,
                                                      const LoadOptions& options) {
    if (auto loaded = load_runtime(model_dir, options); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    auto path = model_path(model_dir, "vocoder", "v.bin", stage_provider("vocoder", options));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    auto session = load_session("vocoder", *path, options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    if (auto checked = validate_contract("vocoder", session->get(), vocoder_contract()); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return VocoderModel{std::move(*session)};
}

std::expected<score::Score, Error> retime_score(OrtSession* timing, SingerRange range,
                                                const score::Score& score, output::RenderObserver& observer) {
    const std::vector<score::Label>& labels = score.labels();
    std::vector<float> corrections(labels.size(), 0.0f);
    // Labels of no duration or no frames end here; the boundaries count the
    // frames of each metric.
    auto geometry = score::frame_geometry(labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    for (const score::Phrase& phrase : score.phrases()) {
        if (!phrase.voiced) {
            continue;
        }
        const std::span<const score::Label> phrase_labels(labels.data() + phrase.start,
                                                          phrase.end - phrase.start);
        auto inputs = timing_inputs(phrase_labels, range.bottom_key, range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        const auto started = base::MonotonicClock::now();
        auto values = ModelSet::run_timing(timing, *inputs, observer.stop_token());
        if (!values) {
            return std::unexpected(std::move(values.error()));
        }
        const std::uint64_t notes = score.note_count(phrase.start, phrase.end);
        const auto elapsed = base::MonotonicClock::now() - started;
        observer.inference_metric(
            {.elapsed = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                                 std::chrono::nanoseconds{0}),
             .notes = notes,
             .frames = score::phrase_frames(*geometry, phrase).count(),
             .phones = phrase_labels.size(),
             .process = studio_protocol::InferenceProcess::Timing});
        if (values->size() != phrase_labels.size()) {
            return std::unexpected(
                Error{Error::OutputShape{"timing", fmt::format("{} corrections", phrase_labels.size()),
                                         fmt::format("{}", values->size())}});
        }
        std::copy(values->begin(), values->end(),
                  corrections.begin() + static_cast<std::ptrdiff_t>(phrase.start));
    }
    auto retimed = score.apply_timing_corrections(corrections);
    if (!retimed) {
        return std::unexpected(Error{Error::TimingApplication{boxed(std::move(retimed.error()))}});
    }
    return std::move(*retimed);
}

std::expected<score::Score, Error> TimingModel::infer(const score::Score& score) const {
    output::NoopObserver observer;
    return retime_score(session.get(), SingerRange{bottom_key, top_key}, score, observer);
}

std::expected<std::vector<float>, Error> VocoderModel::infer(std::span<const float> mel,
                                                             std::span<const float> f0) const {
    const std::size_t frames = f0.size();
    if (frames > std::numeric_limits<std::size_t>::max() / kMelBins) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"validating vocoder mel input"}});
    }
    if (mel.size() != frames * kMelBins) {
        return std::unexpected(Error{
            Error::ModelContract{"vocoder", fmt::format("mel values {} do not match {} F0 frames x {} bins",
                                                        mel.size(), frames, kMelBins)}});
    }
    if (!all_finite(mel) || !all_finite(f0)) {
        return std::unexpected(Error{Error::NonFiniteOutput{"vocoder input"}});
    }
    return ModelSet::run_vocoder(session.get(), frames, mel, f0);
}

} // namespace engine::onnx
