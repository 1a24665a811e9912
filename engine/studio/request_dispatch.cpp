#include "engine/studio/request_dispatch.h"

#include "engine/studio/capabilities.h"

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

constexpr std::string_view kClientName = "velmora";

std::expected<void, StudioFailure> send(const Emit& emit, const Request& request,
                                        studio_protocol::EventKind kind) {
    if (auto sent = emit(Event::for_request(request, std::move(kind))); !sent) {
        return std::unexpected(StudioFailure::from_chain(sent.error()));
    }
    return {};
}

// The project must still be at the revision the request was staged at.
std::expected<void, StudioFailure> check_revision(StudioEngine& engine, const Request& request) {
    auto revision = engine.store().revision();
    if (!revision) {
        return std::unexpected(StudioFailure::from_store(revision.error()));
    }
    if (*revision != request.revision) {
        return std::unexpected(StudioFailure::stale());
    }
    return {};
}

std::expected<void, StudioFailure> handshake(const Request& request, const request::Handshake& hello,
                                             const Emit& emit) {
    if (hello.client_name != kClientName || hello.client_version != base::kVersion) {
        return std::unexpected(StudioFailure{
            .code = studio_protocol::FailureCode::ProtocolMismatch,
            .message = fmt::format("incompatible studio client `{}` {}; engine requires velmora {}",
                                   hello.client_name, hello.client_version, base::kVersion),
            .retryable = false});
    }
    if (auto sent = send(emit, request,
                         event::HandshakeReady{.engine_version = std::string(base::kVersion),
                                               .capabilities = capabilities()});
        !sent) {
        return sent;
    }
    return send(emit, request, event::Completed{});
}

// The Stage a stage-cache row's stage text names, legacy texts included.
std::optional<studio_protocol::Stage> stage_of_text(std::string_view text) {
    using studio_protocol::Stage;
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
    auto artifact = engine.store().cache_by_id(describe.artifact_id);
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
        auto audio = engine.store().audio(describe.artifact_id);
        if (!audio) {
            return std::unexpected(StudioFailure::from_store(audio.error()));
        }
        if (audio->role == project_store::AudioRole::Reference) {
            return std::unexpected(
                StudioFailure::invalid_project("reference audio is not a generated artifact"));
        }
        description.track_id = audio->track_id;
        description.stage = audio->role == project_store::AudioRole::Mix ? studio_protocol::Stage::Mix
                                                                         : studio_protocol::Stage::Stem;
        description.codec = "flac";
        description.provenance_text = audio->metadata_ron;
    } else {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    if (auto sent = send(emit, request, std::move(description)); !sent) {
        return sent;
    }
    return send(emit, request, event::Completed{.artifact_id = describe.artifact_id});
}

// The largest pitch seed, 2^24 - 1: the seed reaches the pitch model as a
// 32-bit float, which holds every integer up to here exactly.
constexpr std::uint32_t kMaxPitchSeed = 16777215;

// The definition a preview renders: the editor's artifact of the track,
// read and normalised as a stored definition is.
std::expected<project_store::VocalTrackDefinition, StudioFailure>
preview_definition(StudioEngine& engine, const request::PreviewTimingPitch& preview) {
    auto artifact = engine.store().cache_by_id(preview.definition_artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    if (artifact->track_id != preview.track_id || artifact->stage != "preview_definition" ||
        artifact->codec != "ron") {
        return std::unexpected(StudioFailure::invalid_project(
            "preview definition artifact has the wrong owner, stage, or codec"));
    }
    const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                artifact->payload.size());
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(StudioFailure::invalid_project("preview definition is not UTF-8"));
    }
    auto definition = project_store::read_track_definition(text);
    if (!definition) {
        return std::unexpected(StudioFailure::invalid_project(
            fmt::format("preview definition RON: {}", definition.error().text())));
    }
    repair_legacy_phone_plan(*definition, "preview definition");
    resolve_definition_model_path(*definition);
    return std::move(*definition);
}

// The kinds whose work lies in the render stages, which are joined to this
// dispatch separately.
std::expected<void, StudioFailure> not_served(const Request& request) {
    static constexpr std::string_view kNames[] = {"Handshake",
                                                  "EnsureStage",
                                                  "PreviewTimingPitch",
                                                  "RegenerateF0",
                                                  "DescribeArtifact",
                                                  "ModelLoad",
                                                  "ModelKeepAlive",
                                                  "ExportMix",
                                                  "CancelJob",
                                                  "Shutdown",
                                                  "ModelSectionsLoad",
                                                  "ModelSectionsUnload",
                                                  "ModelSectionsKeepAlive"};
    static_assert(std::size(kNames) == std::variant_size_v<studio_protocol::RequestKind>);
    return std::unexpected(
        StudioFailure{.code = studio_protocol::FailureCode::Engine,
                      .message = fmt::format("studio request {} is not served by this build yet",
                                             kNames[request.kind.index()]),
                      .retryable = false});
}

} // namespace

std::expected<void, StudioFailure> handle_request(StudioEngine& engine, const Request& request,
                                                  const CancellationToken& cancel, const Emit& emit) {
    if (const auto* hello = std::get_if<request::Handshake>(&request.kind)) {
        return handshake(request, *hello, emit);
    }
    if (std::holds_alternative<request::CancelJob>(request.kind) ||
        std::holds_alternative<request::Shutdown>(request.kind)) {
        return {};
    }
    if (auto current = check_revision(engine, request); !current) {
        return current;
    }
    if (const auto* describe = std::get_if<request::DescribeArtifact>(&request.kind)) {
        return describe_artifact(engine, request, *describe, emit);
    }
    if (std::holds_alternative<request::EnsureStage>(request.kind) && cancel.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    if (const auto* preview = std::get_if<request::PreviewTimingPitch>(&request.kind)) {
        if (auto definition = preview_definition(engine, *preview); !definition) {
            return std::unexpected(std::move(definition.error()));
        }
    }
    if (const auto* regenerate = std::get_if<request::RegenerateF0>(&request.kind);
        regenerate != nullptr && regenerate->seed > kMaxPitchSeed) {
        return std::unexpected(StudioFailure::invalid_project(
            fmt::format("pitch seed {} exceeds {}", regenerate->seed, kMaxPitchSeed)));
    }
    // Here the render stages take over.
    return not_served(request);
}

} // namespace engine::studio
