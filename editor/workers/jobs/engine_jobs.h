// What the jobs of the Engine lane share when they use the engine child:
// keeping, replacing or starting the child a job needs, turning an engine
// error into the job's result, the callbacks a job hands to a request, and
// the two jobs that only manage the child.
#pragma once

#include "editor/engine_client/engine_child.h"
#include "editor/engine_client/engine_error.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace editor::workers {

// Makes the slot hold a handshaken child for `project` and
// `runtime_library`. A child that fits (paths compared component by
// component) is kept as it is; otherwise a new one is started and
// handshaken with `revision`, and only then does it replace the old one.
// Returns the job's Failed result ("Launch Quillstone: {}") when the new
// child cannot start or fails its handshake; the slot is then unchanged.
std::optional<IoResult> ensure_engine(EngineSlot& slot, const std::filesystem::path& project,
                                      std::uint64_t revision,
                                      const std::optional<std::filesystem::path>& runtime_library);

// "{context}: {engine's message}" as EngineFailed with the engine's code when
// the engine answered Failed; "{context}: {error}" as Failed otherwise.
// Callers turn EngineError::Cancelled into Cancelled first.
IoResult engine_failure(std::string_view context, const engine_client::EngineError& error);

// The request's cancel check: the lane's cancel level read as None (0), Soft
// (1) or Hard (2 or more).
engine_client::CancelCheck engine_cancel_check(const JobContext& context);
// Sends each engine log line as a progress message of the job (fraction 0).
engine_client::LogObserver engine_log_forwarding(const JobContext& context);

// Releases the slot's child, if any.
IoResult run_restart_engine(const JobContext& context);
// Tells the slot's child that no model section needs to stay resident; with
// an empty slot nothing is started and the project is not opened.
IoResult run_keep_alive_models(job::KeepAliveModels job, const JobContext& context);

} // namespace editor::workers
