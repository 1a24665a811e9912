// The job runner: performs one job on a lane thread and returns its one
// result. Errors are results, never exceptions; progress goes to the lane's
// progress channel, tagged with the job's task id.
#pragma once

#include "base/channel.h"
#include "editor/workers/jobs/engine_slot.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_progress.h"
#include "editor/workers/jobs/io_result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace editor::workers {

// What a running job may touch besides its inputs.
struct JobContext {
    TaskId task_id = 0;
    // The lane's engine slot; engine jobs start, reuse, replace or release
    // the child in it.
    EngineSlot& engine;
    // Read only: non-zero asks the job to stop where it next looks.
    const std::atomic<std::uint8_t>& cancel_level;
    const base::Sender<IoProgress>& progress;

    // Sends `message` with the job's task id; a GUI that is gone is ignored.
    void report(IoProgress message) const;
};

IoResult run_io_job(IoJob job, const JobContext& context);

// The progress callback the install jobs hand their installers: every call
// sends the fraction with the job's own title (`title_id`, without
// arguments) as its message; the installer's text is not forwarded. The
// callback refers to `context` and must not outlive it.
using InstallProgress = std::function<void(float fraction, std::string_view text)>;
InstallProgress install_progress(const JobContext& context, std::string_view title_id);

} // namespace editor::workers
