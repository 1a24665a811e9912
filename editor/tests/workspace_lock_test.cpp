// Claiming a saved project's autosave workspace: the first editor gets the
// named workspace and keeps it; every other one (another process holding the
// lock with flock(1), or a second claim of this one) works in a fresh
// workspace of its own; a child process does not keep the lock; a released
// lock can be claimed again.
#include "editor/workspace_lock.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace editor {
namespace {

namespace fs = std::filesystem;

struct WorkspaceClaims : ::testing::Test {
    test_support::TempDir root{"velmora-workspace"};
    AppPaths paths = AppPaths::portable_layout(root.path(), root.path() / "data");
    fs::path project = root.path() / "song.velmora";
    fs::path named = paths.saved_workspace_project_path(project);
    fs::path unsaved_folder = paths.data_dir / "autosave" / "unsaved";
};

TEST_F(WorkspaceClaims, TheFirstEditorGetsTheNamedWorkspaceAndTheSecondOneOfItsOwn) {
    WorkspaceClaim first = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(first.path, named);
    ASSERT_TRUE(first.lock);
    EXPECT_TRUE(fs::is_regular_file(workspace_lock_path(named)));

    // Held: the same claim again keeps it.
    WorkspaceClaim again = claim_saved_workspace(paths, project, first);
    EXPECT_EQ(again.path, named);
    EXPECT_EQ(again.lock, first.lock);

    // Another claimant gets a fresh unsaved workspace and no lock; one that
    // already works in an unsaved workspace keeps that one.
    const WorkspaceClaim second = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(second.path.parent_path(), unsaved_folder);
    EXPECT_NE(second.path, named);
    EXPECT_FALSE(second.lock);
    const WorkspaceClaim kept = claim_saved_workspace(paths, project, second);
    EXPECT_EQ(kept.path, second.path);
    EXPECT_FALSE(kept.lock);
    // A claimant in another project's named workspace does not keep that one.
    const WorkspaceClaim elsewhere = claim_saved_workspace(
        paths, project,
        WorkspaceClaim{paths.saved_workspace_project_path(root.path() / "other.velmora"), nullptr});
    EXPECT_EQ(elsewhere.path.parent_path(), unsaved_folder);

    // Once the first lets go of every copy, the named workspace is free again.
    first.lock.reset();
    EXPECT_EQ(claim_saved_workspace(paths, project, WorkspaceClaim{}).path.parent_path(), unsaved_folder);
    again.lock.reset();
    const WorkspaceClaim later = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(later.path, named);
    EXPECT_TRUE(later.lock);
}

TEST_F(WorkspaceClaims, AnotherProcessHoldingTheLockKeepsTheWorkspaceItsOwn) {
    ASSERT_TRUE(test_support::require_tool("flock"));
    fs::create_directories(named.parent_path());
    const fs::path lock = workspace_lock_path(named);
    const fs::path release = root.path() / "release";
    // flock(1) holds the lock until the release file appears.
    test_support::Child holder(
        {"flock", lock.string(), "sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done", release.string()});
    ASSERT_TRUE(holder.started());
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        auto probe = WorkspaceLock::try_take(named);
        ASSERT_TRUE(probe) << probe.error().message;
        held = !*probe;
        if (!held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(held) << "flock(1) never took the lock";

    const WorkspaceClaim claim = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(claim.path.parent_path(), unsaved_folder);
    EXPECT_FALSE(claim.lock);

    test_support::write_file(release, "");
    EXPECT_EQ(holder.wait(), 0);
    const WorkspaceClaim after = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(after.path, named);
    EXPECT_TRUE(after.lock);
}

TEST_F(WorkspaceClaims, AChildProcessDoesNotKeepTheLock) {
    WorkspaceClaim claim = claim_saved_workspace(paths, project, WorkspaceClaim{});
    ASSERT_TRUE(claim.lock);
    // A child started while the lock is held by a spawn that leaves every
    // descriptor open (as a library's own child may be), still running when
    // the editor lets go.
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    claim.lock.reset();
    const WorkspaceClaim next = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(next.path, named);
    EXPECT_TRUE(next.lock);
    ::kill(child, SIGTERM);
    int status = 0;
    (void)::waitpid(child, &status, 0);
}

TEST_F(WorkspaceClaims, AWorkspaceThatCannotBeLockedIsNotUsed) {
    // A folder where the lock file should be.
    fs::create_directories(workspace_lock_path(named));
    auto taken = WorkspaceLock::try_take(named);
    ASSERT_FALSE(taken);
    const WorkspaceClaim claim = claim_saved_workspace(paths, project, WorkspaceClaim{});
    EXPECT_EQ(claim.path.parent_path(), unsaved_folder);
    EXPECT_FALSE(claim.lock);
}

} // namespace
} // namespace editor
