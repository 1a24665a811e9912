#include "base/read_file.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
