#include "base/writer_temporaries.h"

#include "base/atomic_file.h"
#include "base/child_process.h"
#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::write_file;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The id of a process that has ended and been waited for.
pid_t ended_process() {
    auto child = base::ChildProcess::spawn({"true"}, test_support::environment_with({}), {});
    EXPECT_TRUE(child);
    const pid_t pid = child->pid();
    EXPECT_TRUE(child->wait());
    EXPECT_NE(::kill(pid, 0), 0);
    return pid;
}

// Started again as a child with this variable naming a folder, the test
// program starts writing "take.wav" there and is killed outright half way.
constexpr const char* kKilledChildVariable = "VELMORA_WRITER_TEMPORARIES_TEST_CHILD_DIR";

const bool kKilledChildRan = [] {
    const char* dir = std::getenv(kKilledChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return false;
    }
    auto file = base::AtomicFile::create(fs::path(dir) / "take.wav");
    if (file && file->write("half of it")) {
        std::raise(SIGKILL);
    }
    std::_Exit(1);
}();

TEST(WriterTemporaries, NamesCarryTheMarkTheWriterAndTheKindAndFitTheFolder) {
    EXPECT_EQ(base::temporary_file_name("take.wav", "4711-0"), ".take.wav.velmora-4711-0.tmp");
    EXPECT_EQ(base::temporary_file_name("Lead.wav.7", "4711-3", base::kTemporaryStaged),
              ".Lead.wav.7.velmora-4711-3.part");
    EXPECT_EQ(base::temporary_file_name("Lead.wav.7", "4711-3", base::kTemporaryBackup),
              ".Lead.wav.7.velmora-4711-3.backup");
    for (const std::string_view kind :
         {base::kTemporaryWrite, base::kTemporaryStaged, base::kTemporaryBackup}) {
        EXPECT_EQ(base::temporary_writer_pid(base::temporary_file_name("take.wav", "4711-0", kind)), 4711)
            << kind;
    }

    // A name that fits with room to spare for the temporary's frame, and
    // one that fits only itself: the temporary is cut, its extension, mark,
    // tag and kind kept, and read back the same.
    for (const std::size_t length : {200u, 240u, 255u}) {
        for (const std::string_view kind : {base::kTemporaryWrite, base::kTemporaryBackup}) {
            const std::string name = std::string(length - 8, 'n') + ".melspec";
            const std::string temporary =
                base::temporary_file_name(name, "4194304-18446744073709551615", kind);
            EXPECT_LE(temporary.size(), static_cast<std::size_t>(NAME_MAX)) << length;
            EXPECT_TRUE(
                temporary.ends_with(fmt::format(".melspec.velmora-4194304-18446744073709551615.{}", kind)))
                << length << temporary;
            EXPECT_EQ(base::temporary_writer_pid(temporary), 4194304) << length;
        }
    }
    // A shorter limit of the caller's own, down to one byte of the name.
    EXPECT_EQ(base::temporary_file_name("project.velmora.pre-v2.bak", "4711-0", base::kTemporaryWrite, 40),
              ".project.velmora..bak.velmora-4711-0.tmp");
    EXPECT_EQ(base::temporary_file_name("song.bak", "4711-0", base::kTemporaryWrite, 8),
              ".s.velmora-4711-0.tmp");

    // Names of another shape, however close, are no temporary of a writer:
    // without the mark (another program's), another kind, a tag that is no
    // process id and counter.
    for (const char* other : {".take.wav.4711-0.tmp",
                              ".thesis.docx.4000000-7.tmp",
                              ".take.wav.4711-0.part",
                              "take.wav.velmora-4711-0.tmp",
                              ".take.wav.velmora-4711-0.tmp.bak",
                              ".take.wav.velmora-4711-0.old",
                              ".take.wav.velmora-4711-0.",
                              ".take.wav.velmora-4711-0",
                              ".take.wav.Velmora-4711-0.tmp",
                              ".take.wav.xvelmora-4711-0.tmp",
                              ".take.wav.velmora4711-0.tmp",
                              ".take.wav.velmora-4711.tmp",
                              ".take.wav.velmora-4711-.tmp",
                              ".take.wav.velmora--0.tmp",
                              ".take.wav.velmora-4711-x.tmp",
                              ".take.wav.velmora-04711-0.tmp",
                              ".take.wav.velmora-4711-00.tmp",
                              ".take.wav.velmora-0-0.tmp",
                              ".take.wav.velmora-4194305-0.tmp",
                              "..velmora-4711-0.tmp",
                              ".velmora-4711-0.tmp",
                              ".take.wav.velmora-4711-0-1.tmp",
                              ".take.wav.velmora-+4711-0.tmp",
                              ".take.wav.velmora-4711-99999999999999999999.tmp",
                              ".tmp",
                              "."}) {
        EXPECT_EQ(base::temporary_writer_pid(other), std::nullopt) << other;
    }
}

// The next writer in a folder removes a temporary of a writer killed
// outright, whatever its kind, and leaves every other file: one of a
// process that runs (this one, and the parent of this one), names that only
// look like one (another program's without the mark among them), a file
// that someone holds locked, and a link and a FIFO of the temporary shape.
TEST(WriterTemporaries, TheNextWriterRemovesOnlyTheTemporariesOfDeadWriters) {
    TempDir dir;
    write_file(dir / "take.wav", "earlier");
    auto killed = test_support::start_this_program(kKilledChildVariable, dir.path().string());
    const pid_t killed_pid = killed.pid();
    ASSERT_TRUE(test_support::ended_by(killed.wait(), SIGKILL));
    const std::set<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 2u);
    const std::string killed_temporary = *left.begin(); // a dot sorts first
    ASSERT_EQ(base::temporary_writer_pid(killed_temporary), killed_pid);
    ASSERT_EQ(killed_temporary, fmt::format(".take.wav.velmora-{}-0.tmp", killed_pid));

    const pid_t dead = ended_process();
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {fmt::format(".song.lab.velmora-{}-12.tmp", dead), true},
        {fmt::format(".Lead.wav.7.velmora-{}-3.part", dead), true},
        {fmt::format(".Lead.wav.7.velmora-{}-3.backup", dead), true},
        {fmt::format("..Lead.wav.7.velmora-{}-3.part.velmora-{}-4.tmp", dead, dead), true},
        {fmt::format(".thesis.docx.{}-7.tmp", dead), false},
        {".thesis.docx.4000000-7.tmp", false},
        {fmt::format(".Lead.wav.7.{}-3.backup", dead), false},
        {fmt::format(".take.wav.velmora-{}-3.tmp", ::getpid()), false},
        {fmt::format(".take.wav.velmora-{}-3.tmp", ::getppid()), false},
        {fmt::format("take.wav.velmora-{}-3.tmp", dead), false},
        {fmt::format(".take.wav.velmora-{}-3.tmp.bak", dead), false},
        {fmt::format(".take.wav.velmora-{}.tmp", dead), false},
        {fmt::format(".take.wav.velmora-{}-3-1.tmp", dead), false},
        {fmt::format(".take.wav.velmora-0{}-3.tmp", dead), false},
    };
    std::set<std::string> kept = {"take.wav"};
    for (const auto& file : files) {
        write_file(dir / file.name, "a file");
        if (!file.removed) {
            kept.insert(file.name);
        }
    }
    const std::string locked = fmt::format(".locked.velmora-{}-1.tmp", dead);
    write_file(dir / locked, "locked");
    const int holder = ::open((dir / locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    kept.insert(locked);
    const std::string link = fmt::format(".link.velmora-{}-1.tmp", dead);
    fs::create_symlink("take.wav", dir / link);
    kept.insert(link);
    const std::string fifo = fmt::format(".fifo.velmora-{}-1.part", dead);
    ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0600), 0);
    kept.insert(fifo);

    ASSERT_TRUE(base::write_file_atomically(dir / "other.f0", "new"));
    kept.insert("other.f0");
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(test_support::read_file(dir / "take.wav"), "earlier");
    ::close(holder);
}

} // namespace
