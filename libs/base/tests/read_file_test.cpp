#include "base/read_file.h"

#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(ReadFile, WholeFilesTextAndErrors) {
    const test_support::TempDir scratch("read-file-test");
    const fs::path& dir = scratch.path();
    std::string big(200000, 'x');
    big[123456] = '\0';
    test_support::write_file(dir / "big.bin", big);
    test_support::write_file(dir / "bad.txt", "caf\xC3");
    test_support::write_file(dir / "empty.txt", "");

    EXPECT_EQ(base::read_file(dir / "big.bin").value(), big);
    EXPECT_EQ(base::read_file(dir / "empty.txt").value(), "");
    EXPECT_EQ(base::read_file(dir / "bad.txt").value(), "caf\xC3");
    EXPECT_EQ(base::read_text_file(dir / "bad.txt").error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(base::read_file(dir / "missing").error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(base::read_file(dir).error().code, EISDIR);
}

TEST(ReadFile, WithinALimit) {
    const test_support::TempDir scratch("read-file-test");
    const fs::path& dir = scratch.path();
    test_support::write_file(dir / "ten.bin", "0123456789");
    test_support::write_file(dir / "bad.txt", "caf\xC3");
    // 2 GiB that take no disk: refused by their size, nothing read.
    test_support::make_sparse_file(dir / "huge.bin", std::uint64_t{1} << 31);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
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
        // Files that report no size: endless, or sized only as they are read.
        {"/dev/zero", nine, EFBIG, "file is over the 9-byte limit for a test file"},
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

    // A pipe whose writer sends more than the limit and never stops.
    test_support::Child writer({"bash", "-c", "exec yes > \"$0\"", (dir / "fifo").string()});
    const auto piped = base::read_file(dir / "fifo", base::FileLimit{100000, "a test file"});
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().message, "file is over the 100000-byte limit for a test file");
}

} // namespace
