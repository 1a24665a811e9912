/*
 * Serves one studio request from its kind to its last event. handle_request picks the handler; the
 * handlers defined here call the engine, send their events and close a success with Completed,
 * while a failure is returned to the caller instead of being sent. Apart from handshake, cancel
 * and shutdown, a request must match the project revision it was staged at. Stage, preview and
 * export requests compare the revision again after the work, because the project may have changed
 * while they ran.
 */
#include "engine/studio/request_dispatch.h"

#include "engine/studio/capabilities.h"
#include "engine/studio/f0_regeneration.h"
#include "engine/studio/mix_stage.h"

#include "project_store/stereo_mix.h"

#include "base/unicode.h"
#include "base/version.h"
#include "project_store/track_definition.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace engine::studio {

namespace {

namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;

// Compared exactly, case included. The failure text in handshake spells the name out on its own,
// so the two have to be changed together.
constexpr std::string_view kClientName = "velmora";

// The project must still be at the revision the request was staged at.
std::expected<void, StudioFailure> check_revision(StudioEngine& engine, const Request& request) {
    auto revision = engine.store().revision();
    if (!revision) {
        return std::unexpected(StudioFailure::from_store(revision.error()));
    }
    // Any difference is stale, whether the project is ahead of the request or behind it.
    if (*revision != request.revision) {
        return std::unexpected(StudioFailure::stale());
    }
    return {};
}

std::expected<void, StudioFailure> handshake(const Request& request, const request::Handshake& hello,
                                             const Emit& emit) {
    // Both name and version must be equal; there is no range of compatible versions. The failure
    // is not retryable, since the same pair would be refused again.
    if (hello.client_name != kClientName || hello.client_version != base::kVersion) {
        return std::unexpected(StudioFailure{
            .code = studio_protocol::FailureCode::ProtocolMismatch,
            .message = fmt::format("incompatible studio client `{}` {}; engine requires velmora {}",
                                   hello.client_name, hello.client_version, base::kVersion),
            .retryable = false});
    }
    if (auto sent = send_event(emit, request,
                               event::HandshakeReady{.engine_version = std::string(base::kVersion),
                                                     .capabilities = capabilities()});
        !sent) {
        return sent;
    }
    return send_event(emit, request, event::Completed{});
}

// The Stage a stage-cache row's stage text names, legacy texts included.
std::optional<studio_protocol::Stage> stage_of_text(std::string_view text) {
    using studio_protocol::Stage;
    // Two texts lead to PhonePlan and two to PredictedF0, so the table cannot be read backwards to
    // get a row's text. The match is exact. A text that is not listed, such as
    // "preview_definition", gives no stage, and describe_artifact then fails the request as an
    // invalid project.
    static constexpr std::pair<std::string_view, Stage> kStages[] = {{"phone_plan", Stage::PhonePlan},
                                                                     {"labels", Stage::PhonePlan},
                                                                     {"engine_score", Stage::EngineScore},
                                                                     {"timing", Stage::Timing},
                                                                     {"predicted_f0", Stage::PredictedF0},
                                                                     {"raw_f0", Stage::PredictedF0},
                                                                     {"selected_f0", Stage::SelectedF0},
                                                                     {"mel", Stage::Mel},
                                                                     {"stem", Stage::Stem},
                                                                     {"mix", Stage::Mix}};
    for (const auto& [name, stage] : kStages) {
        if (name == text) {
            return stage;
        }
    }
    return std::nullopt;
}

// A stage-cache artifact, else an audio row, described by its stage, codec
// and provenance.
std::expected<void, StudioFailure> describe_artifact(StudioEngine& engine, const Request& request,
                                                     const request::DescribeArtifact& describe,
                                                     const Emit& emit) {
    event::ArtifactDescription description;
    description.artifact_id = describe.artifact_id;
    // Rows are described by their fields alone: no payload is read, no
    // audio decoded.
    auto artifact = engine.store().cache_header_by_id(describe.artifact_id);
    if (artifact) {
        const auto stage = stage_of_text(artifact->stage);
        if (!stage) {
            return std::unexpected(
                StudioFailure::invalid_project(fmt::format("unknown stage `{}`", artifact->stage)));
        }
        description.track_id = artifact->track_id;
        description.stage = *stage;
        description.codec = artifact->codec;
        description.provenance_text = artifact->provenance_ron;
    } else if (artifact.error().kind == project_store::StoreError::Kind::NotFound) {
        // Only a missing cache row leads here. Any other store error is returned below, so that a
        // failing store is not mistaken for an id that belongs to an audio row.
        auto audio = engine.store().audio_header(describe.artifact_id);
        if (!audio) {
            return std::unexpected(StudioFailure::from_store(audio.error()));
        }
        // Reference audio shares the audio rows with stems and mixes but no stage produces it, so
        // it has no stage to report.
        if (audio->role == project_store::AudioRole::Reference) {
            return std::unexpected(
                StudioFailure::invalid_project("reference audio is not a generated artifact"));
        }
        description.track_id = audio->track_id;
        // With Reference ruled out, every role other than Mix is described as a stem. A new audio
        // role would be reported that way too unless it is handled before this line.
        description.stage = audio->role == project_store::AudioRole::Mix ? studio_protocol::Stage::Mix
                                                                         : studio_protocol::Stage::Stem;
        // A constant for audio rows, unlike the cache branch, which takes the codec from the row.
        description.codec = "flac";
        description.provenance_text = audio->metadata_ron;
    } else {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    if (auto sent = send_event(emit, request, std::move(description)); !sent) {
        return sent;
    }
    // Takes the id from the request, because the description has been moved into the event above.
    return send_event(emit, request, event::Completed{.artifact_id = describe.artifact_id});
}

// The definition a preview renders: the editor's artifact of the track,
// read and normalised as a stored definition is.
std::expected<project_store::VocalTrackDefinition, StudioFailure>
preview_definition(StudioEngine& engine, const request::PreviewTimingPitch& preview) {
    // Needs the payload itself, unlike describe_artifact, which gets by with the header.
    auto artifact = engine.store().cache_by_id(preview.definition_artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    // The id comes with the request and could name any cache row. These checks keep another
    // track's definition, or the output of some stage, from being parsed as this track's preview.
    if (artifact->track_id != preview.track_id || artifact->stage != "preview_definition" ||
        artifact->codec != "ron") {
        return std::unexpected(StudioFailure::invalid_project(
            "preview definition artifact has the wrong owner, stage, or codec"));
    }
    // A view into the payload, not a copy: the artifact has to stay alive until the definition is
    // parsed.
    const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                artifact->payload.size());
    // Checked before parsing, so that broken bytes get their own message instead of a parse error.
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(StudioFailure::invalid_project("preview definition is not UTF-8"));
    }
    auto definition = project_store::read_track_definition(text);
    if (!definition) {
        return std::unexpected(StudioFailure::invalid_project(
            fmt::format("preview definition RON: {}", definition.error().text())));
    }
    // This and the next call change the parsed definition in place, so the stages below work from
    // the repaired form and not from the text as read.
    repair_legacy_phone_plan(*definition, "preview definition");
    resolve_definition_model_path(*definition);
    return std::move(*definition);
}

using Result = std::expected<void, StudioFailure>;
using Id = std::expected<std::string, StudioFailure>;

// The artifact id of one stage of the track, each stage ensuring those it
// depends on.
Id ensure_stage(StudioEngine& engine, const Request& request, const request::EnsureStage& ensure,
                const output::CancellationToken& cancel, const Emit& emit) {
    using studio_protocol::Stage;
    const std::string_view track = ensure.track_id;
    // Most stages go straight to the engine by track id. The first two and PredictedF0 fetch the
    // definition revision here and pass the definition on.
    switch (ensure.stage) {
    case Stage::PhonePlan:
    case Stage::EngineScore: {
        auto revision = engine.definition_revision(track);
        if (!revision) {
            return std::unexpected(std::move(revision.error()));
        }
        // A reference into the revision; the local `revision` keeps it alive for the call below.
        const project_store::VocalTrackDefinition& definition = (*revision)->stored.definition;
        return ensure.stage == Stage::PhonePlan
                   ? engine.ensure_phone_plan_for_definition(request, track, definition, emit)
                   : engine.ensure_engine_score_for_definition(request, track, definition, emit);
    }
    case Stage::Timing:
        return engine.ensure_timing(request, track, cancel, emit);
    // Timing, timed score and pitch all start from this one revision. Fetching the definition
    // again between the steps could pair the pitch with timing made from an older definition.
    case Stage::PredictedF0: {
        auto revision = engine.definition_revision(track);
        if (!revision) {
            return std::unexpected(std::move(revision.error()));
        }
        const project_store::VocalTrackDefinition& definition = (*revision)->stored.definition;
        auto timing = engine.ensure_timing_for_definition(request, track, definition, cancel, emit);
        if (!timing) {
            return timing;
        }
        auto timed = engine.timed_score(*revision, *timing);
        if (!timed) {
            return std::unexpected(std::move(timed.error()));
        }
        // The pitch source is built from objects that `revision` and `timed` hold, so both locals
        // have to outlive this call.
        return engine.ensure_predicted_f0_for_definition(
            request, track, definition,
            PitchSource{.timing_artifact_id = *timing, .base = *(*revision)->base, .timed = **timed}, cancel,
            emit);
    }
    case Stage::SelectedF0:
        return engine.ensure_selected_f0(request, track, cancel, emit);
    case Stage::Mel:
        return engine.ensure_mel(request, track, cancel, emit);
    case Stage::Stem:
        return engine.ensure_stem(request, track, cancel, emit);
    // The mix covers the whole project, so the track id of the request plays no part here.
    case Stage::Mix:
        return ensure_mix(engine, request, cancel, emit);
    }
    // Reached only by a stage value that the switch does not list.
    return std::unexpected(StudioFailure::invalid_project("unknown stage"));
}

// After the work: whether the project moved on meanwhile.
std::expected<bool, StudioFailure> revision_moved(StudioEngine& engine, const Request& request) {
    auto revision = engine.store().revision();
    if (!revision) {
        return std::unexpected(StudioFailure::from_store(revision.error()));
    }
    // Returns the answer instead of failing as check_revision does, so that a caller can still
    // announce its artifact before it reports the request as stale.
    return *revision != request.revision;
}

Result handle_ensure_stage(StudioEngine& engine, const Request& request, const request::EnsureStage& ensure,
                           const output::CancellationToken& cancel, const Emit& emit) {
    // Tested before any work, so a request cancelled while it waited starts no stage.
    if (cancel.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    auto id = ensure_stage(engine, request, ensure, cancel, emit);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    auto moved = revision_moved(engine, request);
    if (!moved) {
        return std::unexpected(std::move(moved.error()));
    }
    // The artifact is announced even if the project has moved on, with the stale flag set. For a
    // request staged at revision 7 in a project now at 8, the editor gets ArtifactReady marked
    // stale, and then the request ends with the stale failure and no Completed.
    if (auto sent = send_event(
            emit, request,
            event::ArtifactReady{
                .track_id = ensure.track_id, .stage = ensure.stage, .artifact_id = *id, .stale = *moved});
        !sent) {
        return sent;
    }
    if (*moved) {
        return std::unexpected(StudioFailure::stale());
    }
    // The id was copied into the event above, so it can be moved out here.
    return send_event(emit, request, event::Completed{.artifact_id = std::move(*id)});
}

Result handle_preview(StudioEngine& engine, const Request& request,
                      const request::PreviewTimingPitch& preview, const output::CancellationToken& cancel,
                      const Emit& emit) {
    auto definition = preview_definition(engine, preview);
    if (!definition) {
        return std::unexpected(std::move(definition.error()));
    }
    // Works from the preview's own definition, not from the one stored for the track. Timing is
    // needed even when only pitch is wanted, since the pitch call takes its artifact id.
    auto timing = engine.ensure_timing_for_definition(request, preview.track_id, *definition, cancel, emit);
    if (!timing) {
        return std::unexpected(std::move(timing.error()));
    }
    if (auto sent = send_event(emit, request,
                               event::ArtifactReady{.track_id = preview.track_id,
                                                    .stage = studio_protocol::Stage::Timing,
                                                    .artifact_id = *timing});
        !sent) {
        return sent;
    }
    // Completed names the last artifact made: the timing one, or the selected F0 if the preview
    // asked for pitch.
    std::string result = *timing;
    if (preview.pitch) {
        auto selected = engine.ensure_selected_f0_for_definition(request, preview.track_id, *definition,
                                                                 *timing, cancel, emit);
        if (!selected) {
            return std::unexpected(std::move(selected.error()));
        }
        if (auto sent = send_event(emit, request,
                                   event::ArtifactReady{.track_id = preview.track_id,
                                                        .stage = studio_protocol::Stage::SelectedF0,
                                                        .artifact_id = *selected});
            !sent) {
            return sent;
        }
        result = std::move(*selected);
    }
    // The artifacts have been announced by now. A project that moved on only changes the ending,
    // from Completed to the stale failure.
    auto moved = revision_moved(engine, request);
    if (!moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (*moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return send_event(emit, request, event::Completed{.artifact_id = std::move(result)});
}

Result handle_export_mix(StudioEngine& engine, const Request& request, const request::ExportMix& export_mix,
                         const output::CancellationToken& cancel, const Emit& emit) {
    auto mix_id = ensure_mix(engine, request, cancel, emit);
    if (!mix_id) {
        return std::unexpected(std::move(mix_id.error()));
    }
    // Compared before the file is written, so an export that has become stale leaves the
    // destination untouched.
    auto moved = revision_moved(engine, request);
    if (!moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (*moved) {
        return std::unexpected(StudioFailure::stale());
    }
    // ensure_mix returns only an id, and on a cache hit it never loads the samples, so they are
    // read from the store here in both cases.
    auto mix = engine.store().audio(*mix_id);
    if (!mix) {
        return std::unexpected(StudioFailure::from_store(mix.error()));
    }
    // The destination comes from the editor, the parent process on the other
    // end of the pipe; this server is never reachable by anyone else.
    if (auto written = project_store::export_stereo_wav(export_mix.destination, mix->samples); !written) {
        return std::unexpected(StudioFailure::from_store(written.error()));
    }
    // Runs after the file is written, so a failure here fails the request although the export
    // already exists.
    if (auto done = engine.store().checkpoint(); !done) {
        return std::unexpected(StudioFailure::from_store(done.error()));
    }
    return send_event(emit, request, event::Completed{.artifact_id = std::move(*mix_id)});
}

// ModelLoad, ModelKeepAlive and the three ModelSections kinds: change the
// desired sections, then make the resident ones match.
Result handle_sections(StudioEngine& engine, const Request& request, const output::CancellationToken& cancel,
                       const Emit& emit) {
    // Starts out as success. The unload branch relies on that, as its removal reports no result.
    Result changed;
    bool announce_keys = false;
    // The flag passed to the engine is false for both load kinds and true for both keep-alive
    // kinds. ModelLoad and ModelKeepAlive name whole models, which are turned into section
    // requests first, so that all kinds share one desired set.
    if (const auto* load = std::get_if<request::ModelLoad>(&request.kind)) {
        changed = engine.update_section_desired(whole_voice_requests(load->models), false);
    } else if (const auto* keep = std::get_if<request::ModelKeepAlive>(&request.kind)) {
        changed = engine.update_section_desired(whole_voice_requests(keep->models), true);
        announce_keys = true;
    } else if (const auto* sections_load = std::get_if<request::ModelSectionsLoad>(&request.kind)) {
        changed = engine.update_section_desired(sections_load->models, false);
    } else if (const auto* sections_keep = std::get_if<request::ModelSectionsKeepAlive>(&request.kind)) {
        changed = engine.update_section_desired(sections_keep->models, true);
    } else if (const auto* unload = std::get_if<request::ModelSectionsUnload>(&request.kind)) {
        engine.remove_section_desired(unload->models);
    }
    // A failed update returns before reconciling, so no section is loaded or dropped on its
    // account.
    if (!changed) {
        return changed;
    }
    // Runs for every kind, unload included: the branches above change only what is wanted, and
    // this call acts on it.
    if (auto reconciled = engine.reconcile_sections(request, cancel, emit); !reconciled) {
        return reconciled;
    }
    // Only ModelKeepAlive is answered with the identities, and only after reconciling has
    // succeeded. They cover the engine's whole desired set, not just the models of this request.
    if (announce_keys) {
        if (auto sent =
                send_event(emit, request, event::ModelKeepAlive{.model_keys = engine.desired_identities()});
            !sent) {
            return sent;
        }
    }
    return send_event(emit, request, event::Completed{});
}

} // namespace

// The order of the tests matters: kinds that do not depend on the project come first, then the
// revision check, then the work under a watched cancellation token.
std::expected<void, StudioFailure> handle_request(StudioEngine& engine, const Request& request,
                                                  const output::CancellationToken& cancel, const Emit& emit) {
    // Answered before the revision check, so a client can connect whatever revision the project is
    // at.
    if (const auto* hello = std::get_if<request::Handshake>(&request.kind)) {
        return handshake(request, *hello, emit);
    }
    // Both succeed here without sending any event, Completed included.
    if (std::holds_alternative<request::CancelJob>(request.kind) ||
        std::holds_alternative<request::Shutdown>(request.kind)) {
        return {};
    }
    if (auto current = check_revision(engine, request); !current) {
        return current;
    }
    // Resets the engine's watch to an empty token on every way out, early returns included.
    // Without it the engine would still hold this request's token when the next one is served.
    struct WatchedCancellation {
        StudioEngine& engine;
        ~WatchedCancellation() { engine.watch_cancellation({}); }
    };
    engine.watch_cancellation(cancel.stop_token());
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
    // and end the watch before the work begins.
    const WatchedCancellation watched{engine};
    if (const auto* describe = std::get_if<request::DescribeArtifact>(&request.kind)) {
        return describe_artifact(engine, request, *describe, emit);
    }
    if (const auto* ensure = std::get_if<request::EnsureStage>(&request.kind)) {
        return handle_ensure_stage(engine, request, *ensure, cancel, emit);
    }
    if (const auto* preview = std::get_if<request::PreviewTimingPitch>(&request.kind)) {
        return handle_preview(engine, request, *preview, cancel, emit);
    }
    if (const auto* export_mix = std::get_if<request::ExportMix>(&request.kind)) {
        return handle_export_mix(engine, request, *export_mix, cancel, emit);
    }
    if (const auto* regenerate = std::get_if<request::RegenerateF0>(&request.kind)) {
        return regenerate_f0(engine, request, *regenerate, cancel, emit);
    }
    // Every kind not matched above ends up here. A new request kind needs its own branch before
    // this line, or it would only reconcile the sections and report Completed.
    return handle_sections(engine, request, cancel, emit);
}

} // namespace engine::studio
