// The project jobs of the Filesystem lane: open a project file, bring its
// autosave workspace in step, compact its stage cache, and save it (the
// workspace follows a save to a path of another workspace name).
#pragma once

#include "editor/workers/host/dialog_pick.h"
#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"

namespace editor::workers {

// The open filters, in the dialog's order: project, legacy object-notation
// text, legacy JSON.
DialogPick open_project_filters();
DialogPick save_project_filters();

// Asks for a file and opens it: OpenProject, Cancelled, or Failed "Open
// failed: {}".
IoResult run_open_project(const JobContext& context);

// sync_workspace, then the audition-cache load of the workspace; Failed
// "Activate workspace: {}" when the sync fails.
IoResult run_open_project_workspace(const job::OpenProjectWorkspace& job);

// Trims the stage cache to `max_cache_entries` and vacuums the file:
// CompactProject, Cancelled, or Failed "Compact project: {}".
IoResult run_compact_project(const job::CompactProject& job, const JobContext& context);

// Saves to `project_path`, or to a path asked for (always with `save_as`).
// When the saved path has another workspace than `workspace`, the old
// workspace's reference audio goes into the saved file and the document and
// the saved file's references into the new workspace; a failure there
// leaves the save standing with the old workspace and the warning "saved,
// but workspace cache could not move: {}".
IoResult run_save_project(const job::SaveProject& job, const JobContext& context);

} // namespace editor::workers
