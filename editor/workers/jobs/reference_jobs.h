// The reference-audio jobs: importing a recording as a voice channel's
// reference audio, and removing a reference voice. Each changes the saved
// project file first and its autosave workspace copy second.
#pragma once

#include "editor/workers/host/dialog_pick.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"
#include "project_store/store_error.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace editor::workers {

DialogPick reference_audio_filters();

// Asks for a WAV or FLAC file, stores it as the reference audio of
// "voice-{channel + 1}" in both files, and saves a copy of the score whose
// channel carries a reference-audio cast named after the file (trimmed
// stem, else "Reference") to both. When a later step fails, each file gets
// back the reference row it had before (or none), so a channel that already
// had reference audio keeps it.
IoResult run_import_reference(const job::ImportReference& job, const JobContext& context);

// Saves the score to both files (once when they are one), then removes the
// channel's reference audio from both. Not cancellable.
IoResult run_delete_reference_voice(const job::DeleteReferenceVoice& job);

// Deletes every reference row of the track; deleting none is success.
std::expected<void, project_store::StoreError> remove_reference_audio(const std::filesystem::path& project,
                                                                      std::string_view track_id);

} // namespace editor::workers
