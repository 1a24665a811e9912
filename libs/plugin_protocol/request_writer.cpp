// The request writer: each record's members listed once, in the order they
// are written, straight into one buffer through base's compact JSON writer,
// so that "config" and every carried JSON value come out with the same bytes
// as the cache keys. A member that is an omittable field is left out while
// absent or empty; an absent element of a list is written as null, and a
// frequency that is not finite as null.
#include "plugin_protocol/plugin_request.h"

#include "base/json_writer.h"
#include "base/record_fields.h"

#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

namespace plugin_protocol {

using base::OmittableField;
using base::RecordField;

// ---- the records carried in requests ----------------------------------------

constexpr std::tuple kTimingEditWireFields{
    RecordField{"phoneId", &TimingEditWire::phone_id},
    RecordField{"boundaryOffset100ns", &TimingEditWire::boundary_offset_100ns},
};

constexpr std::tuple kLabelSummaryFields{
    RecordField{"phone", &LabelSummary::phone},
    RecordField{"noteHz", &LabelSummary::note_hz},
    RecordField{"start100ns", &LabelSummary::start_100ns},
    RecordField{"end100ns", &LabelSummary::end_100ns},
    OmittableField{"fullContext", &LabelSummary::full_context},
};

constexpr std::tuple kAcousticRowSummaryFields{
    RecordField{"phone", &AcousticRowSummary::phone},
    OmittableField{"role", &AcousticRowSummary::role},
    OmittableField{"ownerId", &AcousticRowSummary::owner_id},
    OmittableField{"sourceNoteIds", &AcousticRowSummary::source_note_ids},
};

constexpr std::tuple kPostPitchContextFields{
    RecordField{"frameMs", &PostPitchContext::frame_ms},
    RecordField{"f0", &PostPitchContext::f0},
    RecordField{"scoreF0", &PostPitchContext::score_f0},
    RecordField{"alignment", &PostPitchContext::alignment},
    RecordField{"labels", &PostPitchContext::labels},
    RecordField{"noteIds", &PostPitchContext::note_ids},
    OmittableField{"acousticRows", &PostPitchContext::acoustic_rows},
};

constexpr std::tuple kLanguagePlanContextFields{
    RecordField{"authoredTrack", &LanguagePlanContext::authored_track},
    RecordField{"phonePlan", &LanguagePlanContext::phone_plan},
};

constexpr std::tuple kLanguageFinalizeContextFields{
    RecordField{"phonePlan", &LanguageFinalizeContext::phone_plan},
    RecordField{"timingEdits", &LanguageFinalizeContext::timing_edits},
    RecordField{"engineScore", &LanguageFinalizeContext::engine_score},
};

// Found by argument-dependent lookup from base's writers of lists and
// optional values; this file alone writes these records.
template <class Writer> static void write_value(Writer& w, const TimingEditWire& edit) {
    base::write_fields<kTimingEditWireFields>(w, "TimingEditWire", edit);
}
template <class Writer> static void write_value(Writer& w, const LabelSummary& label) {
    base::write_fields<kLabelSummaryFields>(w, "LabelSummary", label);
}
template <class Writer> static void write_value(Writer& w, const AcousticRowSummary& row) {
    base::write_fields<kAcousticRowSummaryFields>(w, "AcousticRowSummary", row);
}
template <class Writer> static void write_value(Writer& w, const PostPitchContext& context) {
    base::write_fields<kPostPitchContextFields>(w, "PostPitchContext", context);
}
template <class Writer> static void write_value(Writer& w, const LanguagePlanContext& context) {
    base::write_fields<kLanguagePlanContextFields>(w, "LanguagePlanContext", context);
}
template <class Writer> static void write_value(Writer& w, const LanguageFinalizeContext& context) {
    base::write_fields<kLanguageFinalizeContextFields>(w, "LanguageFinalizeContext", context);
}

// ---- the operations ------------------------------------------------------------
// Each operation's members follow "op" and "protocol" in the request itself.

constexpr std::tuple<> kDescribeRequestFields{};

constexpr std::tuple kPlanRequestFields{
    RecordField{"config", &PlanRequest::config},
    RecordField{"track", &PlanRequest::track},
};

constexpr std::tuple kFinalizeRequestFields{
    RecordField{"config", &FinalizeRequest::config},
    RecordField{"plan", &FinalizeRequest::plan},
    RecordField{"timingEdits", &FinalizeRequest::timing_edits},
};

constexpr std::tuple kPostPitchRequestFields{
    OmittableField{"target", &PostPitchRequest::target},
    RecordField{"config", &PostPitchRequest::config},
    RecordField{"context", &PostPitchRequest::context},
};

constexpr std::tuple kPlanPatchRequestFields{
    OmittableField{"target", &PlanPatchRequest::target},
    RecordField{"config", &PlanPatchRequest::config},
    RecordField{"context", &PlanPatchRequest::context},
};

constexpr std::tuple kFinalizePatchRequestFields{
    OmittableField{"target", &FinalizePatchRequest::target},
    RecordField{"config", &FinalizePatchRequest::config},
    RecordField{"context", &FinalizePatchRequest::context},
};

constexpr std::tuple kImportRequestFields{
    OmittableField{"target", &ImportRequestFields::target},
    RecordField{"config", &ImportRequestFields::config},
    RecordField{"content", &ImportRequestFields::content},
    OmittableField{"format", &ImportRequestFields::format},
    OmittableField{"filename", &ImportRequestFields::filename},
    OmittableField{"casts", &ImportRequestFields::casts},
    OmittableField{"channels", &ImportRequestFields::channels},
};

constexpr std::tuple kPostImportRequestFields{
    OmittableField{"target", &PostImportRequest::target},
    RecordField{"config", &PostImportRequest::config},
    RecordField{"tracks", &PostImportRequest::tracks},
};

constexpr std::tuple kOnExportRequestFields{
    OmittableField{"target", &OnExportRequest::target},
    RecordField{"config", &OnExportRequest::config},
    RecordField{"track", &OnExportRequest::track},
    OmittableField{"format", &OnExportRequest::format},
};

// One per operation, found by the type of a null pointer to it.
constexpr const auto& fields_of(const DescribeRequest*) {
    return kDescribeRequestFields;
}
constexpr const auto& fields_of(const PlanRequest*) {
    return kPlanRequestFields;
}
constexpr const auto& fields_of(const FinalizeRequest*) {
    return kFinalizeRequestFields;
}
constexpr const auto& fields_of(const PostPitchRequest*) {
    return kPostPitchRequestFields;
}
constexpr const auto& fields_of(const PlanPatchRequest*) {
    return kPlanPatchRequestFields;
}
constexpr const auto& fields_of(const FinalizePatchRequest*) {
    return kFinalizePatchRequestFields;
}
constexpr const auto& fields_of(const ImportRequestFields*) {
    return kImportRequestFields;
}
constexpr const auto& fields_of(const PostImportRequest*) {
    return kPostImportRequestFields;
}
constexpr const auto& fields_of(const OnExportRequest*) {
    return kOnExportRequestFields;
}

namespace {

// Room for the request's own keys and the JSON text it carries as it is (a
// plan request's track: megabytes for a long voice), so that the text is
// copied once and the closing brace after it does not move it again.
std::size_t expected_size(const PluginRequest& request) {
    const auto* plan = std::get_if<PlanRequest>(&request.op);
    return 256 + (plan ? plan->track.text.size() : 0);
}

} // namespace

std::expected<std::string, PluginProtocolError> serialize_request(const PluginRequest& request) {
    std::string buffer;
    buffer.reserve(expected_size(request));
    base::JsonWriter w(std::move(buffer));
    w.begin_record("PluginRequest");
    w.field("op");
    w.write(std::string_view(kPluginOps[request.op.index()]));
    w.field("protocol");
    w.write(request.protocol);
    std::visit([&]<class Op>(
                   const Op& op) { base::write_members<fields_of(static_cast<const Op*>(nullptr))>(w, op); },
               request.op);
    w.end_record();
    return w.finish();
}

std::expected<std::string, PluginProtocolError> serialize_request(PluginRequest&& request) {
    auto* plan = std::get_if<PlanRequest>(&request.op);
    if (!plan) {
        return serialize_request(std::as_const(request));
    }
    // The request with an empty track ends in "\"track\":}": all of it but
    // the brace goes in front of the track text, the brace after it.
    std::string text = std::exchange(plan->track.text, std::string());
    auto around = serialize_request(std::as_const(request));
    if (!around) {
        return around;
    }
    text.insert(0, *around, 0, around->size() - 1);
    text.push_back('}');
    return text;
}

base::JsonValue label_summaries_to_json(std::span<const LabelSummary> labels) {
    nlohmann::json array = nlohmann::json::array();
    for (const LabelSummary& label : labels) {
        nlohmann::json object = nlohmann::json::object();
        object["phone"] = label.phone;
        object["noteHz"] = std::isfinite(label.note_hz) ? nlohmann::json(static_cast<double>(label.note_hz))
                                                        : nlohmann::json(nullptr);
        object["start100ns"] = label.start_100ns;
        object["end100ns"] = label.end_100ns;
        if (label.full_context) {
            object["fullContext"] = *label.full_context;
        }
        array.push_back(std::move(object));
    }
    return base::JsonValue{std::move(array)};
}

} // namespace plugin_protocol
