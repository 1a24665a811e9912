#include "base/descriptor_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace base {

namespace {

// Calls `transfer(data, size, done)` until all `size` bytes are through.
template <typename Transfer>
std::expected<void, PartialWrite> write_loop(const std::uint8_t* data, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(data + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(PartialWrite{io_error_from_errno(errno), done});
        }
        if (n == 0) {
            return std::unexpected(PartialWrite{io_error(std::string(kWriteNoProgress)), done});
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, IoError> without_count(std::expected<void, PartialWrite> written) {
    if (!written) {
        return std::unexpected(std::move(written.error().error));
    }
    return {};
}

} // namespace

std::expected<void, PartialWrite> write_all_counted(int fd, std::span<const std::uint8_t> bytes) {
    return write_loop(
        bytes.data(), bytes.size(),
        [fd](const std::uint8_t* data, std::size_t size, std::size_t) { return ::write(fd, data, size); });
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return without_count(write_all_counted(fd, bytes));
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<void, IoError> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return without_count(
        write_loop(bytes.data(), bytes.size(),
                   [fd, offset](const std::uint8_t* data, std::size_t size, std::size_t done) {
                       return ::pwrite(fd, data, size, static_cast<off_t>(offset + done));
                   }));
}

std::expected<std::size_t, IoError> read_some(int fd, std::span<std::uint8_t> out) {
    while (true) {
        const ssize_t n = ::read(fd, out.data(), out.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::unexpected(io_error_from_errno(errno));
        }
    }
}

std::expected<std::string, IoError> read_all(int fd, std::size_t size_hint) {
    std::string bytes;
    bytes.reserve(size_hint);
    std::uint8_t buffer[1 << 16];
    while (true) {
        auto n = read_some(fd, buffer);
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        if (*n == 0) {
            return bytes;
        }
        bytes.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

std::expected<void, IoError> sync_to_disk(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return std::unexpected(io_error_from_errno(errno));
        }
    }
    return {};
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

std::expected<void, IoError> UniqueFd::close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

} // namespace base
