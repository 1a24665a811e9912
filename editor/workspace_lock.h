// One editor's hold on the autosave workspace of a saved project.
//
// Two editors that open the same project compute the same workspace name
// (AppPaths::saved_workspace_project_path). The first to claim it takes the
// workspace's lock and keeps it while the workspace is its own; every other
// editor works in a fresh workspace of the unsaved folder instead, whose name
// is its own by the process id in it. So no editor writes another's
// workspace, and no engine child renders from another editor's document.
//
// The lock is an exclusive flock(2) on "{workspace}.lock" beside the
// workspace, never on the SQLite file itself: closing a descriptor of that
// file would drop the POSIX locks SQLite holds on it for this process. The
// system lets go of it when the descriptor closes, also when the editor dies.
//
//     WorkspaceClaim claim = claim_saved_workspace(paths, project, current);
//     // claim.path is the workspace to write; claim.lock keeps it ours.
#pragma once

#include "editor/paths.h"

#include "base/descriptor_io.h"
#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

namespace editor {

class WorkspaceLock {
public:
    // Takes the lock of `workspace` without waiting, creating its folder and
    // lock file where missing: none when another open file holds it (another
    // editor, or an earlier claim of this one).
    static std::expected<std::optional<WorkspaceLock>, base::IoError>
    try_take(const std::filesystem::path& workspace);

private:
    explicit WorkspaceLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
    base::UniqueFd fd_;
};

// A workspace and what makes it this editor's.
struct WorkspaceClaim {
    std::filesystem::path path;
    // Held for a saved project's workspace; none for one of the unsaved
    // folder, which is this editor's by its name.
    std::shared_ptr<const WorkspaceLock> lock;
};

// "{workspace}.lock".
std::filesystem::path workspace_lock_path(const std::filesystem::path& workspace);

// The workspace this editor uses for the saved project `project`, given the
// one it holds now (`current`):
//   - `current` itself when it is that project's workspace and holds its lock;
//   - the project's workspace, newly locked, when no other editor holds it;
//   - otherwise `current` when it lies in the unsaved folder, else a fresh
//     unsaved workspace; a warning names the project and the workspace used.
WorkspaceClaim claim_saved_workspace(const AppPaths& paths, const std::filesystem::path& project,
                                     const WorkspaceClaim& current);

} // namespace editor
