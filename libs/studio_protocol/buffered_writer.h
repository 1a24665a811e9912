// A buffered writer over a file descriptor (a pipe, standard output).
//
// Writing to a pipe whose reader is gone fails with EPIPE as an error value;
// the program must ignore SIGPIPE for that (both programs do at start-up).
#pragma once

#include "base/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace studio_protocol {

class BufferedWriter {
public:
    // Writes to `fd` through a buffer of `capacity` bytes. With `owns_fd` the
    // descriptor is closed when the writer is destroyed.
    explicit BufferedWriter(int fd, std::size_t capacity = 8192, bool owns_fd = true);
    // Flushes what is still buffered (a failure is ignored), then closes.
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // Copies `data` into the buffer when it fits, else writes the buffer out
    // and then `data` (directly when it is at least as large as the buffer).
    std::expected<void, base::IoError> write_all(std::span<const std::uint8_t> data);
    // Writes every buffered byte to the descriptor.
    std::expected<void, base::IoError> flush();

    std::size_t buffered() const { return used_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool owns_fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
};

} // namespace studio_protocol
