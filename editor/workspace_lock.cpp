/*
 * Chooses the workspace file an editor writes for a saved project and takes hold of it through a
 * lock file. claim_saved_workspace first tries the project's own workspace through
 * WorkspaceLock::try_take; without that lock it falls back to an unsaved one, so a failed lock
 * costs a warning, not the claim. Keep the claim as long as its path is written, because the lock
 * ends with the last copy of the shared pointer.
 */
#include "editor/workspace_lock.h"

#include "base/file_operations.h"
#include "logging/process_logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>

namespace fs = std::filesystem;

namespace editor {

namespace {

constexpr std::string_view kLogTarget = "velmora::project";

} // namespace

fs::path workspace_lock_path(const fs::path& workspace) {
    fs::path lock = workspace;
    // += extends the last name, so "a/song" gives "a/song.lock"; /= would name a file inside the
    // workspace path instead.
    lock += ".lock";
    return lock;
}

std::expected<std::optional<WorkspaceLock>, base::IoError>
WorkspaceLock::try_take(const fs::path& workspace) {
    // A bare file name has an empty parent, and then there is no folder to make.
    if (const fs::path folder = workspace.parent_path(); !folder.empty()) {
        if (auto made = base::make_folders(folder); !made) {
            return std::unexpected(std::move(made.error()));
        }
    }
    const fs::path lock_path = workspace_lock_path(workspace);
    // Not inherited by the engine child (open_file adds O_CLOEXEC), whose own
    // copy would keep the lock after the editor is gone.
    auto opened = base::open_file(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    base::UniqueFd fd = std::move(*opened);
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        return std::unexpected(base::io_error_from_errno(errno));
    }
    return WorkspaceLock(std::move(fd));
}

WorkspaceClaim claim_saved_workspace(const AppPaths& paths, const fs::path& project,
                                     const WorkspaceClaim& current) {
    fs::path named = paths.saved_workspace_project_path(project);
    // This test must come before try_take: flock belongs to the open file, so opening the lock
    // file again would collide with the lock this editor already holds.
    if (current.lock && current.path == named) {
        return current;
    }
    auto taken = WorkspaceLock::try_take(named);
    if (taken && *taken) {
        return WorkspaceClaim{std::move(named), std::make_shared<const WorkspaceLock>(std::move(**taken))};
    }
    // An unsaved workspace is kept for reuse; one that belongs to another saved project is not,
    // and a new path is made.
    const bool unsaved_current =
        !current.path.empty() && current.path.parent_path() == paths.data_dir / "autosave" / "unsaved";
    WorkspaceClaim own{unsaved_current ? current.path : paths.new_unsaved_workspace_project_path(), nullptr};
    const std::string why =
        taken ? std::string("another editor holds it") : "its lock failed: " + taken.error().message;
    logging::emit(logging::Level::Warn, kLogTarget,
                  "autosave workspace of the project is not this editor's; using one of its own",
                  {{"project", logging::Shown{project.string()}},
                   {"reason", logging::Shown{why}},
                   {"workspace", logging::Shown{own.path.string()}}});
    return own;
}

} // namespace editor
