/*
 * Puts a discovered plug-in format behind the same import and export calls as the built-in
 * formats. Both directions follow one path: refuse what the format cannot do, build a JSON
 * payload, run the package's script once through invoke_plugin_io, then convert the reply into a
 * score or into bytes. An error at a step is passed on and ends the call. The adapter holds
 * nothing but its own copy of the format, so calls share no other state here.
 */
#include "editor/im_export/plugin_io_adapter.h"

#include "editor/im_export/finish_import.h"
#include "editor/im_export/plugin_io_invoke.h"
#include "editor/im_export/plugin_score_json.h"

#include <fmt/format.h>

namespace editor::im_export {

std::string PluginIoAdapter::id() const {
    return format_.id;
}

std::optional<ProbeResult> PluginIoAdapter::probe(std::span<const std::uint8_t>,
                                                  const FormatHint& hint) const {
    if (hint.kind != FormatHint::Kind::Plugin || hint.plugin_id != format_.id) {
        return std::nullopt;
    }
    return ProbeResult{format_.id, format_.label, 100};
}

std::expected<ImportResult, IoError> PluginIoAdapter::import_score(std::span<const std::uint8_t> bytes,
                                                                   const ImportOptions& options) const {
    if (!format_.can_import) {
        return std::unexpected(IoError::unsupported(fmt::format("adapter `{}` does not import", format_.id)));
    }
    // An empty directory would otherwise turn the manifest path into a bare "plugin.toml", looked
    // up in the process's working directory.
    if (format_.package_dir.empty()) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` has no package directory", format_.id)));
    }
    const std::string file_name = plugin_import_file_name(format_.extensions);
    auto reply = invoke_plugin_io(format_.package_dir, "onImport", format_.member_id,
                                  plugin_import_payload(bytes, file_name, format_.id), bytes, format_.files);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    auto score = score_from_plugin_reply(*reply);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    // The reply is read a second time here, for its warnings, so it has to outlive the score
    // conversion above.
    FinishedImport finished =
        finish_import(std::move(*score), plugin_reply_warnings(*reply), options, false, false);
    return ImportResult{std::move(finished.score), std::move(finished.warnings), format_.id, format_.label};
}

std::expected<ExportResult, IoError> PluginIoAdapter::export_score(const score::ScoreDocument& score,
                                                                   const FormatHint&) const {
    if (!format_.can_export) {
        return std::unexpected(IoError::unsupported(fmt::format("adapter `{}` does not export", format_.id)));
    }
    if (format_.package_dir.empty()) {
        return std::unexpected(
            IoError::unsupported(fmt::format("adapter `{}` has no package directory", format_.id)));
    }
    // No input buffer is lent on export; the script gets the score through the payload alone.
    auto reply = invoke_plugin_io(format_.package_dir, "onExport", format_.member_id,
                                  plugin_export_payload(score, format_.id), std::nullopt, format_.files);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    auto bytes = export_bytes_from_reply(*reply);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return ExportResult{std::move(*bytes), plugin_reply_warnings(*reply), format_.id, format_.label};
}

IoRegistry registry_with_plugins(std::span<const PluginIoFormat> formats) {
    IoRegistry registry = IoRegistry::with_builtins();
    for (const PluginIoFormat& format : formats) {
        if (format.can_import || format.can_export) {
            // from_format copies the format, so the registry does not depend on the caller's list
            // staying alive.
            registry.register_adapter(PluginIoAdapter::from_format(format));
        }
    }
    return registry;
}

} // namespace editor::im_export
