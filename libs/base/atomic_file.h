// Writing a file so that readers see the old content or the new, never half.
//
// The bytes go to a temporary file in the target's folder, optionally flushed
// to disk, which is then renamed over the target.
#pragma once

#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace base {

struct AtomicWriteOptions {
    bool sync = true; // fsync the temporary file before the rename
    // The temporary name to use; by default unique_temp_path(target).
    std::optional<std::filesystem::path> temp_path;
};

// ".{file name}.{process id}.{counter}.tmp" beside `target`: no two writers in
// this process or another ever share one.
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// Writes `bytes` to the temporary file and renames it onto `target`. On any
// failure the temporary file is removed and the target is left untouched.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteOptions& options = {});

} // namespace base
