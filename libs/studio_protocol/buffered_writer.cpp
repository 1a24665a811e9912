#include "studio_protocol/buffered_writer.h"

#include "base/descriptor_io.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace studio_protocol {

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
    return base::write_all(fd_, std::span(buffer_.data(), pending));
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
        return base::write_all(fd_, data);
    }
    std::memcpy(buffer_.data(), data.data(), data.size());
    used_ = data.size();
    return {};
}

} // namespace studio_protocol
