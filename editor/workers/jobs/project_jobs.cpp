/*
 * Opens, saves and compacts project files and keeps the autosave workspace in step with them.
 * Failures come back as result::Failed, some with a notice for the user that is built here
 * together with its log entry. A save runs in a fixed order: settle the target, work out which
 * workspace belongs to it, write the project, and then, if that workspace is a different one,
 * carry the references and the document over. The head read with a project guards a later save to
 * the same file against overwriting somebody else's work.
 */
#include "editor/workers/jobs/project_jobs.h"

#include "editor/paths.h"
#include "editor/project/project_files.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/reference_track_ids.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/audition_cache.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"
#include "editor/workers/jobs/workspace_sync.h"
#include "editor/workspace_lock.h"

#include "base/unicode.h"
#include "logging/process_logging.h"
#include "project_store/project_store.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace editor::workers {

namespace {

constexpr std::string_view kLogTarget = "velmora::project";

} // namespace

DialogPick open_project_filters() {
    return DialogPick::static_filters({{"Velmora project", {"velmora"}},
                                       {"Legacy Velmora RON", {"velmora.ron", "ron"}},
                                       {"Legacy JSON", {"velmora.json", "json"}}});
}

DialogPick save_project_filters() {
    return DialogPick::static_filters({{"Velmora project", {"velmora"}}});
}

IoResult run_open_project(const JobContext& context) {
    auto chosen = WorkerHost::pick_file(open_project_filters());
    if (auto stop = dialog_stop(chosen)) {
        return std::move(*stop);
    }
    // The dialog can stay open for a long time, so the cancel is looked at after it. This is the
    // last look: once the open has begun, the job runs to its end.
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    auto opened = project::open(**chosen);
    if (!opened) {
        const std::string error = opened.error().text();
        return result::Failed{.message = fmt::format("Open failed: {}", error),
                              .notice = open_failure_notice(**chosen, error)};
    }
    // Built before the result takes the opened project apart: the notice compares opened->path
    // with the chosen path, and both the path and the document are moved out in the next
    // statement.
    std::optional<result::FailureNotice> notice = lyrics_cut_notice(**chosen, *opened);
    return result::OpenProject{std::move(opened->path),
                               std::make_shared<const score::ScoreDocument>(std::move(opened->document)),
                               opened->head, std::move(notice), std::move(opened->warnings)};
}

result::FailureNotice open_failure_notice(const std::filesystem::path& path, std::string_view error) {
    // Paths go through a lossy conversion here and in the other notices, so that a file name that
    // is not valid UTF-8 can still be logged and shown. The title carries the file name alone, the
    // detail the full path.
    const std::string shown = base::utf8_lossy(path.native());
    logging::emit(logging::Level::Warn, kLogTarget, "project did not open",
                  {{"path", logging::Shown{shown}}, {"error", logging::Shown{std::string(error)}}});
    return result::FailureNotice{.title = i18n::UiMessage("notice-open-failed-title")
                                              .with("file", base::utf8_lossy(path.filename().native())),
                                 .detail = fmt::format("{}\n\n{}", shown, error),
                                 .advice = i18n::UiMessage("notice-open-failed-advice"),
                                 .offer_save_as = false};
}

std::optional<result::FailureNotice> lyrics_cut_notice(const std::filesystem::path& chosen,
                                                       const project::OpenedProject& opened) {
    // The messages double as the test for whether anything was cut. An empty list gives no notice,
    // so an ordinary open carries none.
    const std::vector<std::string> messages = score::long_lyrics_messages(opened.cut);
    if (messages.empty()) {
        return std::nullopt;
    }
    // A legacy file's container was written as it opened; a project was
    // left as it was.
    const bool converted = opened.path != chosen;
    return result::FailureNotice{
        .title = i18n::UiMessage("notice-lyrics-cut-title")
                     .with("file", base::utf8_lossy(chosen.filename().native())),
        .detail = fmt::format("{}\n\n{}", base::utf8_lossy(chosen.native()), fmt::join(messages, "\n")),
        .advice =
            i18n::UiMessage(converted ? "notice-lyrics-cut-advice-converted" : "notice-lyrics-cut-advice"),
        .offer_save_as = false};
}

result::FailureNotice save_refused_notice(const std::filesystem::path& path, std::string_view error,
                                          bool kept_in_workspace) {
    // The error text goes to the log alone. The notice shows just the path as its detail, and its
    // advice depends on whether the workspace copy was written.
    const std::string shown = base::utf8_lossy(path.native());
    logging::emit(logging::Level::Warn, kLogTarget, "save refused: another editor saved the project first",
                  {{"path", logging::Shown{shown}}, {"error", logging::Shown{std::string(error)}}});
    return result::FailureNotice{.title = i18n::UiMessage("notice-save-refused-title")
                                              .with("file", base::utf8_lossy(path.filename().native())),
                                 .detail = shown,
                                 .advice =
                                     i18n::UiMessage(kept_in_workspace ? "notice-save-refused-advice-kept"
                                                                       : "notice-save-refused-advice"),
                                 .offer_save_as = true};
}

result::Failed project_save_failure(std::string_view context, const std::filesystem::path& path,
                                    const project::ProjectError& error,
                                    const std::filesystem::path& workspace,
                                    const score::ScoreDocument& document,
                                    const project::VocalRenderSettings& settings) {
    result::Failed failed{fmt::format("{}: {}", context, error.text())};
    // Any other error leaves with its message alone and the workspace untouched. For a moved head,
    // `kept` needs a workspace that is named, is not `path`, and took the save. The tests
    // short-circuit in that order, so when workspace and project are one file, nothing is written
    // and the notice does not claim a kept copy.
    if (project::is_head_moved(error)) {
        // The workspace is this editor's own; the project file is not
        // written again.
        const bool kept = !workspace.empty() && workspace != path &&
                          project::save_with_settings(workspace, document, settings).has_value();
        failed.notice = save_refused_notice(path, error.text(), kept);
    }
    return failed;
}

IoResult run_open_project_workspace(const job::OpenProjectWorkspace& job) {
    if (!job.document) {
        return result::Failed{"Activate workspace: no document"};
    }
    // The sync comes before the cache load because the load reads from the workspace that the sync
    // has just brought up to date. If the sync fails, the cache is not loaded at all.
    if (auto synced =
            sync_workspace(job.workspace, job.source, *job.document, job.settings, job.reference_track_ids);
        !synced) {
        return result::Failed{fmt::format("Activate workspace: {}", synced.error())};
    }
    return load_audition_cache(job.workspace, job.audition_track_ids);
}

IoResult run_compact_project(const job::CompactProject& job, const JobContext& context) {
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    // The cancel is looked at before the store is opened and not again, so a compaction that has
    // started is carried through.
    auto store = project_store::ProjectStore::open(job.path);
    if (!store) {
        return result::Failed{fmt::format("Compact project: {}", store.error().message())};
    }
    auto compacted = store->compact_cache(job.max_cache_entries);
    if (!compacted) {
        return result::Failed{fmt::format("Compact project: {}", compacted.error().message())};
    }
    return result::CompactProject{compacted->deleted, compacted->size_before, compacted->size_after};
}

IoResult run_save_project(const job::SaveProject& job, const JobContext& context) {
    std::filesystem::path target;
    // A project that has no path yet asks for one even without save_as. Otherwise the dialog is
    // skipped and the known path is written directly.
    if (!job.project_path || job.save_as) {
        auto chosen = WorkerHost::save_file(save_project_filters(), job.suggested_name);
        if (auto stop = dialog_stop(chosen)) {
            return std::move(*stop);
        }
        target = std::move(**chosen);
    } else {
        target = *job.project_path;
    }
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    // Tested ahead of the first dereference of the document. Nothing has been written up to this
    // point, so this return and the ones above it leave the files as they were.
    if (!job.document) {
        return result::Failed{"Save failed: no document"};
    }
    const AppPaths paths = AppPaths::discover();
    std::filesystem::path workspace = paths.saved_workspace_project_path(target);
    // The file the document came from (its workspace name resolves every
    // way of naming it) is replaced only in the state it was read at.
    std::optional<project_store::ExpectedHead> started_from;
    // Workspace paths are compared instead of the file paths themselves. Say the project came from
    // /a/song.velmora: a Save As that picks that same file again yields the same workspace, so
    // project_head is demanded and a foreign save in between is refused. Picking /b/other.velmora,
    // with a workspace of its own, leaves started_from empty and no earlier state is demanded.
    if (job.project_path && paths.saved_workspace_project_path(*job.project_path) == workspace) {
        started_from = job.project_head;
    }
    auto saved = project::save_over(target, *job.document, job.settings, started_from);
    if (!saved) {
        return project_save_failure("Save failed", target, saved.error(), job.workspace, *job.document,
                                    job.settings);
    }

    // The target already belongs to the workspace in use, so there is nothing to move. The result
    // repeats that workspace, with no warning and no new lock.
    if (workspace == job.workspace) {
        return result::SaveProject{std::move(target), job.workspace, std::nullopt, job.document, saved->head};
    }
    // From here on claim.path counts, not `workspace`: the two differ when another editor holds
    // the project's own workspace.
    WorkspaceClaim claim = claim_saved_workspace(paths, target, WorkspaceClaim{job.workspace, nullptr});
    const std::vector<std::string> reference_ids = reference_track_ids_for(*job.document);
    // The order matters: the references have to be in the target first, because the second sync
    // fills the new workspace from the target. It runs only if the first succeeded, and `moved`
    // then holds the outcome of whichever step ran last.
    auto moved = sync_references(job.workspace, target, reference_ids);
    if (moved) {
        moved = sync_workspace(claim.path, target, *job.document, job.settings, reference_ids);
    }
    // The project itself is already on disk, so this is still a SaveProject result. It names the
    // old workspace, carries the new head for the next save, and does not pass the claim on.
    if (!moved) {
        return result::SaveProject{
            std::move(target), job.workspace,
            fmt::format("saved, but workspace cache could not move: {}", moved.error()), job.document,
            saved->head};
    }
    // The lock travels with the result, so the claim on the new workspace outlasts this function.
    // Dropping it here would end the claim while the editor goes on using the path.
    return result::SaveProject{std::move(target), std::move(claim.path), std::nullopt,
                               job.document,      saved->head,           std::move(claim.lock)};
}

} // namespace editor::workers
