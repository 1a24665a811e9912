// The score import jobs: ImportScore imports the bytes that ChooseScore read,
// with the options chosen in the import dialog, and ImportPluginFormat asks
// for a file of one plug-in format and imports it. Both end in the same
// result: the new document with its note counts, lyrics line and warnings.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <filesystem>
#include <optional>

namespace editor::workers {

// The result of a finished import: all notes and the sung ones counted, the
// lyrics line (cut to score::kMaxLyricsTextBytes, with a warning, when
// longer), the warnings' messages (their codes dropped), the score moved
// into a new shared document.
result::ImportScore imported_score_result(std::filesystem::path path, im_export::ImportResult imported,
                                          std::optional<score::MidiChannel> target_channel);

// No dialog: the cancel check, then the import through the plug-in formats
// when the job lists any, else the built-ins alone. "score import: {}".
IoResult import_score(job::ImportScore job, const JobContext& context);

// The file dialog (the format's label, else "Plugin format"; its extensions,
// else "bin"), then the import under the format's Plugin hint with melisma
// slurs inferred. "Read failed: {}", "plugin import ({label}): {}".
IoResult import_plugin_format(job::ImportPluginFormat job, const JobContext& context);

} // namespace editor::workers
