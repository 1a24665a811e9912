#include "studio_protocol/records.h"

#include "base/debug_text.h"
#include "base/numeric.h"

#include <fmt/format.h>

namespace studio_protocol {

Event Event::for_request(const Request& request, EventKind kind) {
    return Event{std::string(kProtocolId), request.request_id, request.job_id, request.revision,
                 std::move(kind)};
}

std::string_view name(Stage stage) {
    switch (stage) {
    case Stage::PhonePlan:
        return "PhonePlan";
    case Stage::EngineScore:
        return "EngineScore";
    case Stage::Timing:
        return "Timing";
    case Stage::PredictedF0:
        return "PredictedF0";
    case Stage::SelectedF0:
        return "SelectedF0";
    case Stage::Mel:
        return "Mel";
    case Stage::Stem:
        return "Stem";
    case Stage::Mix:
        return "Mix";
    }
    return "?";
}

std::string_view name(ModelSection section) {
    switch (section) {
    case ModelSection::Timing:
        return "Timing";
    case ModelSection::Pitch:
        return "Pitch";
    case ModelSection::Acoustic:
        return "Acoustic";
    case ModelSection::Vocoder:
        return "Vocoder";
    }
    return "?";
}

std::string_view name(ModelSectionLifecycleState state) {
    switch (state) {
    case ModelSectionLifecycleState::Queued:
        return "Queued";
    case ModelSectionLifecycleState::Loading:
        return "Loading";
    case ModelSectionLifecycleState::Resident:
        return "Resident";
    case ModelSectionLifecycleState::Unloading:
        return "Unloading";
    case ModelSectionLifecycleState::Unloaded:
        return "Unloaded";
    }
    return "?";
}

std::string_view name(FailureCode code) {
    switch (code) {
    case FailureCode::MalformedRequest:
        return "MalformedRequest";
    case FailureCode::ProtocolMismatch:
        return "ProtocolMismatch";
    case FailureCode::StaleRevision:
        return "StaleRevision";
    case FailureCode::MissingArtifact:
        return "MissingArtifact";
    case FailureCode::InvalidProject:
        return "InvalidProject";
    case FailureCode::Cancelled:
        return "Cancelled";
    case FailureCode::Engine:
        return "Engine";
    case FailureCode::Io:
        return "Io";
    }
    return "?";
}

std::string_view name(InferenceProcess process) {
    switch (process) {
    case InferenceProcess::Timing:
        return "Timing";
    case InferenceProcess::Pitch:
        return "Pitch";
    case InferenceProcess::Mel:
        return "Mel";
    case InferenceProcess::Vocoder:
        return "Vocoder";
    }
    return "?";
}

std::string_view name(ControlType type) {
    switch (type) {
    case ControlType::Boolean:
        return "Boolean";
    case ControlType::Integer:
        return "Integer";
    case ControlType::Number:
        return "Number";
    case ControlType::String:
        return "String";
    case ControlType::Choice:
        return "Choice";
    }
    return "?";
}

std::string_view name(CacheScope scope) {
    switch (scope) {
    case CacheScope::TimingAndLater:
        return "TimingAndLater";
    case CacheScope::F0AndLater:
        return "F0AndLater";
    case CacheScope::MelAndLater:
        return "MelAndLater";
    case CacheScope::StemAndLater:
        return "StemAndLater";
    case CacheScope::MixOnly:
        return "MixOnly";
    }
    return "?";
}

// The debug form -------------------------------------------------------------
//
// Each value is rendered by an overload of `text`; a record is rendered with a
// Fields builder that yields "Name" alone when it has no fields and
// "Name { a: 1, b: \"x\" }" otherwise.

namespace {

std::string text(std::string_view value) {
    return base::quote_debug(value);
}

std::string text(const std::string& value) {
    return text(std::string_view(value));
}
std::string text(bool value) {
    return value ? "true" : "false";
}
std::string text(std::uint32_t value) {
    return std::to_string(value);
}
std::string text(std::uint64_t value) {
    return std::to_string(value);
}
std::string text(std::int64_t value) {
    return std::to_string(value);
}
std::string text(float value) {
    return base::shortest_text(value);
}
std::string text(double value) {
    return base::shortest_text(value);
}
std::string text(Stage value) {
    return std::string(name(value));
}
std::string text(ModelSection value) {
    return std::string(name(value));
}
std::string text(ModelSectionLifecycleState value) {
    return std::string(name(value));
}
std::string text(FailureCode value) {
    return std::string(name(value));
}
std::string text(InferenceProcess value) {
    return std::string(name(value));
}
std::string text(ControlType value) {
    return std::string(name(value));
}
std::string text(CacheScope value) {
    return std::string(name(value));
}

template <class T> std::string text(const std::optional<T>& value) {
    return value ? "Some(" + text(*value) + ")" : "None";
}

std::string text(const ControlValue& value);
std::string text(const CapabilityDescriptor& value);
std::string text(const ModelLoadRequest& value);
std::string text(const ModelSectionsRequest& value);
std::string text(const ModelSectionsUnloadRequest& value);

template <class T> std::string text(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += text(values[i]);
    }
    out += "]";
    return out;
}

class Fields {
public:
    explicit Fields(std::string_view type_name) : out_(type_name) {}

    template <class T> Fields& add(std::string_view field, const T& value) {
        out_ += count_++ == 0 ? " { " : ", ";
        out_ += field;
        out_ += ": ";
        out_ += text(value);
        return *this;
    }

    std::string finish() {
        if (count_ > 0) {
            out_ += " }";
        }
        return std::move(out_);
    }

private:
    std::string out_;
    int count_ = 0;
};

std::string text(const ControlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, control_value::Boolean>) {
                return "Boolean(" + text(v.value) + ")";
            } else if constexpr (std::is_same_v<T, control_value::Integer>) {
                return "Integer(" + text(v.value) + ")";
            } else if constexpr (std::is_same_v<T, control_value::Number>) {
                return "Number(" + text(v.value) + ")";
            } else {
                return "String(" + text(v.value) + ")";
            }
        },
        value);
}

std::string text(const CapabilityDescriptor& value) {
    return Fields("CapabilityDescriptor")
        .add("name", value.name)
        .add("value_type", value.value_type)
        .add("minimum", value.minimum)
        .add("maximum", value.maximum)
        .add("default", value.default_value)
        .add("cache_scope", value.cache_scope)
        .finish();
}

std::string text(const ModelLoadRequest& value) {
    return Fields("ModelLoadRequest")
        .add("track_id", value.track_id)
        .add("definition_artifact_id", value.definition_artifact_id)
        .finish();
}

std::string text(const ModelSectionsRequest& value) {
    return Fields("ModelSectionsRequest")
        .add("track_id", value.track_id)
        .add("definition_artifact_id", value.definition_artifact_id)
        .add("sections", value.sections)
        .finish();
}

std::string text(const ModelSectionsUnloadRequest& value) {
    return Fields("ModelSectionsUnloadRequest")
        .add("track_id", value.track_id)
        .add("sections", value.sections)
        .finish();
}

struct RequestKindText {
    std::string operator()(const request::Handshake& k) const {
        return Fields("Handshake")
            .add("client_name", k.client_name)
            .add("client_version", k.client_version)
            .finish();
    }
    std::string operator()(const request::EnsureStage& k) const {
        return Fields("EnsureStage").add("track_id", k.track_id).add("stage", k.stage).finish();
    }
    std::string operator()(const request::PreviewTimingPitch& k) const {
        return Fields("PreviewTimingPitch")
            .add("track_id", k.track_id)
            .add("definition_artifact_id", k.definition_artifact_id)
            .add("pitch", k.pitch)
            .finish();
    }
    std::string operator()(const request::RegenerateF0& k) const {
        return Fields("RegenerateF0")
            .add("track_id", k.track_id)
            .add("cursor_frame", k.cursor_frame)
            .add("seed", k.seed)
            .finish();
    }
    std::string operator()(const request::DescribeArtifact& k) const {
        return Fields("DescribeArtifact").add("artifact_id", k.artifact_id).finish();
    }
    std::string operator()(const request::ModelLoad& k) const {
        return Fields("ModelLoad").add("models", k.models).finish();
    }
    std::string operator()(const request::ModelKeepAlive& k) const {
        return Fields("ModelKeepAlive").add("models", k.models).finish();
    }
    std::string operator()(const request::ExportMix& k) const {
        return Fields("ExportMix").add("destination", k.destination).finish();
    }
    std::string operator()(const request::CancelJob& k) const {
        return Fields("CancelJob").add("target_job_id", k.target_job_id).finish();
    }
    std::string operator()(const request::Shutdown&) const { return "Shutdown"; }
    std::string operator()(const request::ModelSectionsLoad& k) const {
        return Fields("ModelSectionsLoad").add("models", k.models).finish();
    }
    std::string operator()(const request::ModelSectionsUnload& k) const {
        return Fields("ModelSectionsUnload").add("models", k.models).finish();
    }
    std::string operator()(const request::ModelSectionsKeepAlive& k) const {
        return Fields("ModelSectionsKeepAlive").add("models", k.models).finish();
    }
};

struct EventKindText {
    std::string operator()(const event::Accepted&) const { return "Accepted"; }
    std::string operator()(const event::HandshakeReady& k) const {
        return Fields("HandshakeReady")
            .add("engine_version", k.engine_version)
            .add("capabilities", k.capabilities)
            .finish();
    }
    std::string operator()(const event::Cache& k) const {
        return Fields("Cache")
            .add("hit", k.hit)
            .add("track_id", k.track_id)
            .add("stage", k.stage)
            .add("cache_key", k.cache_key)
            .finish();
    }
    std::string operator()(const event::SingerLoading& k) const {
        return Fields("SingerLoading").add("model_path", k.model_path).finish();
    }
    std::string operator()(const event::TrackProgress& k) const {
        return Fields("TrackProgress")
            .add("track_id", k.track_id)
            .add("completed", k.completed)
            .add("total", k.total)
            .finish();
    }
    std::string operator()(const event::StageProgress& k) const {
        return Fields("StageProgress")
            .add("track_id", k.track_id)
            .add("stage", k.stage)
            .add("fraction", k.fraction)
            .finish();
    }
    std::string operator()(const event::PhraseProgress& k) const {
        return Fields("PhraseProgress")
            .add("track_id", k.track_id)
            .add("stage", k.stage)
            .add("phrase_index", k.phrase_index)
            .add("phrase_count", k.phrase_count)
            .add("frame_start", k.frame_start)
            .add("frame_end", k.frame_end)
            .add("total_frames", k.total_frames)
            .finish();
    }
    std::string operator()(const event::ArtifactReady& k) const {
        return Fields("ArtifactReady")
            .add("track_id", k.track_id)
            .add("stage", k.stage)
            .add("artifact_id", k.artifact_id)
            .add("stale", k.stale)
            .finish();
    }
    std::string operator()(const event::ArtifactDescription& k) const {
        return Fields("ArtifactDescription")
            .add("artifact_id", k.artifact_id)
            .add("track_id", k.track_id)
            .add("stage", k.stage)
            .add("codec", k.codec)
            .add("provenance_text", k.provenance_text)
            .finish();
    }
    std::string operator()(const event::ModelKeepAlive& k) const {
        return Fields("ModelKeepAlive").add("model_keys", k.model_keys).finish();
    }
    std::string operator()(const event::Completed& k) const {
        return Fields("Completed").add("artifact_id", k.artifact_id).finish();
    }
    std::string operator()(const event::Failed& k) const {
        return Fields("Failed")
            .add("code", k.code)
            .add("message", k.message)
            .add("retryable", k.retryable)
            .finish();
    }
    std::string operator()(const event::ModelSectionState& k) const {
        return Fields("ModelSectionState")
            .add("track_id", k.track_id)
            .add("section", k.section)
            .add("state", k.state)
            .finish();
    }
    std::string operator()(const event::InferenceMetric& k) const {
        return Fields("InferenceMetric")
            .add("track_id", k.track_id)
            .add("device", k.device)
            .add("process", k.process)
            .add("notes", k.notes)
            .add("frames", k.frames)
            .add("phones", k.phones)
            .add("elapsed_us", k.elapsed_us)
            .finish();
    }
};

// Renders an already formatted value as it stands (the kind inside an envelope).
struct Raw {
    std::string value;
};
std::string text(const Raw& raw) {
    return raw.value;
}

} // namespace

std::string debug_text(const RequestKind& kind) {
    return std::visit(RequestKindText{}, kind);
}

std::string debug_text(const EventKind& kind) {
    return std::visit(EventKindText{}, kind);
}

std::string debug_text(const Request& request) {
    return Fields("Request")
        .add("protocol", request.protocol)
        .add("request_id", request.request_id)
        .add("job_id", request.job_id)
        .add("revision", request.revision)
        .add("kind", Raw{debug_text(request.kind)})
        .finish();
}

std::string debug_text(const Event& event) {
    return Fields("Event")
        .add("protocol", event.protocol)
        .add("request_id", event.request_id)
        .add("job_id", event.job_id)
        .add("revision", event.revision)
        .add("kind", Raw{debug_text(event.kind)})
        .finish();
}

} // namespace studio_protocol
