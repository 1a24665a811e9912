/*
 * Runs the two installs and translates their outcomes into job results. Each passes the job's
 * cancel level and a progress reporter to the installer, then moves the outcome into a result or
 * sorts the error.
 */
#include "editor/workers/jobs/install_jobs.h"

#include <fmt/format.h>

namespace editor::workers {

IoResult run_install_runtime(const job::InstallRuntime& job, const JobContext& context) {
    auto installed = runtime::install_runtime(job.request, context.cancel_level,
                                              install_progress(context, "task-install-runtime"));
    if (installed) {
        return result::InstallRuntime{std::move(*installed)};
    }
    // The installer reports cancellation as an error, so it is picked out before the general
    // failure; otherwise finished_state would mark a cancelled task Failed.
    if (installed.error().kind == runtime::RuntimeInstallError::Kind::Cancelled) {
        return result::Cancelled{};
    }
    return result::Failed{fmt::format("Install ONNX Runtime: {}", installed.error().message())};
}

IoResult run_install_model(const job::InstallModel& job, const JobContext& context) {
    auto installed = models::install_model(job.request, context.cancel_level,
                                           install_progress(context, "task-install-model"));
    if (installed) {
        return result::InstallModel{std::move(*installed)};
    }
    // As for the runtime, a cancelled install must not reach the Failed return below.
    if (installed.error().kind == models::ModelInstallError::Kind::Cancelled) {
        return result::Cancelled{};
    }
    return result::Failed{fmt::format("Install cast: {}", installed.error().message())};
}

} // namespace editor::workers
