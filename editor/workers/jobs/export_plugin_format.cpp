/*
 * Exports a document through the plug-in formats once the user has picked a file. The path, the
 * document and the exported bytes are obtained in turn, the job ends at the first of them it
 * cannot get, and nothing is written before the export has succeeded.
 */
#include "editor/workers/jobs/export_plugin_format.h"

#include "base/atomic_file.h"
#include "editor/im_export/plugin_io_adapter.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"

#include <fmt/format.h>

namespace editor::workers {

IoResult export_plugin_format(job::ExportPluginFormat job, const JobContext& context) {
    DialogPick pick;
    pick.filters.push_back({format_filter_name(job.label),
                            format_filter_extensions(job.extensions, kPluginExportFallbackExtension)});
    DialogAnswer chosen =
        WorkerHost::save_file(std::move(pick), proposed_export_name(job.suggested_name, job.extensions));
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    if (!job.document) {
        return result::Failed{fmt::format("plugin export ({}): no document to export", job.label)};
    }
    auto exported =
        im_export::registry_with_plugins(job.plugin_formats).export_score(*job.document, job.hint);
    if (!exported) {
        return result::Failed{fmt::format("plugin export ({}): {}", job.label, exported.error().display())};
    }
    // Views the exported bytes as characters without copying them, so `exported` must live until
    // the write returns.
    const std::string_view bytes(reinterpret_cast<const char*>(exported->bytes.data()),
                                 exported->bytes.size());
    if (auto written = base::write_file_atomically(**chosen, bytes); !written) {
        return result::Failed{fmt::format("Write failed: {}", written.error().message)};
    }
    // The label is moved only here, because the failure messages above still use it.
    return result::ExportPluginFormat{std::move(**chosen), std::move(job.label)};
}

} // namespace editor::workers
