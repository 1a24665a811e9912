#include "base/descriptor_io.h"

#include "test_support/stalled_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    }
    return bytes;
}

void ignore_signal(int) {}

// A timer signal that interrupts system calls (no SA_RESTART) every 100 µs,
// for as long as the object lives.
class InterruptingTimer {
public:
    InterruptingTimer() {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &previous_);
        const itimerval every{{0, 100}, {0, 100}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~InterruptingTimer() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_ {};
};

} // namespace

// What `write` sends through a 64 KiB pipe whose reader takes small bites
// while a timer keeps interrupting both sides: writes come back short or with
// EINTR, reads with EINTR. Failures of the write or the reads fail the test.
std::string through_interrupted_pipe(const std::function<std::expected<void, base::IoError>(int)>& write) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string received;
    std::string read_error;
    std::thread reader([&] {
        std::uint8_t bite[1000];
        while (true) {
            auto n = base::read_some(fds[0], bite);
            if (!n) {
                read_error = n.error().message;
                break;
            }
            if (*n == 0) {
                break;
            }
            received.append(reinterpret_cast<const char*>(bite), *n);
        }
    });
    std::expected<void, base::IoError> written;
    {
        InterruptingTimer timer;
        written = write(fds[1]);
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(written) << written.error().message;
    EXPECT_EQ(read_error, "");
    return received;
}

TEST(DescriptorIo, PipeCarriesEveryByteThroughInterruptsAndShortTransfers) {
    // 8 MiB: nothing may be lost or repeated.
    const std::string sent = pattern(std::size_t{8} << 20);
    const std::string received = through_interrupted_pipe([&](int fd) { return base::write_all(fd, sent); });
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

TEST(DescriptorIo, GatheredWriteCarriesEveryPieceInOrder) {
    // More pieces than one system call takes (IOV_MAX is 1024), of sizes from
    // empty to larger than the pipe, with short writes ending inside pieces.
    const std::string bytes = pattern(std::size_t{6} << 20);
    std::vector<std::string_view> pieces;
    std::string joined;
    for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const std::size_t wanted = i % 500 == 499 ? 200000 : i % 7 == 0 ? 0 : (i * i * 37) % 9000;
        const std::size_t size = std::min(bytes.size() - at, wanted);
        pieces.push_back(std::string_view(bytes).substr(at, size));
        joined.append(pieces.back());
        at += size + i % 3; // some pieces leave a gap before the next
    }
    ASSERT_GT(pieces.size(), 1024u);
    const std::string received =
        through_interrupted_pipe([&](int fd) { return base::write_all_gathered(fd, pieces); });
    EXPECT_TRUE(received == joined) << received.size() << " of " << joined.size() << " bytes";
}

TEST(DescriptorIo, ReadAllTakesEverythingUpToTheEnd) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{300001}}) {
        test_support::TempDir dir;
        const std::string bytes = pattern(size);
        test_support::write_file(dir / "f", bytes);
        const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto read = base::read_all(fd, size / 2);
        ::close(fd);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_TRUE(*read == bytes) << size;
    }
}

// A stream that must end in time: its bytes when it ends before the
// deadline, ETIMEDOUT when it does not, and no more than one byte past the
// limit of a stream that goes on.
TEST(DescriptorIo, ReadAllBeforeADeadline) {
    using namespace std::chrono_literals;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_TRUE(base::write_all(fds[1], "answer\n"));
    ::close(fds[1]);
    EXPECT_EQ(base::read_all_before(fds[0], base::MonotonicClock::now() + 30s, 100).value(), "answer\n");
    ::close(fds[0]);

    // The writer holds its end open and sends nothing more.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_TRUE(base::write_all(fds[1], "partial"));
    const auto start = base::MonotonicClock::now();
    const auto silent = base::read_all_before(fds[0], start + 200ms, 100);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().code, ETIMEDOUT);
    EXPECT_GE(base::MonotonicClock::now() - start, 200ms);
    EXPECT_LT(base::MonotonicClock::now() - start, 20s);

    // More than the limit, and more to come.
    ASSERT_TRUE(base::write_all(fds[1], std::string(1000, 'x')));
    const auto endless = base::read_all_before(fds[0], base::MonotonicClock::now() + 30s, 100);
    ASSERT_TRUE(endless) << endless.error().message;
    EXPECT_EQ(endless->size(), 101u);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(DescriptorIo, WriteAtLeavesThePositionAlone) {
    test_support::TempDir dir;
    const int fd = ::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(base::write_all(fd, "hello world"));
    const std::uint8_t j[] = {'J'};
    const std::uint8_t tail[] = {'!', '!'};
    ASSERT_TRUE(base::write_all_at(fd, 0, j));
    ASSERT_TRUE(base::write_all_at(fd, 13, tail)); // past the end: a hole of one NUL
    ASSERT_TRUE(base::write_all(fd, "."));
    ::close(fd);
    EXPECT_EQ(test_support::read_file(dir / "f"), std::string("Jello world.\0!!", 15));
}

TEST(DescriptorIo, OsErrorsComeBackWithTheirCode) {
    const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::uint8_t byte[1] = {0};
    struct Case {
        const char* what;
        std::expected<void, base::IoError> result;
        int code;
    };
    const Case cases[] = {
        {"write to a full device", base::write_all(full, std::string(100000, 'x')), ENOSPC},
        {"write at an offset of a full device", base::write_all_at(full, 10, byte), ENOSPC},
        {"gathered write to a full device",
         base::write_all_gathered(full, std::vector<std::string_view>{"a", "b"}), ENOSPC},
        {"write to a pipe's reading end", base::write_all(fds[0], "x"), EBADF},
        {"write to a closed descriptor", base::write_all(-1, "x"), EBADF},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().code, c.code) << c.what;
        EXPECT_EQ(c.result.error(), base::io_error_from_errno(c.code)) << c.what;
    }
    auto read = base::read_some(fds[1], byte);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, EBADF);
    auto all = base::read_all(-1);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().code, EBADF);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(full);
}

TEST(DescriptorIo, ACountedWriteReportsTheBytesOutBeforeItsError) {
    // A non-blocking pipe of one page takes 4096 bytes, then refuses with
    // EAGAIN: the error comes back with the count, and the reader finds
    // exactly those bytes. A write that fails at once counts none.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string sent = pattern(10000);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size());
    const auto written = base::write_all_counted(fds[1], bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().error, base::io_error_from_errno(EAGAIN));
    EXPECT_EQ(written.error().written, 4096u);
    std::string received(8192, '\0');
    EXPECT_EQ(::read(fds[0], received.data(), received.size()), 4096);
    received.resize(4096);
    EXPECT_EQ(received, sent.substr(0, 4096));
    const auto refused = base::write_all_counted(fds[0], bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.code, EBADF);
    EXPECT_EQ(refused.error().written, 0u);
    EXPECT_TRUE(base::write_all_counted(fds[1], bytes.first(100)));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(DescriptorIo, AWriteThatMakesNoProgressFailsInsteadOfSpinning) {
    // In the child every write to descriptor 3 and above returns 0; retrying
    // would never end, so each call must come back with the error at once.
    test_support::TempDir dir;
    const std::string path = (dir / "f").string();
    const auto run = test_support::run_with_stalled_writes([&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 3) {
            return 10;
        }
        const std::uint8_t bytes[] = {1, 2, 3};
        const auto at_position = base::write_all(fd, "abc");
        const auto at_offset = base::write_all_at(fd, 8, bytes);
        const base::IoError expected = base::io_error(std::string(base::kWriteNoProgress));
        if (at_position || at_position.error() != expected) {
            return 11;
        }
        if (at_offset || at_offset.error() != expected) {
            return 12;
        }
        return 0;
    });
    EXPECT_FALSE(run.timed_out) << "a write that made no progress was retried forever";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test_support::read_file(dir / "f"), "");
}

TEST(DescriptorIo, SyncToDiskAndItsErrors) {
    test_support::TempDir dir;
    base::UniqueFd file(::open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
    ASSERT_TRUE(base::write_all(file.get(), "bytes"));
    EXPECT_TRUE(base::sync_to_disk(file.get()));
    auto closed = base::sync_to_disk(-1);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, EBADF);
    // A pipe cannot be synced.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const base::UniqueFd in(fds[0]);
    const base::UniqueFd out(fds[1]);
    auto pipe = base::sync_to_disk(out.get());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().code, EINVAL);
}

TEST(DescriptorIo, AnOwnedDescriptorIsClosedExactlyOnce) {
    const auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    int raw = -1;
    {
        base::UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.get();
        ASSERT_TRUE(is_open(raw));
        base::UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        base::UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    base::UniqueFd closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = closing.get();
    EXPECT_TRUE(closing.close());
    EXPECT_FALSE(closing);
    EXPECT_FALSE(is_open(raw));
    EXPECT_TRUE(closing.close()); // nothing left to close

    base::UniqueFd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = released.release();
    EXPECT_TRUE(is_open(raw));
    ::close(raw);
}
