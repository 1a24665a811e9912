// Requests the editor sends to a plug-in script: one compact JSON object per
// call, beginning with "op" and "protocol", then the operation's keys in a
// fixed order. Payload records of other subsystems travel ready-made: the
// authored track as its JSON text, phone plan and engine score as JSON values.
//
//     plugin_protocol::PluginRequest request{.op = plugin_protocol::PlanRequest{
//         .config = {}, .track = language_protocol::to_json_text(track)}};
//     auto text = plugin_protocol::serialize_request(request);
//     // {"op":"plan","protocol":"velmora.plugin/v1","config":{},"track":{...}}
#pragma once

#include "plugin_protocol/plugin_protocol_error.h"

#include "base/json_value.h"
#include "base/json_writer.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace plugin_protocol {

// A package's configuration: control values by control key; written with
// the keys in byte order, like every object inside a carried JSON value.
using PluginConfig = std::map<std::string, base::JsonValue>;

// One user shift of a planned phone's boundary. Written with
// "boundaryOffset100ns"; replies may also spell it "boundaryOffset".
struct TimingEditWire {
    std::string phone_id;
    std::int64_t boundary_offset_100ns = 0;

    friend bool operator==(const TimingEditWire&, const TimingEditWire&) = default;
};

// One timed phone label of a post-pitch context.
struct LabelSummary {
    std::string phone;
    float note_hz = 0; // 0: the label has no note; not finite: written as null
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::optional<std::string> full_context;

    friend bool operator==(const LabelSummary&, const LabelSummary&) = default;
};

// A summary of one engine input row.
struct AcousticRowSummary {
    std::string phone;
    std::optional<std::string> role;
    std::optional<std::string> owner_id;
    std::vector<std::string> source_note_ids; // written only when not empty

    friend bool operator==(const AcousticRowSummary&, const AcousticRowSummary&) = default;
};

// What a pitch layer works on, one value per frame.
struct PostPitchContext {
    std::uint32_t frame_ms = 0;
    std::vector<float> f0;               // Hz, 0 for an unvoiced frame
    std::vector<float> score_f0;         // Hz of the score note under the frame's label, 0 without one
    std::vector<std::int64_t> alignment; // index into `labels` of the label covering the frame
    std::vector<LabelSummary> labels;
    std::vector<std::optional<std::string>> note_ids; // the note of the frame's label, or null
    std::optional<std::vector<AcousticRowSummary>> acoustic_rows;
};

struct LanguagePlanContext {
    base::JsonValue authored_track;
    base::JsonValue phone_plan;
};

struct LanguageFinalizeContext {
    base::JsonValue phone_plan;
    std::vector<TimingEditWire> timing_edits;
    base::JsonValue engine_score;
};

// The operations, one record each.
struct DescribeRequest {};
struct PlanRequest {
    PluginConfig config;
    base::JsonText track; // the authored track, written ahead
};
struct FinalizeRequest {
    PluginConfig config;
    base::JsonValue plan; // the phone plan
    std::vector<TimingEditWire> timing_edits;
};
struct PostPitchRequest {
    std::optional<std::string> target; // a member of the package; absent: the package chooses
    PluginConfig config;
    PostPitchContext context;
};
struct PlanPatchRequest {
    std::optional<std::string> target;
    PluginConfig config;
    LanguagePlanContext context;
};
struct FinalizePatchRequest {
    std::optional<std::string> target;
    PluginConfig config;
    LanguageFinalizeContext context;
};
// "preImport" and "onImport" carry the same keys.
struct ImportRequestFields {
    std::optional<std::string> target;
    PluginConfig config;
    std::string content; // the text of the file to import
    std::optional<std::string> format;
    std::optional<std::string> filename;
    std::vector<base::JsonValue> casts;    // written only when not empty
    std::vector<base::JsonValue> channels; // written only when not empty
};
struct PreImportRequest : ImportRequestFields {};
struct OnImportRequest : ImportRequestFields {};
struct PostImportRequest {
    std::optional<std::string> target;
    PluginConfig config;
    std::vector<base::JsonValue> tracks; // written even when empty
};
struct OnExportRequest {
    std::optional<std::string> target;
    PluginConfig config;
    base::JsonValue track;
    std::optional<std::string> format;
};

struct PluginRequest {
    std::string protocol = kPluginProtocol;
    std::variant<DescribeRequest, PlanRequest, FinalizeRequest, PostPitchRequest, PlanPatchRequest,
                 FinalizePatchRequest, PreImportRequest, OnImportRequest, PostImportRequest, OnExportRequest>
        op;
};

// The "op" names, by alternative of PluginRequest::op.
inline constexpr const char* kPluginOps[] = {"describe",   "plan",          "finalize",  "postPitch",
                                             "planPatch",  "finalizePatch", "preImport", "onImport",
                                             "postImport", "onExport"};

// The request as compact JSON, written in one pass into one buffer. The
// records cannot make the writer fail; a failure would come back as
// "plugin request JSON: {}".
std::expected<std::string, PluginProtocolError> serialize_request(const PluginRequest& request);
// The same text from a request given up by its caller: a plan request's
// track text (megabytes for a long voice) becomes the request's buffer, with
// the keys before it moved in front, instead of being copied.
std::expected<std::string, PluginProtocolError> serialize_request(PluginRequest&& request);

// The labels as a JSON array of objects with "phone", "noteHz" (null when not
// finite), "start100ns", "end100ns" and, when present, "fullContext"; as a
// JSON value, each object later writes its keys in byte order.
base::JsonValue label_summaries_to_json(std::span<const LabelSummary> labels);

} // namespace plugin_protocol
