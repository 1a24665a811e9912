// Opening files below an owned folder: names that climb out and links
// planted at every depth are refused, by the kernel's resolution and by the
// element-by-element walk alike, and nothing outside the folder changes.
#include "base/atomic_file.h"
#include "base/confined_file.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace base {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::tree_listing;
using test_support::write_file;

// Tests that loop over this run each case once per way and expect the same error codes from both,
// so a new case must hold for the kernel and the walk.
constexpr BeneathResolve kBothWays[] = {BeneathResolve::kernel, BeneathResolve::walk};

const char* way_name(BeneathResolve way) {
    return way == BeneathResolve::kernel ? "kernel" : "walk";
}

// An owned folder with folders a/b, links out of it at every depth, and a
// folder outside holding one file.
struct Planted {
    TempDir owned{"velmora-owned"};
    TempDir outside{"velmora-outside"};

    Planted() {
        fs::create_directories(owned / "a/b");
        write_file(outside / "victim", "outside");
        fs::create_directory_symlink(outside.path(), owned / "top");     // depth 1
        fs::create_directory_symlink(outside.path(), owned / "a/mid");   // depth 2
        fs::create_directory_symlink(outside.path(), owned / "a/b/low"); // depth 3
        fs::create_directory_symlink("../..", owned / "a/b/up");         // relative, back to the folder
        fs::create_directory_symlink("b", owned / "a/sibling");          // stays inside, still a link
        fs::create_symlink(outside / "victim", owned / "a/final");
        // `new-file` is never created, so an open with O_CREAT that followed this link would make
        // it and show up in the outside folder's listing.
        fs::create_symlink(outside / "new-file", owned / "a/dangling");
    }
};

std::expected<void, IoError> write_beneath(const fs::path& folder, const fs::path& name,
                                           BeneathOptions options) {
    // O_CREAT and O_TRUNC make a wrongly followed link visible: it would create or empty a file
    // outside. The error of the open is passed on unchanged, so callers can compare its exact
    // code.
    auto fd = open_file_beneath(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0666, options);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return write_all(fd->get(), "written");
}

TEST(ConfinedFile, NamesThatLeaveOrLinksOnTheWayAreRefusedAndNothingOutsideChanges) {
    // A name refused for its form gives EINVAL: any `..` element, even in `a/../a/inside` which
    // would end up inside, an empty name, or one ending in a slash. A link met on the way or at
    // the end gives ELOOP, wherever it points; `a/sibling/f` is refused although `sibling` leads
    // to `a/b`.
    const struct {
        const char* name;
        fs::path path; // below the owned folder; an absolute path stays absolute
        bool make_folders;
        int code;
    } cases[] = {
        {"parent element", "../escape", false, EINVAL},
        {"parent element deeper", "a/b/../../../escape", false, EINVAL},
        {"parent element that would stay inside", "a/../a/inside", false, EINVAL},
        {"link at depth 1", "top/victim", false, ELOOP},
        {"link at depth 2", "a/mid/victim", false, ELOOP},
        {"link at depth 3", "a/b/low/victim", false, ELOOP},
        {"relative link back to the folder", "a/b/up/escape", false, ELOOP},
        {"link that stays inside", "a/sibling/f", false, ELOOP},
        {"link as the file itself", "a/final", false, ELOOP},
        {"dangling link as the file itself", "a/dangling", false, ELOOP},
        {"folders made on the way, through a link", "top/new/deeper/f", true, ELOOP},
        {"empty name", "", false, EINVAL},
        {"no file name", "a/b/", false, EINVAL},
    };
    for (const BeneathResolve way : kBothWays) {
        for (const auto& c : cases) {
            // Built anew for each case, so whatever one case leaves behind cannot change the
            // result of the next.
            Planted planted;
            const auto before = tree_listing(planted.outside.path());
            auto got = write_beneath(planted.owned.path(), c.path,
                                     BeneathOptions{.make_folders = c.make_folders, .resolve = way});
            // A success counts as 0, which no case expects, so a wrongly accepted name fails here
            // without reading an error that isn't there.
            EXPECT_EQ(got ? 0 : got.error().code, c.code)
                << way_name(way) << ", " << c.name << (got ? "" : ": " + got.error().message);
            // The listing holds names, kinds and file contents, so it catches a new file or folder
            // as well as changed bytes.
            EXPECT_EQ(tree_listing(planted.outside.path()), before) << way_name(way) << ", " << c.name;
            EXPECT_EQ(read_file(planted.outside / "victim"), "outside");
        }
        Planted planted;
        // An absolute name is tested apart from the table because it depends on this fixture's own
        // temporary folder. Joining it to the owned folder with `/` would drop the folder and give
        // the outside path itself, so it has to be refused before any such join.
        const fs::path absolute = planted.outside / "absolute";
        auto got = write_beneath(planted.owned.path(), absolute, BeneathOptions{.resolve = way});
        ASSERT_FALSE(got) << way_name(way);
        EXPECT_EQ(got.error().code, EINVAL);
        EXPECT_EQ(got.error().message, "`" + absolute.string() + "` is not a name below its folder");
        EXPECT_FALSE(fs::exists(absolute));
    }
}

TEST(ConfinedFile, FilesBelowTheFolderAreWrittenAndFoldersMadeOnTheWay) {
    for (const BeneathResolve way : kBothWays) {
        Planted planted;
        const fs::path& owned = planted.owned.path();
        ASSERT_TRUE(write_beneath(owned, "a/b/f", BeneathOptions{.resolve = way})) << way_name(way);
        EXPECT_EQ(read_file(owned / "a/b/f"), "written");
        // `.` elements are accepted and skipped, unlike `..`, so this name lands at `a/g`.
        ASSERT_TRUE(write_beneath(owned, "./a/./g", BeneathOptions{.resolve = way})) << way_name(way);
        EXPECT_EQ(read_file(owned / "a/g"), "written");

        // Missing folders: an error without make_folders, made with it.
        auto missing = write_beneath(owned, "new/deeper/f", BeneathOptions{.resolve = way});
        ASSERT_FALSE(missing) << way_name(way);
        EXPECT_EQ(missing.error().code, ENOENT);
        // The refused call must not leave even the first folder behind. The next write also relies
        // on that, since it shows that make_folders creates the whole chain.
        EXPECT_FALSE(fs::exists(owned / "new"));
        ASSERT_TRUE(
            write_beneath(owned, "new/deeper/f", BeneathOptions{.make_folders = true, .resolve = way}))
            << way_name(way);
        EXPECT_EQ(read_file(owned / "new/deeper/f"), "written");

        // The folder itself is made too, and its own path may be a link.
        const fs::path fresh = owned / "fresh/owned";
        ASSERT_TRUE(write_beneath(fresh, "x/f", BeneathOptions{.make_folders = true, .resolve = way}));
        EXPECT_EQ(read_file(fresh / "x/f"), "written");
        // Confinement starts below the folder, so a link in the folder's own path is followed. The
        // same kind of link inside the name would give ELOOP.
        fs::create_directory_symlink(owned / "a", owned / "alias");
        ASSERT_TRUE(write_beneath(owned / "alias", "b/h", BeneathOptions{.resolve = way}));
        EXPECT_EQ(read_file(owned / "a/b/h"), "written");

        auto folder = open_folder_beneath(owned, "a/b", BeneathOptions{.resolve = way});
        ASSERT_TRUE(folder) << folder.error().message;
        // `a/mid` leads to a real folder and would open if followed, so this shows that the last
        // element is checked too, not just those before it.
        EXPECT_EQ(open_folder_beneath(owned, "a/mid", BeneathOptions{.resolve = way}).error().code, ELOOP);
        // `a/b/f` was written at the start of this round, so ENOTDIR comes from a regular file
        // being there and not from a missing name.
        EXPECT_EQ(open_folder_beneath(owned, "a/b/f", BeneathOptions{.resolve = way}).error().code, ENOTDIR);
    }
}

TEST(ConfinedFile, RenamesStayBelowTheFolderAndReplaceALinkInsteadOfFollowingIt) {
    for (const BeneathResolve way : kBothWays) {
        Planted planted;
        const fs::path& owned = planted.owned.path();
        const auto before = tree_listing(planted.outside.path());
        write_file(owned / "a/new", "new");
        ASSERT_TRUE(rename_beneath(owned, "a/new", "a/final", BeneathOptions{.resolve = way}))
            << way_name(way);
        // symlink_status looks at the name itself; a plain status call would follow a link left in
        // place and report the outside file as regular.
        EXPECT_EQ(fs::symlink_status(owned / "a/final").type(), fs::file_type::regular);
        EXPECT_EQ(read_file(owned / "a/final"), "new");

        write_file(owned / "a/next", "next");
        // The target's parent `top` is a link out of the folder, so the rename is refused. Only a
        // link at the target's last element, as with `a/final`, is replaced.
        EXPECT_EQ(rename_beneath(owned, "a/next", "top/victim", BeneathOptions{.resolve = way}).error().code,
                  ELOOP);
        EXPECT_EQ(rename_beneath(owned, "a/next", "../x", BeneathOptions{.resolve = way}).error().code,
                  EINVAL);
        // A refused rename leaves its source in place, which also lets both refusals above use the
        // same file.
        EXPECT_EQ(read_file(owned / "a/next"), "next");
        EXPECT_EQ(tree_listing(planted.outside.path()), before) << way_name(way);
    }
}

TEST(ConfinedFile, AtomicWritesBelowAFolderGoThroughTheSameConfinement) {
    Planted planted;
    const fs::path& owned = planted.owned.path();
    const auto before = tree_listing(planted.outside.path());
    // With `beneath` set, targets are still given as full paths, not as names relative to the
    // folder as in write_beneath.
    const AtomicWriteOptions confined{.beneath = owned};

    ASSERT_TRUE(write_file_atomically(owned / "a/b/settings", "kept", confined));
    EXPECT_EQ(read_file(owned / "a/b/settings"), "kept");
    // A link at the target's own name is replaced by the rename, not followed.
    ASSERT_TRUE(write_file_atomically(owned / "a/final", "replaced", confined));
    EXPECT_EQ(fs::symlink_status(owned / "a/final").type(), fs::file_type::regular);

    // A target that does not lie below the folder, or is the folder itself, gives EINVAL, as does
    // a `..` element. ELOOP is kept for links among the parent folders.
    const struct {
        fs::path target;
        int code;
    } refused[] = {
        {owned / "top/victim", ELOOP},
        {owned / "a/b/low/escape", ELOOP},
        {owned / "a/../../escape", EINVAL},
        {planted.outside / "victim", EINVAL},
        {owned, EINVAL},
    };
    for (const auto& r : refused) {
        auto got = write_file_atomically(r.target, "escaped", confined);
        ASSERT_FALSE(got) << r.target;
        EXPECT_EQ(got.error().code, r.code) << r.target << ": " << got.error().message;
    }
    // All refusals share one fixture, so this single comparison covers them together with the two
    // accepted writes.
    EXPECT_EQ(tree_listing(planted.outside.path()), before);
    EXPECT_EQ(read_file(planted.outside / "victim"), "outside");
}

} // namespace
} // namespace base
