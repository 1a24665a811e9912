#include "base/atomic_file.h"

#include "base/confined_file.h"
#include "base/descriptor_io.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

// The target's folder, where the temporary file is made and renamed.
std::expected<UniqueFd, IoError> open_target_folder(const fs::path& target,
                                                    const AtomicWriteOptions& options) {
    if (options.beneath) {
        const fs::path name = target.lexically_relative(*options.beneath);
        if (auto checked = check_name_beneath(name); !checked || name.filename() == ".") {
            return std::unexpected(IoError{EINVAL, fmt::format("`{}` is not a name below `{}`",
                                                               target.string(), options.beneath->string())});
        }
        return open_folder_beneath(*options.beneath, name.parent_path());
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return fd;
}

// How much of a file flushed at the end is written before its writeback is
// started: the disk then takes each step while the next one is copied, and
// the final flush finds little left (a 64 MB file goes to disk in about
// two thirds of the time of one write and a whole flush).
constexpr std::size_t kWritebackStep = std::size_t{8} << 20;

// The pieces written one after another in steps of kWritebackStep bytes
// (pieces split where a step ends), each step's writeback started at once.
std::expected<void, IoError> write_starting_writeback(int fd, std::span<const std::string_view> pieces) {
    std::vector<std::string_view> step;
    std::size_t step_bytes = 0;
    std::uint64_t offset = 0;
    const auto write_step = [&]() -> std::expected<void, IoError> {
        if (auto written = write_all_gathered(fd, step); !written) {
            return written;
        }
        start_writeback(fd, offset, step_bytes);
        offset += step_bytes;
        step.clear();
        step_bytes = 0;
        return {};
    };
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const std::size_t take = std::min(piece.size(), kWritebackStep - step_bytes);
            step.push_back(piece.substr(0, take));
            step_bytes += take;
            piece.remove_prefix(take);
            if (step_bytes == kWritebackStep) {
                if (auto written = write_step(); !written) {
                    return written;
                }
            }
        }
    }
    return step_bytes > 0 ? write_step() : std::expected<void, IoError>{};
}

} // namespace

fs::path unique_temp_path(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(), n);
    return target.parent_path() / name;
}

std::expected<void, IoError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
    return write_file_atomically(target, std::span(&bytes, 1), options);
}

std::expected<void, IoError> write_file_atomically(const fs::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options) {
    auto folder = open_target_folder(target, options);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    const int dir = folder->get();
    const fs::path name = target.filename();
    const fs::path temp = (options.temp_path ? *options.temp_path : unique_temp_path(target)).filename();
    // A link planted at the temporary name is never followed.
    UniqueFd out(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) {
        return std::unexpected(io_error_from_errno(errno));
    }
    auto fail = [&](IoError error) -> std::expected<void, IoError> {
        ::unlinkat(dir, temp.c_str(), 0);
        return std::unexpected(std::move(error));
    };
    auto written =
        options.sync ? write_starting_writeback(out.get(), pieces) : write_all_gathered(out.get(), pieces);
    if (!written) {
        return fail(std::move(written.error()));
    }
    if (options.sync) {
        if (auto synced = sync_to_disk(out.get()); !synced) {
            return fail(std::move(synced.error()));
        }
    }
    if (auto closed = out.close(); !closed) {
        return fail(std::move(closed.error()));
    }
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        return fail(io_error_from_errno(errno));
    }
    return {};
}

std::expected<void, IoError> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return sync_to_disk(fd.get());
}

} // namespace base
