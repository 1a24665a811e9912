// Track definitions as the studio server reads them, and the first two render
// stages: the phone plan and the engine score, copied from the definition
// into the stage cache as compact JSON so that later stages can name them as
// parents.
#include "engine/logging/process_logging.h"
#include "engine/paths.h"
#include "engine/studio/log_target.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"

#include <fmt/format.h>

namespace engine::studio {

using studio_protocol::Stage;

namespace {

constexpr std::string_view kDefinitionsOrigin = "quillstone";

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

void resolve_definition_model_path(project_store::VocalTrackDefinition& definition) {
    definition.model_path = path_text(resolve_model_dir(definition.model_path));
}

void repair_legacy_phone_plan(project_store::VocalTrackDefinition& definition, std::string_view source) {
    if (!definition.phone_plan) {
        return;
    }
    language_protocol::PhonePlan& plan = *definition.phone_plan;
    std::uint64_t invalid = 0;
    for (const language_protocol::PlannedPhone& phone : plan.phones) {
        if (phone.sourceIndex >= phone.sourceCount) {
            ++invalid;
        }
    }
    const std::uint64_t repaired = plan.repair_legacy_source_counts();
    logging::emit(logging::Level::Debug, kLogTarget, "persisted phone plan normalized",
                  {{"source", source},
                   {"planned_phones", static_cast<std::uint64_t>(plan.phones.size())},
                   {"invalid_source_counts", invalid},
                   {"repaired_phones", repaired}});
}

std::expected<Score, StudioFailure>
score_for_definition(const project_store::VocalTrackDefinition& definition) {
    if (!definition.engine_score && trimmed(definition.labels).empty()) {
        return std::unexpected(StudioFailure::invalid_project(
            "track definition contains neither engine rows nor legacy labels"));
    }
    auto score = [&]() -> std::expected<Score, Error> {
        if (!definition.engine_score) {
            return Score::parse_lab_from(definition.labels, "input");
        }
        if (!definition.phone_plan || !definition.authored_track) {
            return Score::from_engine_score(*definition.engine_score);
        }
        return Score::from_structured(*definition.engine_score, *definition.phone_plan,
                                      *definition.authored_track);
    }();
    if (!score) {
        return std::unexpected(StudioFailure::from_engine(score.error()));
    }
    return std::move(*score);
}

std::expected<StoredDefinition, StudioFailure> StudioEngine::definition(std::string_view track_id) {
    auto row = store_.track_definition(track_id);
    if (!row) {
        return std::unexpected(StudioFailure::from_store(row.error()));
    }
    auto parsed = project_store::read_track_definition(row->ron);
    if (!parsed) {
        return std::unexpected(
            StudioFailure::invalid_project(fmt::format("track RON: {}", parsed.error().text())));
    }
    repair_legacy_phone_plan(*parsed, "track definition");
    resolve_definition_model_path(*parsed);
    if (auto valid = parsed->validate(); !valid) {
        return std::unexpected(StudioFailure::from_store(valid.error()));
    }
    return StoredDefinition{std::move(*row), std::move(*parsed)};
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_phone_plan_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, const Emit& emit) {
    const std::string key = definition.phone_plan_cache_key();
    auto found = store_.find_cache(track_id, "phone_plan", key);
    if (!found) {
        return std::unexpected(StudioFailure::from_store(found.error()));
    }
    if (*found) {
        if (auto sent = emit_cache(request, track_id, Stage::PhonePlan, key, true, emit); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        return std::move((*found)->artifact_id);
    }
    if (auto sent = emit_cache(request, track_id, Stage::PhonePlan, key, false, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (!definition.phone_plan) {
        return std::unexpected(StudioFailure::invalid_project("v2 definition has no phone plan"));
    }
    const std::string json = language_protocol::to_compact_json(*definition.phone_plan);
    const std::string provenance = parents_ron({});
    auto stored = store_.put_cache({.track_id = track_id,
                                    .stage = "phone_plan",
                                    .cache_key = key,
                                    .origin = kDefinitionsOrigin,
                                    .pinned = false,
                                    .codec = "json",
                                    .provenance_ron = provenance,
                                    .payload = bytes_of(json)});
    if (!stored) {
        return std::unexpected(StudioFailure::from_store(stored.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::PhonePlan, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(stored->artifact_id);
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_engine_score_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, const Emit& emit) {
    auto plan_id = ensure_phone_plan_for_definition(request, track_id, definition, emit);
    if (!plan_id) {
        return plan_id;
    }
    const std::string key = definition.engine_score_cache_key();
    auto found = store_.find_cache(track_id, "engine_score", key);
    if (!found) {
        return std::unexpected(StudioFailure::from_store(found.error()));
    }
    if (*found) {
        if (auto sent = emit_cache(request, track_id, Stage::EngineScore, key, true, emit); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        return std::move((*found)->artifact_id);
    }
    if (auto sent = emit_cache(request, track_id, Stage::EngineScore, key, false, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (!definition.engine_score) {
        return std::unexpected(StudioFailure::invalid_project("v2 definition has no engine score"));
    }
    if (auto valid = definition.engine_score->validate(); !valid) {
        return std::unexpected(StudioFailure::invalid_project(valid.error().message()));
    }
    const std::string json = language_protocol::to_compact_json(*definition.engine_score);
    const std::string parents[] = {*plan_id};
    const std::string provenance = parents_ron(parents);
    auto stored = store_.put_cache({.track_id = track_id,
                                    .stage = "engine_score",
                                    .cache_key = key,
                                    .origin = kDefinitionsOrigin,
                                    .pinned = false,
                                    .codec = "json",
                                    .provenance_ron = provenance,
                                    .payload = bytes_of(json)});
    if (!stored) {
        return std::unexpected(StudioFailure::from_store(stored.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::EngineScore, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(stored->artifact_id);
}

} // namespace engine::studio
