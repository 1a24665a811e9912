// Writing a file so that readers see the old content or the new, never half.
//
// The bytes go to a temporary file in the target's folder, optionally flushed
// to disk, which is then renamed over the target. The rename itself reaches
// the disk when the folder is flushed (sync_folder). A target below a folder
// the application owns names that folder, so that no symbolic link below it
// is followed on the way (see confined_file.h).
#pragma once

#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace base {

struct AtomicWriteOptions {
    // fsync the temporary file before the rename; a big file's writeback is
    // started as it is written, so that the fsync finds little left to do
    bool sync = true;
    // The temporary name to use, in the target's folder; by default
    // unique_temp_path(target).
    std::optional<std::filesystem::path> temp_path{};
    // The owned folder the target lies below: a target outside it, or a link
    // anywhere below it on the way to the target's folder, fails the write.
    std::optional<std::filesystem::path> beneath{};
};

// ".{file name}.{process id}.{counter}.tmp" beside `target`: no two writers in
// this process or another ever share one.
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// Writes `bytes` to the temporary file and renames it onto `target`. On any
// failure the temporary file is removed and the target is left untouched.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteOptions& options = {});

// The same with the content given as pieces written one after another, in
// one gathered write: a big file assembled from ranges of other buffers is
// never joined in memory first.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options = {});

// Flushes the entries of `folder` to disk (fsync on the folder, retried after
// EINTR): a file renamed into it before the call is found under its new name
// after a crash.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder);

} // namespace base
