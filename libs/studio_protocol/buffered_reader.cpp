/*
 * Serves byte requests of any size from a descriptor, keeping bytes that arrived early for the
 * next call. read_full drains the buffered range first, then refills it or reads straight into the
 * caller's memory, until the request is met or the stream ends. The position advances as bytes
 * reach the caller, not as they enter the buffer.
 */
#include "studio_protocol/buffered_reader.h"

#include "base/descriptor_io.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace studio_protocol {

BufferedReader::BufferedReader(int fd, std::size_t capacity, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(std::max<std::size_t>(capacity, 1)) {}

BufferedReader::~BufferedReader() {
    if (owns_fd_ && fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<std::size_t, base::IoError> BufferedReader::refill() {
    // Reset before the read, so that a failed or empty read leaves an empty range.
    begin_ = 0;
    end_ = 0;
    auto n = base::read_some(fd_, buffer_);
    if (n) {
        end_ = *n;
    }
    return n;
}

std::expected<std::size_t, base::IoError> BufferedReader::read_full(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (begin_ == end_) {
            // A request at least as large as the buffer bypasses it.
            std::size_t want = out.size() - done;
            std::expected<std::size_t, base::IoError> n;
            // With a capacity of 8192 and 100 bytes buffered, a request for 10000 copies the 100,
            // then reads up to 9900 directly.
            if (want >= buffer_.size()) {
                n = base::read_some(fd_, out.subspan(done, want));
                if (n) {
                    done += *n;
                    position_ += *n;
                }
            } else {
                n = refill();
            }
            if (!n) {
                return std::unexpected(n.error());
            }
            if (*n == 0) {
                break; // end of stream
            }
            continue;
        }
        std::size_t take = std::min(end_ - begin_, out.size() - done);
        std::memcpy(out.data() + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
        position_ += take;
    }
    return done;
}

} // namespace studio_protocol
