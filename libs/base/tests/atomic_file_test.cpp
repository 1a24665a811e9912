#include "base/atomic_file.h"

#include "base/child_process.h"

#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::node_identity;
using test_support::read_file;
using test_support::SpecialNode;
using test_support::TempDir;
using test_support::write_file;
using Calls = std::vector<std::string>;

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Every name in the folder, hidden ones included, sorted.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The names a special node takes in its folder: its own, and a link's FIFO.
std::set<std::string> node_names(const std::string& name, SpecialNode kind) {
    if (kind == SpecialNode::LinkToFifo) {
        return {name, name + ".fifo"};
    }
    return {name};
}

std::string not_regular(const fs::path& target) {
    return "`" + target.string() + "` is not a regular file";
}

// Started again as a child with this variable naming a folder, the test
// program writes "settings.ron" there atomically and exits: strace watches
// it from outside.
constexpr const char* kAtomicChildVariable = "VELMORA_ATOMIC_FILE_TEST_CHILD_DIR";

const bool kAtomicChildRan = [] {
    const char* dir = std::getenv(kAtomicChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return false;
    }
    const bool written = base::write_file_atomically(fs::path(dir) / "settings.ron", "new").has_value();
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}();

// Started again as a child with this variable set to "{id} {folder}
// {sets}", the test program commits `sets` sets of the files "a", "b" and
// "c" in the folder, each file holding "{id} {set}", and exits.
constexpr const char* kSetWriterVariable = "VELMORA_ATOMIC_FILE_TEST_SET_WRITER";

const bool kSetWriterRan = [] {
    const char* value = std::getenv(kSetWriterVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    std::string id;
    std::string dir;
    int sets = 0;
    words >> id >> dir >> sets;
    for (int set = 0; set < sets; ++set) {
        std::vector<base::AtomicFile> files;
        for (const char* name : {"a", "b", "c"}) {
            auto file = base::AtomicFile::create(fs::path(dir) / name, {.sync = false});
            if (!file || !file->write(id + " " + std::to_string(set))) {
                std::_Exit(1);
            }
            files.push_back(std::move(*file));
        }
        if (!base::commit_all(files)) {
            std::_Exit(2);
        }
    }
    std::_Exit(0);
}();

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "settings.ron";
    ASSERT_TRUE(base::write_file_atomically(target, "old"));
    ASSERT_TRUE(base::write_file_atomically(target, "new content", {.sync = false}));
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A flushed file is written in steps of a few megabytes whose writeback
// starts at once: pieces that end inside a step, span several or are
// empty come out whole and in order.
TEST(AtomicFile, AFlushedFileOfManyStepsHoldsItsPiecesInOrder) {
    TempDir dir;
    fs::path target = dir / "model.bin";
    const auto pattern = [](std::size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + seed * 7919 + i / 4093) & 0xff);
        }
        return bytes;
    };
    const std::vector<std::string> parts{
        pattern((5u << 20) + 3, 1),  pattern(1, 2),    "",
        pattern((19u << 20) - 7, 3), pattern(4096, 4), pattern((3u << 20) + 4, 5)};
    std::vector<std::string_view> pieces(parts.begin(), parts.end());
    ASSERT_TRUE(base::write_file_atomically(target, pieces));
    std::string whole;
    for (const std::string& part : parts) {
        whole += part;
    }
    const std::string written = read_file(target);
    ASSERT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == whole);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureKeepsTheOldTargetAndReportsTheOsError) {
    TempDir dir;
    fs::path target = dir / "preset.ron";
    ASSERT_TRUE(base::write_file_atomically(target, "kept"));
    // A folder in the way of the rename.
    fs::path blocked = dir / "folder";
    fs::create_directories(blocked / "inside");
    auto result = base::write_file_atomically(blocked, "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().code, 0);
    EXPECT_NE(result.error().message.find("(os error"), std::string::npos);
    EXPECT_EQ(read_file(target), "kept");
    // The failed write removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    auto missing = base::write_file_atomically(dir / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(AtomicFile, TemporaryNamesAreUniqueAcrossThreads) {
    fs::path target = "/tmp/x/song.velmora";
    std::vector<std::thread> threads;
    std::vector<std::vector<fs::path>> names(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                names[t].push_back(base::unique_temp_path(target));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<fs::path> all;
    for (auto& list : names) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.begin()->parent_path(), "/tmp/x");
    EXPECT_TRUE(all.begin()->filename().string().starts_with(".song.velmora."));
    // The writer's process id and its counter.
    const std::string tag = base::unique_writer_tag();
    EXPECT_TRUE(tag.starts_with(std::to_string(::getpid()) + "-")) << tag;
    EXPECT_NE(base::unique_writer_tag(), tag);
}

TEST(AtomicFile, ConcurrentWritersOfOneTargetNeverInterleave) {
    TempDir dir;
    fs::path target = dir / "shared.txt";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string body(100000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(base::write_file_atomically(target, body, {.sync = false}));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::string content = read_file(target);
    ASSERT_EQ(content.size(), 100000u);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
}

// The temporary file reaches the disk before its rename, and the folder
// after it: a power loss at any moment leaves the old file or the new one.
TEST(AtomicFile, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    TempDir dir;
    write_file(dir / "settings.ron", "old");
    test_support::RunOptions options;
    options.extra_env = {std::string(kAtomicChildVariable) + "=" + dir.path().string()};
    test_support::RunResult result;
    const Calls calls = test_support::flush_and_rename_calls({test_support::this_program()}, options, result);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls, (Calls{"fsync", "rename", "fsync"}));
    EXPECT_EQ(read_file(dir / "settings.ron"), "new");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A disk that fills part way through fails the write with the system's
// error, the temporary file is removed and the target keeps its content.
TEST(AtomicFile, AFullDiskLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "take.wav";
    write_file(target, "the good take");
    std::expected<void, base::IoError> written;
    {
        const test_support::FileSizeLimit limit(4096);
        written = base::write_file_atomically(target, std::string(100000, 'x'));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EFBIG);
    EXPECT_EQ(read_file(target), "the good take");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// Files written in steps and put in place together, or not at all.
TEST(AtomicFile, SeveralFilesGoInPlaceTogetherOrNotAtAll) {
    TempDir dir;
    const auto staged = [&](const char* name, std::string_view first, std::string_view second) {
        auto file = base::AtomicFile::create(dir / name, {.sync = false});
        EXPECT_TRUE(file) << name;
        EXPECT_TRUE(file->write(first));
        EXPECT_TRUE(file->write(second));
        return std::move(*file);
    };
    write_file(dir / "a", "old a");
    {
        std::vector<base::AtomicFile> files;
        files.push_back(staged("a", "new ", "a"));
        files.push_back(staged("b", "new ", "b"));
        ASSERT_TRUE(base::commit_all(files));
    }
    EXPECT_EQ(read_file(dir / "a"), "new a");
    EXPECT_EQ(read_file(dir / "b"), "new b");
    EXPECT_EQ(entries_in(dir.path()), 2u);

    // A folder where the last file goes is found before anything moves.
    fs::create_directories(dir / "c" / "inside");
    {
        std::vector<base::AtomicFile> files;
        files.push_back(staged("a", "newer ", "a"));
        files.push_back(staged("c", "new ", "c"));
        auto committed = base::commit_all(files);
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().index, 1u);
        EXPECT_EQ(committed.error().error.code, EISDIR);
    }
    EXPECT_EQ(read_file(dir / "a"), "new a");
    EXPECT_EQ(entries_in(dir.path()), 3u);

    // A file dropped before its commit takes its temporary file with it.
    staged("d", "never", "");
    EXPECT_FALSE(fs::exists(dir / "d"));
    EXPECT_EQ(entries_in(dir.path()), 3u);
}

// Putting a finished file in place renames it over the old one: the old file
// is never removed first, so a rename that fails keeps it.
TEST(AtomicFile, ReplacingWithAFileNeverRemovesTheOldOneFirst) {
    TempDir dir;
    write_file(dir / "new", "new");
    write_file(dir / "old", "old");
    ASSERT_TRUE(base::replace_with_file(dir / "new", dir / "old"));
    EXPECT_EQ(read_file(dir / "old"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));

    write_file(dir / "new", "newer");
    ASSERT_TRUE(base::replace_with_file(dir / "new", dir / "fresh"));
    EXPECT_EQ(read_file(dir / "fresh"), "newer");

    auto missing = base::replace_with_file(dir / "gone", dir / "old");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(read_file(dir / "old"), "new");

    write_file(dir / "new", "x");
    fs::create_directories(dir / "folder/inside");
    auto into_folder = base::replace_with_file(dir / "new", dir / "folder");
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error().code, EISDIR);
    EXPECT_EQ(read_file(dir / "new"), "x");
}

// A folder swapped into place moves onto a free name or an empty folder,
// never onto one that holds something.
TEST(AtomicFile, ReplacingWithAFolderTakesAFreeNameOrAnEmptyFolder) {
    TempDir dir;
    fs::create_directory(dir / "staging");
    write_file(dir / "staging/lib.so", "new");
    ASSERT_TRUE(base::replace_with_file(dir / "staging", dir / "installed"));
    EXPECT_EQ(read_file(dir / "installed/lib.so"), "new");
    EXPECT_FALSE(fs::exists(dir / "staging"));

    fs::create_directory(dir / "staging");
    write_file(dir / "staging/lib.so", "newer");
    fs::create_directory(dir / "empty");
    ASSERT_TRUE(base::replace_with_file(dir / "staging", dir / "empty"));
    EXPECT_EQ(read_file(dir / "empty/lib.so"), "newer");

    fs::create_directory(dir / "staging");
    write_file(dir / "staging/lib.so", "newest");
    auto onto_full = base::replace_with_file(dir / "staging", dir / "installed");
    ASSERT_FALSE(onto_full);
    EXPECT_TRUE(onto_full.error().code == ENOTEMPTY || onto_full.error().code == EEXIST)
        << onto_full.error().message;
    EXPECT_EQ(read_file(dir / "installed/lib.so"), "new");
    EXPECT_EQ(read_file(dir / "staging/lib.so"), "newest");
}

// A target that is no regular file (a FIFO, a device, a socket, a link to
// one of them) is refused before anything is written, by an error naming
// it, and stays as it was: a rename would put a regular file in its place.
TEST(AtomicFile, ATargetThatIsNoRegularFileIsRefusedAndLeftAlone) {
    for (const SpecialNode kind : test_support::kSpecialNodes) {
        const std::string_view kind_name = test_support::special_node_name(kind);
        TempDir dir;
        const fs::path target = dir / "take.wav";
        test_support::make_special_node(target, kind);
        const std::string before = node_identity(target);

        auto written = base::write_file_atomically(target, "new");
        ASSERT_FALSE(written) << kind_name;
        EXPECT_EQ(written.error().message, not_regular(target)) << kind_name;
        EXPECT_FALSE(base::AtomicFile::create(target)) << kind_name;
        auto moved_onto = base::replace_with_file(dir / "missing", target);
        ASSERT_FALSE(moved_onto) << kind_name;
        EXPECT_EQ(moved_onto.error().message, not_regular(target)) << kind_name;
        EXPECT_EQ(base::check_output_target(target).error().message, not_regular(target)) << kind_name;
        EXPECT_EQ(node_identity(target), before) << kind_name;
        EXPECT_EQ(names_in(dir.path()), node_names("take.wav", kind)) << kind_name;

        // A node that takes the target's place while the file is written
        // is found before the rename; so is one among several files.
        write_file(dir / "a", "old a");
        write_file(dir / "late.wav", "old");
        auto late = base::AtomicFile::create(dir / "late.wav");
        ASSERT_TRUE(late) << kind_name;
        ASSERT_TRUE(late->write("new"));
        fs::remove(dir / "late.wav");
        test_support::make_special_node(dir / "late.wav", kind);
        const std::string late_before = node_identity(dir / "late.wav");
        auto committed = late->commit();
        ASSERT_FALSE(committed) << kind_name;
        EXPECT_EQ(committed.error().message, not_regular(dir / "late.wav")) << kind_name;
        EXPECT_EQ(node_identity(dir / "late.wav"), late_before) << kind_name;

        std::vector<base::AtomicFile> files;
        for (const char* name : {"a", "b.wav"}) {
            auto file = base::AtomicFile::create(dir / name);
            ASSERT_TRUE(file) << kind_name;
            ASSERT_TRUE(file->write("new"));
            files.push_back(std::move(*file));
        }
        test_support::make_special_node(dir / "b.wav", kind);
        const std::string b_before = node_identity(dir / "b.wav");
        auto all = base::commit_all(files);
        ASSERT_FALSE(all) << kind_name;
        EXPECT_EQ(all.error().index, 1u) << kind_name;
        EXPECT_EQ(all.error().error.message, not_regular(dir / "b.wav")) << kind_name;
        EXPECT_EQ(node_identity(dir / "b.wav"), b_before) << kind_name;
        EXPECT_EQ(read_file(dir / "a"), "old a") << kind_name;
        files.clear();

        std::set<std::string> expected = node_names("take.wav", kind);
        expected.merge(node_names("late.wav", kind));
        expected.merge(node_names("b.wav", kind));
        expected.insert("a");
        EXPECT_EQ(names_in(dir.path()), expected) << kind_name;
    }
}

// The permission bits of a file, as the system reports them.
fs::perms permissions_of(const fs::path& path) {
    return fs::status(path).permissions();
}

// The ways a file is written: whole at once, in steps and committed, and as
// one of a set.
enum class Write { Whole, Steps, Set };
constexpr Write kWrites[] = {Write::Whole, Write::Steps, Write::Set};

std::expected<void, base::IoError> write_by(Write how, const fs::path& target, std::string_view bytes) {
    if (how == Write::Whole) {
        return base::write_file_atomically(target, bytes);
    }
    auto file = base::AtomicFile::create(target);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto written = file->write(bytes); !written) {
        return written;
    }
    if (how == Write::Steps) {
        return file->commit();
    }
    std::vector<base::AtomicFile> files;
    files.push_back(std::move(*file));
    if (auto committed = base::commit_all(files); !committed) {
        return std::unexpected(committed.error().error);
    }
    return {};
}

// A link that leads to a regular file (absolute, relative, into another
// folder, through a second link) stays the link it was: the file it leads to
// gets the new content, written through a temporary file beside that file,
// and keeps its permissions. A link that leads nowhere is replaced as a free
// name would be; below an owned folder no link is followed, not even at the
// target: a link there is replaced, whatever it names.
TEST(AtomicFile, ALinkToARegularFileStaysAndTheFileItLeadsToIsReplaced) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name -> what it holds, in "out"
        const char* file; // what the first link leads to, below the test folder
    };
    const Case cases[] = {
        {"absolute", {{"link.lab", "{dir}/elsewhere/take.lab"}}, "elsewhere/take.lab"},
        {"relative", {{"link.lab", "../elsewhere/take.lab"}}, "elsewhere/take.lab"},
        {"same folder", {{"link.lab", "take.lab"}}, "out/take.lab"},
        {"two links", {{"link.lab", "hop.lab"}, {"hop.lab", "../elsewhere/take.lab"}}, "elsewhere/take.lab"},
    };
    for (const Write how : kWrites) {
        for (const Case& c : cases) {
            const std::string what = fmt::format("{} {}", c.name, static_cast<int>(how));
            TempDir dir;
            fs::create_directories(dir / "out");
            fs::create_directories(dir / "elsewhere");
            write_file(dir / c.file, "old");
            fs::permissions(dir / c.file, fs::perms::owner_read | fs::perms::owner_write);
            std::vector<fs::path> held;
            for (const auto& [name, holds] : c.links) {
                std::string text = holds;
                if (const auto at = text.find("{dir}"); at != std::string::npos) {
                    text.replace(at, 5, dir.path().string());
                }
                fs::create_symlink(text, dir / "out" / name);
                held.emplace_back(text);
            }
            const std::set<std::string> out_before = names_in(dir / "out");
            const std::set<std::string> elsewhere_before = names_in(dir / "elsewhere");

            ASSERT_TRUE(write_by(how, dir / "out" / c.links.front().first, "new")) << what;
            for (std::size_t i = 0; i < c.links.size(); ++i) {
                const fs::path link = dir / "out" / c.links[i].first;
                ASSERT_TRUE(fs::is_symlink(link)) << what << " " << link;
                EXPECT_EQ(fs::read_symlink(link), held[i]) << what << " " << link;
            }
            EXPECT_EQ(read_file(dir / c.file), "new") << what;
            EXPECT_EQ(permissions_of(dir / c.file), fs::perms::owner_read | fs::perms::owner_write) << what;
            EXPECT_EQ(names_in(dir / "out"), out_before) << what;
            EXPECT_EQ(names_in(dir / "elsewhere"), elsewhere_before) << what;
        }
    }

    TempDir dir;
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_TRUE(base::write_file_atomically(dir / "dangling", "new"));
    EXPECT_FALSE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "dangling"), "new");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    write_file(dir / "elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "owned");
    ASSERT_TRUE(base::write_file_atomically(dir / "owned", "new", {.beneath = dir.path()}));
    EXPECT_FALSE(fs::is_symlink(dir / "owned"));
    EXPECT_EQ(read_file(dir / "owned"), "new");
    EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
    test_support::make_special_node(dir / "owned-fifo", SpecialNode::LinkToFifo);
    const std::string fifo = node_identity(dir / "owned-fifo.fifo");
    ASSERT_TRUE(base::write_file_atomically(dir / "owned-fifo", "new", {.beneath = dir.path()}));
    EXPECT_EQ(read_file(dir / "owned-fifo"), "new");
    EXPECT_EQ(node_identity(dir / "owned-fifo.fifo"), fifo);
}

// The file that replaces another keeps its permission bits, whatever the
// umask, but never a set-user-id, set-group-id or sticky bit; a file new
// under its name gets 0666 less the umask.
TEST(AtomicFile, AReplacedFileKeepsItsPermissions) {
    const struct {
        fs::perms before;
        fs::perms after;
    } cases[] = {
        {fs::perms(0600), fs::perms(0600)},  {fs::perms(0640), fs::perms(0640)},
        {fs::perms(0755), fs::perms(0755)},  {fs::perms(0444), fs::perms(0444)},
        {fs::perms(0000), fs::perms(0000)},  {fs::perms(0666), fs::perms(0666)},
        {fs::perms(04755), fs::perms(0755)}, {fs::perms(02775), fs::perms(0775)},
        {fs::perms(01644), fs::perms(0644)},
    };
    const mode_t umask_before = ::umask(022);
    for (const Write how : kWrites) {
        for (const auto& c : cases) {
            const std::string what =
                fmt::format("{:o} {}", static_cast<unsigned>(c.before), static_cast<int>(how));
            TempDir dir;
            write_file(dir / "take.wav", "old");
            fs::permissions(dir / "take.wav", c.before);
            ASSERT_EQ(permissions_of(dir / "take.wav"), c.before) << what;
            ASSERT_TRUE(write_by(how, dir / "take.wav", "new")) << what;
            EXPECT_EQ(read_file(dir / "take.wav"), "new") << what;
            EXPECT_EQ(permissions_of(dir / "take.wav"), c.after) << what;
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"take.wav"}) << what;
        }
        TempDir dir;
        ASSERT_TRUE(write_by(how, dir / "fresh.wav", "new"));
        EXPECT_EQ(permissions_of(dir / "fresh.wav"), fs::perms(0644));
    }
    ::umask(umask_before);
}

// A file with a second hard link is replaced under the name written: that
// name holds the new file, with the old one's permissions, and the other
// name keeps the old file whole (a rename gives the name a new file; writing
// the old one in place could leave its other names half written).
TEST(AtomicFile, AHardLinkedFileIsReplacedUnderTheNameWrittenOnly) {
    TempDir dir;
    write_file(dir / "take.lab", "old");
    fs::permissions(dir / "take.lab", fs::perms(0640));
    fs::create_hard_link(dir / "take.lab", dir / "other.lab");
    ASSERT_TRUE(base::write_file_atomically(dir / "take.lab", "new"));
    EXPECT_EQ(read_file(dir / "take.lab"), "new");
    EXPECT_EQ(permissions_of(dir / "take.lab"), fs::perms(0640));
    EXPECT_EQ(read_file(dir / "other.lab"), "old");
    EXPECT_EQ(fs::hard_link_count(dir / "take.lab"), 1u);
    EXPECT_EQ(fs::hard_link_count(dir / "other.lab"), 1u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"other.lab", "take.lab"}));
}

// With no descriptor left, the folder cannot be opened for the flush that
// follows a rename: the move fails before the rename, and both names stay
// as they were (a rename done and then reported failed would leave a
// caller to believe the old name still held its file).
TEST(AtomicFile, AFolderThatCannotBeFlushedFailsTheMoveBeforeTheRename) {
    TempDir dir;
    write_file(dir / "new", "new");
    write_file(dir / "old", "old");
    auto single = base::AtomicFile::create(dir / "single");
    ASSERT_TRUE(single);
    ASSERT_TRUE(single->write("new single"));
    std::vector<base::AtomicFile> files;
    for (const char* name : {"x", "y"}) {
        auto file = base::AtomicFile::create(dir / name);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("new"));
        files.push_back(std::move(*file));
    }
    write_file(dir / "single", "old single");
    write_file(dir / "y", "old y");
    // Finished first: closing a file would make room for one descriptor.
    ASSERT_TRUE(single->finish());
    for (base::AtomicFile& file : files) {
        ASSERT_TRUE(file.finish());
    }
    std::expected<void, base::IoError> moved;
    std::expected<void, base::IoError> committed;
    std::expected<void, base::CommitFailure> all;
    // Each failure closes what it had open: the table is filled for each.
    {
        const test_support::DescriptorTableFull full;
        moved = base::replace_with_file(dir / "new", dir / "old");
    }
    {
        const test_support::DescriptorTableFull full;
        committed = single->commit();
    }
    {
        const test_support::DescriptorTableFull full;
        all = base::commit_all(files);
    }
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, EMFILE);
    EXPECT_EQ(read_file(dir / "new"), "new");
    EXPECT_EQ(read_file(dir / "old"), "old");
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, EMFILE);
    EXPECT_EQ(read_file(dir / "single"), "old single");
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().error.code, EMFILE);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(read_file(dir / "y"), "old y");
    files.clear();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"new", "old", "single", "y"}));
}

} // namespace

// Two processes commit sets of the same three names into one folder, again
// and again, while this one reads the set under the folder's lock (as a
// reader that must see a whole set would): every set read is one writer's
// one commit, never files of two.
TEST(AtomicFile, SetsOfTwoWritersOfTheSameNamesNeverMix) {
    TempDir dir;
    constexpr int kSets = 200;
    std::vector<base::ChildProcess> writers;
    for (const char* id : {"first", "second"}) {
        writers.push_back(test_support::start_this_program(
            kSetWriterVariable, fmt::format("{} {} {}", id, dir.path().string(), kSets)));
    }
    base::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    int whole = 0;
    std::vector<std::string> mixed;
    auto running = [&] {
        bool any = false;
        for (base::ChildProcess& writer : writers) {
            auto ended = writer.try_wait();
            any = any || (ended && !*ended);
        }
        return any;
    };
    while (running() && mixed.size() < 5) {
        ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
        std::string contents[3];
        bool complete = true;
        for (int i = 0; i < 3; ++i) {
            std::ifstream in(dir / std::string(1, static_cast<char>('a' + i)));
            complete = complete && std::getline(in, contents[i]);
        }
        ::flock(folder.get(), LOCK_UN);
        if (!complete) {
            continue; // before the first commit
        }
        if (contents[0] == contents[1] && contents[1] == contents[2]) {
            ++whole;
        } else {
            mixed.push_back(contents[0] + " | " + contents[1] + " | " + contents[2]);
        }
    }
    for (base::ChildProcess& writer : writers) {
        const auto status = writer.wait();
        ASSERT_TRUE(status && status->exited() && status->code() == 0);
    }
    EXPECT_EQ(mixed, std::vector<std::string>{});
    EXPECT_GT(whole, 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a", "b", "c"}));
}

// A file name of up to NAME_MAX bytes is written, though its temporary
// file's name (dot, name, writer, ".tmp") would be longer; a longer one
// fails before anything is written.
TEST(AtomicFile, ANameTheFolderCanHoldIsWrittenAndALongerOneRefusedFirst) {
    for (const std::size_t length : {240u, 248u, 255u}) {
        TempDir dir;
        const std::string name = std::string(length - 8, 's') + ".melspec";
        ASSERT_TRUE(base::write_file_atomically(dir / name, "mel")) << length;
        auto file = base::AtomicFile::create(dir / name);
        ASSERT_TRUE(file) << length;
        ASSERT_TRUE(file->write("more mel")) << length;
        ASSERT_TRUE(file->commit()) << length;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name}) << length;
        EXPECT_EQ(read_file(dir / name), "more mel") << length;
    }
    TempDir dir;
    auto too_long = base::AtomicFile::create(dir / std::string(256, 's'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().code, ENAMETOOLONG);
    EXPECT_EQ(too_long.error().message,
              "the file name is 256 bytes long, longer than the system allows (255 bytes at most)");
    // A folder of the path too long: named as such, not as the file.
    auto folder_too_long = base::AtomicFile::create(dir / std::string(300, 'f') / "short.txt");
    ASSERT_FALSE(folder_too_long);
    EXPECT_EQ(folder_too_long.error().code, ENAMETOOLONG);
    EXPECT_EQ(folder_too_long.error().message,
              "the folder name is 300 bytes long, longer than the system allows (255 bytes at most)");
    EXPECT_EQ(entries_in(dir.path()), 0u);
}
