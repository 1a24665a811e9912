// The timing stage: t.bin over a track's score, run once per timing key and
// kept in the stage cache as timed label text, from which every later stage
// rebuilds the timed score.
#include "engine/onnx/single_stage_models.h"
#include "engine/score/frames.h"
#include "engine/studio/inference_device.h"
#include "engine/studio/log_target.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "logging/process_logging.h"

#include "base/byte_view.h"
#include "base/unicode.h"

namespace engine::studio {

using studio_protocol::ModelSection;
using studio_protocol::Stage;

// The result goes into the timing key and is handed on when the model section is acquired, so both
// refer to the same state of the model folder.
std::expected<std::string, StudioFailure>
StudioEngine::fingerprint_of(const project_store::VocalTrackDefinition& definition) {
    auto fingerprint = store_.fingerprint_singer_bundle(definition.model_path, request_stop_);
    if (!fingerprint) {
        // The stop token is also given to the store call. A failure after a stop was asked for is
        // therefore reported as a cancel and not as a fault of the store.
        if (request_stop_.stop_requested()) {
            return std::unexpected(StudioFailure::cancelled());
        }
        return std::unexpected(StudioFailure::from_store(fingerprint.error()));
    }
    return std::move(*fingerprint);
}

// Looks a stage up by track, cache stage and key, and tells the client the outcome before
// returning it. An error means that the lookup or the sending failed; an empty optional is a plain
// miss, which the caller answers by computing the stage.
std::expected<std::optional<std::string>, StudioFailure>
StudioEngine::find_stage(const studio_protocol::Request& request, std::string_view track_id, Stage stage,
                         std::string_view cache_stage, std::string_view key, MissProgress miss,
                         const Emit& emit) {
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
    // Some stages announce progress 0 again once the miss is known. Timing does, so its miss reads
    // as progress 0, cache miss, progress 0.
    if (miss == MissProgress::Repeated) {
        if (auto sent = emit_stage_progress(request, track_id, stage, 0.0f, emit); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
    }
    return std::optional<std::string>();
}

// Resolves the track id to its stored definition, then goes on as for a definition the caller
// already holds.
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

// Passing no stored id makes timing_stage consult the cache and run the model on a miss.
std::expected<std::string, StudioFailure>
StudioEngine::ensure_timing_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                           const project_store::VocalTrackDefinition& definition,
                                           const output::CancellationToken& cancellation, const Emit& emit) {
    return timing_stage(request, track_id, definition, std::nullopt, cancellation, emit);
}

// Works in a fixed order: engine score, key, cache, base score, model, checks, store. The row is
// put only after the cancel and geometry checks have passed, so a run that fails or is cancelled
// leaves no timing row behind.
std::expected<std::string, StudioFailure>
StudioEngine::timing_stage(const studio_protocol::Request& request, std::string_view track_id,
                           const project_store::VocalTrackDefinition& definition,
                           std::optional<std::string_view> stored_id,
                           const output::CancellationToken& cancellation, const Emit& emit) {
    // Needed even when timing itself will hit: it sends the events of the earlier stages, and its
    // id becomes the parent recorded with a new timing row.
    auto engine_score_id = ensure_engine_score_for_definition(request, track_id, definition, emit);
    if (!engine_score_id) {
        return engine_score_id;
    }
    auto fingerprint = fingerprint_of(definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }
    const std::string key = timing_key_of(track_id, definition, *fingerprint);
    // The caller already has the artifact. It is reported as a hit and its id returned as given,
    // without being looked up or compared with the key, so the caller answers for the match.
    if (stored_id) {
        if (auto sent = emit_cache(request, track_id, Stage::Timing, key, true, emit); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        return std::string(*stored_id);
    }
    auto found = find_stage(request, track_id, Stage::Timing, "timing", key, MissProgress::Repeated, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // Two layers come off here: the expected was checked above, and the optional holds the id.
    if (*found) {
        return std::move(**found);
    }
    // The base score first: a track the render cannot hold is refused
    // before its model is loaded.
    auto base = score_for_definition(definition);
    if (!base) {
        return std::unexpected(std::move(base.error()));
    }
    auto section = acquire_section(request, track_id, definition, *fingerprint, ModelSection::Timing,
                                   cancellation, emit);
    if (!section) {
        return section;
    }
    // The section is held from here on. This is the one exit that comes before with_section, so it
    // has to release the section itself.
    auto device = inference_device_for_section(definition, ModelSection::Timing);
    if (!device) {
        release_transient_section(*section);
        return std::unexpected(std::move(device.error()));
    }
    // Carries the request, the cancel token and the event sink into the model run, which is how
    // the metric event is sent and a cancel can reach the run.
    StudioObserver observer(std::move(*device), request, track_id, cancellation, emit);
    std::optional<score::Score> timed;
    // The callback can return only success or an error, so the retimed score leaves through
    // `timed`, which is set whenever `ran` succeeds.
    auto ran = with_section(
        *section, ModelSection::Timing, [&](SectionHandle& handle) -> std::expected<void, Error> {
            // The handle must hold the section kind named in the call: std::get throws on any
            // other alternative.
            const TimingSection& timing = std::get<TimingSection>(handle);
            auto retimed = onnx::retime_score(timing.session.get(), timing.range, *base, observer);
            if (!retimed) {
                return std::unexpected(std::move(retimed.error()));
            }
            timed = std::move(*retimed);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // The token may be set while the model runs and the run still end well. Checking again here
    // keeps a cancelled job from storing a row.
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // The model sets each boundary from the next label's start: labels far
    // apart come out as long as the distance between them.
    if (auto within = score::render_geometry(timed->labels(), "timed labels"); !within) {
        return std::unexpected(StudioFailure::from_engine(within.error()));
    }
    auto text = score::score_to_lab(*timed);
    if (!text) {
        return std::unexpected(StudioFailure::from_engine(text.error()));
    }
    // Provenance names the engine score row as the one parent, written as parents:["<id>"] in the
    // stored text.
    const std::string parents[] = {*engine_score_id};
    const std::string provenance = parents_ron(parents);
    // The payload is a view of `text`, and `provenance` is a local too, so both must live until
    // this call returns.
    auto put = store_.put_cache({.track_id = track_id,
                                 .stage = "timing",
                                 .cache_key = key,
                                 .origin = "quillstone",
                                 .pinned = false,
                                 .codec = "utf8",
                                 .provenance_ron = provenance,
                                 .payload = base::bytes_of(*text)});
    if (!put) {
        return std::unexpected(StudioFailure::from_store(put.error()));
    }
    // Sent after the row is in the store. If sending fails the request fails, but the row remains
    // and the next request with this key hits it.
    if (auto sent = emit_stage_progress(request, track_id, Stage::Timing, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(put->artifact_id);
}

// Rebuilds the timed score from stored rows laid over `base`, which must have as many labels as
// the text has rows: two rows against a score of three are refused. The stored text supplies the
// times, the base everything else.
std::expected<score::Score, StudioFailure>
StudioEngine::cached_timed_score(std::string_view timing_artifact_id, const score::Score& base) {
    auto artifact = store_.cache_by_id(timing_artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    // Checked before the payload is read as text, so a row of another codec is refused for its
    // codec and not for its contents.
    if (artifact->codec != "utf8") {
        return std::unexpected(StudioFailure::invalid_project("timing artifact is not UTF-8"));
    }
    // A view into the artifact's payload, valid only while `artifact` lives.
    const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                artifact->payload.size());
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(StudioFailure::invalid_project("timing artifact contains invalid UTF-8"));
    }
    // A wrong row count or a time that is not a number comes back as an engine failure carrying
    // the parser's message, such as the number of the bad line.
    auto timed = base.with_timing_lab(text);
    if (!timed) {
        return std::unexpected(StudioFailure::from_engine(timed.error()));
    }
    // A stored artifact's rows may span any time; the stages after this one
    // allocate the track whole at its length.
    if (auto within = score::render_geometry(timed->labels(), "timed labels"); !within) {
        return std::unexpected(StudioFailure::from_engine(within.error()));
    }
    const auto rows = static_cast<std::uint64_t>(timed->labels().size());
    logging::emit(logging::Level::Debug, kLogTarget, "structured timing cache rehydrated",
                  {{"artifact_id", timing_artifact_id}, {"engine_rows", rows}, {"inference_rows", rows}});
    return std::move(*timed);
}

} // namespace engine::studio
