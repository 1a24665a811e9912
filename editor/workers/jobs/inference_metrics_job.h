// Appends the engine's inference measurements of one request to the
// diagnostics file "ipm.csv.zst" when the user collects diagnostics.
#pragma once

#include "editor/project/vocal_render_settings.h"
#include "editor/workers/jobs/run_io_job.h"
#include "studio_protocol/records.h"

#include <filesystem>
#include <span>
#include <string>

namespace editor::workers {

// "quillstone@0.1.0-beta.3" without a runtime id; "{id}@{version}" with a
// non-empty runtime version; the runtime id alone otherwise.
std::string inference_engine_label(const project::VocalRenderSettings& settings);

// data directory / "diagnostics" / "ipm.csv.zst".
std::filesystem::path inference_metrics_path();

// One row per InferenceMetric event, in event order, appended in one go (an
// empty list too). A failed append is reported as one Warn log line on the
// job's progress ("Could not append {path}: {error}"); nothing reaches the
// caller. Does nothing with collection off.
void collect_inference_metrics(const project::VocalRenderSettings& settings,
                               std::span<const studio_protocol::Event> events, const JobContext& context);

} // namespace editor::workers
