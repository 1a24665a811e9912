// The engine preview: the voice's render definition stored in the autosave
// workspace as a preview definition, the engine child asked for its timing
// (and, for a pitch preview, its selected F0), both read back from the
// project file, the voice's script layers run over the F0 (their result
// cached in the project), and everything the piano roll draws returned in
// one Preview.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// Stage name of the cached F0 after the voice's script layers.
inline constexpr std::string_view kGuestFxStage = "SelectedF0GuestFx";

// Runs on the Engine lane with its engine slot. Preview, Cancelled when the
// engine request ended cancelled, Failed, or the engine's failure. The job
// itself never reads the cancel level: only its request does.
IoResult run_engine_preview(const job::EnginePreview& job, const JobContext& context);

} // namespace editor::workers
