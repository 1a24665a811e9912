// The first-run check as a job: the built-in phrase rendered by the installed
// voice model on the installed runtime, in the editor's own process.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// Cancelled without touching the runtime when the cancel level is already
// raised, and Cancelled (the counts dropped) when it was raised during the
// check, which cannot be stopped once it runs. Failed with "First-run
// inference: " and the failure's messages joined by ": ".
IoResult run_first_run_inference(const job::FirstRunInference& job, const JobContext& context);

} // namespace editor::workers
