// The manifest of a plug-in package ("plugin.toml"), its reading and its
// TOML writing.
//
// A manifest gives the package's identity and settings in two places: in the
// tables [package], [plugin] and [verification], and as plain keys at the top
// level. parse_manifest keeps each table as read and merges them into the
// top-level fields, which then hold the package's effective settings:
//
//     auto manifest = plugin_protocol::parse_manifest(text);
//     if (!manifest) warn(manifest.error().text());   // "plugin.toml: ..."
//     else use(manifest->id, manifest->role, *manifest->stage);
//
// Keys are snake case (`enabled_by_default`, `metadata_url`), control keys
// camel case; keys of any other name are skipped at every level.
#pragma once

#include "plugin_protocol/plugin_control.h"
#include "plugin_protocol/plugin_protocol_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_protocol {

enum class PackageRole { Language, Hook, Importer, Exporter };
enum class PluginStage { PostPitch, LanguagePlan, LanguageFinalize };
enum class PluginRuntimeKind { Native, QuickJs };

// Written forms (manifests and describe replies alike) and variant names.
inline constexpr std::array<std::string_view, 4> kPackageRoleForms{"language", "hook", "importer",
                                                                   "exporter"};
inline constexpr std::array<std::string_view, 4> kPackageRoleNames{"Language", "Hook", "Importer",
                                                                   "Exporter"};
inline constexpr std::array<std::string_view, 3> kPluginStageForms{"post_pitch", "language.plan",
                                                                   "language.finalize"};
inline constexpr std::array<std::string_view, 3> kPluginStageNames{"PostPitch", "LanguagePlan",
                                                                   "LanguageFinalize"};
inline constexpr std::array<std::string_view, 2> kRuntimeKindForms{"native", "quickjs"};
inline constexpr std::array<std::string_view, 2> kRuntimeKindNames{"Native", "QuickJs"};

inline constexpr const char* kDefaultEntry = "plugin.iife.js";

// [package]
struct PackageSection {
    std::string id;
    std::string name;
    std::string version;
    std::optional<std::string> description;
    std::vector<std::string> authors;
    std::optional<std::string> license;
    std::optional<std::string> repository;
    std::optional<std::string> homepage;

    friend bool operator==(const PackageSection&, const PackageSection&) = default;
};

// [plugin]
struct PluginSection {
    std::string protocol = kPluginProtocol;
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    PluginRuntimeKind runtime = PluginRuntimeKind::QuickJs;
    std::optional<std::string> entry;
    std::int32_t order = 100;
    bool enabled_by_default = false;
    bool preserves_unvoiced = false; // only here; never merged into the top level

    friend bool operator==(const PluginSection&, const PluginSection&) = default;
};

// [verification]
struct VerificationSection {
    std::optional<std::string> sha256;

    friend bool operator==(const VerificationSection&, const VerificationSection&) = default;
};

// [ui]: the controls the package declares statically, in document order.
struct PluginManifestUi {
    std::vector<PluginControl> controls;

    friend bool operator==(const PluginManifestUi&, const PluginManifestUi&) = default;
};

// [update]: where a newer version is published.
struct PluginUpdate {
    std::string metadata_url; // required
    std::optional<std::string> entry_url;
    bool enabled = true;

    friend bool operator==(const PluginUpdate&, const PluginUpdate&) = default;
};

struct PluginManifest {
    std::optional<PackageSection> package;
    std::optional<PluginSection> plugin;
    std::optional<VerificationSection> verification;
    std::map<std::string, std::string> fs; // guest file name -> path relative to the package
    std::string protocol = kPluginProtocol;
    std::string id;
    std::string version;
    std::string name;
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    PluginRuntimeKind runtime = PluginRuntimeKind::QuickJs;
    std::optional<std::string> entry;
    std::optional<std::string> sha256; // hexadecimal digest of the entry file
    std::int32_t order = 100;          // packages in sequence: ascending, ties by id
    bool enabled_by_default = false;
    std::optional<PluginManifestUi> ui;
    std::optional<PluginUpdate> update;

    // Whether role and stage fit together: a language package must not set a
    // stage, a hook needs one; importers and exporters always pass.
    std::expected<void, PluginProtocolError> validate_role() const;

    friend bool operator==(const PluginManifest&, const PluginManifest&) = default;
};

// The largest manifest read, from a package folder or from an update server
// (10 MiB; real manifests are a few KiB).
inline constexpr std::size_t kMaxManifestBytes = 10 * 1024 * 1024;

inline constexpr std::size_t kReportExcerpt = 80;

// Reads a manifest text and applies the file-level rules: sections merged
// into the top-level fields, defaults filled ("1.0.0", the name from the id,
// the entry "plugin.iife.js"), the role inferred from a stage, the protocol
// checked and a hook without a stage given PostPitch. Reads no file. A fault
// report quotes at most kReportExcerpt code points of the faulty line and of
// a value its message names, and twice that of the TOML reader's own
// message, each cut with an ellipsis.
std::expected<PluginManifest, PluginProtocolError> parse_manifest(std::string_view text);

// The manifest as TOML text: top-level keys first, then the tables [package],
// [plugin], [verification], [fs], [ui] and [update], controls and their
// choices as arrays of tables. Written text reads back to the same record.
// Fails (with the message) only for a value TOML cannot hold: a null in a
// control's default, an integer beyond 64 signed bits, text that is not UTF-8.
std::expected<std::string, std::string> write_manifest(const PluginManifest& manifest);

// "Hook", and "None" or "Some(PostPitch)" for an optional stage.
std::string debug_text(PackageRole role);
std::string debug_text(const std::optional<PluginStage>& stage);

} // namespace plugin_protocol
