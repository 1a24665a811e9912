// Scratch folders and whole-file helpers for tests.

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view stem) {
    // One counter serves all stems in the process, and being atomic it gives threads different
    // numbers; the process id keeps programs running at the same time apart.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // A process id can come round again, so a folder of that name may remain from an earlier run.
    // The result of this removal is not looked at: create_directories sets `ec` anew, and only its
    // failure is reported.
    fs::remove_all(path_, ec);
    fs::create_directories(path_, ec);
    if (ec) {
        ADD_FAILURE() << "cannot create " << path_ << ": " << ec.message();
    }
}

TempDir::~TempDir() {
    // Every call here takes an error code, since an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    // A test may have left read-only folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator stands on a folder before it opens it, so the permissions added here
        // already count when increment goes down into it. increment also sets `ec` anew, so a
        // failed permission change does not end the walk.
        if (it->is_directory(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Failure to open shows here too: a stream that did not open stays failed through the write.
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Stream-buffer iterators skip no whitespace, so the bytes arrive unchanged; an empty file
    // gives "" with no test failure.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder `a` holding a file `b` with the byte "x" lists as {"a": "d", "a/b": "f:x"}; an empty
// root gives an empty map. The iterator calls here throw on an error instead of returning a
// partial listing.
std::map<std::string, std::string> tree_listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status describes the entry itself, so a link is classed as a link even when its
        // target is a file, a folder or missing.
        const auto status = it->symlink_status();
        const std::string relative = fs::relative(it->path(), root).string();
        // Built whole and moved in: GCC 12 warns falsely (-Wrestrict) when a
        // short literal is assigned over a string of the map.
        std::string entry = fs::is_symlink(status)        ? std::string("l")
                            : fs::is_regular_file(status) ? "f:" + read_file(it->path())
                            : fs::is_directory(status)    ? std::string("d")
                                                          : std::string("?");
        entries.insert_or_assign(relative, std::move(entry));
    }
    return entries;
}

} // namespace test_support
