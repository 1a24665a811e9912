#include "editor/download/verified_download.h"

#include "base/atomic_file.h"
#include "base/confined_file.h"
#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/numeric.h"
#include "base/sha256.h"
#include "base/unicode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace editor::download {

namespace fs = std::filesystem;

namespace {

// Bytes written before the disk is asked to start on them, so that the final
// flush of a large archive overlaps with receiving it.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

std::unexpected<DownloadError> io_failure(base::IoError error) {
    return std::unexpected(DownloadError::io_failure(std::move(error)));
}

void remove_ignoring_errors(const fs::path& path) {
    (void)base::remove_file(path);
}

bool raised(const std::atomic<std::uint8_t>& cancel) {
    return cancel.load(std::memory_order_relaxed) != 0;
}

// The partial file below the download's folder, never through a link.
std::expected<base::UniqueFd, base::IoError> open_partial(const fs::path& dir, const fs::path& partial,
                                                          int flags) {
    return base::open_file_beneath(dir, partial.filename(), flags, 0666);
}

// Where the body of one response goes: the partial file, opened at the
// first byte (or at the end of an empty body) once the status is known.
// A body that grows past the expected size stops the transfer at once.
struct PartialWriter {
    const fs::path& dir;
    const fs::path& partial;
    const DownloadSpec& wanted;
    const std::atomic<std::uint8_t>& cancel;
    const ProgressCallback& progress;
    std::uint64_t resume_offset = 0;
    base::UniqueFd file{};
    std::uint64_t count = 0;        // bytes of the archive in the file
    std::uint64_t written_back = 0; // bytes the disk was asked to write
    std::string progress_text{};
    std::optional<DownloadError> failure{}; // why the writer stopped the transfer

    // A 206 answer to a range request appends; anything else starts over.
    bool open(long status) {
        const bool append = resume_offset > 0 && status == 206;
        auto opened = open_partial(dir, partial, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
        if (!opened) {
            failure = DownloadError::io_failure(std::move(opened.error()));
            return false;
        }
        file = std::move(*opened);
        count = append ? resume_offset : 0;
        written_back = count;
        if (raised(cancel)) {
            failure = DownloadError::cancelled();
            return false;
        }
        return true;
    }

    bool write(long status, std::string_view chunk) {
        if (!file && !open(status)) {
            return false;
        }
        if (auto written = base::write_all(file.get(), chunk); !written) {
            failure = DownloadError::io_failure(std::move(written.error()));
            return false;
        }
        count = base::saturating_add<std::uint64_t>(count, chunk.size());
        if (count - written_back >= kWritebackStep) {
            base::start_writeback(file.get(), written_back, count - written_back);
            written_back = count;
        }
        const float fraction = static_cast<float>(count) / static_cast<float>(wanted.expected_size) * 0.9f;
        progress(fraction, progress_text);
        if (count > wanted.expected_size) {
            failure = DownloadError::size_mismatch(wanted.label, count, wanted.expected_size);
            return false;
        }
        if (raised(cancel)) {
            failure = DownloadError::cancelled();
            return false;
        }
        return true;
    }
};

// Fetches the rest of the archive into the partial file: the part of the
// download that talks to the server.
std::expected<void, DownloadError> fetch(const fs::path& dir, const fs::path& partial,
                                         std::uint64_t resume_offset, const DownloadSpec& wanted,
                                         const std::atomic<std::uint8_t>& cancel,
                                         const ProgressCallback& progress, const DownloadSettings& settings) {
    std::vector<std::string> headers{"Accept-Encoding: identity"};
    if (resume_offset > 0) {
        headers.push_back("Range: bytes=" + std::to_string(resume_offset) + "-");
    }
    PartialWriter writer{.dir = dir,
                         .partial = partial,
                         .wanted = wanted,
                         .cancel = cancel,
                         .progress = progress,
                         .resume_offset = resume_offset,
                         .progress_text = "Downloading " + wanted.label};
    const http::HttpAgent agent(settings.stall_limit, settings.ca_file);
    auto status = agent.get_streamed(wanted.url, headers, [&writer](long code, std::string_view chunk) {
        return writer.write(code, chunk);
    });
    // The writer stopped the transfer; a cancel or an over-long body takes
    // the partial file along.
    const auto writer_failure = [&] {
        writer.file.reset();
        const DownloadError::Kind kind = writer.failure->kind;
        if (kind == DownloadError::Kind::Cancelled || kind == DownloadError::Kind::SizeMismatch) {
            remove_ignoring_errors(partial);
        }
        return std::unexpected(std::move(*writer.failure));
    };
    if (!status) {
        if (status.error().stopped) {
            return writer_failure();
        }
        if (status.error().body_started) {
            // Every byte received so far stays for the next attempt.
            return io_failure(base::io_error(std::move(status.error().error.message)));
        }
        return std::unexpected(DownloadError::request(wanted.url, std::move(status.error().error.message)));
    }
    if (!writer.file && !writer.open(*status)) { // an empty body
        return writer_failure();
    }
    if (auto synced = base::sync_to_disk(writer.file.get()); !synced) {
        return io_failure(std::move(synced.error()));
    }
    if (auto closed = writer.file.close(); !closed) {
        return io_failure(std::move(closed.error()));
    }
    return {};
}

} // namespace

std::expected<std::uint64_t, base::IoError> available_space(const fs::path& dir) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    return base::saturating_mul<std::uint64_t>(info.f_bavail, info.f_frsize);
}

fs::path partial_path(const fs::path& destination) {
    fs::path partial = destination;
    partial += ".part";
    return partial;
}

std::expected<void, DownloadError> verify_archive(const fs::path& file, const DownloadSpec& wanted) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return io_failure(base::io_error_from_errno(errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size != wanted.expected_size) {
        return std::unexpected(DownloadError::size_mismatch(wanted.label, size, wanted.expected_size));
    }
    auto fd = base::open_file(file, O_RDONLY);
    if (!fd) {
        return io_failure(std::move(fd.error()));
    }
    base::Sha256Hasher hasher;
    auto block = std::make_unique<std::array<std::uint8_t, kVerifyBlockSize>>();
    while (true) {
        auto n = base::read_some(fd->get(), *block);
        if (!n) {
            return io_failure(std::move(n.error()));
        }
        if (*n == 0) {
            break;
        }
        hasher.update(block->data(), *n);
    }
    std::string digest = hasher.finalize_hex();
    // Same length and the same text apart from the case of ASCII letters.
    if (!base::ascii_iequals(digest, wanted.sha256)) {
        return std::unexpected(
            DownloadError::sha256_mismatch(wanted.label, std::move(digest), wanted.sha256));
    }
    return {};
}

std::expected<void, DownloadError> download_verified(const fs::path& destination, const DownloadSpec& wanted,
                                                     const std::atomic<std::uint8_t>& cancel,
                                                     const ProgressCallback& progress,
                                                     const DownloadSettings& settings) {
    const fs::path dir = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    if (auto made = base::make_folders(dir); !made) {
        return io_failure(std::move(made.error()));
    }
    const fs::path partial = partial_path(destination);
    if (raised(cancel)) {
        remove_ignoring_errors(partial);
        return std::unexpected(DownloadError::cancelled());
    }

    // A partial file that is a link is an error: nothing is read or written
    // through it.
    std::uint64_t length = 0;
    if (auto existing = open_partial(dir, partial, O_RDONLY | O_NONBLOCK); existing) {
        struct stat info {};
        if (::fstat(existing->get(), &info) != 0) {
            return io_failure(base::io_error_from_errno(errno));
        }
        length = static_cast<std::uint64_t>(info.st_size);
    } else if (existing.error().code != ENOENT) {
        return io_failure(std::move(existing.error()));
    }
    if (length > wanted.expected_size) {
        // Not a prefix of the archive: start again from the first byte.
        if (auto removed = base::remove_file(partial); !removed) {
            return io_failure(std::move(removed.error()));
        }
        length = 0;
    }
    const std::uint64_t resume_offset = std::min(length, wanted.expected_size);

    // Checked even when nothing is left to fetch: the margin alone must be free.
    const std::uint64_t needed =
        base::saturating_add(base::saturating_sub(wanted.expected_size, resume_offset), kFreeSpaceMargin);
    auto available = settings.free_space(dir);
    if (!available) {
        return io_failure(std::move(available.error()));
    }
    if (*available < needed) {
        return std::unexpected(DownloadError::insufficient_space(wanted.label, needed, *available));
    }

    if (resume_offset < wanted.expected_size) {
        if (auto fetched = fetch(dir, partial, resume_offset, wanted, cancel, progress, settings); !fetched) {
            return fetched;
        }
    }

    if (auto verified = verify_archive(partial, wanted); !verified) {
        remove_ignoring_errors(partial);
        return verified;
    }
    progress(0.95f, "Verified " + wanted.label);
    if (auto replaced = base::replace_with_file(partial, destination); !replaced) {
        return io_failure(std::move(replaced.error()));
    }
    return {};
}

} // namespace editor::download
