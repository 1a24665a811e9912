// The timing stage: t.bin over a track's score, run once per timing key and
// kept in the stage cache as timed label text, from which every later stage
// rebuilds the timed score.
#include "engine/onnx/model_set.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/score/frames.h"
#include "engine/studio/inference_device.h"
#include "engine/studio/log_target.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "logging/process_logging.h"

#include "base/monotonic_clock.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace engine::studio {

using studio_protocol::ModelSection;
using studio_protocol::Stage;

namespace {

// The whole-score timing runner on a resident section, with one Timing metric
// per sung phrase.
std::expected<score::Score, Error> retime_in_section(const TimingSection& section, const score::Score& score,
                                                     output::RenderObserver& observer) {
    const std::vector<score::Label>& labels = score.labels();
    std::vector<float> corrections(labels.size(), 0.0f);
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
        auto inputs = onnx::timing_inputs(phrase_labels, section.range.bottom_key, section.range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        const auto started = base::MonotonicClock::now();
        auto values = onnx::ModelSet::run_timing(section.session.get(), *inputs);
        if (!values) {
            return std::unexpected(std::move(values.error()));
        }
        const std::uint64_t notes = score.note_count(phrase.start, phrase.end);
        const auto elapsed = base::MonotonicClock::now() - started;
        const std::size_t hi = std::min(geometry->boundaries[phrase.end], geometry->frames);
        const std::size_t lo = geometry->boundaries[phrase.start];
        observer.inference_metric(
            {.elapsed = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                                 std::chrono::nanoseconds{0}),
             .notes = notes,
             .frames = hi > lo ? hi - lo : 0,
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

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::expected<std::string, StudioFailure>
StudioEngine::fingerprint_of(const project_store::VocalTrackDefinition& definition) {
    auto fingerprint = store_.fingerprint_singer_bundle(definition.model_path);
    if (!fingerprint) {
        return std::unexpected(StudioFailure::from_store(fingerprint.error()));
    }
    return std::move(*fingerprint);
}

std::expected<std::optional<std::string>, StudioFailure>
StudioEngine::find_stage(const studio_protocol::Request& request, std::string_view track_id, Stage stage,
                         std::string_view cache_stage, std::string_view key, const Emit& emit) {
    auto found = store_.find_cache_id(track_id, cache_stage, key);
    if (!found) {
        return std::unexpected(StudioFailure::from_store(found.error()));
    }
    if (auto sent = emit_cache(request, track_id, stage, key, found->has_value(), emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (*found) {
        return std::move(*found);
    }
    if (auto sent = emit_stage_progress(request, track_id, stage, 0.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::optional<std::string>();
}

std::expected<std::string, StudioFailure>
StudioEngine::ensure_timing(const studio_protocol::Request& request, std::string_view track_id,
                            const output::CancellationToken& cancellation, const Emit& emit) {
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    return ensure_timing_for_definition(request, track_id, (*revision)->stored.definition, cancellation,
                                        emit);
}

std::expected<std::string, StudioFailure>
StudioEngine::ensure_timing_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                           const project_store::VocalTrackDefinition& definition,
                                           const output::CancellationToken& cancellation, const Emit& emit) {
    auto engine_score_id = ensure_engine_score_for_definition(request, track_id, definition, emit);
    if (!engine_score_id) {
        return engine_score_id;
    }
    auto fingerprint = fingerprint_of(definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }
    const std::string key = timing_key_of(track_id, definition, *fingerprint);
    auto found = find_stage(request, track_id, Stage::Timing, "timing", key, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (*found) {
        return std::move(**found);
    }
    auto section = acquire_section(request, track_id, definition, *fingerprint, ModelSection::Timing,
                                   cancellation, emit);
    if (!section) {
        return section;
    }
    auto base = score_for_definition(definition);
    if (!base) {
        release_transient_section(*section);
        return std::unexpected(std::move(base.error()));
    }
    auto device = inference_device_for_section(definition, ModelSection::Timing);
    if (!device) {
        release_transient_section(*section);
        return std::unexpected(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track_id, cancellation, emit);
    std::optional<score::Score> timed;
    auto ran = with_section(
        *section, ModelSection::Timing, [&](SectionHandle& handle) -> std::expected<void, Error> {
            auto retimed = retime_in_section(std::get<TimingSection>(handle), *base, observer);
            if (!retimed) {
                return std::unexpected(std::move(retimed.error()));
            }
            timed = std::move(*retimed);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    auto text = score::score_to_lab(*timed);
    if (!text) {
        return std::unexpected(StudioFailure::from_engine(text.error()));
    }
    const std::string parents[] = {*engine_score_id};
    const std::string provenance = parents_ron(parents);
    auto put = store_.put_cache({.track_id = track_id,
                                 .stage = "timing",
                                 .cache_key = key,
                                 .origin = "quillstone",
                                 .pinned = false,
                                 .codec = "utf8",
                                 .provenance_ron = provenance,
                                 .payload = bytes_of(*text)});
    if (!put) {
        return std::unexpected(StudioFailure::from_store(put.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::Timing, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(put->artifact_id);
}

std::expected<score::Score, StudioFailure>
StudioEngine::cached_timed_score(std::string_view timing_artifact_id, const score::Score& base) {
    auto artifact = store_.cache_by_id(timing_artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    if (artifact->codec != "utf8") {
        return std::unexpected(StudioFailure::invalid_project("timing artifact is not UTF-8"));
    }
    const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                artifact->payload.size());
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(StudioFailure::invalid_project("timing artifact contains invalid UTF-8"));
    }
    auto timed = base.with_timing_lab(text);
    if (!timed) {
        return std::unexpected(StudioFailure::from_engine(timed.error()));
    }
    const auto rows = static_cast<std::uint64_t>(timed->labels().size());
    logging::emit(logging::Level::Debug, kLogTarget, "structured timing cache rehydrated",
                  {{"artifact_id", timing_artifact_id}, {"engine_rows", rows}, {"inference_rows", rows}});
    return std::move(*timed);
}

} // namespace engine::studio
