// The application commands the menus call: queueing a background job with
// its status text, the actions that may wait for the unsaved-changes
// question, saving, the project guard, and the bake, import and export jobs
// built from the application's state.
#pragma once

#include "editor/stem_export/stem_name.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/workers/jobs/io_job.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor::ui {

// Queues `job`. The status becomes `status_text`, "Queued - {}" with it when
// a lane was busy before, or "Background worker unavailable" on a refusal.
std::optional<workers::TaskId> submit_io(VelmoraApp& app, workers::IoJob job, std::string_view status_text);

// Carries an action out now: a new document, the open dialog, quitting, the
// cache compaction or the reference import.
void run_action(VelmoraApp& app, ViewportCommands& commands, AppAction action);

// Queues the save of the document; `save_as` always asks for a path.
void save_project(VelmoraApp& app, bool save_as);

// The project file's path when the document has one and no unsaved edits;
// otherwise none, with the status asking to save first and `action` left
// waiting for the unsaved-changes question.
std::optional<std::filesystem::path> require_saved_project(VelmoraApp& app, AppAction action);

// Bakes the stems of every voice with notes, for audition.
void render_mix(VelmoraApp& app);
// Asks for a recording and imports it as the active voice's reference.
void import_reference(VelmoraApp& app);
// Writes the full-context labels of the active voice.
void export_labels(VelmoraApp& app);
// Bakes and writes one WAV file per voice with notes.
void export_all_stems(VelmoraApp& app);

// (track id, stem file name) of each channel, from the document's stem
// template; an error for a template that fails or for two names equal
// without regard to case.
std::expected<std::vector<std::pair<std::string, std::string>>, stem_export::StemTemplateError>
stem_file_names(const VelmoraApp& app, std::span<const std::uint8_t> channels);

} // namespace editor::ui
