/*
 * Loads and runs one ONNX stage on its own: timing corrections for a whole score, or samples from
 * mel and F0 arrays. Both loaders load the runtime, open the session and check its contract in
 * that order, and the first failure ends the load with its own error. The timing run is handed to
 * the shared driver retime_score, while the vocoder run checks its arrays here and then makes a
 * single call for the whole input.
 */
#include "engine/onnx/single_stage_models.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/onnx/session.h"
#include "engine/score/frames.h"

#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace engine::onnx {

namespace {

constexpr std::size_t kMelBins = 100;

} // namespace

std::expected<TimingModel, Error> TimingModel::load(const std::filesystem::path& model_dir,
                                                    const LoadOptions& options) {
    // The range is read before the runtime is touched, so a bundle whose singer range cannot be
    // read fails without a model being opened.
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
    // The file depends on the provider chosen for this stage, so the path is settled first and can
    // fail before a session is opened.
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

std::expected<score::Score, Error> TimingModel::infer(const score::Score& score) const {
    // Nothing is listening, so progress and metrics are dropped; leaving out the last argument
    // selects the Runner error form.
    output::NoopObserver observer;
    return retime_score(session.get(), SingerRange{bottom_key, top_key}, score, observer);
}

std::expected<std::vector<float>, Error> VocoderModel::infer(std::span<const float> mel,
                                                             std::span<const float> f0) const {
    const std::size_t frames = f0.size();
    // Dividing the limit keeps the product below from wrapping, which could let a wrong mel count
    // pass as equal.
    if (frames > std::numeric_limits<std::size_t>::max() / kMelBins) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"validating vocoder mel input"}});
    }
    // Three F0 frames need exactly 300 mel values. Two empty spans also satisfy this check, since
    // 0 equals 0 x 100.
    if (mel.size() != frames * kMelBins) {
        return std::unexpected(Error{
            Error::ModelContract{"vocoder", fmt::format("mel values {} do not match {} F0 frames x {} bins",
                                                        mel.size(), frames, kMelBins)}});
    }
    if (!base::all_finite(mel) || !base::all_finite(f0)) {
        return std::unexpected(Error{Error::NonFiniteOutput{"vocoder input"}});
    }
    return ModelSet::run_vocoder(session.get(), frames, mel, f0);
}

} // namespace engine::onnx
