#include "base/mapped_file.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr base::FileLimit kMappedTestFile{1024 * 1024, "a test file"};

// Whether `at` lies in a mapping of the file `path` (by /proc/self/maps).
bool in_mapping_of(const void* at, const fs::path& path) {
    std::ifstream maps("/proc/self/maps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        const std::size_t dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (address >= start && address < end) {
            return name == path.string();
        }
    }
    return false;
}

TEST(MappedFile, RegularFilesAreMappedOthersReadErrorsAsReadFile) {
    const test_support::TempDir scratch("mapped-file-test");
    std::string big(200000, 'x');
    big[123456] = '\0';
    test_support::write_file(scratch / "big.bin", big);
    test_support::write_file(scratch / "empty.bin", "");

    auto mapped = base::map_file(scratch / "big.bin", kMappedTestFile);
    ASSERT_TRUE(mapped) << mapped.error().message;
    EXPECT_EQ(mapped->bytes(), big);
    EXPECT_TRUE(in_mapping_of(mapped->bytes().data(), scratch / "big.bin"));
    EXPECT_TRUE(in_mapping_of(mapped->bytes().data() + big.size() - 1, scratch / "big.bin"));

    // Moved, the bytes stay where they were; the mapping goes with the last owner.
    const char* at = mapped->bytes().data();
    base::MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes().data(), at);
    EXPECT_EQ(moved.bytes(), big);
    moved = base::MappedFile();
    EXPECT_FALSE(in_mapping_of(at, scratch / "big.bin"));

    EXPECT_EQ(base::map_file(scratch / "empty.bin", kMappedTestFile).value().bytes(), "");
    // A file that reports no size is read to its end.
    const auto status = base::map_file("/proc/self/status", kMappedTestFile);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->bytes().starts_with("Name:")) << status->bytes();

    EXPECT_EQ(base::map_file(scratch / "missing", kMappedTestFile).error().message,
              "No such file or directory (os error 2)");
    EXPECT_EQ(base::map_file(scratch.path(), kMappedTestFile).error().code, EISDIR);
}

// The limit holds before anything is mapped or read: a file over it by its
// size, a device or a named pipe by its type, a file under /proc that
// reports no size as it is read.
TEST(MappedFile, FilesOutsideTheLimitAreNeitherMappedNorRead) {
    const test_support::TempDir scratch("mapped-file-test");
    test_support::make_sparse_file(scratch / "huge.bin", std::uint64_t{3} << 30);
    fs::create_symlink("/dev/zero", scratch / "zero-link");
    test_support::PipeFeeder fed(
        scratch / "fed", [] { return std::string(65536, 'x'); }, 1 << 20);
    const struct {
        fs::path path;
        base::FileLimit limit;
        std::string message;
    } refused[] = {
        {scratch / "huge.bin", kMappedTestFile,
         "file is 3221225472 bytes, over the 1048576-byte limit for a test file"},
        {scratch / "zero-link", kMappedTestFile, "file is not a regular file but a character device"},
        {scratch / "fed", kMappedTestFile, "file is not a regular file but a named pipe"},
        {"/proc/self/status", {16, "a test file"}, "file is over the 16-byte limit for a test file"},
    };
    for (const auto& c : refused) {
        const auto mapped = base::map_file(c.path, c.limit);
        ASSERT_FALSE(mapped) << c.path;
        EXPECT_EQ(mapped.error().message, c.message) << c.path;
    }
    EXPECT_LT(fed.bytes_written(), std::uint64_t{1} << 20);
}

// A file replaced by a rename stays mapped as it was; one that grows shows
// the size it had when it was mapped.
TEST(MappedFile, TheMappingKeepsTheFileItOpened) {
    const test_support::TempDir scratch("mapped-file-test");
    const std::string old_bytes(100000, 'o');
    test_support::write_file(scratch / "model.bin", old_bytes);
    const auto mapped = base::map_file(scratch / "model.bin", kMappedTestFile);
    ASSERT_TRUE(mapped) << mapped.error().message;

    test_support::write_file(scratch / "new.bin", std::string(100000, 'n'));
    fs::rename(scratch / "new.bin", scratch / "model.bin");
    EXPECT_EQ(mapped->bytes(), old_bytes);

    test_support::write_file(scratch / "grown.bin", "abc");
    const auto grown = base::map_file(scratch / "grown.bin", kMappedTestFile);
    ASSERT_TRUE(grown) << grown.error().message;
    std::ofstream(scratch / "grown.bin", std::ios::app) << "def";
    EXPECT_EQ(grown->bytes(), "abc");
}

} // namespace
