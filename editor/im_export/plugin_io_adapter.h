// A plug-in score format behind the adapter interface: import and export
// send one request to the package's script (invoke_plugin_io) and convert
// its JSON reply. Only a Plugin hint naming the format's id selects it.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/im_export/io_registry.h"
#include "editor/im_export/plugin_io_format.h"

#include <memory>
#include <span>

namespace editor::im_export {

class PluginIoAdapter final : public IoAdapter {
public:
    explicit PluginIoAdapter(PluginIoFormat format) : format_(std::move(format)) {}
    static std::shared_ptr<const PluginIoAdapter> from_format(const PluginIoFormat& format) {
        return std::make_shared<const PluginIoAdapter>(format);
    }

    const PluginIoFormat& format() const { return format_; }

    // The format's id.
    std::string id() const override;
    // (id, label, 100) under a Plugin hint naming the id; the bytes are not
    // looked at.
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;
    // Sends "onImport" with the file (also as input buffer 1), reads the
    // tracks of the reply and finishes the import with the options, without
    // the unvoiced filter or lyric unrolling. Unsupported: "adapter `{}` does
    // not import", "adapter `{}` has no package directory".
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t> bytes,
                                                      const ImportOptions& options) const override;
    // Sends "onExport" with the score's tracks and turns the reply into the
    // file's bytes; the hint is not read. Unsupported: "adapter `{}` does not
    // export", "adapter `{}` has no package directory".
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument& score,
                                                      const FormatHint& hint) const override;

private:
    PluginIoFormat format_;
};

// The built-ins, then every format that imports or exports, in list order
// (an id met again replaces the earlier adapter and moves to the end).
IoRegistry registry_with_plugins(std::span<const PluginIoFormat> formats);

} // namespace editor::im_export
