/*
 * Compares an installed plug-in manifest with a remote one and installs the entry script the
 * remote manifest describes. check_update returns an UpdateCheck holding both manifests and the
 * chosen script address; apply_update takes that value with a package folder, so nothing is kept
 * here between the two calls. Failures come back as an UpdateError, whose two strings are laid out
 * per kind and joined into a sentence only by text(). apply_update downloads, hashes and
 * serializes before it touches the disk, so an error in those steps leaves the package as it was.
 */
#include "editor/plugins/update/plugin_update.h"

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/sha256.h"
#include "base/unicode.h"
#include "editor/http/http_agent.h"
#include "editor/plugins/store/plugin_record.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

namespace editor::plugins {

namespace pp = plugin_protocol;
namespace fs = std::filesystem;

std::string UpdateError::text() const {
    switch (kind) {
    case Kind::Disabled:
        return "no [update] block or updates disabled";
    case Kind::Http:
        return fmt::format("HTTP {}: {}", first, second);
    case Kind::RemoteManifest:
        return "remote manifest: " + first;
    case Kind::IdMismatch:
        // The arguments are swapped on purpose: `first` holds the local id, but the sentence names
        // the remote one first.
        return fmt::format("remote package id {} != local {}", second, first);
    case Kind::MissingEntryUrl:
        return "entry download missing URL";
    case Kind::ShaMismatch:
        return fmt::format("SHA-256 mismatch: got {}, expected {}", first, second);
    case Kind::Io:
        return "I/O: " + first;
    }
    // Reached only by a value that no case handles; a kind added without a case would show as
    // empty text.
    return {};
}

namespace {

UpdateError error(UpdateError::Kind kind, std::string first = {}, std::string second = {}) {
    return UpdateError{kind, std::move(first), std::move(second)};
}

// A digest present on one side only counts as different, and two absent ones as equal. Letter case
// is ignored, so "AB12" equals "ab12".
bool digests_differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return true;
    }
    return a && !base::ascii_iequals(*a, *b);
}

} // namespace

std::expected<UpdateCheck, UpdateError> check_update(const pp::PluginManifest& manifest) {
    if (!manifest.update || !manifest.update->enabled) {
        return std::unexpected(error(UpdateError::Kind::Disabled));
    }
    const std::string& url = manifest.update->metadata_url;
    const http::HttpAgent agent = http::HttpAgent::for_documents();
    auto text = agent.get_text(url, kMaxUpdateBody);
    if (!text) {
        return std::unexpected(error(UpdateError::Kind::Http, url, text.error().message));
    }
    auto remote = pp::parse_manifest(*text);
    if (!remote) {
        return std::unexpected(error(UpdateError::Kind::RemoteManifest, remote.error().text()));
    }
    if (remote->id != manifest.id) {
        return std::unexpected(error(UpdateError::Kind::IdMismatch, manifest.id, remote->id));
    }
    const std::string entry = remote->entry.value_or(pp::kDefaultEntry);
    if (!is_package_relative(entry)) {
        return std::unexpected(error(UpdateError::Kind::RemoteManifest,
                                     fmt::format("entry must use a package-relative path, got `{}`", entry)));
    }
    if (!remote->sha256) {
        return std::unexpected(
            error(UpdateError::Kind::RemoteManifest, "no sha256 digest for the entry script"));
    }
    // The remote manifest's script address takes precedence; the installed one is used when the
    // remote [update] table, or just its entry_url, is absent.
    std::optional<std::string> entry_url;
    if (remote->update && remote->update->entry_url) {
        entry_url = remote->update->entry_url;
    } else if (manifest.update->entry_url) {
        entry_url = manifest.update->entry_url;
    }
    if (!entry_url) {
        return std::unexpected(error(UpdateError::Kind::MissingEntryUrl));
    }
    UpdateCheck check;
    // Versions are tested for inequality, not order: local 1.0.0 against remote 0.9.0 is reported
    // as available. Under equal versions a changed digest alone is enough.
    check.update_available =
        remote->version != manifest.version || digests_differ(manifest.sha256, remote->sha256);
    check.local = manifest;
    // These moves must stay below the comparison, which still reads `remote`.
    check.remote = std::move(*remote);
    check.entry_url = std::move(*entry_url);
    return check;
}

std::expected<void, UpdateError> apply_update(const fs::path& package_dir, const UpdateCheck& check) {
    const pp::PluginManifest& remote = check.remote;
    // A check from elsewhere gets the same rules as check_update's.
    const std::string entry = remote.entry.value_or(pp::kDefaultEntry);
    if (!is_package_relative(entry)) {
        return std::unexpected(error(UpdateError::Kind::RemoteManifest,
                                     fmt::format("entry must use a package-relative path, got `{}`", entry)));
    }
    if (!remote.sha256) {
        return std::unexpected(
            error(UpdateError::Kind::RemoteManifest, "no sha256 digest for the entry script"));
    }
    const http::HttpAgent agent = http::HttpAgent::for_documents();
    auto bytes = agent.get_bytes(check.entry_url, kMaxUpdateBody);
    if (!bytes) {
        return std::unexpected(error(UpdateError::Kind::Http, check.entry_url, bytes.error().message));
    }
    const std::string computed = base::hex_sha256(*bytes);
    if (!base::ascii_iequals(computed, *remote.sha256)) {
        return std::unexpected(error(UpdateError::Kind::ShaMismatch, computed, *remote.sha256));
    }
    // A remote [update] table replaces the local one whole. Without one the local table is carried
    // over, as the installed package would otherwise have no address for its next check.
    pp::PluginManifest installed = remote;
    if (!installed.update) {
        installed.update = check.local.update;
    }
    auto manifest_text = pp::write_manifest(installed);
    if (!manifest_text) {
        return std::unexpected(
            error(UpdateError::Kind::RemoteManifest, "serialize remote manifest: " + manifest_text.error()));
    }
    if (auto made = base::make_folders(package_dir); !made) {
        return std::unexpected(error(UpdateError::Kind::Io, std::move(made.error().message)));
    }
    // A link in the package (a folder of the entry's path pointing
    // elsewhere) fails the write instead of carrying it out of the package.
    const base::AtomicWriteOptions confined{.beneath = package_dir};
    // The script goes first: if the manifest write then fails, the old plugin.toml remains, and a
    // check made from it still finds the same difference.
    if (auto written = base::write_file_atomically(package_dir / entry, *bytes, confined); !written) {
        return std::unexpected(error(UpdateError::Kind::Io, written.error().message));
    }
    if (auto written = base::write_file_atomically(package_dir / "plugin.toml", *manifest_text, confined);
        !written) {
        return std::unexpected(error(UpdateError::Kind::Io, written.error().message));
    }
    return {};
}

} // namespace editor::plugins
