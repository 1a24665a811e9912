#include "editor/workers/jobs/project_jobs.h"

#include "editor/paths.h"
#include "editor/project/project_files.h"
#include "editor/score/reference_track_ids.h"
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/audition_cache.h"
#include "editor/workers/jobs/dialog_stop.h"
#include "editor/workers/jobs/score_job_frame.h"
#include "editor/workers/jobs/workspace_sync.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

namespace editor::workers {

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
    if (cancel_requested(context)) {
        return result::Cancelled{};
    }
    auto opened = project::open(**chosen);
    if (!opened) {
        return result::Failed{fmt::format("Open failed: {}", opened.error().text())};
    }
    return result::OpenProject{std::move(opened->path),
                               std::make_shared<const score::ScoreDocument>(std::move(opened->document))};
}

IoResult run_open_project_workspace(const job::OpenProjectWorkspace& job) {
    if (!job.document) {
        return result::Failed{"Activate workspace: no document"};
    }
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
    if (!job.document) {
        return result::Failed{"Save failed: no document"};
    }
    if (auto saved = project::save_with_settings(target, *job.document, job.settings); !saved) {
        return result::Failed{fmt::format("Save failed: {}", saved.error().text())};
    }

    std::filesystem::path workspace = AppPaths::discover().saved_workspace_project_path(target);
    if (workspace == job.workspace) {
        return result::SaveProject{std::move(target), job.workspace, std::nullopt, job.document};
    }
    const std::vector<std::string> reference_ids = reference_track_ids_for(*job.document);
    auto moved = sync_references(job.workspace, target, reference_ids);
    if (moved) {
        moved = sync_workspace(workspace, target, *job.document, job.settings, reference_ids);
    }
    if (!moved) {
        return result::SaveProject{
            std::move(target), job.workspace,
            fmt::format("saved, but workspace cache could not move: {}", moved.error()), job.document};
    }
    return result::SaveProject{std::move(target), std::move(workspace), std::nullopt, job.document};
}

} // namespace editor::workers
