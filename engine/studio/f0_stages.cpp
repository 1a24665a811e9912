// The predicted-F0 stage (p.bin over the timed score) and the selected-F0
// stage (the post-pitch chain over the prediction, or the F0 take the
// definition names).
#include "engine/onnx/pitch_track.h"
#include "engine/studio/inference_device.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/section_loading.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"

namespace engine::studio {

using studio_protocol::ModelSection;
using studio_protocol::Stage;

// Answers from the cache when a row exists under the predicted key; otherwise loads the pitch
// section, runs the model over the timed score and stores the raw frames. The result is an
// artifact id and not the values, so callers read the frames back from the store.
std::expected<std::string, StudioFailure> StudioEngine::ensure_predicted_f0_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, const PitchSource& source,
    const output::CancellationToken& cancellation, const Emit& emit) {
    auto fingerprint = fingerprint_of(definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }
    const std::string key = predicted_key_of(track_id, definition, *fingerprint);
    auto found =
        find_stage(request, track_id, Stage::PredictedF0, "predicted_f0", key, MissProgress::Repeated, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // A hit ends here, before any model section is acquired.
    if (*found) {
        return std::move(**found);
    }
    auto section =
        acquire_section(request, track_id, definition, *fingerprint, ModelSection::Pitch, cancellation, emit);
    if (!section) {
        // Passes the failure on unchanged; on success this same result holds the section's id,
        // which is used below and must not be returned as an artifact id.
        return section;
    }
    auto device = inference_device_for_section(definition, ModelSection::Pitch);
    if (!device) {
        // with_section has not been reached yet, so the section acquired above must be given back
        // here.
        release_transient_section(*section);
        return std::unexpected(std::move(device.error()));
    }
    // Carries the cancellation token and the emit function into the model run, which receives
    // neither of them directly.
    StudioObserver observer(std::move(*device), request, track_id, cancellation, emit);
    std::vector<float> values;
    auto ran =
        with_section(*section, ModelSection::Pitch, [&](SectionHandle& handle) -> std::expected<void, Error> {
            // The std::get relies on with_section handing over a pitch model when asked for
            // ModelSection::Pitch.
            auto predicted =
                std::get<onnx::PitchModel>(handle).infer_with_observer(source.base, source.timed, observer);
            if (!predicted) {
                return std::unexpected(std::move(predicted.error()));
            }
            values = std::move(*predicted);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // A run that finished although a cancel came in is dropped here, so its values never reach the
    // cache.
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // The timing artifact is recorded as the parent, since the timed score behind this prediction
    // came from it.
    const std::string parents[] = {std::string(source.timing_artifact_id)};
    const std::uint64_t shape[] = {values.size()};
    auto put = store_.put_f32_cache(track_id, "predicted_f0", key, "quillstone", false, parents_ron(parents),
                                    shape, values);
    if (!put) {
        return std::unexpected(StudioFailure::from_store(put.error()));
    }
    // Sent after the put, so full progress means the row exists. When the send fails the stage
    // fails too, but the row stays stored.
    if (auto sent = emit_stage_progress(request, track_id, Stage::PredictedF0, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(put->artifact_id);
}

// Reads the stored definition once and gives the same one to both stages, so an edit made in
// between cannot pair the timing of one definition with the pitch of another.
std::expected<std::string, StudioFailure>
StudioEngine::ensure_selected_f0(const studio_protocol::Request& request, std::string_view track_id,
                                 const output::CancellationToken& cancellation, const Emit& emit) {
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    const project_store::VocalTrackDefinition& definition = (*revision)->stored.definition;
    auto timing_id = ensure_timing_for_definition(request, track_id, definition, cancellation, emit);
    if (!timing_id) {
        return timing_id;
    }
    return ensure_selected_f0_for_definition(request, track_id, definition, *timing_id, cancellation, emit);
}

// The same stage for callers that need only the artifact id; the source key is dropped.
std::expected<std::string, StudioFailure> StudioEngine::ensure_selected_f0_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, std::string_view timing_artifact_id,
    const output::CancellationToken& cancellation, const Emit& emit) {
    auto selected = selected_f0_stage(request, track_id, definition, timing_artifact_id, cancellation, emit);
    if (!selected) {
        return std::unexpected(std::move(selected.error()));
    }
    return std::move(selected->artifact_id);
}

// Yields the selected curve's artifact id together with its source key. It first obtains the base
// and timed scores, then takes one of three ways: the take that the definition names, a stored row
// under the selected key, or the pitch hooks run over the prediction.
std::expected<StudioEngine::SelectedF0, StudioFailure>
StudioEngine::selected_f0_stage(const studio_protocol::Request& request, std::string_view track_id,
                                const project_store::VocalTrackDefinition& definition,
                                std::string_view timing_artifact_id,
                                const output::CancellationToken& cancellation, const Emit& emit) {
    // The held revision's scores when the definition is the stored one.
    const std::shared_ptr<const DefinitionRevision> held = held_revision(track_id, definition);
    // Declared outside the branches because `base` may point into it until the end of the
    // function.
    std::optional<score::Score> fresh_base;
    std::shared_ptr<const score::Score> timed;
    const score::Score* base = nullptr;
    // `held` owns the base score used in this branch, so it has to stay in scope as long as `base`
    // is read.
    if (held) {
        auto kept = timed_score(held, timing_artifact_id);
        if (!kept) {
            return std::unexpected(std::move(kept.error()));
        }
        timed = std::move(*kept);
        base = &*held->base;
    } else {
        auto made = score_for_definition(definition);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        // Moved into its final place before the timed score is built and before `base` takes its
        // address; a pointer to `made` would dangle after this block.
        fresh_base = std::move(*made);
        auto rebuilt = cached_timed_score(timing_artifact_id, *fresh_base);
        if (!rebuilt) {
            return std::unexpected(std::move(rebuilt.error()));
        }
        timed = std::make_shared<const score::Score>(std::move(*rebuilt));
        base = &*fresh_base;
    }
    auto frames = timed->frame_count();
    if (!frames) {
        return std::unexpected(StudioFailure::from_engine(frames.error()));
    }
    auto fingerprint = fingerprint_of(definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }
    // A named take skips prediction and hooks entirely. It must still be complete for the current
    // timing, so a take of 500 frames fails once the timed score has 520. Its key comes from its
    // values, as in selected_f0_key_from_predicted.
    if (definition.selected_f0_artifact) {
        auto chosen =
            complete_f0_artifact(track_id, *definition.selected_f0_artifact, Stage::SelectedF0, *frames);
        if (!chosen) {
            return std::unexpected(std::move(chosen.error()));
        }
        return SelectedF0{*definition.selected_f0_artifact, f32_values_key(*chosen)};
    }
    // Runs before the selected key is formed, because that key takes the prediction's artifact id.
    // A prediction is therefore ensured even when the selected row turns out to be cached.
    const PitchSource source{timing_artifact_id, *base, *timed};
    auto predicted_id =
        ensure_predicted_f0_for_definition(request, track_id, definition, source, cancellation, emit);
    if (!predicted_id) {
        return std::unexpected(std::move(predicted_id.error()));
    }
    const std::string predicted_key = predicted_key_of(track_id, definition, *fingerprint);
    // selected_f0_key_from_predicted reaches the same function with an id looked up in the store;
    // a change to the arguments here has to be made there as well.
    auto selected_key = engine::studio::selected_f0_source_key(definition, predicted_key, *predicted_id);
    if (!selected_key) {
        return std::unexpected(std::move(selected_key.error()));
    }
    const std::string& key = *selected_key;
    auto found =
        find_stage(request, track_id, Stage::SelectedF0, "selected_f0", key, MissProgress::CacheOnly, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (*found) {
        // A stored row that fails the check fails the stage; it is not
        // computed again.
        auto checked = complete_f0_artifact(track_id, **found, Stage::SelectedF0, *frames);
        if (!checked) {
            return std::unexpected(std::move(checked.error()));
        }
        return SelectedF0{std::move(**found), key};
    }
    // Read back from the store, which serves a cached prediction and a fresh one alike and checks
    // length and finite values before the hooks see them.
    auto predicted = complete_f0_artifact(track_id, *predicted_id, Stage::PredictedF0, *frames);
    if (!predicted) {
        return std::unexpected(std::move(predicted.error()));
    }
    auto options = load_options(definition);
    if (!options) {
        return std::unexpected(std::move(options.error()));
    }
    // Sent only once the cache has missed and the inputs are loaded, so a hit never reports the
    // start of a computation from here.
    if (auto sent = emit_stage_progress(request, track_id, Stage::SelectedF0, 0.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    // Checked on both sides of the hooks, which are given no token: the first check avoids
    // starting them, the second keeps a cancelled result out of the store.
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    auto selected = onnx::apply_pitch_hooks(definition.model_path, *options, *base, *timed, *predicted);
    if (!selected) {
        return std::unexpected(StudioFailure::from_engine(selected.error()));
    }
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // The parent is the prediction, not the timing artifact; the timing is reached through the
    // prediction's own parent entry.
    const std::string parents[] = {*predicted_id};
    const std::uint64_t shape[] = {selected->size()};
    // Stored unpinned, unlike the selection that regenerate_f0 writes: this row can be computed
    // again from the prediction and the definition.
    auto put = store_.put_f32_cache(track_id, "selected_f0", key, "quillstone", false, parents_ron(parents),
                                    shape, *selected);
    if (!put) {
        return std::unexpected(StudioFailure::from_store(put.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::SelectedF0, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    // Returns the key the row was stored under, so a later call with the same inputs looks for
    // this very row.
    return SelectedF0{std::move(put->artifact_id), key};
}

} // namespace engine::studio
