// Diagnostic text forms of the control, manifest and reply records, as log
// lines show them: "Type { field: value, ... }", optional values as None or
// Some(..), lists in brackets, enumerations by variant name, texts in debug
// quotes and carried JSON values as compact JSON.
#include "plugin_protocol/plugin_control.h"
#include "plugin_protocol/plugin_manifest.h"
#include "plugin_protocol/plugin_response.h"

#include "base/debug_text.h"
#include "base/json_writer.h"

#include <cmath>

namespace plugin_protocol {

namespace {

// Builds "Type { a: 1, b: 2 }".
class RecordText {
public:
    explicit RecordText(std::string_view type) : out_(type) {}

    // Appends one field whose value is already finished text. Nothing is quoted or escaped here,
    // so callers pass the result of text() or of another RecordText. The first call opens the
    // brace, later ones add a comma.
    RecordText& field(std::string_view name, std::string_view value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
        return *this;
    }

    // Writes "Type {}" when no field was added. The string is moved out, so the object is spent
    // afterwards and this call must end the chain.
    std::string finish() {
        out_ += first_ ? " {}" : " }";
        return std::move(out_);
    }

private:
    std::string out_;
    bool first_ = true;
};

// Both templates are declared ahead because they nest: an optional holding a vector needs the
// vector form to be known before the optional's own body is defined.
template <class T> std::string text(const std::optional<T>& value);
template <class T> std::string text(const std::vector<T>& values);

// Needs a real std::string: a string literal would pick the bool overload, since pointer to bool
// is a built-in conversion and outranks building a std::string.
std::string text(const std::string& value) {
    return base::quote_debug(value);
}

// JSON has no spelling for NaN or the infinities, so these are answered before the JSON number
// writer is reached. The sign of an infinity is kept, that of a NaN dropped.
std::string text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::string out;
    base::append_json_float(out, value);
    return out;
}

// A finite float goes to the writer as a float. Widened first, 0.1f would become about
// 0.10000000149.
std::string text(float value) {
    if (!std::isfinite(value)) {
        return text(static_cast<double>(value));
    }
    std::string out;
    base::append_json_float(out, value);
    return out;
}

std::string text(bool value) {
    return value ? "true" : "false";
}

// bool also satisfies is_integral, but the plain overload above wins for it, so flags print as
// true or false and not as 1 or 0.
template <class T>
requires std::is_integral_v<T> std::string text(T value) {
    return std::to_string(value);
}

std::string text(const base::JsonValue& value) {
    return base::to_json_text(value.value);
}

// The enumerator's number is the index into its name table, here and in the four overloads below,
// so a new enumerator needs its name at the same position. There is no range check: the value must
// be a declared enumerator.
std::string text(PluginControlType value) {
    return std::string(kControlTypeNames[static_cast<std::size_t>(value)]);
}
std::string text(PluginCacheScope value) {
    return std::string(kCacheScopeNames[static_cast<std::size_t>(value)]);
}
std::string text(PackageRole value) {
    return std::string(kPackageRoleNames[static_cast<std::size_t>(value)]);
}
std::string text(PluginStage value) {
    return std::string(kPluginStageNames[static_cast<std::size_t>(value)]);
}
std::string text(DiagnosticSeverity value) {
    return std::string(kSeverityNames[static_cast<std::size_t>(value)]);
}
// These forwarders let the optional and vector templates print records as elements. They must
// stand before the templates: argument-dependent lookup does not search this unnamed namespace, so
// a later overload would not be found.
std::string text(const PluginControlChoice& value) {
    return debug_text(value);
}
std::string text(const PluginControl& value) {
    return debug_text(value);
}
std::string text(const PluginDiagnostic& value) {
    return debug_text(value);
}
std::string text(const PluginMemberDescribe& value) {
    return debug_text(value);
}
std::string text(const TimingEditWire& value) {
    return RecordText("TimingEditWire")
        .field("phone_id", text(value.phone_id))
        .field("boundary_offset_100ns", text(value.boundary_offset_100ns))
        .finish();
}

// Wraps recursively: an absent value gives None, and an optional vector of 1 and 2 gives Some([1,
// 2]).
template <class T> std::string text(const std::optional<T>& value) {
    return value ? "Some(" + text(*value) + ")" : "None";
}

// Writes all elements without shortening, so a long vector makes a long line. An empty one gives
// [].
template <class T> std::string text(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += text(values[i]);
    }
    return out + "]";
}

} // namespace

std::string debug_text(const PluginControlChoice& choice) {
    return RecordText("PluginControlChoice")
        .field("value", text(choice.value))
        .field("label", text(choice.label))
        .finish();
}

std::string debug_text(const PluginControl& c) {
    return RecordText("PluginControl")
        .field("key", text(c.key))
        .field("label", text(c.label))
        .field("control_type", text(c.control_type))
        .field("min", text(c.min))
        .field("max", text(c.max))
        .field("step", text(c.step))
        .field("default", text(c.default_value))
        .field("choices", text(c.choices))
        .field("help", text(c.help))
        .field("cache_scope", text(c.cache_scope))
        .field("group", text(c.group))
        .field("group_index", text(c.group_index))
        .field("stages", text(c.stages))
        .finish();
}

std::string debug_text(PackageRole role) {
    return text(role);
}

std::string debug_text(const std::optional<PluginStage>& stage) {
    return text(stage);
}

std::string debug_text(const PluginDiagnostic& d) {
    return RecordText("PluginDiagnostic")
        .field("severity", text(d.severity))
        .field("code", text(d.code))
        .field("message", text(d.message))
        .field("owner_id", text(d.owner_id))
        .field("phone_id", text(d.phone_id))
        .field("frame", text(d.frame))
        .finish();
}

std::string debug_text(const PluginMemberDescribe& m) {
    return RecordText("PluginMemberDescribe")
        .field("id", text(m.id))
        .field("name", text(m.name))
        .field("role", text(m.role))
        .field("stage", text(m.stage))
        .field("order", text(m.order))
        .field("ops", text(m.ops))
        .field("capabilities", text(m.capabilities))
        .field("extensions", text(m.extensions))
        .finish();
}

std::string debug_text(const PluginDescribe& d) {
    return RecordText("PluginDescribe")
        .field("protocol", text(d.protocol))
        .field("id", text(d.id))
        .field("version", text(d.version))
        .field("name", text(d.name))
        .field("role", text(d.role))
        .field("stage", text(d.stage))
        .field("ops", text(d.ops))
        .field("capabilities", text(d.capabilities))
        .field("members", text(d.members))
        .field("preserves_unvoiced", text(d.preserves_unvoiced))
        .field("controls", text(d.controls))
        .finish();
}

// Wraps the record in its variant's name, as in Describe(PluginDescribe { ... }). std::visit needs
// a valid call for each alternative, so a reply type that no overload accepts stops the build.
std::string debug_text(const PluginResponse& response) {
    struct Visitor {
        // The inner record is built first and passed in as a finished value, giving
        // Error(PluginError { error: PluginErrorBody { code: .., message: .. } }).
        std::string operator()(const PluginError& e) const {
            const std::string body = RecordText("PluginErrorBody")
                                         .field("code", text(e.error.code))
                                         .field("message", text(e.error.message))
                                         .finish();
            return "Error(" + RecordText("PluginError").field("error", body).finish() + ")";
        }
        std::string operator()(const PluginDescribe& d) const { return "Describe(" + debug_text(d) + ")"; }
        std::string operator()(const PostPitchResult& r) const {
            return "PostPitch(" +
                   RecordText("PostPitchResult")
                       .field("f0", text(r.f0))
                       .field("affected_frames", text(r.affected_frames))
                       .field("diagnostics", text(r.diagnostics))
                       .finish() +
                   ")";
        }
        std::string operator()(const LanguageResult& r) const {
            return "Language(" +
                   RecordText("LanguageResult")
                       .field("phone_plan", text(r.phone_plan))
                       .field("engine_score", text(r.engine_score))
                       .field("timing_edits", text(r.timing_edits))
                       .field("diagnostics", text(r.diagnostics))
                       .finish() +
                   ")";
        }
    };
    return std::visit(Visitor{}, response);
}

} // namespace plugin_protocol
