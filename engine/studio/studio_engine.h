// The studio server's state between requests: the open project and the model
// sections. Every request handler and every stage is an operation of it. It
// keeps no definition, score or artifact between requests: each stage reads
// the definition afresh and finds earlier stages in the project's stage
// cache, so a restarted server finds all its work again.
//
// The operations are defined by subject: definitions and the phone-plan and
// engine-score stages in definitions.cpp, F0 artifacts in f0_artifacts.cpp.
#pragma once

#include "engine/score/score.h"
#include "engine/studio/emit.h"
#include "engine/studio/model_lifecycle_queue.h"
#include "engine/studio/studio_failure.h"

#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "studio_protocol/records.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace engine::studio {

// A track's stored row and its definition, read, repaired, with the model
// path resolved and validated.
struct StoredDefinition {
    project_store::TrackDefinition row;
    project_store::VocalTrackDefinition definition;
};

class StudioEngine {
public:
    explicit StudioEngine(project_store::ProjectStore store) : store_(std::move(store)) {}

    project_store::ProjectStore& store() { return store_; }
    ModelLifecycleQueue& sections() { return sections_; }

    // Reads the track's row and prepares its definition: parsed ("track RON:
    // {}"), legacy phone plan repaired, model path resolved, validated.
    std::expected<StoredDefinition, StudioFailure> definition(std::string_view track_id);

    // The phone-plan stage: the definition's plan as compact JSON in the
    // stage cache under its phone-plan key. Returns the artifact id.
    std::expected<std::string, StudioFailure>
    ensure_phone_plan_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                     const project_store::VocalTrackDefinition& definition, const Emit& emit);
    // The engine-score stage, after the phone-plan stage: the definition's
    // engine score as compact JSON with the plan artifact as its parent.
    std::expected<std::string, StudioFailure>
    ensure_engine_score_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                       const project_store::VocalTrackDefinition& definition,
                                       const Emit& emit);

    // The F0 values of a stored artifact of the track at `stage` (PredictedF0
    // or SelectedF0): exactly `frame_count` finite values.
    std::expected<std::vector<float>, StudioFailure> complete_f0_artifact(std::string_view track_id,
                                                                          std::string_view artifact_id,
                                                                          studio_protocol::Stage stage,
                                                                          std::size_t frame_count);
    // The selected-F0 key as the later stages derive it: from the values of
    // the definition's fixed selection, else from the predicted-F0 key and
    // the id of the artifact cached under it (the key itself when none is).
    std::expected<std::string, StudioFailure>
    selected_f0_source_key(std::string_view track_id, const project_store::VocalTrackDefinition& definition,
                           std::string_view fingerprint, std::size_t frame_count);
    // The same from an already derived predicted-F0 key, for callers that
    // hold the chain's earlier keys (each key function derives K afresh, and
    // K covers the whole phone plan).
    std::expected<std::string, StudioFailure>
    selected_f0_key_from_predicted(std::string_view track_id,
                                   const project_store::VocalTrackDefinition& definition,
                                   std::string_view predicted_key, std::size_t frame_count);

private:
    project_store::ProjectStore store_;
    ModelLifecycleQueue sections_;
};

// Replaces the definition's model path by the directory the model loader
// opens (resolve_model_dir), as text with invalid UTF-8 replaced.
void resolve_definition_model_path(project_store::VocalTrackDefinition& definition);

// Mends a phone plan stored by older versions (source counts) and logs at
// debug level what it found; `source` names where the definition came from
// ("track definition", "preview definition", ...).
void repair_legacy_phone_plan(project_store::VocalTrackDefinition& definition, std::string_view source);

// The engine's score of a definition, without inferred timing: from the
// legacy labels when there is no engine score, from the engine rows alone
// without phone plan or authored track, else structured from all three.
std::expected<Score, StudioFailure>
score_for_definition(const project_store::VocalTrackDefinition& definition);

} // namespace engine::studio
