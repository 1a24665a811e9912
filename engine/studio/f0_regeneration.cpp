/*
 * Serves one request to redo a track's pitch from a cursor frame. It brings timing and the current
 * selected F0 up to date, runs the pitch model with the requested seed, and stores that raw
 * prediction. The prediction then goes through the pitch hooks, is joined to the old curve at the
 * cursor, and the result is stored as a pinned selection. The project revision is compared only at
 * the end, so an outdated result is still stored and announced, but the request then fails as
 * stale.
 */
#include "engine/studio/f0_regeneration.h"

#include "engine/onnx/pitch_track.h"
#include "engine/output/render.h"
#include "engine/studio/inference_device.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/section_loading.h"
#include "engine/studio/stage_keys.h"

#include "project_store/project_store.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace engine::studio {

namespace {

namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::ModelSection;
using studio_protocol::Stage;

// Recorded as the origin of both artifacts stored here, the raw prediction and the new selection.
constexpr std::string_view kRegenerationOrigin = "regenerate_from_cursor";

} // namespace

std::expected<void, StudioFailure> regenerate_f0(StudioEngine& engine,
                                                 const studio_protocol::Request& request,
                                                 const studio_protocol::request::RegenerateF0& regenerate,
                                                 const output::CancellationToken& cancel, const Emit& emit) {
    const std::string_view track = regenerate.track_id;
    const std::uint32_t seed = regenerate.seed;
    // Refused before any stage runs: 16777215 passes, 16777216 fails.
    if (seed > kMaxPitchSeed) {
        return std::unexpected(
            StudioFailure::invalid_project(fmt::format("pitch seed {} exceeds {}", seed, kMaxPitchSeed)));
    }
    // The stored definition read once, each stage before the selection run
    // once.
    auto stored = engine.definition_revision(track);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // Refers into the revision that `stored` holds, so `stored` has to live until the function
    // ends.
    const project_store::VocalTrackDefinition& definition = (*stored)->stored.definition;
    auto timing = engine.ensure_timing_for_definition(request, track, definition, cancel, emit);
    if (!timing) {
        return std::unexpected(std::move(timing.error()));
    }
    // Runs with the unchanged definition, so the part kept before the cursor comes from the
    // track's present selection and not from the new seed.
    auto base_selection =
        engine.ensure_selected_f0_for_definition(request, track, definition, *timing, cancel, emit);
    if (!base_selection) {
        return std::unexpected(std::move(base_selection.error()));
    }
    auto fingerprint = engine.fingerprint_of(definition);
    if (!fingerprint) {
        return std::unexpected(std::move(fingerprint.error()));
    }

    // The pitch section of this seed: a section's identity covers its seed.
    project_store::VocalTrackDefinition seeded = definition;
    // Only the section and its device use the seeded copy. Scores, options, hooks and the timing
    // key keep using `definition`, which leaves the base curve independent of the requested seed.
    seeded.pitch_seed = seed;
    auto section =
        engine.acquire_section(request, track, seeded, *fingerprint, ModelSection::Pitch, cancel, emit);
    if (!section) {
        return std::unexpected(std::move(section.error()));
    }
    auto base = score_for_definition(definition);
    if (!base) {
        // Until with_section takes over, each early return has to give the section back itself.
        // The same holds for the two exits below; after with_section this function makes no
        // release call.
        engine.release_transient_section(*section);
        return std::unexpected(std::move(base.error()));
    }
    auto timed = engine.cached_timed_score(*timing, *base);
    if (!timed) {
        engine.release_transient_section(*section);
        return std::unexpected(std::move(timed.error()));
    }
    auto device = inference_device_for_section(seeded, ModelSection::Pitch);
    if (!device) {
        engine.release_transient_section(*section);
        return std::unexpected(std::move(device.error()));
    }
    StudioObserver observer(std::move(*device), request, track, cancel, emit);
    std::vector<float> predicted;
    // The callback can only return success or an error, so the frames leave through the captured
    // `predicted`.
    auto ran = engine.with_section(
        *section, ModelSection::Pitch, [&](SectionHandle& handle) -> std::expected<void, Error> {
            auto values = std::get<onnx::PitchModel>(handle).infer_with_observer(*base, *timed, observer);
            if (!values) {
                return std::unexpected(std::move(values.error()));
            }
            predicted = std::move(*values);
            return {};
        });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // Catches a cancel that arrived during the run, before anything of this request's own is
    // written to the store.
    if (cancel.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }

    // The fresh prediction, under its own key.
    const std::string timing_key = timing_source_key(definition, *fingerprint);
    const std::string seed_text = std::to_string(seed);
    // The seed is a part of the key, so predictions with different seeds get rows of their own;
    // the leading tag marks them as cursor predictions.
    const std::string cursor_key = hash_parts({"cursor_prediction", timing_key, seed_text, *fingerprint});
    const std::uint64_t predicted_shape[] = {predicted.size()};
    // Stored as the model gave it, before the hooks, and not pinned. Its id is recorded below as
    // the selection's parent.
    auto prediction = engine.store().put_f32_cache(
        track, "predicted_f0", cursor_key, kRegenerationOrigin, false,
        fmt::format("(timing:\"{}\",seed:{},)", *timing, seed), predicted_shape, predicted);
    if (!prediction) {
        return std::unexpected(StudioFailure::from_store(prediction.error()));
    }

    auto options = load_options(definition);
    if (!options) {
        return std::unexpected(std::move(options.error()));
    }
    // Only the fresh prediction passes through the hooks. The base is already a selected curve,
    // and hooking the joined result would treat its kept frames once more.
    auto hooked = onnx::apply_pitch_hooks(definition.model_path, *options, *base, *timed, predicted);
    if (!hooked) {
        return std::unexpected(StudioFailure::from_engine(hooked.error()));
    }
    auto frames = timed->frame_count();
    if (!frames) {
        return std::unexpected(StudioFailure::from_engine(frames.error()));
    }
    // Requires the base to cover exactly the frames of the timed score, so that both curves share
    // one frame numbering.
    auto base_values = engine.complete_f0_artifact(track, *base_selection, Stage::SelectedF0, *frames);
    if (!base_values) {
        return std::unexpected(std::move(base_values.error()));
    }
    // With cursor frame 100 in a track of 500 frames, frames 0 to 99 stay from the base and 100 to
    // 499 come from the hooked prediction.
    auto values = output::regenerate_f0_from_cursor(*base_values, *hooked, regenerate.cursor_frame);
    if (!values) {
        return std::unexpected(StudioFailure::from_engine(values.error()));
    }

    // The new selection, pinned so that cache compaction keeps it.
    const std::string base_key = f32_values_key(*base_values);
    const std::string values_key = f32_values_key(*values);
    // The cursor frame is no part of its own here; it acts through values_key, since moving the
    // cursor matters only when it changes the resulting values.
    const std::string key =
        hash_parts({"regenerate_f0", base_key, cursor_key, timing_key, *fingerprint, values_key});
    const std::uint64_t shape[] = {*frames};
    auto selection = engine.store().put_f32_cache(
        track, "selected_f0", key, kRegenerationOrigin, true,
        fmt::format("(base_selected:\"{}\",parent_prediction:\"{}\",timing:\"{}\",seed:{},cursor_frame:{},)",
                    *base_selection, prediction->artifact_id, *timing, seed, regenerate.cursor_frame),
        shape, *values);
    if (!selection) {
        return std::unexpected(StudioFailure::from_store(selection.error()));
    }

    // Read again after the long run, because the project may have moved since the request was
    // accepted. The selection is already stored at this point.
    auto revision = engine.store().revision();
    if (!revision) {
        return std::unexpected(StudioFailure::from_store(revision.error()));
    }
    const bool stale = *revision != request.revision;
    if (auto sent =
            emit(Event::for_request(request, event::ArtifactReady{.track_id = std::string(track),
                                                                  .stage = Stage::SelectedF0,
                                                                  .artifact_id = selection->artifact_id,
                                                                  .stale = stale}));
        !sent) {
        return std::unexpected(StudioFailure::from_chain(sent.error()));
    }
    // The editor has been told the artifact's id with the stale flag set; the failure takes the
    // place of Completed.
    if (stale) {
        return std::unexpected(StudioFailure::stale());
    }
    if (auto sent =
            emit(Event::for_request(request, event::Completed{.artifact_id = selection->artifact_id}));
        !sent) {
        return std::unexpected(StudioFailure::from_chain(sent.error()));
    }
    return {};
}

} // namespace engine::studio
