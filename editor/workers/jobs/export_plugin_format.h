// The plug-in format export job: asks where the document goes (the proposed
// name given the format's first extension when it has none of its own),
// exports it through the plug-in formats and writes the file through a
// temporary file, so a failed export leaves an earlier file as it was.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// The dialog comes first, whatever the cancel level; then the cancel check.
// "plugin export ({label}): {}", "Write failed: {}".
IoResult export_plugin_format(job::ExportPluginFormat job, const JobContext& context);

} // namespace editor::workers
