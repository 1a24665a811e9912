// Verified downloads of the large archives the editor does not ship (runtime
// builds, voice models): the body goes to "<destination>.part", an earlier
// partial file is resumed with a range request, the download refuses to start
// without room on the disk, and only a file whose size and SHA-256 digest
// match the catalogue is renamed over the destination in one step
// (base::replace_with_file: an earlier destination file stays until the new
// one takes its name, also across a crash). A body longer than
// the expected size is stopped as soon as it gets there, and its partial
// file deleted; the partial file is never written through a link.
//
//   DownloadSpec wanted{.label = "ONNX Runtime", .url = url, .sha256 = digest, .expected_size = size};
//   auto done = download_verified(archive, wanted, cancel, [&](float fraction, std::string_view) {
//       report(fraction);
//   });
//
// Everything runs on the calling thread and blocks it. Two downloads to the
// same destination must not run at once: they would share the partial file.
#pragma once

#include "base/io_error.h"
#include "editor/download/download_error.h"
#include "editor/http/http_agent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace editor::download {

// Room kept free on top of the bytes still to fetch.
inline constexpr std::uint64_t kFreeSpaceMargin = 64ull * 1024 * 1024;
// Reads of the finished file while verifying it.
inline constexpr std::size_t kVerifyBlockSize = 256 * 1024;

struct DownloadSpec {
    std::string label{};             // "ONNX Runtime", or the voice model's name
    std::string url{};               // requested unchanged
    std::string sha256{};            // 64 hexadecimal digits, either case
    std::uint64_t expected_size = 0; // bytes
};

// Called on the downloading thread with a fraction and a text.
using ProgressCallback = std::function<void(float fraction, std::string_view text)>;

// Bytes an unprivileged user may still write on the file system of `dir`.
using FreeSpaceQuery =
    std::function<std::expected<std::uint64_t, base::IoError>(const std::filesystem::path& dir)>;

// statvfs: available blocks times the fragment size, saturating.
std::expected<std::uint64_t, base::IoError> available_space(const std::filesystem::path& dir);

// What callers leave alone and tests change.
struct DownloadSettings {
    std::chrono::nanoseconds stall_limit = http::kDefaultStallLimit; // connecting, and any silence
    std::string ca_file{};                                           // empty: the system's store
    FreeSpaceQuery free_space = available_space;
};

// "dir/name" becomes "dir/name.part"; a path without a file name gives
// ".part" in that folder.
std::filesystem::path partial_path(const std::filesystem::path& destination);

// Size first (no byte read when it differs), then the SHA-256 digest.
std::expected<void, DownloadError> verify_archive(const std::filesystem::path& file,
                                                  const DownloadSpec& wanted);

// The whole download; see the file comment. On success the verified file
// lies at `destination`, the partial file is gone and `progress` was last
// called with 0.95. Any non-zero cancel level means cancel.
std::expected<void, DownloadError> download_verified(const std::filesystem::path& destination,
                                                     const DownloadSpec& wanted,
                                                     const std::atomic<std::uint8_t>& cancel,
                                                     const ProgressCallback& progress,
                                                     const DownloadSettings& settings = {});

} // namespace editor::download
