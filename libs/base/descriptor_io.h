// Reading and writing whole buffers through a file descriptor.
//
// Every call retries after EINTR and carries on after a short transfer. A
// write that reports no bytes written and no error is an error of its own:
// retrying it could loop forever.
#pragma once

#include "base/io_error.h"
#include "base/monotonic_clock.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace base {

// The error of a write that made no progress.
inline constexpr std::string_view kWriteNoProgress = "failed to write whole buffer";

// Writes every byte of `bytes` at the descriptor's position.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);

// A write that stopped at an error, and how many bytes had gone out before it
// (a stream peer has then seen part of what was meant for it).
struct PartialWrite {
    IoError error;
    std::size_t written = 0;
};
// write_all, reporting on failure how many bytes were written.
std::expected<void, PartialWrite> write_all_counted(int fd, std::span<const std::uint8_t> bytes);
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

// Writes the pieces one after another at the descriptor's position, as one
// gathered write where the system takes them all at once.
std::expected<void, IoError> write_all_gathered(int fd, std::span<const std::string_view> pieces);

// Writes every byte of `bytes` at `offset`, leaving the descriptor's
// position alone.
std::expected<void, IoError> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// One read of at most `out.size()` bytes; 0 means the end of the input.
std::expected<std::size_t, IoError> read_some(int fd, std::span<std::uint8_t> out);

// Every byte up to the end of the input. `size_hint` reserves room up front.
// Reading stops once more than `max_bytes` bytes have come: the result then
// holds max_bytes + 1 bytes, which tells the caller the input passed the
// limit without it ever holding more.
std::expected<std::string, IoError> read_all(int fd, std::size_t size_hint = 0,
                                             std::size_t max_bytes = SIZE_MAX - 1);

// read_all of a stream that must end in time, such as a child's output
// pipe: reading stops with ETIMEDOUT once `deadline` has passed before the
// end of the input, and, as read_all, after max_bytes + 1 bytes.
std::expected<std::string, IoError> read_all_before(int fd, MonotonicInstant deadline, std::size_t max_bytes);

// fsync: the file's data and metadata on disk, retried after EINTR.
std::expected<void, IoError> sync_to_disk(int fd);

// Starts writing bytes [offset, offset + length) of the file to disk without
// waiting for them, so that a large file's final sync_to_disk finds little
// left to do. Advisory: a failure here shows at that sync.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

// A descriptor closed when the object goes (errors of that close are lost:
// call close() where they matter).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);
    // Closes now and reports the close's error.
    std::expected<void, IoError> close();

private:
    int fd_ = -1;
};

} // namespace base
