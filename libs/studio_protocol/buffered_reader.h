// A buffered reader over a file descriptor (a pipe, standard input).
#pragma once

#include "base/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace studio_protocol {

class BufferedReader {
public:
    // Reads `fd` through a buffer of `capacity` bytes. With `owns_fd` the
    // descriptor is closed when the reader is destroyed.
    explicit BufferedReader(int fd, std::size_t capacity = 8192, bool owns_fd = true);
    ~BufferedReader();
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // Fills `out` from the stream, stopping early only at the end of the
    // stream; returns the number of bytes placed in `out`. An interrupted
    // read (EINTR) is retried. On a failure the bytes read before it are
    // consumed and lost.
    std::expected<std::size_t, base::IoError> read_full(std::span<std::uint8_t> out);

    // Bytes handed out so far, or lost to a failed read_full: the reader's
    // position in the stream.
    std::uint64_t position() const { return position_; }

    int fd() const { return fd_; }

private:
    // One read(2) into the buffer, which must be empty; 0 at end of stream.
    std::expected<std::size_t, base::IoError> refill();

    int fd_;
    bool owns_fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0; // unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;
};

} // namespace studio_protocol
