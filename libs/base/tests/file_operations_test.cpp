// The file calls by name: each does its one system call on a real folder,
// a failure carries the system's errno and text, descriptors are not
// inherited, links are removed and never followed.
#include "base/file_operations.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace base {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

TEST(FileOperations, OpenFileOpensWithTheFlagsAndModeAndNeverForAChild) {
    TempDir dir;
    // A mask of 022 takes nothing from 0640, so the mode check below is exact; under a mask of 077
    // the file would get 0600. The mask belongs to the whole process, so it is put back before the
    // first assertion can leave the test.
    const mode_t old_mask = ::umask(022);
    auto created = open_file(dir / "new", O_WRONLY | O_CREAT | O_EXCL, 0640);
    ::umask(old_mask);
    ASSERT_TRUE(created) << created.error().message;
    // The flags passed above do not include O_CLOEXEC, so open_file has to add it by itself.
    EXPECT_NE(::fcntl(created->get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(write_all(created->get(), std::string_view("first")));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // O_TRUNC empties it, O_APPEND adds at the end.
    ASSERT_TRUE(open_file(dir / "new", O_WRONLY | O_TRUNC));
    EXPECT_EQ(test_support::read_file(dir / "new"), "");
    auto appended = open_file(dir / "new", O_WRONLY | O_APPEND);
    ASSERT_TRUE(appended);
    ASSERT_TRUE(write_all(appended->get(), std::string_view("ab")));
    ASSERT_TRUE(write_all(appended->get(), std::string_view("cd")));
    EXPECT_EQ(test_support::read_file(dir / "new"), "abcd");
}

// open_file's outcome without the descriptor.
std::expected<void, IoError> opens(const fs::path& path, int flags) {
    auto opened = open_file(path, flags);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return {};
}

// Each call's failure is the system's errno with its text.
TEST(FileOperations, FailuresCarryTheSystemError) {
    TempDir dir;
    write_file(dir / "file", "x");
    // `inner` keeps `full` from being empty, which the ENOTEMPTY case needs.
    fs::create_directories(dir / "full/inner");
    struct Case {
        const char* name;
        // The calls run only in the loop below, one after another on the same folder. Each case
        // therefore relies on the earlier ones having changed nothing.
        std::function<std::expected<void, IoError>()> call;
        int code;
    };
    // make_folders gives ENOTDIR where a file has the name, although mkdir itself reports EEXIST
    // for a taken name. EISDIR for removing a folder as a file is what Linux returns; POSIX names
    // EPERM for it.
    const Case cases[] = {
        {"open of a missing file", [&] { return opens(dir / "missing", O_RDONLY); }, ENOENT},
        {"open with O_EXCL of a file", [&] { return opens(dir / "file", O_WRONLY | O_CREAT | O_EXCL); },
         EEXIST},
        {"folders below a file", [&] { return make_folders(dir / "file/sub"); }, ENOTDIR},
        {"folders where a file is", [&] { return make_folders(dir / "file"); }, ENOTDIR},
        {"rename of a missing file", [&] { return rename_file(dir / "missing", dir / "other"); }, ENOENT},
        {"rename of a folder onto a file", [&] { return rename_file(dir / "full", dir / "file"); }, ENOTDIR},
        {"remove of a missing file", [&] { return remove_file(dir / "missing"); }, ENOENT},
        {"remove of a folder as a file", [&] { return remove_file(dir / "full"); }, EISDIR},
        {"remove of a full folder", [&] { return remove_empty_folder(dir / "full"); }, ENOTEMPTY},
        {"remove of a file as a folder", [&] { return remove_empty_folder(dir / "file"); }, ENOTDIR},
        {"tree below a file", [&] { return remove_tree(dir / "file/sub"); }, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.call();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code);
        // The message must be the bare text for the code, so adding a path or the name of the call
        // to it would fail here.
        EXPECT_EQ(result.error().message, io_error_from_errno(c.code).message);
    }
    // Nothing was changed by the failures.
    EXPECT_EQ(test_support::tree_listing(dir.path()),
              (std::map<std::string, std::string>{{"file", "f:x"}, {"full", "d"}, {"full/inner", "d"}}));
}

TEST(FileOperations, FoldersRenamesAndRemovals) {
    TempDir dir;
    ASSERT_TRUE(make_folders(dir / "a/b/c"));
    ASSERT_TRUE(make_folders(dir / "a/b/c")); // there already
    write_file(dir / "a/b/c/old", "old");
    write_file(dir / "a/new", "new");
    ASSERT_TRUE(rename_file(dir / "a/new", dir / "a/b/c/old")); // replaces
    EXPECT_EQ(test_support::read_file(dir / "a/b/c/old"), "new");
    ASSERT_TRUE(remove_file(dir / "a/b/c/old"));
    // This works only because `old`, the one file in the folder, was removed just before.
    ASSERT_TRUE(remove_empty_folder(dir / "a/b/c"));
    // Only the last folder is gone; its parents stay, even though `a/b` is now empty as well.
    EXPECT_EQ(test_support::tree_listing(dir.path()),
              (std::map<std::string, std::string>{{"a", "d"}, {"a/b", "d"}}));
    ASSERT_TRUE(remove_tree(dir / "a"));
    // remove_tree takes a missing name as success, so it can be repeated, while remove_file
    // reports ENOENT for one. A path that runs through a file still fails with ENOTDIR.
    ASSERT_TRUE(remove_tree(dir / "a")); // names nothing
    EXPECT_TRUE(test_support::tree_listing(dir.path()).empty());
}

// A second name shares the file: a write through one shows through the
// other, removing one leaves the other, and a name already taken is never
// replaced.
TEST(FileOperations, ASecondNameSharesTheFileAndNeverReplacesOne) {
    TempDir dir;
    write_file(dir / "take.wav", "old");
    write_file(dir / "taken", "taken");
    ASSERT_TRUE(link_file(dir / "take.wav", dir / "second"));
    EXPECT_EQ(fs::hard_link_count(dir / "take.wav"), 2u);
    // Two files with equal contents would not pass: equivalent compares the identity of the file,
    // not its bytes.
    EXPECT_TRUE(fs::equivalent(dir / "take.wav", dir / "second"));
    // A rename onto `taken` would replace it without an error; a link has to fail with EEXIST and
    // leave the contents as they were.
    auto taken = link_file(dir / "take.wav", dir / "taken");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_EQ(test_support::read_file(dir / "taken"), "taken");
    ASSERT_TRUE(remove_file(dir / "take.wav"));
    // The contents live on until the last name is removed, so `second` still reads in full.
    EXPECT_EQ(test_support::read_file(dir / "second"), "old");
}

// A link is removed, never what it names.
TEST(FileOperations, RemovalsTakeTheLinkNotItsTarget) {
    TempDir dir;
    TempDir outside;
    write_file(outside / "kept", "kept");
    fs::create_directory_symlink(outside.path(), dir / "folder_link");
    fs::create_symlink(outside / "kept", dir / "file_link");
    fs::create_directories(dir / "tree");
    fs::create_directory_symlink(outside.path(), dir / "tree/inner_link");
    ASSERT_TRUE(remove_file(dir / "file_link"));
    // The name given is itself a link to a folder, so the link must go without its target being
    // listed or emptied.
    ASSERT_TRUE(remove_tree(dir / "folder_link"));
    // Here the link is met inside the tree during the removal, where descending into it would
    // delete `kept` outside.
    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_TRUE(test_support::tree_listing(dir.path()).empty());
    EXPECT_EQ(test_support::tree_listing(outside.path()),
              (std::map<std::string, std::string>{{"kept", "f:kept"}}));
}

} // namespace
} // namespace base
