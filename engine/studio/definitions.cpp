// Track definitions as the studio server reads them, and the first two render
// stages: the phone plan and the engine score, copied from the definition
// into the stage cache as compact JSON so that later stages can name them as
// parents.
#include "engine/paths.h"
#include "engine/score/frames.h"
#include "engine/studio/log_target.h"
#include "engine/studio/progress_events.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "logging/process_logging.h"

#include "base/byte_view.h"
#include "base/white_space.h"

#include <fmt/format.h>

namespace engine::studio {

using studio_protocol::Stage;

namespace {

// Recorded as the origin of both the phone plan and the engine score artifacts.
constexpr std::string_view kDefinitionsOrigin = "quillstone";

} // namespace

// Also run again on a held revision's stored path, to see whether that path still resolves to the
// directory the revision was built with.
std::string resolved_model_path(std::string_view model_path) {
    return path_text(resolve_model_dir(std::filesystem::path(model_path)));
}

// Overwrites the path in place, so a caller that needs the stored spelling must copy it first, as
// `revision_of_row` does.
void resolve_definition_model_path(project_store::VocalTrackDefinition& definition) {
    definition.model_path = resolved_model_path(definition.model_path);
}

// Changes the plan inside `definition`; without a plan it does nothing and logs nothing. `source`
// serves only to tell in the log where the definition came from.
void repair_legacy_phone_plan(project_store::VocalTrackDefinition& definition, std::string_view source) {
    if (!definition.phone_plan) {
        return;
    }
    language_protocol::PhonePlan& plan = *definition.phone_plan;
    std::uint64_t invalid = 0;
    for (const language_protocol::PlannedPhone& phone : plan.phones) {
        // Counted before the repair, which may change these fields. Indices start at 0: index 1 of
        // count 2 is valid, while index 0 of count 0 or index 2 of count 2 is counted as invalid.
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

// Builds the base score from the richest form the definition offers. Engine rows win over labels,
// and they are joined with the phone plan and the authored track only if both are there: rows with
// a plan but no track go through `from_engine_score`.
std::expected<score::Score, StudioFailure>
score_for_definition(const project_store::VocalTrackDefinition& definition) {
    if (!definition.engine_score && base::is_blank(definition.labels)) {
        return std::unexpected(StudioFailure::invalid_project(
            "track definition contains neither engine rows nor legacy labels"));
    }
    // The lambda gives the three ways of building one result type, so their errors are turned into
    // a StudioFailure in a single place below.
    auto score = [&]() -> std::expected<score::Score, Error> {
        if (!definition.engine_score) {
            return score::Score::parse_lab_from(definition.labels, "input");
        }
        if (!definition.phone_plan || !definition.authored_track) {
            return score::Score::from_engine_score(*definition.engine_score);
        }
        return score::Score::from_structured(*definition.engine_score, *definition.phone_plan,
                                             *definition.authored_track);
    }();
    if (!score) {
        return std::unexpected(StudioFailure::from_engine(score.error()));
    }
    // Every later stage allocates the track whole at this length (a note at a
    // tempo near zero lasts for days): refused before any of them runs.
    if (auto within = score::render_geometry(score->labels(), "score's labels"); !within) {
        return std::unexpected(StudioFailure::from_engine(within.error()));
    }
    return std::move(*score);
}

// Hands out a copy. `held_revision` compares addresses, so passing this copy to the key methods
// makes them compute the keys anew instead of using the held ones.
std::expected<StoredDefinition, StudioFailure> StudioEngine::definition(std::string_view track_id) {
    auto revision = definition_revision(track_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    return (*revision)->stored;
}

std::expected<std::shared_ptr<const DefinitionRevision>, StudioFailure>
StudioEngine::definition_revision(std::string_view track_id) {
    // The row's stamp alone decides whether the held revision still holds;
    // its text is read only when it does not.
    auto stamp = store_.track_definition_stamp(track_id);
    if (!stamp) {
        return std::unexpected(StudioFailure::from_store(stamp.error()));
    }
    const auto held = held_.revisions.find(track_id);
    // The model path is resolved again because an unchanged row can still lead to another
    // directory; the revision is then rebuilt although revision number and hash both match.
    const bool current =
        held != held_.revisions.end() && held->second->stored.row.revision == stamp->first &&
        held->second->stored.row.definition_hash == stamp->second &&
        resolved_model_path(held->second->stored_model_path) == held->second->stored.definition.model_path;
    std::shared_ptr<const DefinitionRevision> revision;
    if (current) {
        revision = held->second;
    } else {
        auto row = store_.track_definition(track_id);
        if (!row) {
            return std::unexpected(StudioFailure::from_store(row.error()));
        }
        auto made = revision_of_row(std::move(*row), "track definition");
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        revision = std::move(*made);
    }
    // Invalid revisions are held too, so an unchanged bad row gives the same error again without
    // being parsed a second time.
    if (!revision->valid) {
        return std::unexpected(revision->valid.error());
    }
    return revision;
}

// Parses, repairs, resolves and validates one row, in that order, then derives its keys and base
// score. Unlike `definition_revision` it returns an invalid definition as a success, so callers
// must look at `valid` themselves. Only text that can't be parsed is an error here, and that
// leaves any revision already held for the track in place.
std::expected<std::shared_ptr<const DefinitionRevision>, StudioFailure>
StudioEngine::revision_of_row(project_store::TrackDefinition row, std::string_view source) {
    // Compares the entire row, text included, where `definition_revision` goes by the stamp alone.
    if (const auto held = held_.revisions.find(row.track_id);
        held != held_.revisions.end() && held->second->stored.row == row &&
        resolved_model_path(held->second->stored_model_path) == held->second->stored.definition.model_path) {
        return held->second;
    }
    auto parsed = project_store::read_track_definition(row.ron);
    if (!parsed) {
        return std::unexpected(
            StudioFailure::invalid_project(fmt::format("track RON: {}", parsed.error().text())));
    }
    repair_legacy_phone_plan(*parsed, source);
    // Must be copied before the next line replaces it: later checks resolve this original text
    // again and compare the result with `definition.model_path`.
    std::string stored_model_path = parsed->model_path;
    resolve_definition_model_path(*parsed);
    // A default-constructed `expected<void>` means success, so only a failed validation has to
    // assign it.
    std::expected<void, StudioFailure> valid;
    if (auto checked = parsed->validate(); !checked) {
        valid = std::unexpected(StudioFailure::from_store(checked.error()));
    }
    // Only a valid definition has keys and a score.
    std::string phone_plan_key = valid ? parsed->phone_plan_cache_key() : std::string();
    std::string engine_score_key = valid ? parsed->engine_score_cache_key() : std::string();
    // A score that can't be built does not make the revision invalid. Its error stays in `base`
    // and comes out when `timed_score` needs the score.
    std::expected<score::Score, StudioFailure> base =
        valid ? score_for_definition(*parsed) : std::unexpected(valid.error());
    auto revision = std::make_shared<DefinitionRevision>(
        DefinitionRevision{.stored = StoredDefinition{std::move(row), std::move(*parsed)},
                           .stored_model_path = std::move(stored_model_path),
                           .valid = std::move(valid),
                           .phone_plan_key = std::move(phone_plan_key),
                           .engine_score_key = std::move(engine_score_key),
                           .base = std::move(base)});
    std::shared_ptr<const DefinitionRevision> kept = std::move(revision);
    // Replaces the track's earlier revision in the map; whoever still shares the old one keeps it
    // alive and unchanged. The id is read from `kept` because `row` has been moved from.
    held_.revisions.insert_or_assign(kept->stored.row.track_id, kept);
    // The held timing belongs to the replaced revision. `timed_score` would reject it anyway, but
    // until erased it would keep that revision in memory.
    held_.timings.erase(kept->stored.row.track_id);
    return kept;
}

// Applies a timing artifact to the revision's base score and holds one result per track. Asking
// for another artifact of the same track displaces the one held before.
std::expected<std::shared_ptr<const score::Score>, StudioFailure>
StudioEngine::timed_score(const std::shared_ptr<const DefinitionRevision>& revision,
                          std::string_view timing_artifact_id) {
    if (!revision->base) {
        return std::unexpected(revision->base.error());
    }
    const std::string& track_id = revision->stored.row.track_id;
    // The revision is compared by pointer, so a rebuilt revision never matches, even if its
    // contents are equal.
    if (const auto held = held_.timings.find(track_id);
        held != held_.timings.end() && held->second.revision == revision &&
        held->second.timing_artifact_id == timing_artifact_id) {
        return held->second.timed;
    }
    auto timed = cached_timed_score(timing_artifact_id, *revision->base);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    auto kept = std::make_shared<const score::Score>(std::move(*timed));
    held_.timings.insert_or_assign(track_id, HeldTiming{revision, std::string(timing_artifact_id), kept});
    return kept;
}

// Finds the held revision that `definition` is part of, by address and not by content. A copy, or
// a definition built elsewhere, gives null even when it is equal, so an edited copy can't pick up
// keys that belong to the held text.
std::shared_ptr<const DefinitionRevision>
StudioEngine::held_revision(std::string_view track_id,
                            const project_store::VocalTrackDefinition& definition) const {
    const auto held = held_.revisions.find(track_id);
    if (held == held_.revisions.end() || &held->second->stored.definition != &definition) {
        return nullptr;
    }
    return held->second;
}

// Takes the key computed with the held revision if `definition` is that very object, and otherwise
// derives it from the definition.
std::string StudioEngine::engine_score_key_of(std::string_view track_id,
                                              const project_store::VocalTrackDefinition& definition) const {
    if (const auto held = held_revision(track_id, definition)) {
        return held->engine_score_key;
    }
    return definition.engine_score_cache_key();
}

std::string StudioEngine::timing_key_of(std::string_view track_id,
                                        const project_store::VocalTrackDefinition& definition,
                                        std::string_view fingerprint) const {
    const std::string engine_key = engine_score_key_of(track_id, definition);
    // These are views: `engine_key` must stay a named local that outlives the `stage_key` call.
    const std::string_view parts[] = {engine_key, fingerprint};
    return stage_key(Stage::Timing, definition, parts);
}

// Last link of a chain: the engine score key goes into the timing key, and the timing key into
// this one. `fingerprint` enters at both steps.
std::string StudioEngine::predicted_key_of(std::string_view track_id,
                                           const project_store::VocalTrackDefinition& definition,
                                           std::string_view fingerprint) const {
    const std::string timing_key = timing_key_of(track_id, definition, fingerprint);
    const std::string_view parts[] = {timing_key, fingerprint};
    return stage_key(Stage::PredictedF0, definition, parts);
}

// Returns the id of the cached plan, storing the plan first if there is none under its key. The
// lookup comes before the check for a plan, so a hit succeeds even for a definition without one.
std::expected<std::string, StudioFailure> StudioEngine::ensure_phone_plan_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, const Emit& emit) {
    const auto held = held_revision(track_id, definition);
    const std::string key = held ? held->phone_plan_key : definition.phone_plan_cache_key();
    auto found =
        find_stage(request, track_id, Stage::PhonePlan, "phone_plan", key, MissProgress::CacheOnly, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (*found) {
        return std::move(**found);
    }
    if (!definition.phone_plan) {
        return std::unexpected(StudioFailure::invalid_project("v2 definition has no phone plan"));
    }
    const std::string json = language_protocol::to_compact_json(*definition.phone_plan);
    // The plan is the first stage and so names no parents.
    const std::string provenance = parents_ron({});
    auto stored = store_.put_cache({.track_id = track_id,
                                    .stage = "phone_plan",
                                    .cache_key = key,
                                    .origin = kDefinitionsOrigin,
                                    .pinned = false,
                                    .codec = "json",
                                    .provenance_ron = provenance,
                                    .payload = base::bytes_of(json)});
    if (!stored) {
        return std::unexpected(StudioFailure::from_store(stored.error()));
    }
    // Sent only once the artifact is stored. If sending fails the call fails too, but the stored
    // plan remains.
    if (auto sent = emit_stage_progress(request, track_id, Stage::PhonePlan, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(stored->artifact_id);
}

// Works like the phone plan step, with that step run first: its artifact id is needed as the
// parent of the engine score, and its failure ends the call before any lookup here.
std::expected<std::string, StudioFailure> StudioEngine::ensure_engine_score_for_definition(
    const studio_protocol::Request& request, std::string_view track_id,
    const project_store::VocalTrackDefinition& definition, const Emit& emit) {
    auto plan_id = ensure_phone_plan_for_definition(request, track_id, definition, emit);
    if (!plan_id) {
        return plan_id;
    }
    const std::string key = engine_score_key_of(track_id, definition);
    auto found =
        find_stage(request, track_id, Stage::EngineScore, "engine_score", key, MissProgress::CacheOnly, emit);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (*found) {
        return std::move(**found);
    }
    if (!definition.engine_score) {
        return std::unexpected(StudioFailure::invalid_project("v2 definition has no engine score"));
    }
    // Runs only on a cache miss and before anything is written, so rows that fail validation are
    // not stored by this step.
    if (auto valid = definition.engine_score->validate(); !valid) {
        return std::unexpected(StudioFailure::invalid_project(valid.error().message()));
    }
    const std::string json = language_protocol::to_compact_json(*definition.engine_score);
    // Names the plan by artifact id, not by cache key, as the parent in the provenance.
    const std::string parents[] = {*plan_id};
    const std::string provenance = parents_ron(parents);
    auto stored = store_.put_cache({.track_id = track_id,
                                    .stage = "engine_score",
                                    .cache_key = key,
                                    .origin = kDefinitionsOrigin,
                                    .pinned = false,
                                    .codec = "json",
                                    .provenance_ron = provenance,
                                    .payload = base::bytes_of(json)});
    if (!stored) {
        return std::unexpected(StudioFailure::from_store(stored.error()));
    }
    if (auto sent = emit_stage_progress(request, track_id, Stage::EngineScore, 1.0f, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::move(stored->artifact_id);
}

} // namespace engine::studio
