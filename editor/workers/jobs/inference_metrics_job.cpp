/*
 * Turns the inference measurements in one request's events into rows of a compressed diagnostics
 * file. The rows are gathered in memory under a single engine label and then handed over in one
 * append. An append error ends up as a log line on the job's progress, so the request's own
 * outcome is unaffected.
 */
#include "editor/workers/jobs/inference_metrics_job.h"

#include "base/version.h"
#include "editor/diagnostics/inference_metrics.h"
#include "editor/paths.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include <vector>

namespace editor::workers {

std::string inference_engine_label(const project::VocalRenderSettings& settings) {
    if (!settings.runtime_id) {
        return fmt::format("quillstone@{}", base::kVersion);
    }
    // A version that is present but empty is treated like a missing one, so the label never ends
    // in a bare "@".
    if (settings.runtime_version && !settings.runtime_version->empty()) {
        return fmt::format("{}@{}", *settings.runtime_id, *settings.runtime_version);
    }
    return *settings.runtime_id;
}

std::filesystem::path inference_metrics_path() {
    return AppPaths::discover().data_dir / "diagnostics" / "ipm.csv.zst";
}

void collect_inference_metrics(const project::VocalRenderSettings& settings,
                               std::span<const studio_protocol::Event> events, const JobContext& context) {
    // Tested first, so that with collection off no path is looked up and no file is touched.
    if (!settings.diagnostic_collection) {
        return;
    }
    const std::string label = inference_engine_label(settings);
    std::vector<diagnostics::InferenceMetricRow> rows;
    for (const studio_protocol::Event& event : events) {
        // Events of other kinds give a null pointer here and are passed over.
        if (const auto* metric = std::get_if<studio_protocol::event::InferenceMetric>(&event.kind)) {
            rows.push_back(diagnostics::InferenceMetricRow{label, metric->device, metric->process,
                                                           metric->notes, metric->frames, metric->phones,
                                                           metric->elapsed_us});
        }
    }
    const std::filesystem::path path = inference_metrics_path();
    if (auto appended = diagnostics::append_ipm_metrics(path, rows); !appended) {
        // Only the log line is filled in; the status message stays unset.
        IoProgress warning;
        warning.log = diagnostics::ParsedLogLine{
            diagnostics::LogLevel::Warn, std::string("velmora::diagnostics"),
            fmt::format("Could not append {}: {}", path.string(), appended.error().message)};
        context.report(std::move(warning));
    }
}

} // namespace editor::workers
