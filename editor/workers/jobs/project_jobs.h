// The project jobs of the Filesystem lane: open a project file, bring its
// autosave workspace in step, compact its stage cache, and save it (the
// workspace follows a save to a path of another workspace name).
#pragma once

#include "editor/project/project_error.h"
#include "editor/project/project_files.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/score/score_document.h"
#include "editor/workers/host/dialog_pick.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace editor::workers {

// The open filters, in the dialog's order: project, legacy object-notation
// text, legacy JSON.
DialogPick open_project_filters();
DialogPick save_project_filters();

// Asks for a file and opens it: OpenProject (with the notice of
// lyrics_cut_notice when the open cut lyrics), Cancelled, or Failed "Open
// failed: {}" with the notice of open_failure_notice.
IoResult run_open_project(const JobContext& context);

// The notice of a project file that did not open, naming the file and the
// error; the failure is logged as a warning (target "velmora::project").
result::FailureNotice open_failure_notice(const std::filesystem::path& path, std::string_view error);

// The notice of a file `chosen` whose lyrics were too long to keep and were
// cut as it opened into `opened`: the file and what was cut
// (score::long_lyrics_messages), and that the file still holds them whole.
// None when nothing was cut.
std::optional<result::FailureNotice> lyrics_cut_notice(const std::filesystem::path& chosen,
                                                       const project::OpenedProject& opened);

// The notice of a save that was refused because another editor saved `path`
// after this one opened or last saved it: what happened, that the edits
// are kept (also in the autosave workspace when `kept_in_workspace`), and
// Save As to keep them in a new file. Logged as a warning with `error`.
result::FailureNotice save_refused_notice(const std::filesystem::path& path, std::string_view error,
                                          bool kept_in_workspace);

// The failure of a save into the user's project file: Failed "{context}:
// {error}", with the refused-save notice when another editor's save came
// first. The document is then first saved into `workspace`, this editor's
// own autosave workspace, so that its edits are kept there too.
result::Failed project_save_failure(std::string_view context, const std::filesystem::path& path,
                                    const project::ProjectError& error,
                                    const std::filesystem::path& workspace,
                                    const score::ScoreDocument& document,
                                    const project::VocalRenderSettings& settings);

// sync_workspace, then the audition-cache load of the workspace; Failed
// "Activate workspace: {}" when the sync fails.
IoResult run_open_project_workspace(const job::OpenProjectWorkspace& job);

// Trims the stage cache to `max_cache_entries` and vacuums the file:
// CompactProject, Cancelled, or Failed "Compact project: {}".
IoResult run_compact_project(const job::CompactProject& job, const JobContext& context);

// Saves to `project_path`, or to a path asked for (always with `save_as`).
// A save to the file of `project_path` replaces only the state
// `project_head`; when another editor saved it since, the save is refused
// (project_save_failure). A save to another file replaces what it holds, as
// the user chose in the dialog.
// When the saved path has another workspace than `workspace`, the old
// workspace's reference audio goes into the saved file and the document and
// the saved file's references into the new workspace, claimed for this
// editor (claim_saved_workspace: a workspace of its own when another editor
// holds the project's); a failure there leaves the save standing with the
// old workspace and the warning "saved, but workspace cache could not move:
// {}".
IoResult run_save_project(const job::SaveProject& job, const JobContext& context);

} // namespace editor::workers
