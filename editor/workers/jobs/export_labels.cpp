#include "editor/workers/jobs/export_labels.h"

#include "base/atomic_file.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/workers/jobs/score_job_frame.h"

#include <fmt/format.h>

namespace editor::workers {

namespace fs = std::filesystem;

std::string proposed_label_file_name(std::string_view document_name, std::uint8_t voice_number) {
    return fmt::format("{}.ch{}.lab", document_name, voice_number);
}

fs::path mono_label_path(const fs::path& path) {
    fs::path mono = path;
    mono.replace_extension("mono.lab");
    return mono;
}

std::expected<void, std::string> write_label_files(const fs::path& path,
                                                   const surface::dravito::LabelExport& labels) {
    if (auto written = base::write_file_atomically(path, labels.full_context_lab); !written) {
        return std::unexpected(fmt::format("Export failed: {}", written.error().message));
    }
    // The mono labels are a convenience beside the real export.
    (void)base::write_file_atomically(mono_label_path(path), labels.mono_lab);
    return {};
}

} // namespace editor::workers
