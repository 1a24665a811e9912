// F0 artifacts as the later stages read them: complete, finite, of the right
// track and stage; and the selected-F0 key the mel, stem and mix stages
// derive from them.
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"

#include <fmt/format.h>

#include <cmath>

namespace engine::studio {

using studio_protocol::Stage;

// Checks the row's track and stage before decoding its values, so an id that belongs to another
// track or stage is refused without reading its data. A caller that gets an array may index it by
// frame up to frame_count and rely on finite values.
std::expected<base::FloatArray, StudioFailure>
StudioEngine::complete_f0_artifact(std::string_view track_id, std::string_view artifact_id, Stage stage,
                                   std::size_t frame_count) {
    auto artifact = store_.cache_by_id(artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    // Any stage other than SelectedF0 is checked as a prediction.
    const std::string_view expected_stage = stage == Stage::SelectedF0 ? "selected_f0" : "predicted_f0";
    if (artifact->track_id != track_id || artifact->stage != expected_stage) {
        return std::unexpected(StudioFailure::invalid_project(
            fmt::format("F0 artifact `{}` does not belong to {}/{}", artifact_id, track_id, expected_stage)));
    }
    auto values = store_.decode_f32_cache(artifact_id);
    if (!values) {
        return std::unexpected(StudioFailure::from_store(values.error()));
    }
    // Shorter and longer arrays are both refused: with 500 frames expected, 499 and 501 fail
    // alike.
    if (values->size() != frame_count) {
        return std::unexpected(StudioFailure::invalid_project(
            fmt::format("F0 artifact `{}` has {} frames; expected complete track of {}", artifact_id,
                        values->size(), frame_count)));
    }
    for (float value : *values) {
        if (!std::isfinite(value)) {
            return std::unexpected(StudioFailure::invalid_project(
                fmt::format("F0 artifact `{}` contains invalid frame data", artifact_id)));
        }
    }
    return std::move(*values);
}

std::expected<std::string, StudioFailure>
StudioEngine::selected_f0_source_key(std::string_view track_id,
                                     const project_store::VocalTrackDefinition& definition,
                                     std::string_view fingerprint, std::size_t frame_count) {
    // The empty predicted key is harmless here, because the callee returns from its own
    // selected_f0_artifact branch before it reads that argument.
    if (definition.selected_f0_artifact) { // the predicted key is not needed
        return selected_f0_key_from_predicted(track_id, definition, {}, frame_count);
    }
    return selected_f0_key_from_predicted(track_id, definition,
                                          predicted_key_of(track_id, definition, fingerprint), frame_count);
}

std::expected<std::string, StudioFailure>
StudioEngine::selected_f0_key_from_predicted(std::string_view track_id,
                                             const project_store::VocalTrackDefinition& definition,
                                             std::string_view predicted_key, std::size_t frame_count) {
    // A named take is keyed by its decoded values and not by its artifact id, so the key follows
    // the content. selected_f0_stage forms the key of a named take in the same way, and the two
    // must stay in step.
    if (definition.selected_f0_artifact) {
        auto values =
            complete_f0_artifact(track_id, *definition.selected_f0_artifact, Stage::SelectedF0, frame_count);
        if (!values) {
            return std::unexpected(std::move(values.error()));
        }
        return f32_values_key(*values);
    }
    auto found = store_.find_cache_id(track_id, "predicted_f0", predicted_key);
    if (!found) {
        return std::unexpected(StudioFailure::from_store(found.error()));
    }
    // With no prediction stored under this key yet, the key itself is passed in place of the
    // artifact id. The view points into `found` or into the caller's key, and both outlive the
    // call below.
    const std::string_view predicted_id = *found ? std::string_view(**found) : predicted_key;
    return engine::studio::selected_f0_source_key(definition, predicted_key, predicted_id);
}

} // namespace engine::studio
