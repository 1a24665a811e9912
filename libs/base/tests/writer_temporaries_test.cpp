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

TEST(WriterTemporaries, NamesCarryTheWriterAndFitTheFolder) {
    EXPECT_EQ(base::temporary_file_name("take.wav", "4711-0"), ".take.wav.4711-0.tmp");
    EXPECT_EQ(base::temporary_writer_pid(".take.wav.4711-0.tmp"), 4711);

    // A name that fits with room to spare for the temporary's frame, and
    // one that fits only itself: the temporary is cut, its extension and
    // tag kept, and read back the same.
    for (const std::size_t length : {200u, 240u, 255u}) {
        const std::string name = std::string(length - 8, 'n') + ".melspec";
        const std::string temporary = base::temporary_file_name(name, "4194304-18446744073709551615");
        EXPECT_LE(temporary.size(), static_cast<std::size_t>(NAME_MAX)) << length;
        EXPECT_TRUE(temporary.ends_with(".melspec.4194304-18446744073709551615.tmp")) << length;
        EXPECT_EQ(base::temporary_writer_pid(temporary), 4194304) << length;
    }

    // Names of another shape, however close, are no temporary of a writer.
    for (const char* other :
         {"take.wav.4711-0.tmp", ".take.wav.4711-0.tmp.bak", ".take.wav.4711.tmp", ".take.wav.4711-.tmp",
          ".take.wav.-0.tmp", ".take.wav.4711-x.tmp", ".take.wav.04711-0.tmp", ".take.wav.4711-00.tmp",
          ".take.wav.0-0.tmp", ".take.wav.4194305-0.tmp", "..4711-0.tmp", ".4711-0.tmp",
          ".take.wav.4711-0-1.tmp", ".take.wav.+4711-0.tmp", ".take.wav.4711-99999999999999999999.tmp",
          ".voice-2.wav.7.4711-0.wav.tmp"}) {
        EXPECT_EQ(base::temporary_writer_pid(other), std::nullopt) << other;
    }
}

// The next writer in a folder removes a temporary file of a writer killed
// outright, and leaves every other file: one of a process that runs (this
// one, and the parent of this one), names that only look like one, a file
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

    const pid_t dead = ended_process();
    std::set<std::string> kept = {
        "take.wav",
        fmt::format(".take.wav.{}-3.tmp", ::getpid()),
        fmt::format(".take.wav.{}-3.tmp", ::getppid()),
        fmt::format("take.wav.{}-3.tmp", dead),
        fmt::format(".take.wav.{}-3.tmp.bak", dead),
        fmt::format(".take.wav.{}.tmp", dead),
        fmt::format(".take.wav.{}-3-1.tmp", dead),
        fmt::format(".take.wav.0{}-3.tmp", dead),
    };
    for (const std::string& name : kept) {
        if (name != "take.wav") {
            write_file(dir / name, "kept");
        }
    }
    const std::string locked = fmt::format(".locked.{}-1.tmp", dead);
    write_file(dir / locked, "locked");
    const int holder = ::open((dir / locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    kept.insert(locked);
    const std::string link = fmt::format(".link.{}-1.tmp", dead);
    fs::create_symlink("take.wav", dir / link);
    kept.insert(link);
    const std::string fifo = fmt::format(".fifo.{}-1.tmp", dead);
    ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0600), 0);
    kept.insert(fifo);
    const std::string abandoned = fmt::format(".song.lab.{}-12.tmp", dead);
    write_file(dir / abandoned, "abandoned");

    ASSERT_TRUE(base::write_file_atomically(dir / "other.f0", "new"));
    kept.insert("other.f0");
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(test_support::read_file(dir / "take.wav"), "earlier");
    ::close(holder);
}

} // namespace
