// The first job of a score import: asks for a score file, reads it once and
// imports it with the built-in formats to list its voice channels. The bytes
// come back for the import the user then configures.
#pragma once

#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// ChooseScore, Cancelled (dialog dismissed, or the cancel level raised after
// the dialog or the read) or Failed: the dialog's own error, "Read failed:
// {}" or "score inspection: {}" with the import's message.
IoResult choose_score(const JobContext& context);

} // namespace editor::workers
