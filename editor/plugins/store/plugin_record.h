// One installed plug-in package as the registry holds it, and the loader that
// turns a package folder into such a record, or into nothing and a warning.
//
// An enabled package is described by its own bundle in a throw-away script
// environment (128 MiB, 10 s); a disabled one runs nothing. The entry bundle
// is read once: it is hashed, and evaluated only when it matches the digest
// the manifest declares (or when none is declared).
#pragma once

#include "base/read_file.h"
#include "editor/diagnostics/log_line.h"
#include "editor/plugins/guest_files.h"
#include "editor/plugins/js_value.h"
#include "editor/plugins/store/plugin_state_file.h"
#include "plugin_protocol/plugin_manifest.h"
#include "plugin_protocol/plugin_response.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::plugins {

inline constexpr std::string_view kStatusReady = "ready";
inline constexpr std::string_view kStatusLanguage = "language module";
inline constexpr std::string_view kStatusDisabled = "disabled";
inline constexpr std::string_view kStatusHashMismatch = "hash mismatch";

struct PluginRecord {
    std::filesystem::path dir; // as listed, not canonicalised
    plugin_protocol::PluginManifest manifest;
    plugin_protocol::PluginDescribe describe;
    GuestFileMap files; // empty unless enabled and verified
    bool enabled = false;
    std::optional<std::string> entry_sha256; // lower-case hex of the entry bundle
    std::string status;
};

// What packages may read into memory, held against each file's size before
// it is read. Guest files stay in memory as long as the registry, shared by
// every context that shows them: a pronunciation dictionary of tens of MiB
// fits many times over, while a package can no longer make the editor read
// gigabytes at every start. One file also stays far below the 2 GiB that a
// script's ArrayBuffer can hold.
inline constexpr base::FileLimit kGuestFileLimit{256 * 1024 * 1024, "one guest file"};
inline constexpr base::FileLimit kEntryFileLimit{kGuestFileLimit.bytes, "one entry script"};
// The guest files of one package together, and of every package of one
// registry together (a file named several times counts once).
inline constexpr base::FileLimit kPackageGuestLimit{512 * 1024 * 1024, "one package"};
inline constexpr base::FileLimit kAllGuestLimit{1024 * 1024 * 1024, "all packages"};
inline constexpr base::FileLimit kManifestLimit{plugin_protocol::kMaxManifestBytes, "a plug-in manifest"};

// Loads one package folder. No record means exactly one warning was added.
// `other_guest_bytes`: what the guest files of the packages already loaded
// hold, counted against kAllGuestLimit.
std::optional<PluginRecord> load_package(const std::filesystem::path& dir, const PluginStateFile& state,
                                         std::vector<diagnostics::ParsedLogLine>& warnings,
                                         std::uint64_t other_guest_bytes = 0);

// The bytes of the file a manifest names as `name` at `path`, held to the
// package: relative, inside the canonical package folder `canonical_dir`
// after links are resolved, a regular file, within kEntryFileLimit. The
// warning text otherwise.
std::expected<std::string, std::string> read_package_file(const std::filesystem::path& canonical_dir,
                                                          const std::filesystem::path& dir,
                                                          std::string_view id, std::string_view name,
                                                          std::string_view path);

// The describe handshake on an entry bundle already read; the detail text of
// the failed step otherwise.
std::expected<plugin_protocol::PluginDescribe, std::string>
describe_loaded_package(const plugin_protocol::PluginManifest& manifest, std::string_view bundle,
                        const GuestFileMap& files);

// A WARN event of target "plugin-loader", and the same text kept as a line
// of target "velmora::plugin-loader".
void plugin_warning(std::vector<diagnostics::ParsedLogLine>& warnings, std::string text);

// Lower-case hex SHA-256.
std::string hex_sha256(std::string_view bytes);

// The text of a script failure: the stack when it contains the message, else
// message and stack on two lines, else whichever is present, else the
// exception's own text.
std::string quickjs_error_detail(const ScriptError& error);

// "lang.vi.core" -> "vi"; "lang.vi", "lang..core", "language.vi.core" -> none.
std::optional<std::string> language_tag_from_plugin_id(std::string_view id);

// Whether a path named in a manifest stays in its package by its text:
// not empty, not absolute, no ".." component ("." is fine).
bool is_package_relative(std::string_view path);

// Whether `canonical` lies strictly below `canonical_dir` (both already
// canonical, so links are resolved).
bool is_inside_package(const std::filesystem::path& canonical_dir, const std::filesystem::path& canonical);

// The description of a package that runs no script, from its manifest.
plugin_protocol::PluginDescribe describe_from_manifest(const plugin_protocol::PluginManifest& manifest);

} // namespace editor::plugins
