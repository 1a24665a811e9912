// The field lists of the protocol's records and the case names of its
// enumerations. One list per record, in wire order, drives the record's
// encoding, its decoding and its debug text; the case names give the debug
// text of an enumeration and the number of its cases that decoding accepts.
//
// Only the protocol's own .cpp files include this header.
#pragma once

#include "studio_protocol/records.h"

#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace studio_protocol::fields {

// Case names --------------------------------------------------------------------
// In the order of the enumeration's values, which are 0, 1, 2, ...

inline constexpr std::string_view kStageNames[] = {"PhonePlan",  "EngineScore", "Timing", "PredictedF0",
                                                   "SelectedF0", "Mel",         "Stem",   "Mix"};
inline constexpr std::string_view kModelSectionNames[] = {"Timing", "Pitch", "Acoustic", "Vocoder"};
inline constexpr std::string_view kLifecycleStateNames[] = {"Queued", "Loading", "Resident", "Unloading",
                                                            "Unloaded"};
// A new enumerator needs its name at the same position in its table. Without one, its index lies
// past the end of the table and case_name in records.cpp gives "?".
inline constexpr std::string_view kFailureCodeNames[] = {
    "MalformedRequest", "ProtocolMismatch", "StaleRevision", "MissingArtifact",
    "InvalidProject",   "Cancelled",        "Engine",        "Io"};
// Kept apart from kModelSectionNames because the third case differs: Mel here, Acoustic there.
inline constexpr std::string_view kInferenceProcessNames[] = {"Timing", "Pitch", "Mel", "Vocoder"};
inline constexpr std::string_view kControlTypeNames[] = {"Boolean", "Integer", "Number", "String", "Choice"};
inline constexpr std::string_view kCacheScopeNames[] = {"TimingAndLater", "F0AndLater", "MelAndLater",
                                                        "StemAndLater", "MixOnly"};

// The argument only selects the overload by its type; its value is not read. The span carries the
// table's length, which is the bound for a valid index: Stage has 8 names, so 7 (Mix) is the last
// one. The table is static, so the span stays valid after the call.
constexpr std::span<const std::string_view> case_names(Stage) {
    return kStageNames;
}
constexpr std::span<const std::string_view> case_names(ModelSection) {
    return kModelSectionNames;
}
constexpr std::span<const std::string_view> case_names(ModelSectionLifecycleState) {
    return kLifecycleStateNames;
}
constexpr std::span<const std::string_view> case_names(FailureCode) {
    return kFailureCodeNames;
}
constexpr std::span<const std::string_view> case_names(InferenceProcess) {
    return kInferenceProcessNames;
}
constexpr std::span<const std::string_view> case_names(ControlType) {
    return kControlTypeNames;
}
constexpr std::span<const std::string_view> case_names(CacheScope) {
    return kCacheScopeNames;
}

// Field lists -------------------------------------------------------------------

template <class Record, class Member> struct Field {
    std::string_view name;
    // A pointer to member, so one constant list serves every instance of the record. Both template
    // arguments are deduced from it: &ModelLoadRequest::track_id gives ModelLoadRequest and
    // std::string.
    Member Record::*member;
};

template <class... Fields> struct Shape {
    std::string_view name; // the record's name in debug text
    // A tuple rather than an array, because each Field has its own type, depending on the member's
    // type.
    std::tuple<Fields...> fields;
};

// Deduces the Shape's type from the fields passed, which is why the shape_of functions can return
// auto. With no fields it yields an empty tuple, as for Shutdown and Accepted.
template <class... Fields> constexpr Shape<Fields...> shape(std::string_view name, Fields... fields) {
    return {name, {fields...}};
}

// One `shape_of` per record, found by the type of a null pointer to it.

constexpr auto shape_of(const control_value::Boolean*) {
    return shape("Boolean", Field{"value", &control_value::Boolean::value});
}
constexpr auto shape_of(const control_value::Integer*) {
    return shape("Integer", Field{"value", &control_value::Integer::value});
}
constexpr auto shape_of(const control_value::Number*) {
    return shape("Number", Field{"value", &control_value::Number::value});
}
constexpr auto shape_of(const control_value::String*) {
    return shape("String", Field{"value", &control_value::String::value});
}

constexpr auto shape_of(const CapabilityDescriptor*) {
    using R = CapabilityDescriptor;
    // The text "default" stands for the member default_value. Each optional bound takes 1 byte
    // when absent and 9 when present, the presence byte and then the f64.
    return shape("CapabilityDescriptor", Field{"name", &R::name}, Field{"value_type", &R::value_type},
                 Field{"minimum", &R::minimum}, Field{"maximum", &R::maximum},
                 Field{"default", &R::default_value}, Field{"cache_scope", &R::cache_scope});
}
constexpr auto shape_of(const ModelLoadRequest*) {
    using R = ModelLoadRequest;
    // The smallest encoding is 9 bytes: 8 for the count of an empty track_id and 1 for the absent
    // artifact id.
    return shape("ModelLoadRequest", Field{"track_id", &R::track_id},
                 Field{"definition_artifact_id", &R::definition_artifact_id});
}
constexpr auto shape_of(const ModelSectionsRequest*) {
    using R = ModelSectionsRequest;
    // Sections travel as a u64 count and a u32 index each, so two sections take 8 + 2 * 4 = 16
    // bytes.
    return shape("ModelSectionsRequest", Field{"track_id", &R::track_id},
                 Field{"definition_artifact_id", &R::definition_artifact_id},
                 Field{"sections", &R::sections});
}
constexpr auto shape_of(const ModelSectionsUnloadRequest*) {
    using R = ModelSectionsUnloadRequest;
    // Has no presence byte between track_id and sections, so its bytes cannot be read with the
    // list of ModelSectionsRequest.
    return shape("ModelSectionsUnloadRequest", Field{"track_id", &R::track_id},
                 Field{"sections", &R::sections});
}

// Request kinds.

constexpr auto shape_of(const request::Handshake*) {
    using R = request::Handshake;
    return shape("Handshake", Field{"client_name", &R::client_name},
                 Field{"client_version", &R::client_version});
}
constexpr auto shape_of(const request::EnsureStage*) {
    using R = request::EnsureStage;
    // For track "voice-1" and stage Mel this is the count 7, the 7 characters and the u32 index 5,
    // 19 bytes in all.
    return shape("EnsureStage", Field{"track_id", &R::track_id}, Field{"stage", &R::stage});
}
constexpr auto shape_of(const request::PreviewTimingPitch*) {
    using R = request::PreviewTimingPitch;
    // The artifact id is a plain string here, not an optional one as in ModelLoadRequest, so no
    // presence byte comes before it.
    return shape("PreviewTimingPitch", Field{"track_id", &R::track_id},
                 Field{"definition_artifact_id", &R::definition_artifact_id}, Field{"pitch", &R::pitch});
}
constexpr auto shape_of(const request::RegenerateF0*) {
    using R = request::RegenerateF0;
    return shape("RegenerateF0", Field{"track_id", &R::track_id}, Field{"cursor_frame", &R::cursor_frame},
                 Field{"seed", &R::seed});
}
constexpr auto shape_of(const request::DescribeArtifact*) {
    return shape("DescribeArtifact", Field{"artifact_id", &request::DescribeArtifact::artifact_id});
}
constexpr auto shape_of(const request::ModelLoad*) {
    return shape("ModelLoad", Field{"models", &request::ModelLoad::models});
}
constexpr auto shape_of(const request::ModelKeepAlive*) {
    // Same layout as ModelLoad; on the wire only the variant index tells the two apart, 5 for
    // ModelLoad and 6 for this one.
    return shape("ModelKeepAlive", Field{"models", &request::ModelKeepAlive::models});
}
constexpr auto shape_of(const request::ExportMix*) {
    return shape("ExportMix", Field{"destination", &request::ExportMix::destination});
}
constexpr auto shape_of(const request::CancelJob*) {
    return shape("CancelJob", Field{"target_job_id", &request::CancelJob::target_job_id});
}
constexpr auto shape_of(const request::Shutdown*) {
    // With no fields, the variant index is all that is encoded for this kind, and the debug text
    // is the bare name.
    return shape("Shutdown");
}
constexpr auto shape_of(const request::ModelSectionsLoad*) {
    return shape("ModelSectionsLoad", Field{"models", &request::ModelSectionsLoad::models});
}
constexpr auto shape_of(const request::ModelSectionsUnload*) {
    return shape("ModelSectionsUnload", Field{"models", &request::ModelSectionsUnload::models});
}
constexpr auto shape_of(const request::ModelSectionsKeepAlive*) {
    // Shares its layout with ModelSectionsLoad; the variant indexes 12 and 10 separate them.
    return shape("ModelSectionsKeepAlive", Field{"models", &request::ModelSectionsKeepAlive::models});
}

// Event kinds.

constexpr auto shape_of(const event::Accepted*) {
    return shape("Accepted");
}
constexpr auto shape_of(const event::HandshakeReady*) {
    using R = event::HandshakeReady;
    return shape("HandshakeReady", Field{"engine_version", &R::engine_version},
                 Field{"capabilities", &R::capabilities});
}
constexpr auto shape_of(const event::Cache*) {
    using R = event::Cache;
    return shape("Cache", Field{"hit", &R::hit}, Field{"track_id", &R::track_id}, Field{"stage", &R::stage},
                 Field{"cache_key", &R::cache_key});
}
constexpr auto shape_of(const event::SingerLoading*) {
    return shape("SingerLoading", Field{"model_path", &event::SingerLoading::model_path});
}
constexpr auto shape_of(const event::TrackProgress*) {
    using R = event::TrackProgress;
    return shape("TrackProgress", Field{"track_id", &R::track_id}, Field{"completed", &R::completed},
                 Field{"total", &R::total});
}
constexpr auto shape_of(const event::StageProgress*) {
    using R = event::StageProgress;
    return shape("StageProgress", Field{"track_id", &R::track_id}, Field{"stage", &R::stage},
                 Field{"fraction", &R::fraction});
}
constexpr auto shape_of(const event::PhraseProgress*) {
    using R = event::PhraseProgress;
    // After track_id and stage come five u64 values, 40 bytes. Swapping two of them here would
    // still compile and decode, but a peer with the old order would read the values under the
    // wrong names.
    return shape("PhraseProgress", Field{"track_id", &R::track_id}, Field{"stage", &R::stage},
                 Field{"phrase_index", &R::phrase_index}, Field{"phrase_count", &R::phrase_count},
                 Field{"frame_start", &R::frame_start}, Field{"frame_end", &R::frame_end},
                 Field{"total_frames", &R::total_frames});
}
constexpr auto shape_of(const event::ArtifactReady*) {
    using R = event::ArtifactReady;
    return shape("ArtifactReady", Field{"track_id", &R::track_id}, Field{"stage", &R::stage},
                 Field{"artifact_id", &R::artifact_id}, Field{"stale", &R::stale});
}
constexpr auto shape_of(const event::ArtifactDescription*) {
    using R = event::ArtifactDescription;
    // The artifact id comes before the track id, the reverse of ArtifactReady. Both are strings,
    // so a mix-up would not show as a decoding error.
    return shape("ArtifactDescription", Field{"artifact_id", &R::artifact_id},
                 Field{"track_id", &R::track_id}, Field{"stage", &R::stage}, Field{"codec", &R::codec},
                 Field{"provenance_text", &R::provenance_text});
}
constexpr auto shape_of(const event::ModelKeepAlive*) {
    // The request kind of the same name holds ModelLoadRequest records; this one holds plain
    // strings. Both show as "ModelKeepAlive" in debug text.
    return shape("ModelKeepAlive", Field{"model_keys", &event::ModelKeepAlive::model_keys});
}
constexpr auto shape_of(const event::Completed*) {
    // Without an artifact the kind's fields are a single 0 byte, and the debug text still names
    // the field: "Completed { artifact_id: None }".
    return shape("Completed", Field{"artifact_id", &event::Completed::artifact_id});
}
constexpr auto shape_of(const event::Failed*) {
    using R = event::Failed;
    return shape("Failed", Field{"code", &R::code}, Field{"message", &R::message},
                 Field{"retryable", &R::retryable});
}
constexpr auto shape_of(const event::ModelSectionState*) {
    using R = event::ModelSectionState;
    return shape("ModelSectionState", Field{"track_id", &R::track_id}, Field{"section", &R::section},
                 Field{"state", &R::state});
}
constexpr auto shape_of(const event::InferenceMetric*) {
    using R = event::InferenceMetric;
    // The four counters at the end are all u64, so their order here is the only thing that assigns
    // each value to its member.
    return shape("InferenceMetric", Field{"track_id", &R::track_id}, Field{"device", &R::device},
                 Field{"process", &R::process}, Field{"notes", &R::notes}, Field{"frames", &R::frames},
                 Field{"phones", &R::phones}, Field{"elapsed_us", &R::elapsed_us});
}

// The envelopes.

constexpr auto shape_of(const Request*) {
    // The kind comes last, so the fixed fields can be read before its variant index. A Shutdown
    // with the default 20-byte protocol, "request-1" and "job-1" takes 28 + 17 + 13 + 8 + 4 = 70
    // bytes.
    return shape("Request", Field{"protocol", &Request::protocol}, Field{"request_id", &Request::request_id},
                 Field{"job_id", &Request::job_id}, Field{"revision", &Request::revision},
                 Field{"kind", &Request::kind});
}
constexpr auto shape_of(const Event*) {
    // The first four fields match those of Request in type and order; only the variant in kind
    // differs.
    return shape("Event", Field{"protocol", &Event::protocol}, Field{"request_id", &Event::request_id},
                 Field{"job_id", &Event::job_id}, Field{"revision", &Event::revision},
                 Field{"kind", &Event::kind});
}

// Using the lists ---------------------------------------------------------------

template <class Record>
concept HasFields = requires {
    shape_of(static_cast<const Record*>(nullptr));
};

// The null pointer is used for its type alone and is not dereferenced. A new shape_of must be
// declared above this point and above HasFields: the records live in other namespaces, so
// argument-dependent lookup would not find an overload added later in this one.
template <class Record> constexpr std::string_view record_name() {
    return shape_of(static_cast<const Record*>(nullptr)).name;
}

// Calls `visit(name, member)` for each field of `record` in wire order; the
// members are const when the record is.
template <class Record, class Visit> void for_each_field(Record& record, Visit&& visit) {
    // Const is stripped so that const and mutable records use the same shape_of overload. The list
    // is a compile-time constant, so the walk builds nothing at run time.
    constexpr auto fields = shape_of(static_cast<const std::remove_const_t<Record>*>(nullptr)).fields;
    // The comma fold runs from left to right, which is what keeps the wire order, and is valid for
    // an empty list. Results of `visit` are discarded, so it cannot stop the walk early; a visitor
    // that can fail has to keep its own state. It must also accept each member type of the record.
    std::apply([&](const auto&... field) { (visit(field.name, record.*(field.member)), ...); }, fields);
}

} // namespace studio_protocol::fields
