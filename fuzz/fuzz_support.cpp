/*
 * Turns a failed check into an abort and gives readers that need a path real files to open. The
 * folder comes into being with the first request for it, and a failed write ends in the same abort
 * as a failed check.
 */
#include "fuzz/fuzz_support.h"

#include "base/atomic_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        // Raises SIGABRT, on which the replay driver's handler saves the current input.
        std::abort();
    }
}

namespace {

struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder() {
        // In memory where the system offers it: the readers under test write
        // and sync files, and a disk would make those runs the slowest.
        std::error_code no_shm;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", no_shm)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The process id keeps parallel runs apart: process 4242 gets velmora-fuzz-4242.
        path = base / ("velmora-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        // With an error code, a failed removal is not thrown out of the destructor, which would
        // terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::filesystem::path& scratch_dir() {
    static const ScratchFolder folder;
    return folder.path;
}

std::filesystem::path write_scratch_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::filesystem::path path = scratch_dir() / name;
    base::AtomicWriteOptions options;
    options.sync = false;
    auto written = base::write_file_atomically(
        path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, options);
    require(written.has_value(), "the scratch file could not be written");
    return path;
}

} // namespace fuzz
