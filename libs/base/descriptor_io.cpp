/*
 * Moves whole buffers through descriptors, hiding short transfers and EINTR, and implements the
 * owning UniqueFd. The plain, counted and positioned writes share write_loop and differ only in
 * the system call they hand it; the gathered write runs its own loop over an iovec array. Both
 * whole-input readers are built on read_some and let the result grow one byte past the limit, so
 * that an oversized input can be told from one that just fits.
 */
#include "base/descriptor_io.h"

#include "base/try_reserve.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <utility>

namespace base {

namespace {

// Calls `transfer(data, size, done)` until all `size` bytes are through.
template <typename Transfer>
std::expected<void, PartialWrite> write_loop(const std::uint8_t* data, std::size_t size, Transfer transfer) {
    // Counts the bytes already out: it advances the data pointer, shrinks the size left and is
    // handed to `transfer` for calls that need a file offset. An empty buffer makes no call at
    // all.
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

std::expected<void, IoError> write_all_gathered(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> rest;
    rest.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        // Empty pieces are left out: a writev of nothing but empty pieces returns 0, which would
        // be taken below for a write without progress.
        if (!piece.empty()) {
            rest.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
    }
    // `next` is the first piece not wholly written; a short write leaves it
    // advanced past the bytes that went out.
    std::size_t next = 0;
    while (next < rest.size()) {
        // writev accepts at most IOV_MAX entries, so a longer list goes out in several calls.
        const int count = static_cast<int>(std::min<std::size_t>(rest.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd, rest.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(io_error_from_errno(errno));
        }
        if (n == 0) {
            return std::unexpected(io_error(std::string(kWriteNoProgress)));
        }
        auto done = static_cast<std::size_t>(n);
        // Passes over the pieces that went out whole. With lengths 3, 5 and 4 and 6 bytes written,
        // the first is passed, `done` drops to 3, and the second is cut to its last 2 bytes.
        while (next < rest.size() && done >= rest[next].iov_len) {
            done -= rest[next].iov_len;
            ++next;
        }
        if (done > 0) {
            rest[next].iov_base = static_cast<char*>(rest[next].iov_base) + done;
            rest[next].iov_len -= done;
        }
    }
    return {};
}

std::expected<void, IoError> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return without_count(
        write_loop(bytes.data(), bytes.size(),
                   [fd, offset](const std::uint8_t* data, std::size_t size, std::size_t done) {
                       // pwrite leaves the descriptor's position alone, so the place is worked out
                       // anew each time: offset 4096 with 1000 bytes done continues at 5096.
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

std::expected<std::string, IoError> read_all(int fd, std::size_t size_hint, std::size_t max_bytes) {
    // Read straight into the string: first the hinted size and one byte more,
    // so that a file of the hinted size ends without the string growing,
    // then, past it, in steps that grow with what has come; never room for
    // more than one byte past the limit.
    const std::size_t most = max_bytes + 1;
    std::string bytes;
    std::size_t filled = 0;
    // At least 64 KiB, but never past the limit's extra byte: under a large limit a hint of 100000
    // gives 100001 and a hint of 0 gives 65536, while a limit of 10 gives 11.
    std::size_t room =
        std::min(std::max<std::size_t>(std::min(size_hint, max_bytes) + 1, std::size_t{1} << 16), most);
    while (true) {
        if (!try_reserve(bytes, room)) {
            // The room a file's size (or its growth) asks for is not there:
            // the reader's error, not the end of the program.
            return std::unexpected(io_error_from_errno(ENOMEM));
        }
        // The callback can return only a length, so failure and end of input leave it through
        // these variables.
        bool failed = false;
        IoError error;
        bool ended = false;
        bytes.resize_and_overwrite(room, [&](char* data, std::size_t size) {
            // GCC 12 passes the capacity it grew to, which may be more than
            // was asked for: fill only what was.
            const std::size_t end = std::min(size, room);
            while (filled < end) {
                auto n =
                    read_some(fd, std::span(reinterpret_cast<std::uint8_t*>(data) + filled, end - filled));
                if (!n) {
                    failed = true;
                    error = std::move(n.error());
                    break;
                }
                if (*n == 0) {
                    ended = true;
                    break;
                }
                filled += *n;
            }
            // This becomes the string's length, so the next round finds exactly the bytes read so
            // far kept at the front.
            return filled;
        });
        if (failed) {
            return std::unexpected(std::move(error));
        }
        if (ended || filled == most) {
            return bytes;
        }
        // Grows by half, by at least 64 KiB, and by no more than the limit leaves: 65536 becomes
        // 131072, 200000 becomes 300000.
        room = filled + std::min(std::max<std::size_t>(filled / 2, std::size_t{1} << 16), most - filled);
    }
}

std::expected<std::string, IoError> read_all_before(int fd, MonotonicInstant deadline,
                                                    std::size_t max_bytes) {
    std::string bytes;
    std::uint8_t buffer[1 << 14];
    while (bytes.size() <= max_bytes) {
        // Rounded up, so that a remainder below one millisecond still waits instead of counting as
        // a passed deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicClock::now());
        if (left.count() <= 0) {
            return std::unexpected(io_error_from_errno(ETIMEDOUT));
        }
        pollfd polled{fd, POLLIN, 0};
        // poll takes an int, so a longer wait is cut to INT_MAX and the loop goes round again.
        const int ready = ::poll(&polled, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            return std::unexpected(io_error_from_errno(errno));
        }
        if (ready <= 0) {
            continue; // interrupted, or the deadline: looked at again above
        }
        // With a limit of 10 and 8 bytes held, at most 3 are asked for.
        const std::size_t want = std::min(sizeof buffer, max_bytes + 1 - bytes.size());
        auto n = read_some(fd, std::span(buffer, want));
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        if (*n == 0) {
            break;
        }
        bytes.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return bytes;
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
        // `other` is emptied first, then reset closes the descriptor held here before taking over
        // the new one.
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
    // Ownership is given up before the call, so after a failed close the destructor does not close
    // the same number again, which could by then belong to another open file. An empty object
    // reports success.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

} // namespace base
