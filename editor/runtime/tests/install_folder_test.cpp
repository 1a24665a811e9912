// The install folder's names and its swap into place, on real folders; the
// failures that a root-run test cannot cause through permissions come from
// the file operations handed in.
#include "editor/runtime/install_folder.h"

#include "base/atomic_file.h"
#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <sstream>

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

// Fails the operations named by `fail_rename_from` / `fail_removal_of`, and
// every exchange with `exchange_error` when it is set, passes every other on
// to the real ones, and counts the calls.
struct FailingOps {
    fs::path fail_rename_from{};
    fs::path fail_removal_of{};
    int exchange_error = 0;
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
            .exchange = [this](const fs::path& first,
                               const fs::path& second) -> std::expected<void, base::IoError> {
                calls.push_back("exchange " + first.filename().string() + " " + second.filename().string());
                if (exchange_error != 0) {
                    return std::unexpected(base::io_error_from_errno(exchange_error));
                }
                return base::exchange_names(first, second);
            },
        };
    }
};

// The installed folder and the staging folder trade names; the old one
// leaves through the backup name.
TEST(InstallFolder, TheInstalledFolderAndTheStagingFolderTradeNames) {
    SwapScene scene(true);
    FailingOps counting;

    ASSERT_TRUE(replace_directory(scene.staging, scene.target, counting.ops()));

    const std::vector<std::string> calls{"exchange .voice.v2.install voice.v2",
                                         "rename .voice.v2.install voice.previous", "remove voice.previous"};
    EXPECT_EQ(counting.calls, calls);
    const std::map<std::string, std::string> expected{
        {"voice.v2", "d"}, {"voice.v2/sub", "d"}, {"voice.v2/sub/new.bin", "f:new"}};
    EXPECT_EQ(tree_listing(scene.dir.path()), expected);
}

// An exchange that fails for any other reason than a file system without
// exchanges moves nothing.
TEST(InstallFolder, AFailedExchangeLeavesEverythingWhereItWas) {
    SwapScene scene(true);
    const auto before = tree_listing(scene.dir.path());
    FailingOps failing{.exchange_error = EIO};

    auto done = replace_directory(scene.staging, scene.target, failing.ops());

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EIO);
    EXPECT_EQ(tree_listing(scene.dir.path()), before);
}

// On a file system that cannot exchange names, the installed folder is
// moved aside and the staging folder put in its place; when that second
// move fails, the old folder is put back.
TEST(InstallFolder, WithoutExchangesAFailedMoveIntoPlacePutsTheOldFolderBack) {
    for (const int unsupported : {EINVAL, ENOSYS}) {
        SwapScene scene(true);
        FailingOps failing{.fail_rename_from = scene.staging, .exchange_error = unsupported};

        auto done = replace_directory(scene.staging, scene.target, failing.ops());

        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, EXDEV);
        EXPECT_EQ(read_file(scene.target / "old.bin"), "old");
        EXPECT_EQ(read_file(scene.staging / "sub/new.bin"), "new");
        EXPECT_FALSE(fs::exists(scene.backup));
        const std::vector<std::string> calls{
            "exchange .voice.v2.install voice.v2", "rename voice.v2 voice.previous",
            "rename .voice.v2.install voice.v2", "rename voice.previous voice.v2"};
        EXPECT_EQ(failing.calls, calls);

        SwapScene fresh(true);
        FailingOps unable{.exchange_error = unsupported};
        ASSERT_TRUE(replace_directory(fresh.staging, fresh.target, unable.ops()));
        const std::map<std::string, std::string> expected{
            {"voice.v2", "d"}, {"voice.v2/sub", "d"}, {"voice.v2/sub/new.bin", "f:new"}};
        EXPECT_EQ(tree_listing(fresh.dir.path()), expected);
    }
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
// installed folder is to be exchanged: the swap fails before anything
// moves, and the installed folder is not left at its backup name.
TEST(InstallFolder, ASwapWhoseFolderCannotBeFlushedLeavesEverythingWhereItWas) {
    SwapScene scene(true);
    const auto before = tree_listing(scene.dir.path());
    InstallFileOps ops;
    ops.rename = [](const fs::path& from, const fs::path& to) {
        const test_support::DescriptorTableFull full;
        return base::replace_with_file(from, to);
    };
    ops.exchange = [](const fs::path& first, const fs::path& second) {
        const test_support::DescriptorTableFull full;
        return base::exchange_names(first, second);
    };

    auto done = replace_directory(scene.staging, scene.target, ops);

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, EMFILE);
    EXPECT_EQ(tree_listing(scene.dir.path()), before);
}

// The swap of an installed folder with a stale backup beside it, played in a
// child that kills itself outright (SIGKILL) right after its `count`-th file
// operation: "VELMORA_INSTALL_SWAP_KILL_CHILD=count folder".
constexpr const char* kKillChildVariable = "VELMORA_INSTALL_SWAP_KILL_CHILD";

// An installed folder, a staging folder and a stale backup in `dir`.
void lay_out_swap(const fs::path& dir) {
    fs::create_directories(dir / ".voice.v2.install/sub");
    write_file(dir / ".voice.v2.install/sub/new.bin", "new");
    fs::create_directories(dir / "voice.v2");
    write_file(dir / "voice.v2/old.bin", "old");
    write_file(dir / "voice.v2/old2.bin", "old2");
    fs::create_directories(dir / "voice.previous");
    write_file(dir / "voice.previous/stale.bin", "stale");
}

const bool kKillChildRan = [] {
    const char* value = std::getenv(kKillChildVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    int count = 0;
    std::string dir;
    words >> count >> dir;
    int done = 0;
    auto after = [&](std::expected<void, base::IoError> result) {
        if (++done == count) {
            std::raise(SIGKILL);
        }
        return result;
    };
    const InstallFileOps ops{
        .rename = [&](const fs::path& from,
                      const fs::path& to) { return after(base::replace_with_file(from, to)); },
        .remove_all = [&](const fs::path& path) { return after(base::remove_tree(path)); },
        .exchange = [&](const fs::path& first,
                        const fs::path& second) { return after(base::exchange_names(first, second)); },
    };
    (void)replace_directory(fs::path(dir) / ".voice.v2.install", fs::path(dir) / "voice.v2", ops);
    std::_Exit(6);
}();

// Killed outright after any step of the swap, the installed folder's name
// holds the old installation or the new one, whole, never nothing; and the
// next swap into that folder puts the new one in place and leaves nothing
// else.
TEST(InstallFolder, KilledAtAnyStepTheInstalledNameHoldsAWholeInstallation) {
    const std::map<std::string, std::string> old_tree{{"old.bin", "f:old"}, {"old2.bin", "f:old2"}};
    const std::map<std::string, std::string> new_tree{{"sub", "d"}, {"sub/new.bin", "f:new"}};
    // The stale backup removed, the exchange, the old folder to the backup
    // name, the backup removed.
    for (int count = 1; count <= 4; ++count) {
        TempDir dir("install-swap-kill");
        lay_out_swap(dir.path());
        base::ChildProcess child = test_support::start_this_program(
            kKillChildVariable, fmt::format("{} {}", count, dir.path().string()));
        ASSERT_TRUE(test_support::ended_by(child.wait(), SIGKILL)) << count;

        const auto installed = tree_listing(dir / "voice.v2");
        EXPECT_EQ(installed, count < 2 ? old_tree : new_tree) << count;

        // The next install begins with a staging folder of its own.
        ASSERT_TRUE(base::remove_tree(dir / ".voice.v2.install"));
        fs::create_directories(dir / ".voice.v2.install/sub");
        write_file(dir / ".voice.v2.install/sub/new.bin", "new");
        ASSERT_TRUE(replace_directory(dir / ".voice.v2.install", dir / "voice.v2")) << count;
        const std::map<std::string, std::string> expected{
            {"voice.v2", "d"}, {"voice.v2/sub", "d"}, {"voice.v2/sub/new.bin", "f:new"}};
        EXPECT_EQ(tree_listing(dir.path()), expected) << count;
    }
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
