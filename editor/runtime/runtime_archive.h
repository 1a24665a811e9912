// Runtime archive extraction: the shared libraries of a downloaded runtime
// build (a tar.gz, a zip or a Python wheel) copied side by side into one flat
// folder, with the library the editor loads present under its plain name.
//
//   auto kind = ArchiveKind::parse(entry.archive);        // "zip" or "tar_gz"
//   auto done = extract_libraries(archive, *kind, staging, "libonnxruntime.so", cancel);
//
// Every library lands under its bare file name directly in the destination,
// whatever folders (or "..", or an absolute path) the archive stored it
// under; links are never created, and outputs are opened without following
// a link already there. The archive is read with libarchive; the files are
// written by this code alone.
#pragma once

#include "base/io_error.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace editor::runtime {

struct ArchiveKind {
    enum Value : std::uint8_t {
        Zip,   // "zip": read through its central directory (wheels included)
        TarGz, // "tar_gz": a tar archive in one gzip stream, read from start to end
    };
    Value value = Zip;

    // The catalogue's word, compared exactly.
    static std::expected<ArchiveKind, base::IoError> parse(std::string_view word);

    friend bool operator==(const ArchiveKind&, const ArchiveKind&) = default;
};

// Bytes copied from the archive to a library file at a time.
inline constexpr std::size_t kExtractBlockSize = 8 * 1024;

// The entry's file name (after the last "/" or "\") when it names a native
// library: ".dll", ".dylib" or ".so" at the end, or ".so." anywhere, in any
// ASCII case. The name keeps its case.
std::optional<std::string> native_library_name(std::string_view entry_path);

// Whether `file_name` serves as the entry library `entry_name`: the same
// name, or a versioned form of "libonnxruntime.so" or "libonnxruntime.dylib".
bool is_entry_library(std::string_view file_name, std::string_view entry_name);

// Copies every native library of the archive into `destination` (created
// with its parents) and makes sure `destination / entry_name` exists. Errors
// carry a message and an errno-style category: EINVAL, EINTR ("install
// cancelled"), EBADMSG (an empty library), ENOENT (no entry library), or the
// system's and the archive reader's own. On failure, what was written stays.
std::expected<void, base::IoError> extract_libraries(const std::filesystem::path& archive, ArchiveKind kind,
                                                     const std::filesystem::path& destination,
                                                     std::string_view entry_name,
                                                     const std::atomic<std::uint8_t>& cancel);

} // namespace editor::runtime
