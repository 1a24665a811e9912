// The step every dialog-driven job takes after its file dialog.
#pragma once

#include "editor/workers/host/dialog_request.h"
#include "editor/workers/jobs/io_result.h"

#include <optional>

namespace editor::workers {

// How a job ends at its dialog: Failed with the dialog's message when it could
// not be shown, Cancelled when the user dismissed it; nothing when a path was
// chosen and the job goes on.
std::optional<IoResult> dialog_stop(const DialogAnswer& chosen);

} // namespace editor::workers
