// Replies of plug-in scripts. A reply carries no tag naming its shape: it is
// read into a tree once and tried as an error, a self-description, a
// post-pitch result and a language result, in that order; the first shape
// that reads is the reply.
//
//     auto reply = plugin_protocol::parse_response(text);
//     if (!reply) fail(reply.error().text());   // "plugin response JSON: ..."
//     else if (auto* d = std::get_if<plugin_protocol::PluginDescribe>(&*reply)) use(*d);
//
// Keys a shape does not name are skipped; a key named twice in one object, a
// value of the wrong type or a missing required key spoils only the record
// (and so the shape) it stands in. Records may also be written as arrays of
// their fields in order, and enumerations as their index or as
// {"spelling": null}. Keys are camel case.
#pragma once

#include "plugin_protocol/json_tree.h"
#include "plugin_protocol/plugin_control.h"
#include "plugin_protocol/plugin_manifest.h"
#include "plugin_protocol/plugin_protocol_error.h"
#include "plugin_protocol/plugin_request.h"

#include "base/json_value.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plugin_protocol {

struct PluginErrorBody {
    std::string code; // "bad_protocol", "unsupported_op", "exception", ...
    std::string message;

    friend bool operator==(const PluginErrorBody&, const PluginErrorBody&) = default;
};

struct PluginError {
    PluginErrorBody error;

    friend bool operator==(const PluginError&, const PluginError&) = default;
};

// One member of a package tree.
struct PluginMemberDescribe {
    std::string id;
    std::optional<std::string> name;
    std::optional<PackageRole> role;
    std::optional<PluginStage> stage;
    std::optional<std::int32_t> order;
    std::vector<std::string> ops;
    std::vector<std::string> capabilities;
    std::vector<std::string> extensions; // file-name extensions of an import or export format

    friend bool operator==(const PluginMemberDescribe&, const PluginMemberDescribe&) = default;
};

// A package's self-description.
struct PluginDescribe {
    std::string protocol;
    std::string id;
    std::string version;
    std::string name;
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    std::vector<std::string> ops; // spelled as the requests' "op" values
    std::vector<std::string> capabilities;
    std::vector<PluginMemberDescribe> members;
    bool preserves_unvoiced = true;
    std::vector<PluginControl> controls;

    // Whether "postPitch" (exactly) stands among the ops or capabilities of
    // the package or of any of its members.
    bool offers_post_pitch() const;

    friend bool operator==(const PluginDescribe&, const PluginDescribe&) = default;
};

enum class DiagnosticSeverity { Info, Warning, Error };
inline constexpr std::array<std::string_view, 3> kSeverityForms{"info", "warning", "error"};
inline constexpr std::array<std::string_view, 3> kSeverityNames{"Info", "Warning", "Error"};

struct PluginDiagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Info;
    std::string code; // "PERF_JS", ...
    std::string message;
    std::optional<std::string> owner_id; // the note or gap the message is about
    std::optional<std::string> phone_id;
    std::optional<std::uint32_t> frame;

    friend bool operator==(const PluginDiagnostic&, const PluginDiagnostic&) = default;
};

struct PostPitchResult {
    std::vector<float> f0;
    std::uint32_t affected_frames = 0;
    std::vector<PluginDiagnostic> diagnostics;

    friend bool operator==(const PostPitchResult&, const PostPitchResult&) = default;
};

struct LanguageResult {
    std::optional<base::JsonValue> phone_plan;
    std::optional<base::JsonValue> engine_score;
    std::optional<std::vector<TimingEditWire>> timing_edits;
    std::vector<PluginDiagnostic> diagnostics;

    friend bool operator==(const LanguageResult&, const LanguageResult&) = default;
};

// The variants in the order they are tried: Error, Describe, PostPitch, Language.
using PluginResponse = std::variant<PluginError, PluginDescribe, PostPitchResult, LanguageResult>;

// Reads a reply text: one JSON value (at most 127 arrays and objects deep)
// with nothing but white space after it, then the first shape that fits.
// Failures read "plugin response JSON: {message}", with " at line L column
// C" for faults in the text; a reply that fits no shape: "data did not match
// any variant of untagged enum PluginResponse".
std::expected<PluginResponse, PluginProtocolError> parse_response(std::string_view text);

// A reply read as parse_response reads it, its tree kept: the language
// variant's "phonePlan" and "engineScore" are not copied into the response
// (both stay empty there) but left in the tree, to be read straight into
// records with JsonTreeReader (json_tree_reader.h).
struct ResponseTree {
    PluginResponse response;
    JsonTree tree;
    std::optional<std::size_t> phone_plan; // its node; none when missing or null
    std::optional<std::size_t> engine_score;
};
std::expected<ResponseTree, PluginProtocolError> parse_response_tree(std::string_view text);

// Diagnostic text forms, as log lines show them: the type name, then the
// fields in braces ("PluginErrorBody { code: \"x\", message: \"y\" }"),
// optional fields as None or Some(..), lists in brackets; a response as its
// variant name with its content in parentheses ("Error(PluginError { .. })").
std::string debug_text(const PluginDiagnostic& diagnostic);
std::string debug_text(const PluginMemberDescribe& member);
std::string debug_text(const PluginDescribe& describe);
std::string debug_text(const PluginResponse& response);

} // namespace plugin_protocol
