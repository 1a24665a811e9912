#include "base/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ReadFile, WholeFilesTextAndErrors) {
    fs::path dir = fs::temp_directory_path() / ("read-file-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string big(200000, 'x');
    big[123456] = '\0';
    std::ofstream(dir / "big.bin", std::ios::binary)
        .write(big.data(), static_cast<std::streamsize>(big.size()));
    std::ofstream(dir / "bad.txt", std::ios::binary) << "caf\xC3";
    std::ofstream(dir / "empty.txt", std::ios::binary);

    EXPECT_EQ(base::read_file(dir / "big.bin").value(), big);
    EXPECT_EQ(base::read_file(dir / "empty.txt").value(), "");
    EXPECT_EQ(base::read_file(dir / "bad.txt").value(), "caf\xC3");
    EXPECT_EQ(base::read_text_file(dir / "bad.txt").error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(base::read_file(dir / "missing").error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(base::read_file(dir).error().code, EISDIR);
    fs::remove_all(dir);
}

} // namespace
