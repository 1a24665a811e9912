#include "studio_protocol/buffered_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace studio_protocol {

namespace {

// write(2) until every byte is out, retrying interrupted writes.
std::expected<void, base::IoError> write_fully(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(base::io_error_from_errno(errno));
        }
        if (n == 0) {
            return std::unexpected(base::io_error("failed to write whole buffer"));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

BufferedWriter::BufferedWriter(int fd, std::size_t capacity, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(std::max<std::size_t>(capacity, 1)) {}

BufferedWriter::~BufferedWriter() {
    if (fd_ >= 0) {
        (void)flush();
        if (owns_fd_) {
            ::close(fd_);
        }
    }
}

std::expected<void, base::IoError> BufferedWriter::flush() {
    // On a failure the unwritten bytes are dropped: part of them may already
    // be on the other side, so resending them would only garble the stream.
    std::size_t pending = used_;
    used_ = 0;
    return write_fully(fd_, buffer_.data(), pending);
}

std::expected<void, base::IoError> BufferedWriter::write_all(std::span<const std::uint8_t> data) {
    if (data.size() <= buffer_.size() - used_) {
        std::memcpy(buffer_.data() + used_, data.data(), data.size());
        used_ += data.size();
        return {};
    }
    if (auto flushed = flush(); !flushed) {
        return flushed;
    }
    if (data.size() >= buffer_.size()) {
        return write_fully(fd_, data.data(), data.size());
    }
    std::memcpy(buffer_.data(), data.data(), data.size());
    used_ = data.size();
    return {};
}

} // namespace studio_protocol
