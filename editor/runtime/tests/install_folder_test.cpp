// The install folder's names and its swap into place, on real folders; the
// failures that a root-run test cannot cause through permissions come from
// the file operations handed in.
#include "editor/runtime/install_folder.h"

#include "base/atomic_file.h"
#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

namespace editor::runtime {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::tree_listing;
using test_support::write_file;

TEST(InstallFolder, OnlyOnePlainNameNamesAFolder) {
    const struct {
        std::string id;
        bool plain;
    } cases[] = {
        {"onnxruntime", true}, {"onnxruntime-gpu", true},
        {"voice.v2", true},    {"..x", true},
        {"", false},           {".", false},
        {"..", false},         {"a/b", false},
        {"../x", false},       {"/abs", false},
        {"a\\b", false},       {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_folder_name(c.id), c.plain) << c.id;
    }
    EXPECT_EQ(archive_file_name("onnxruntime"), ".onnxruntime.archive");
    EXPECT_EQ(staging_folder_name("TONE"), ".TONE.install");
    EXPECT_EQ(previous_path("/r/onnxruntime"), fs::path("/r/onnxruntime.previous"));
    EXPECT_EQ(previous_path("/m/voice.v2"), fs::path("/m/voice.previous"));
}

// A staging folder with one file and an installed folder with another.
struct SwapScene {
    TempDir dir{"install-folder"};
    fs::path staging = dir / ".voice.v2.install";
    fs::path target = dir / "voice.v2";
    fs::path backup = dir / "voice.previous";

    explicit SwapScene(bool installed) {
        fs::create_directories(staging / "sub");
        write_file(staging / "sub/new.bin", "new");
        if (installed) {
            fs::create_directories(target);
            write_file(target / "old.bin", "old");
        }
    }
};

TEST(InstallFolder, TheStagingFolderReplacesTheInstalledOneAsAWhole) {
    for (const bool installed : {false, true}) {
        SwapScene scene(installed);
        fs::create_directories(scene.backup / "stale");
        write_file(scene.backup / "stale/left.bin", "stale");

        ASSERT_TRUE(replace_directory(scene.staging, scene.target)) << installed;

        const std::map<std::string, std::string> expected{
            {"voice.v2", "d"}, {"voice.v2/sub", "d"}, {"voice.v2/sub/new.bin", "f:new"}};
        EXPECT_EQ(tree_listing(scene.dir.path()), expected) << installed;
    }
}

// Fails the operations named by `fail_rename_from` / `fail_removal_of`,
// passes every other on to the real ones, and counts the calls.
struct FailingOps {
    fs::path fail_rename_from{};
    fs::path fail_removal_of{};
    std::vector<std::string> calls{};

    InstallFileOps ops() {
        return InstallFileOps{
            .rename = [this](const fs::path& from, const fs::path& to) -> std::expected<void, base::IoError> {
                calls.push_back("rename " + from.filename().string() + " " + to.filename().string());
                if (from == fail_rename_from) {
                    return std::unexpected(base::io_error_from_errno(EXDEV));
                }
                return base::replace_with_file(from, to);
            },
            .remove_all = [this](const fs::path& path) -> std::expected<void, base::IoError> {
                calls.push_back("remove " + path.filename().string());
                if (path == fail_removal_of) {
                    return std::unexpected(base::io_error_from_errno(EBUSY));
                }
                return base::remove_tree(path);
            },
        };
    }
};

TEST(InstallFolder, AFailedMoveIntoPlacePutsTheOldFolderBack) {
    SwapScene scene(true);
    FailingOps failing{.fail_rename_from = scene.staging};

    auto done = replace_directory(scene.staging, scene.target, failing.ops());

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EXDEV);
    EXPECT_EQ(read_file(scene.target / "old.bin"), "old");
    EXPECT_EQ(read_file(scene.staging / "sub/new.bin"), "new");
    EXPECT_FALSE(fs::exists(scene.backup));
    const std::vector<std::string> calls{"rename voice.v2 voice.previous",
                                         "rename .voice.v2.install voice.v2",
                                         "rename voice.previous voice.v2"};
    EXPECT_EQ(failing.calls, calls);
}

TEST(InstallFolder, ABackupThatWillNotGoFailsTheSwapWithTheNewFolderInPlace) {
    SwapScene scene(true);
    FailingOps failing{.fail_removal_of = scene.backup};

    auto done = replace_directory(scene.staging, scene.target, failing.ops());

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EBUSY);
    EXPECT_EQ(read_file(scene.target / "sub/new.bin"), "new");
    EXPECT_EQ(read_file(scene.backup / "old.bin"), "old");
    EXPECT_FALSE(fs::exists(scene.staging));
}

TEST(InstallFolder, AStaleBackupThatWillNotGoStopsTheSwapBeforeAnythingMoves) {
    SwapScene scene(true);
    fs::create_directories(scene.backup);
    const auto before = tree_listing(scene.dir.path());
    FailingOps failing{.fail_removal_of = scene.backup};

    EXPECT_FALSE(replace_directory(scene.staging, scene.target, failing.ops()));
    EXPECT_EQ(tree_listing(scene.dir.path()), before);
}

// The folder cannot be opened for its flush (no descriptor left) when the
// installed folder is to be moved aside: the swap fails before anything
// moves, and the installed folder is not left at its backup name.
TEST(InstallFolder, ASwapWhoseFolderCannotBeFlushedLeavesEverythingWhereItWas) {
    SwapScene scene(true);
    const auto before = tree_listing(scene.dir.path());
    InstallFileOps ops;
    ops.rename = [](const fs::path& from, const fs::path& to) {
        const test_support::DescriptorTableFull full;
        return base::replace_with_file(from, to);
    };

    auto done = replace_directory(scene.staging, scene.target, ops);

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EMFILE);
    EXPECT_EQ(tree_listing(scene.dir.path()), before);
}

// A link under the backup's name is removed as a link: what it points at
// stays.
TEST(InstallFolder, ABackupLinkIsRemovedWithoutFollowingIt) {
    SwapScene scene(false);
    TempDir elsewhere("install-folder-elsewhere");
    write_file(elsewhere / "keep.bin", "keep");
    fs::create_directory_symlink(elsewhere.path(), scene.backup);

    ASSERT_TRUE(replace_directory(scene.staging, scene.target));
    EXPECT_EQ(read_file(elsewhere / "keep.bin"), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(scene.backup)));
}

// The install record of a model or a runtime: never through a link (one at
// the record itself is replaced, what it names is left alone), and nothing
// left beside it when the rename fails.
TEST(InstallRecord, IsWrittenWholeAndNeverThroughALink) {
    TempDir dir("install-record");
    ASSERT_TRUE(atomic_write(dir / "velmora-model.toml", "format = 1\n"));
    const std::map<std::string, std::string> written{{"velmora-model.toml", "f:format = 1\n"}};
    EXPECT_EQ(tree_listing(dir.path()), written);

    TempDir outside("install-record-outside");
    write_file(outside / "victim", "keep");
    fs::create_symlink(outside / "victim", dir / "runtime.toml");
    ASSERT_TRUE(atomic_write(dir / "runtime.toml", "format = 2\n"));
    EXPECT_EQ(read_file(outside / "victim"), "keep");
    const std::map<std::string, std::string> replaced{{"runtime.toml", "f:format = 2\n"},
                                                      {"velmora-model.toml", "f:format = 1\n"}};
    EXPECT_EQ(tree_listing(dir.path()), replaced);

    fs::create_directories(dir / "state.toml" / "inside");
    auto blocked = atomic_write(dir / "state.toml", "format = 1\n");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, EISDIR);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

} // namespace
} // namespace editor::runtime
