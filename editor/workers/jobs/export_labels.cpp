/*
 * Writes the active voice's labels to two files beside each other. export_labels compiles the
 * voice, asks for a path and passes both to write_label_files, which makes the mono path from the
 * chosen one. Cancellation is tested at the start and again after the dialog, so a job cancelled
 * while the dialog was open writes nothing.
 */
#include "editor/workers/jobs/export_labels.h"

#include "base/atomic_file.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"

#include <fmt/format.h>

namespace editor::workers {

namespace fs = std::filesystem;

std::string proposed_label_file_name(std::string_view document_name, std::uint8_t voice_number) {
    // The voice number is an 8-bit unsigned value, which fmt prints as a number and not as a
    // character: "song" with voice 2 gives "song.ch2.lab".
    return fmt::format("{}.ch{}.lab", document_name, voice_number);
}

fs::path mono_label_path(const fs::path& path) {
    fs::path mono = path;
    // Just the last extension is replaced, so "song.ch2.lab" becomes "song.ch2.mono.lab" and the
    // channel part stays.
    mono.replace_extension("mono.lab");
    return mono;
}

std::expected<void, std::string> write_label_files(const fs::path& path,
                                                   const surface::dravito::LabelExport& labels) {
    // The full-context file goes first: when it fails, no mono file is written.
    if (auto written = base::write_file_atomically(path, labels.full_context_lab); !written) {
        return std::unexpected(fmt::format("Export failed: {}", written.error().message));
    }
    // The mono labels are a convenience beside the real export.
    (void)base::write_file_atomically(mono_label_path(path), labels.mono_lab);
    return {};
}

IoResult export_labels(job::ExportLabels job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    if (!job.document) {
        return result::Failed{"Plan engine failed: no document"};
    }
    // The voice is compiled before the dialog opens: a voice that does not
    // compile never asks for a file name.
    auto labels = surface::dravito::plan_active_voice(*job.document);
    if (!labels) {
        return result::Failed{fmt::format("Plan engine failed: {}", labels.error().text())};
    }
    const DialogAnswer chosen =
        WorkerHost::save_file(DialogPick::static_filters({{"Sinsy full-context lab", {"lab"}}}),
                              proposed_label_file_name(job.document_name, job.voice_number));
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    if (auto written = write_label_files(**chosen, *labels); !written) {
        return result::Failed{std::move(written.error())};
    }
    return result::ExportLabels{std::move(**chosen), "language plugin", std::move(labels->diagnostics),
                                labels->row_count, job.voice_number};
}

} // namespace editor::workers
