// How a render reports its progress, and the phrase-wise timing source.
//
// The command line and in-process previews use `NoopObserver`; the studio
// server turns progress into PhraseProgress events and metrics into
// InferenceMetric events.
#pragma once

#include "engine/error.h"
#include "engine/score/label.h"

#include "studio_protocol/records.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <vector>

namespace engine::output {

// One finished phrase of a stage.
struct PhraseProgressUpdate {
    std::uint64_t phrase_index = 0;
    std::uint64_t phrase_count = 0;
    std::uint64_t frame_start = 0;
    std::uint64_t frame_end = 0;
    std::uint64_t total_frames = 0;
    studio_protocol::InferenceProcess process = studio_protocol::InferenceProcess::Timing;
};

// One finished model run.
struct PhraseMetric {
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t notes = 0;
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    studio_protocol::InferenceProcess process = studio_protocol::InferenceProcess::Timing;
};

class RenderObserver {
public:
    virtual ~RenderObserver() = default;
    virtual void progress(const PhraseProgressUpdate& update) = 0;
    virtual void inference_metric(const PhraseMetric& metric) = 0;
    // The job's cancellation, which stops a model run that is going on; an
    // observer of a job that cannot be cancelled has none.
    virtual std::stop_token stop_token() const { return {}; }
};

class NoopObserver final : public RenderObserver {
public:
    void progress(const PhraseProgressUpdate&) override {}
    void inference_metric(const PhraseMetric&) override {}
};

// A phrase-wise timing source: one start correction (seconds) per label of
// the phrase, as `Score::apply_timing_corrections` takes them.
class PhraseInference {
public:
    virtual ~PhraseInference() = default;
    virtual std::expected<std::vector<float>, Error> infer_timing(std::span<const score::Label> labels) = 0;
};

} // namespace engine::output
