// The label export job: compiles the document's active voice through its
// language package, asks where the full-context labels go ("{name}.ch{N}.lab"
// proposed) and writes them there, with the mono labels beside them as
// "{stem}.mono.lab". Both files are written through a temporary file, so a
// failed export leaves an earlier file at the chosen path as it was.
#pragma once

#include "editor/surface/dravito/label_export.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <expected>
#include <filesystem>
#include <string>

namespace editor::workers {

// "{document_name}.ch{voice_number}.lab".
std::string proposed_label_file_name(std::string_view document_name, std::uint8_t voice_number);

// The chosen path with its extension replaced by "mono.lab".
std::filesystem::path mono_label_path(const std::filesystem::path& path);

// Writes the full-context text to `path` ("Export failed: {}" when that
// fails) and then the mono text beside it; a failure of the mono file is
// ignored.
std::expected<void, std::string> write_label_files(const std::filesystem::path& path,
                                                   const surface::dravito::LabelExport& labels);

IoResult export_labels(job::ExportLabels job, const JobContext& context);

} // namespace editor::workers
