// The two install jobs of the Install lane: a runtime build and a voice model
// from their catalogues, each downloaded, verified, unpacked and swapped into
// place (editor/runtime/runtime_install.h, editor/models/model_install.h).
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// Progress under "task-install-runtime"; InstallRuntime with the outcome,
// Cancelled when the user cancelled, else Failed with "Install ONNX Runtime: "
// and the error.
IoResult run_install_runtime(const job::InstallRuntime& job, const JobContext& context);

// Progress under "task-install-model"; InstallModel with the outcome,
// Cancelled when the user cancelled, else Failed with "Install cast: " and
// the error.
IoResult run_install_model(const job::InstallModel& job, const JobContext& context);

} // namespace editor::workers
