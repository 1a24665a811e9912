// Updating an installed package from the address in its [update] table:
// `check_update` fetches and compares the remote manifest, `apply_update`
// downloads the entry script, verifies it against the remote digest and
// installs it and the new "plugin.toml". Both block their caller.
//
// A remote manifest must name a package-relative entry and a digest: no
// unverified code is installed. Each file goes to a temporary file in the
// package folder and is renamed into place, the entry first; no symbolic
// link below the package folder is followed on the way.
//
// Each request is bounded as a whole (http::kDocumentRequestLimit), so that
// a slow server holds the caller (the plugins dialog, on the GUI thread) for
// that long at most; the remote manifest and the entry script may each hold
// kMaxUpdateBody bytes.
#pragma once

#include "base/io_error.h"
#include "plugin_protocol/plugin_manifest.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace editor::plugins {

// The largest remote manifest or entry script taken: no larger than a
// manifest the package loader reads, so that an update never installs one
// that then fails to load.
inline constexpr std::size_t kMaxUpdateBody = plugin_protocol::kMaxManifestBytes;

struct UpdateCheck {
    plugin_protocol::PluginManifest local;
    plugin_protocol::PluginManifest remote;
    std::string entry_url;
    bool update_available = false;
};

struct UpdateError {
    enum class Kind { Disabled, Http, RemoteManifest, IdMismatch, MissingEntryUrl, ShaMismatch, Io };
    Kind kind = Kind::Disabled;
    // Http: address, client error. RemoteManifest: message. IdMismatch: local
    // id, remote id. ShaMismatch: computed, expected. Io: the error's text.
    std::string first;
    std::string second;

    // The text the plugins dialog shows.
    std::string text() const;
};

std::expected<UpdateCheck, UpdateError> check_update(const plugin_protocol::PluginManifest& manifest);

std::expected<void, UpdateError> apply_update(const std::filesystem::path& package_dir,
                                              const UpdateCheck& check);

} // namespace editor::plugins
