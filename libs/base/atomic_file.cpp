#include "base/atomic_file.h"

#include "base/descriptor_io.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace base {

std::filesystem::path unique_temp_path(const std::filesystem::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(), n);
    return target.parent_path() / name;
}

std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
    const std::filesystem::path temp = options.temp_path ? *options.temp_path : unique_temp_path(target);
    // A link planted at the temporary name is never followed.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    auto fail = [&](int code) -> std::expected<void, IoError> {
        ::unlink(temp.c_str());
        return std::unexpected(io_error_from_errno(code));
    };
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    if (options.sync) {
        if (auto synced = sync_to_disk(fd); !synced) {
            ::close(fd);
            return fail(synced.error().code);
        }
    }
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    return {};
}

} // namespace base
