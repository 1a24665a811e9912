#include "base/read_file.h"

#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace fs = std::filesystem;

namespace {

constexpr base::FileLimit kTestFile{1024 * 1024, "a test file"};

TEST(ReadFile, WholeFilesTextAndErrors) {
    const test_support::TempDir scratch("read-file-test");
    const fs::path& dir = scratch.path();
    std::string big(200000, 'x');
    big[123456] = '\0';
    test_support::write_file(dir / "big.bin", big);
    test_support::write_file(dir / "bad.txt", "caf\xC3");
    test_support::write_file(dir / "empty.txt", "");

    EXPECT_EQ(base::read_file(dir / "big.bin", kTestFile).value(), big);
    EXPECT_EQ(base::read_file(dir / "empty.txt", kTestFile).value(), "");
    EXPECT_EQ(base::read_file(dir / "bad.txt", kTestFile).value(), "caf\xC3");
    EXPECT_EQ(base::read_text_file(dir / "bad.txt", kTestFile).error().message,
              "stream did not contain valid UTF-8");
    EXPECT_EQ(base::read_file(dir / "missing", kTestFile).error().message,
              "No such file or directory (os error 2)");
    EXPECT_EQ(base::read_file(dir, kTestFile).error().code, EISDIR);
    // Room for a caller that grows the bytes in place.
    const auto spare = base::read_file(dir / "big.bin", kTestFile, 4096);
    ASSERT_TRUE(spare);
    EXPECT_GE(spare->capacity(), big.size() + 4096);
}

TEST(ReadFile, WithinALimit) {
    const test_support::TempDir scratch("read-file-test");
    const fs::path& dir = scratch.path();
    test_support::write_file(dir / "ten.bin", "0123456789");
    test_support::write_file(dir / "bad.txt", "caf\xC3");
    // 2 GiB that take no disk: refused by their size, nothing read.
    test_support::make_sparse_file(dir / "huge.bin", std::uint64_t{1} << 31);
    const base::FileLimit ten{10, "a test file"};
    const base::FileLimit nine{9, "a test file"};

    EXPECT_EQ(base::read_file(dir / "ten.bin", ten).value(), "0123456789");
    EXPECT_EQ(base::read_text_file(dir / "ten.bin", ten).value(), "0123456789");
    const struct {
        fs::path path;
        base::FileLimit limit;
        int code;
        std::string message;
    } refused[] = {
        {dir / "ten.bin", nine, EFBIG, "file is 10 bytes, over the 9-byte limit for a test file"},
        {dir / "huge.bin", base::FileLimit{268435456, "one guest file"}, EFBIG,
         "file is 2147483648 bytes, over the 268435456-byte limit for one guest file"},
        // A file that reports no size is held to the limit as it is read.
        {"/proc/self/maps", nine, EFBIG, "file is over the 9-byte limit for a test file"},
        {dir / "missing", ten, ENOENT, "No such file or directory (os error 2)"},
        {dir, ten, EISDIR, "Is a directory (os error 21)"},
    };
    for (const auto& c : refused) {
        const auto read = base::read_file(c.path, c.limit);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().code, c.code) << c.path;
        EXPECT_EQ(read.error().message, c.message) << c.path;
    }
    EXPECT_EQ(base::read_text_file(dir / "bad.txt", ten).error().message,
              "stream did not contain valid UTF-8");
    EXPECT_EQ(base::read_text_file(dir / "huge.bin", nine).error().code, EFBIG);
}

// Where a regular file is expected, anything else is refused by its type:
// before a byte is read from it, and without waiting on a named pipe's
// writer. A link is followed to what it names.
TEST(ReadFile, OnlyRegularFilesWhereOneIsExpected) {
    const test_support::TempDir scratch("read-file-test");
    const fs::path& dir = scratch.path();
    fs::create_symlink("/dev/zero", dir / "zero-link");
    test_support::write_file(dir / "plain.txt", "plain");
    fs::create_symlink(dir / "plain.txt", dir / "plain-link");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // A pipe with a writer that would send a megabyte, and one whose writer
    // sends nothing: neither is read, and neither open waits for its writer.
    test_support::PipeFeeder fed(
        dir / "fed", [] { return std::string(65536, 'x'); }, 1 << 20);
    test_support::PipeFeeder silent(
        dir / "silent", [] { return std::string(); }, 0);

    const struct {
        fs::path path;
        int code;
        std::string message;
    } refused[] = {
        {"/dev/zero", EINVAL, "file is not a regular file but a character device"},
        {dir / "zero-link", EINVAL, "file is not a regular file but a character device"},
        {dir / "fed", EINVAL, "file is not a regular file but a named pipe"},
        {dir / "silent", EINVAL, "file is not a regular file but a named pipe"},
        {dir / "socket", EINVAL, "file is not a regular file but a socket"},
        {dir, EISDIR, "Is a directory (os error 21)"},
    };
    for (const auto& c : refused) {
        const auto read = base::read_file(c.path, kTestFile);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().code, c.code) << c.path;
        EXPECT_EQ(read.error().message, c.message) << c.path;
        const auto opened = base::open_within(c.path, kTestFile);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.error().message, c.message) << c.path;
    }
    ::close(listening);
    // What the feeder got out before the reader was gone: at most what a
    // pipe holds, never the megabyte.
    EXPECT_LT(fed.bytes_written(), std::uint64_t{1} << 20);

    EXPECT_EQ(base::read_file(dir / "plain-link", kTestFile).value(), "plain");
    const auto opened = base::open_within(dir / "plain-link", kTestFile);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size, 5u);
    EXPECT_EQ(base::read_opened(*opened, kTestFile).value(), "plain");
    // A file under /proc is a regular file that reports no size: read, held
    // to the limit as it is read.
    EXPECT_TRUE(base::read_file("/proc/self/status", kTestFile).value().starts_with("Name:"));
}

} // namespace
