// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    // The folder's name holds `stem`, the process id and a counter.
    explicit TempDir(std::string_view stem = "velmora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, replacing it; fails the current test when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or "" (and a test failure) when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Every path below `root` (links not followed), relative to it, with what it
// is: "f:" and the bytes of a regular file, "d" a folder, "l" a link, "?"
// anything else. Two listings compare whole trees.
std::map<std::string, std::string> tree_listing(const std::filesystem::path& root);

} // namespace test_support
