// The records of the studio conversation between the editor and the engine's
// render server.
//
// The editor writes a Request for each thing it asks; the engine answers every
// request with a stream of Events tagged with that request's identifiers. The
// order of the fields below is also their order on the wire, and the order of
// the alternatives of each variant and enumeration is their index on the wire
// (payload.h), so neither may be rearranged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace studio_protocol {

// Written into every request and event; neither side compares it when
// reading (the Handshake request settles compatibility).
inline constexpr std::string_view kProtocolId = "quillstone.studio/v1";

// The render stages, in pipeline order.
enum class Stage : std::uint32_t { PhonePlan, EngineScore, Timing, PredictedF0, SelectedF0, Mel, Stem, Mix };

// The separately loadable parts of a voice model.
enum class ModelSection : std::uint32_t { Timing, Pitch, Acoustic, Vocoder };

enum class ModelSectionLifecycleState : std::uint32_t { Queued, Loading, Resident, Unloading, Unloaded };

// Why a request failed. The editor shows the case name to users.
enum class FailureCode : std::uint32_t {
    MalformedRequest, // a request frame was unreadable or did not decode
    ProtocolMismatch, // the handshake's client name or version is not the required one
    StaleRevision,    // the project revision changed while the request ran
    MissingArtifact,  // a stored record the request needs does not exist
    InvalidProject,   // the project store refused the request
    Cancelled,        // the job was cancelled
    Engine,           // the render itself failed
    Io,               // an input or output failure
};

// The model that ran in an inference metric.
enum class InferenceProcess : std::uint32_t { Timing, Pitch, Mel, Vocoder };

// The value type of a render control.
enum class ControlType : std::uint32_t { Boolean, Integer, Number, String, Choice };

// The stages whose cached results a change of a control makes obsolete.
enum class CacheScope : std::uint32_t { TimingAndLater, F0AndLater, MelAndLater, StemAndLater, MixOnly };

// A render control's value: one of four kinds, each with one value.
namespace control_value {
struct Boolean {
    bool value = false;
    friend bool operator==(const Boolean&, const Boolean&) = default;
};
struct Integer {
    std::int64_t value = 0;
    friend bool operator==(const Integer&, const Integer&) = default;
};
struct Number {
    double value = 0.0;
    friend bool operator==(const Number&, const Number&) = default;
};
struct String {
    std::string value;
    friend bool operator==(const String&, const String&) = default;
};
} // namespace control_value

using ControlValue = std::variant<control_value::Boolean, control_value::Integer, control_value::Number,
                                  control_value::String>;

// One render control the engine accepts, sent in HandshakeReady.
struct CapabilityDescriptor {
    std::string name;
    ControlType value_type = ControlType::Boolean;
    std::optional<double> minimum;
    std::optional<double> maximum;
    ControlValue default_value; // `default` on the wire; a C++ keyword here
    CacheScope cache_scope = CacheScope::TimingAndLater;

    friend bool operator==(const CapabilityDescriptor&, const CapabilityDescriptor&) = default;
};

struct ModelLoadRequest {
    std::string track_id;
    std::optional<std::string> definition_artifact_id;

    friend bool operator==(const ModelLoadRequest&, const ModelLoadRequest&) = default;
};

struct ModelSectionsRequest {
    std::string track_id;
    std::optional<std::string> definition_artifact_id;
    std::vector<ModelSection> sections;

    friend bool operator==(const ModelSectionsRequest&, const ModelSectionsRequest&) = default;
};

struct ModelSectionsUnloadRequest {
    std::string track_id;
    std::vector<ModelSection> sections;

    friend bool operator==(const ModelSectionsUnloadRequest&, const ModelSectionsUnloadRequest&) = default;
};

// What a request asks, one struct per kind.
namespace request {

// First request to a new engine child.
struct Handshake {
    std::string client_name;
    std::string client_version;
    friend bool operator==(const Handshake&, const Handshake&) = default;
};
// Make one stage of a track's render available.
struct EnsureStage {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    friend bool operator==(const EnsureStage&, const EnsureStage&) = default;
};
// Preview the timing (and with `pitch` the pitch) of a stored preview definition.
struct PreviewTimingPitch {
    std::string track_id;
    std::string definition_artifact_id;
    bool pitch = false;
    friend bool operator==(const PreviewTimingPitch&, const PreviewTimingPitch&) = default;
};
// Predict a track's F0 anew from the cursor frame on.
struct RegenerateF0 {
    std::string track_id;
    std::uint64_t cursor_frame = 0;
    std::uint32_t seed = 0;
    friend bool operator==(const RegenerateF0&, const RegenerateF0&) = default;
};
struct DescribeArtifact {
    std::string artifact_id;
    friend bool operator==(const DescribeArtifact&, const DescribeArtifact&) = default;
};
struct ModelLoad {
    std::vector<ModelLoadRequest> models;
    friend bool operator==(const ModelLoad&, const ModelLoad&) = default;
};
struct ModelKeepAlive {
    std::vector<ModelLoadRequest> models;
    friend bool operator==(const ModelKeepAlive&, const ModelKeepAlive&) = default;
};
// Write the project's stereo mix to a file.
struct ExportMix {
    std::string destination;
    friend bool operator==(const ExportMix&, const ExportMix&) = default;
};
// Cancel the running job with that job id; may be sent while another request runs.
struct CancelJob {
    std::string target_job_id;
    friend bool operator==(const CancelJob&, const CancelJob&) = default;
};
struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
struct ModelSectionsLoad {
    std::vector<ModelSectionsRequest> models;
    friend bool operator==(const ModelSectionsLoad&, const ModelSectionsLoad&) = default;
};
struct ModelSectionsUnload {
    std::vector<ModelSectionsUnloadRequest> models;
    friend bool operator==(const ModelSectionsUnload&, const ModelSectionsUnload&) = default;
};
struct ModelSectionsKeepAlive {
    std::vector<ModelSectionsRequest> models;
    friend bool operator==(const ModelSectionsKeepAlive&, const ModelSectionsKeepAlive&) = default;
};

} // namespace request

using RequestKind =
    std::variant<request::Handshake, request::EnsureStage, request::PreviewTimingPitch, request::RegenerateF0,
                 request::DescribeArtifact, request::ModelLoad, request::ModelKeepAlive, request::ExportMix,
                 request::CancelJob, request::Shutdown, request::ModelSectionsLoad,
                 request::ModelSectionsUnload, request::ModelSectionsKeepAlive>;

// What happened, one struct per kind.
namespace event {

// First event of every request.
struct Accepted {
    friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct HandshakeReady {
    std::string engine_version;
    std::vector<CapabilityDescriptor> capabilities;
    friend bool operator==(const HandshakeReady&, const HandshakeReady&) = default;
};
// A stage of a track was looked up in the stage cache.
struct Cache {
    bool hit = false;
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string cache_key;
    friend bool operator==(const Cache&, const Cache&) = default;
};
struct SingerLoading {
    std::string model_path;
    friend bool operator==(const SingerLoading&, const SingerLoading&) = default;
};
struct TrackProgress {
    std::string track_id;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    friend bool operator==(const TrackProgress&, const TrackProgress&) = default;
};
struct StageProgress {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    float fraction = 0.0f;
    friend bool operator==(const StageProgress&, const StageProgress&) = default;
};
// One phrase of a stage was inferred.
struct PhraseProgress {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::uint64_t phrase_index = 0;
    std::uint64_t phrase_count = 0;
    std::uint64_t frame_start = 0;
    std::uint64_t frame_end = 0;
    std::uint64_t total_frames = 0;
    friend bool operator==(const PhraseProgress&, const PhraseProgress&) = default;
};
struct ArtifactReady {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string artifact_id;
    bool stale = false;
    friend bool operator==(const ArtifactReady&, const ArtifactReady&) = default;
};
// Answer to DescribeArtifact.
struct ArtifactDescription {
    std::string artifact_id;
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string codec;
    std::string provenance_text;
    friend bool operator==(const ArtifactDescription&, const ArtifactDescription&) = default;
};
struct ModelKeepAlive {
    std::vector<std::string> model_keys;
    friend bool operator==(const ModelKeepAlive&, const ModelKeepAlive&) = default;
};
// Terminal success of a request.
struct Completed {
    std::optional<std::string> artifact_id;
    friend bool operator==(const Completed&, const Completed&) = default;
};
// Terminal failure of a request.
struct Failed {
    FailureCode code = FailureCode::MalformedRequest;
    std::string message;
    bool retryable = false;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct ModelSectionState {
    std::string track_id;
    ModelSection section = ModelSection::Timing;
    ModelSectionLifecycleState state = ModelSectionLifecycleState::Queued;
    friend bool operator==(const ModelSectionState&, const ModelSectionState&) = default;
};
// One inference run finished.
struct InferenceMetric {
    std::string track_id;
    std::string device;
    InferenceProcess process = InferenceProcess::Timing;
    std::uint64_t notes = 0;
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    std::uint64_t elapsed_us = 0;
    friend bool operator==(const InferenceMetric&, const InferenceMetric&) = default;
};

} // namespace event

using EventKind =
    std::variant<event::Accepted, event::HandshakeReady, event::Cache, event::SingerLoading,
                 event::TrackProgress, event::StageProgress, event::PhraseProgress, event::ArtifactReady,
                 event::ArtifactDescription, event::ModelKeepAlive, event::Completed, event::Failed,
                 event::ModelSectionState, event::InferenceMetric>;

// Written by the editor. `request_id` is "request-N" and `job_id` "job-N"
// with the same N, taken from a per-engine-child counter.
struct Request {
    std::string protocol{kProtocolId};
    std::string request_id;
    std::string job_id;
    std::uint64_t revision = 0; // the project revision the request was made against
    RequestKind kind;

    friend bool operator==(const Request&, const Request&) = default;
};

// Written by the engine; identifiers and revision copied from the request it
// answers.
struct Event {
    std::string protocol{kProtocolId};
    std::string request_id;
    std::string job_id;
    std::uint64_t revision = 0;
    EventKind kind;

    // The event answering `request`: a fresh protocol identifier (the
    // request's own is not looked at), its identifiers and its revision.
    static Event for_request(const Request& request, EventKind kind);

    friend bool operator==(const Event&, const Event&) = default;
};

// Case names, used as text by both programs ("StaleRevision", "Mel", ...).
std::string_view name(Stage stage);
std::string_view name(ModelSection section);
std::string_view name(ModelSectionLifecycleState state);
std::string_view name(FailureCode code);
std::string_view name(InferenceProcess process);
std::string_view name(ControlType type);
std::string_view name(CacheScope scope);

// The debug form used in log lines: the case name, then the fields by name,
// e.g. `EnsureStage { track_id: "voice-1", stage: Mel }`.
std::string debug_text(const RequestKind& kind);
std::string debug_text(const EventKind& kind);
std::string debug_text(const Request& request);
std::string debug_text(const Event& event);

} // namespace studio_protocol
