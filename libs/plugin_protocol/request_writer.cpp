// The request writer: each operation's keys in their fixed order, straight
// into one buffer through base's compact JSON writer, so that "config" and
// every carried JSON value come out with the same bytes as the cache keys.
#include "plugin_protocol/plugin_request.h"

#include "base/json_writer.h"

#include <cmath>
#include <string_view>
#include <utility>

namespace plugin_protocol {

namespace {

void write_config(base::JsonWriter& w, const PluginConfig& config) {
    w.field("config");
    w.begin_map();
    for (const auto& [key, value] : config) {
        w.key(key);
        w.write(value);
    }
    w.end_map();
}

void write_target(base::JsonWriter& w, const std::optional<std::string>& target) {
    if (target) {
        w.field("target");
        w.write(*target);
    }
}

void write_optional(base::JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
    if (value) {
        w.field(key);
        w.write(*value);
    }
}

void write_json_list(base::JsonWriter& w, const std::vector<base::JsonValue>& values) {
    w.begin_list();
    for (const base::JsonValue& value : values) {
        w.element();
        w.write(value);
    }
    w.end_list();
}

template <class T> void write_list(base::JsonWriter& w, const std::vector<T>& values) {
    w.begin_list();
    for (const T& value : values) {
        w.element();
        w.write(value);
    }
    w.end_list();
}

void write_timing_edits(base::JsonWriter& w, const std::vector<TimingEditWire>& edits) {
    w.field("timingEdits");
    w.begin_list();
    for (const TimingEditWire& edit : edits) {
        w.element();
        w.begin_record("TimingEditWire");
        w.field("phoneId");
        w.write(edit.phone_id);
        w.field("boundaryOffset100ns");
        w.write(edit.boundary_offset_100ns);
        w.end_record();
    }
    w.end_list();
}

void write_label(base::JsonWriter& w, const LabelSummary& label) {
    w.begin_record("LabelSummary");
    w.field("phone");
    w.write(label.phone);
    w.field("noteHz");
    w.write(label.note_hz); // null when not finite
    w.field("start100ns");
    w.write(label.start_100ns);
    w.field("end100ns");
    w.write(label.end_100ns);
    write_optional(w, "fullContext", label.full_context);
    w.end_record();
}

void write_context(base::JsonWriter& w, const PostPitchContext& c) {
    w.begin_record("PostPitchContext");
    w.field("frameMs");
    w.write(c.frame_ms);
    w.field("f0");
    write_list(w, c.f0);
    w.field("scoreF0");
    write_list(w, c.score_f0);
    w.field("alignment");
    write_list(w, c.alignment);
    w.field("labels");
    w.begin_list();
    for (const LabelSummary& label : c.labels) {
        w.element();
        write_label(w, label);
    }
    w.end_list();
    w.field("noteIds");
    w.begin_list();
    for (const auto& id : c.note_ids) {
        w.element();
        if (id) {
            w.write(*id);
        } else {
            w.write_null();
        }
    }
    w.end_list();
    if (c.acoustic_rows) {
        w.field("acousticRows");
        w.begin_list();
        for (const AcousticRowSummary& row : *c.acoustic_rows) {
            w.element();
            w.begin_record("AcousticRowSummary");
            w.field("phone");
            w.write(row.phone);
            write_optional(w, "role", row.role);
            write_optional(w, "ownerId", row.owner_id);
            if (!row.source_note_ids.empty()) {
                w.field("sourceNoteIds");
                write_list(w, row.source_note_ids);
            }
            w.end_record();
        }
        w.end_list();
    }
    w.end_record();
}

void write_context(base::JsonWriter& w, const LanguagePlanContext& c) {
    w.begin_record("LanguagePlanContext");
    w.field("authoredTrack");
    w.write(c.authored_track);
    w.field("phonePlan");
    w.write(c.phone_plan);
    w.end_record();
}

void write_context(base::JsonWriter& w, const LanguageFinalizeContext& c) {
    w.begin_record("LanguageFinalizeContext");
    w.field("phonePlan");
    w.write(c.phone_plan);
    write_timing_edits(w, c.timing_edits);
    w.field("engineScore");
    w.write(c.engine_score);
    w.end_record();
}

void write_fields(base::JsonWriter&, const DescribeRequest&) {}

void write_fields(base::JsonWriter& w, const PlanRequest& r) {
    write_config(w, r.config);
    w.field("track");
    w.write(r.track);
}

void write_fields(base::JsonWriter& w, const FinalizeRequest& r) {
    write_config(w, r.config);
    w.field("plan");
    w.write(r.plan);
    write_timing_edits(w, r.timing_edits);
}

template <class R>
requires requires(const R& r) {
    r.context;
}
void write_fields(base::JsonWriter& w, const R& r) {
    write_target(w, r.target);
    write_config(w, r.config);
    w.field("context");
    write_context(w, r.context);
}

void write_fields(base::JsonWriter& w, const ImportRequestFields& r) {
    write_target(w, r.target);
    write_config(w, r.config);
    w.field("content");
    w.write(r.content);
    write_optional(w, "format", r.format);
    write_optional(w, "filename", r.filename);
    if (!r.casts.empty()) {
        w.field("casts");
        write_json_list(w, r.casts);
    }
    if (!r.channels.empty()) {
        w.field("channels");
        write_json_list(w, r.channels);
    }
}

void write_fields(base::JsonWriter& w, const PostImportRequest& r) {
    write_target(w, r.target);
    write_config(w, r.config);
    w.field("tracks");
    write_json_list(w, r.tracks);
}

void write_fields(base::JsonWriter& w, const OnExportRequest& r) {
    write_target(w, r.target);
    write_config(w, r.config);
    w.field("track");
    w.write(r.track);
    write_optional(w, "format", r.format);
}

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
    std::visit([&](const auto& op) { write_fields(w, op); }, request.op);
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
