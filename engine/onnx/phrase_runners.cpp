// The per-phrase runners of the four stage models: inputs bound as borrowed
// views, one run, the named output read and checked, then the stage's shape
// test and clamp.
#include "engine/onnx/log_target.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/protobuf.h"
#include "engine/onnx/session.h"
#include "logging/process_logging.h"

#include "base/monotonic_clock.h"
#include "base/numeric.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <utility>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace engine::onnx {

namespace {

// Width of one mel row. The melspec output must have it as its last dimension, and the vocoder
// input appends one F0 value to it, giving rows of 101.
constexpr std::size_t kMelBins = 100;
// Audio samples the vocoder must return for each frame: 10 frames call for exactly 4800 values.
constexpr std::size_t kHop = 480;
constexpr float kLowestF0 = 40.0f;
constexpr float kHighestF0 = 2000.0f;
constexpr float kMelFloor = -7.0f;
constexpr float kMelCeiling = 1.0f;

// The clock and the two events every run logs.
class RunClock {
public:
    // The start event is logged on construction, so each runner creates its clock just before
    // binding inputs. A run that then fails logs a start with no completion.
    RunClock() : start_(base::MonotonicClock::now()) {
        logging::emit(logging::Level::Info, kLogTarget, "ONNX inference started");
    }
    // Runners call this only after the output has passed its shape test, so a completion event
    // stands for a usable result and not merely for a finished session run.
    void completed(std::size_t output_values) const {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(base::MonotonicClock::now() - start_);
        logging::emit(logging::Level::Info, kLogTarget, "ONNX inference completed",
                      {{"output_values", output_values},
                       {"elapsed_ms", base::saturating_cast<std::uint64_t>(ms.count())}});
    }

private:
    base::MonotonicInstant start_;
};

// Inputs bound by name, in order, each a view of an array the caller keeps.
struct BoundInputs {
    // `names` and `raw` run in parallel: entry i of one belongs to entry i of the other. `raw`
    // doesn't own its tensors; `values` does for those made by `add`, so it has to live until the
    // session run is over. The vocoder fills only `names` and `raw` and owns its tensor itself.
    std::vector<const char*> names;
    std::vector<Value> values;
    std::vector<const OrtValue*> raw;

    template <class T>
    std::expected<void, Error> add(std::string_view stage, const char* name, std::size_t columns,
                                   std::span<const T> data) {
        // Every tensor made here has the shape [1, columns]. On failure nothing has been pushed
        // yet, so the vectors stay in step.
        auto view = tensor_ref(stage, {1, columns}, data);
        if (!view) {
            return std::unexpected(std::move(view.error()));
        }
        names.push_back(name);
        // The pointer is taken before the move below, which leaves `view` empty. It stays good
        // when `values` grows, because only the owning handle moves and not the tensor it points
        // to.
        raw.push_back(view->get());
        values.push_back(std::move(*view));
        return {};
    }
};

// Binds the six inputs that p.bin and s.bin share.
std::expected<BoundInputs, Error> bind_acoustic(std::string_view stage, const AcousticInputs& in,
                                                std::size_t phonemes, std::size_t frames) {
    // `ok` starts out as success, and each later bind runs only while it still holds, so the first
    // error is the one returned. The input names belong to the model and mean different things per
    // stage: "muon" carries timed durations here but the score's F0 in `run_timing`.
    BoundInputs bound;
    std::expected<void, Error> ok;
    ok = bound.add<std::int64_t>(stage, "electron", phonemes, in.phoneme_ids);
    if (ok)
        ok = bound.add<float>(stage, "muon", phonemes, in.timed_durations);
    if (ok)
        ok = bound.add<float>(stage, "tau", phonemes, in.score_f0);
    if (ok)
        ok = bound.add<float>(stage, "selectron", phonemes, in.score_durations);
    if (ok)
        ok = bound.add<std::int64_t>(stage, "smuon", phonemes, in.ordinals);
    if (ok)
        ok = bound.add<std::int64_t>(stage, "stau", frames, in.alignment);
    if (!ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return bound;
}

// The session's outputs are released when this returns, so the result has to hold its own values.
// Callers rely on that when they clamp, trim and move them. The vocoder avoids this copy by using
// `view_finite` instead.
std::expected<FiniteOutput, Error> run_and_read(std::string_view stage, OrtSession* session,
                                                const BoundInputs& bound, std::string_view output,
                                                const std::stop_token& stop) {
    auto outputs = run_session(stage, session, bound.names, bound.raw, stop);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    return extract_finite(stage, *outputs, output);
}

} // namespace

std::expected<std::vector<float>, Error> ModelSet::run_timing(OrtSession* session, const TimingInputs& in,
                                                              const std::stop_token& stop) {
    constexpr std::string_view stage = "timing";
    const std::size_t p = in.phoneme_ids.size();
    // Tensor dimensions are signed 64-bit, so the count must fit before it is used as one.
    if (!std::in_range<std::int64_t>(p)) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"validate phoneme dimension"}});
    }
    // These checks come before the clock is made, so rejected input logs no inference events. The
    // size comparison also comes before the content check, which takes the four arrays together.
    if (p == 0 || in.score_f0.size() != p || in.score_durations.size() != p || in.ordinals.size() != p) {
        return std::unexpected(
            Error{Error::InvalidTiming{"timing inputs require matching nonempty phoneme arrays"}});
    }
    if (!phoneme_conditioning_valid(in.phoneme_ids, in.ordinals, in.score_f0, in.score_durations)) {
        return std::unexpected(Error{
            Error::InvalidTiming{"phoneme conditioning contains invalid IDs, ordinals, F0, or durations"}});
    }
    const RunClock clock;
    BoundInputs bound;
    std::expected<void, Error> ok = bound.add<std::int64_t>(stage, "electron", p, in.phoneme_ids);
    if (ok)
        ok = bound.add<float>(stage, "muon", p, in.score_f0);
    if (ok)
        ok = bound.add<float>(stage, "tau", p, in.score_durations);
    if (ok)
        ok = bound.add<std::int64_t>(stage, "selectron", p, in.ordinals);
    if (!ok) {
        return std::unexpected(std::move(ok.error()));
    }
    auto output = run_and_read(stage, session, bound, "gluon", stop);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    // The second dimension is left open here because the model may return more values than there
    // are phonemes; the next test sets its lower limit.
    const std::array<std::int64_t, 2> any_row{1, -1};
    if (auto shape = exact_shape(stage, output->dims, any_row); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // With 12 phonemes, an output of [1,16] passes and is later cut to its first 12 values, while
    // [1,8] is an error.
    if (static_cast<std::size_t>(output->dims[1]) < p) {
        return std::unexpected(Error{Error::OutputShape{stage, fmt::format("[1,N], N >= {}", p),
                                                        fmt::format("[{}]", fmt::join(output->dims, ", "))}});
    }
    // Logged before the trim, so the event reports the model's full output size and not the
    // phoneme count.
    clock.completed(output->values.size());
    output->values.resize(p);
    return std::move(output->values);
}

std::expected<std::vector<float>, Error> ModelSet::run_pitch(OrtSession* session, const AcousticInputs& in,
                                                             std::size_t phonemes, std::size_t frames,
                                                             const std::stop_token& stop) {
    constexpr std::string_view stage = "pitch";
    logging::SpanGuard span(logging::Level::Info, kLogTarget, "pitch.phrase",
                            {{"phonemes", phonemes}, {"frames", frames}});
    const RunClock clock;
    auto bound = bind_acoustic(stage, in, phonemes, frames);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto output = run_and_read(stage, session, *bound, "photon", stop);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    const std::array<std::size_t, 1> expected{frames};
    if (auto shape = require_actual_shape(stage, output->dims, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // The two ends are treated differently: a value under 40 becomes 0 and isn't raised to 40,
    // while one over 2000 is capped. So 35 gives 0, 440 stays and 2500 gives 2000.
    for (float& hz : output->values) {
        hz = hz < kLowestF0 ? 0.0f : hz > kHighestF0 ? kHighestF0 : hz;
    }
    clock.completed(output->values.size());
    return std::move(output->values);
}

std::expected<std::vector<float>, Error>
ModelSet::run_melspec_session(OrtSession* session, const AcousticInputs& in, std::size_t phonemes,
                              std::size_t frames, std::span<const float> f0, const std::stop_token& stop) {
    constexpr std::string_view stage = "melspec";
    logging::SpanGuard span(logging::Level::Info, kLogTarget, "melspec.phrase",
                            {{"phonemes", phonemes}, {"frames", frames}});
    const RunClock clock;
    auto bound = bind_acoustic(stage, in, phonemes, frames);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    // The seventh input, one F0 value per frame. It has the same name as the pitch model's output.
    if (auto ok = bound->add<float>(stage, "photon", frames, f0); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    auto output = run_and_read(stage, session, *bound, "higgs", stop);
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    const std::array<std::size_t, 3> expected{1, frames, kMelBins};
    if (auto shape = require_actual_shape(stage, output->dims, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    // Limits each value to the range -7 to 1: -9 becomes -7 and 3 becomes 1.
    for (float& v : output->values) {
        v = std::min(kMelCeiling, std::max(kMelFloor, v));
    }
    clock.completed(output->values.size());
    return std::move(output->values);
}

std::expected<ModelSet::VocoderSamples, Error>
ModelSet::run_vocoder_in_place(OrtSession* session, std::size_t frames, std::span<const float> mel,
                               std::span<const float> f0, const std::stop_token& stop) {
    constexpr std::string_view stage = "vocoder";
    logging::SpanGuard span(logging::Level::Info, kLogTarget, "vocoder.phrase", {{"frames", frames}});
    const RunClock clock;
    constexpr std::size_t kRow = kMelBins + 1;
    // The division test has to come first: it shows that `frames * kRow` can't wrap, which the
    // second test and the sizes below depend on.
    if (frames > std::numeric_limits<std::size_t>::max() / kRow ||
        !std::in_range<std::int64_t>(frames * kRow)) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"construct vocoder input"}});
    }
    // Counts only rows that have all 100 mel values and an F0. With 250 mel values and 3 F0
    // values, that is min(3, 2) = 2, so nothing is read past either array.
    const std::size_t rows = std::min(f0.size(), mel.size() / kMelBins);
    std::vector<float> input(rows * kRow);
    // Interleaves the two sources: row k starts at k * 101, with its mel values first and its F0
    // last. Row 2 fills 202 to 301 with mel and puts F0 at 302.
    for (std::size_t k = 0; k < rows; ++k) {
        std::copy_n(mel.begin() + static_cast<std::ptrdiff_t>(k * kMelBins), kMelBins,
                    input.begin() + static_cast<std::ptrdiff_t>(k * kRow));
        input[k * kRow + kMelBins] = f0[k];
    }
    // The runtime would take a longer array than [1, F, 101] without a word.
    if (rows != frames) {
        return std::unexpected(inference_error(
            stage,
            fmt::format("vocoder input holds {} complete rows of mel and F0 for {} frames", rows, frames)));
    }
    const OrtApi& api = ort();
    OrtMemoryInfo* raw_memory = nullptr;
    if (OrtStatus* status = api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    const MemoryInfo memory(raw_memory);
    const std::array<std::int64_t, 3> dims{1, static_cast<std::int64_t>(frames),
                                           static_cast<std::int64_t>(kRow)};
    // Built by hand because `BoundInputs::add` makes only two-dimensional tensors. The tensor
    // borrows the memory of `input` without copying it, so `input` must be neither resized nor
    // destroyed before the run ends.
    OrtValue* raw_value = nullptr;
    if (OrtStatus* status = api.CreateTensorWithDataAsOrtValue(
            memory.get(), input.data(), input.size() * sizeof(float), dims.data(), dims.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_value)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    const Value value(raw_value);
    BoundInputs bound;
    bound.names.push_back("input");
    bound.raw.push_back(value.get());
    auto outputs = run_session(stage, session, bound.names, bound.raw, stop);
    if (!outputs) {
        return std::unexpected(std::move(outputs.error()));
    }
    auto output = view_finite(stage, *outputs, "output");
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    // Keeps the expected sample count below from wrapping to a small number that would be compared
    // with the real shape.
    if (frames > std::numeric_limits<std::size_t>::max() / kHop) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"validate vocoder output"}});
    }
    const std::array<std::size_t, 1> expected{frames * kHop};
    if (auto shape = require_actual_shape(stage, output->dims, expected); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    clock.completed(output->values.size());
    // The samples are a view into the runtime's output tensors, so both are handed over together;
    // the view is good only while those outputs live.
    return VocoderSamples{std::move(*outputs), output->values};
}

// For callers that want samples of their own: the copy is needed because `run`, and the outputs
// behind its view, end with this function.
std::expected<std::vector<float>, Error> ModelSet::run_vocoder(OrtSession* session, std::size_t frames,
                                                               std::span<const float> mel,
                                                               std::span<const float> f0,
                                                               const std::stop_token& stop) {
    auto run = run_vocoder_in_place(session, frames, mel, f0, stop);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    return std::vector<float>(run->samples.begin(), run->samples.end());
}

} // namespace engine::onnx
