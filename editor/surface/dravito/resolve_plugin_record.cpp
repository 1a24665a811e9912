// Reading and checking a language package's entry before any of it runs.
#include "editor/plugins/store/plugin_record.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/io_error.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "language_protocol/phone_plan.h"

#include <fmt/format.h>

#include <system_error>

namespace editor::surface::dravito {

namespace fs = std::filesystem;

namespace {

// The offset of the first byte that does not begin a valid UTF-8 sequence.
std::size_t first_invalid_utf8(std::string_view text) {
    // Yields text.size() when every sequence is valid, so the caller must compare with the size.
    // For the three bytes 'a', 'b', 0xFF it returns 2.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (!step.valid) {
            return pos;
        }
        pos += step.length;
    }
    return pos;
}

// The entry file, held to its package: relative by its text and, once links
// are resolved, inside the package folder.
std::expected<std::string, std::string> read_entry(const fs::path& dir, std::string_view entry) {
    // Judged on the text alone, before the file system is touched.
    if (!plugins::is_package_relative(entry)) {
        return std::unexpected(fmt::format("entry `{}` must use a package-relative path", entry));
    }
    std::error_code error;
    const fs::path canonical_dir = fs::canonical(dir, error);
    if (error) {
        return std::unexpected(base::os_error_text(error.value()));
    }
    // Both paths are canonical before they are compared; otherwise a link inside the folder could
    // point outside it and still look contained. A missing entry fails here too.
    const fs::path canonical = fs::canonical(dir / entry, error);
    if (error) {
        return std::unexpected(base::os_error_text(error.value()));
    }
    if (!plugins::is_inside_package(canonical_dir, canonical)) {
        return std::unexpected(fmt::format("entry `{}` escapes its package", entry));
    }
    // Reads the resolved path, the same one that was just checked, and not the link it came from.
    auto bytes = base::read_file(canonical, plugins::kEntryFileLimit);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error().message));
    }
    return std::move(*bytes);
}

} // namespace

std::expected<ResolvedLanguagePlugin, PlanError> resolve_plugin_record(const plugins::PluginRecord& record) {
    const plugin_protocol::PluginManifest& m = record.manifest;
    const std::string entry = m.entry.value_or("plugin.iife.js");
    const std::string entry_path = (record.dir / entry).string();

    auto bundle = read_entry(record.dir, entry);
    if (!bundle) {
        return std::unexpected(
            PlanError::message(fmt::format("read language plugin {}: {}", entry_path, bundle.error())));
    }
    // The digest is taken from the bytes in memory that later become resolved.bundle, so hash and
    // code describe the same content.
    std::string digest = plugins::hex_sha256(*bundle);
    // A manifest without a hash skips this check. Case is ignored because hex digits may be
    // written either way.
    if (m.sha256 && !base::ascii_iequals(*m.sha256, digest)) {
        return std::unexpected(PlanError::message(fmt::format(
            "language plugin {} entry hash mismatch: plugin.toml {}, actual {}", m.id, *m.sha256, digest)));
    }
    if (const std::size_t bad = first_invalid_utf8(*bundle); bad < bundle->size()) {
        return std::unexpected(PlanError::message(fmt::format(
            "language plugin {} entry is not UTF-8: invalid UTF-8 sequence at byte {}", m.id, bad)));
    }

    // The bundle is moved only now, after the hash and the UTF-8 scan have read it. One digest
    // fills both hash fields, and plan_track stamps bundle_hash into each plan's provenance.
    ResolvedLanguagePlugin resolved;
    resolved.bundle = std::move(*bundle);
    resolved.manifest = LanguageManifest{
        .protocol = std::string(language_protocol::kLanguageProtocol),
        .id = m.id,
        .version = m.version,
        .entry_sha256 = digest,
        .bundle_hash = digest,
    };
    resolved.entry_path = entry_path;
    resolved.plugin_id = m.id;
    resolved.files = record.files;
    return resolved;
}

} // namespace editor::surface::dravito
