/*
 * Splits a descriptor's bytes into lines using one buffer of fixed size. next() searches the bytes
 * it holds and reads more only when they contain no newline. Returned text points into that
 * buffer, and once a line exceeds the limit every later call reports too_long.
 */
#include "base/line_reader.h"

#include "base/descriptor_io.h"

#include <cstring>
#include <span>

namespace base {

namespace {

// Read at once beyond the longest line.
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

} // namespace

// At most max_line_bytes are held when a read starts, so at least kReadBytes + 1 bytes are free.
// The read size is thus never zero, which would look like the end of input.
LineReader::LineReader(int fd, std::size_t max_line_bytes)
    : fd_(fd), max_line_bytes_(max_line_bytes), capacity_(max_line_bytes + 1 + kReadBytes),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

std::expected<LineRead, IoError> LineReader::next() {
    if (stopped_) {
        return LineRead{LineRead::Kind::too_long};
    }
    while (true) {
        const char* data = buffer_.get();
        // Starts after the bytes already searched, so a line arriving in many small reads is
        // scanned once.
        const void* feed = std::memchr(data + begin_ + scanned_, '\n', end_ - begin_ - scanned_);
        const std::size_t held = end_ - begin_;
        if (feed != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - (data + begin_));
            if (length > max_line_bytes_) {
                stopped_ = true;
                return LineRead{LineRead::Kind::too_long};
            }
            const std::string_view line(data + begin_, length);
            begin_ += length + 1;
            scanned_ = 0;
            return LineRead{LineRead::Kind::line, line};
        }
        scanned_ = held;
        // Exactly the limit is still allowed, as the newline may come next.
        if (held > max_line_bytes_) {
            stopped_ = true;
            return LineRead{LineRead::Kind::too_long};
        }
        if (input_ended_) {
            if (held == 0) {
                return LineRead{LineRead::Kind::end};
            }
            const std::string_view line(data + begin_, held);
            begin_ = end_;
            scanned_ = 0;
            return LineRead{LineRead::Kind::line, line};
        }
        // The held part of a line moves to the front; the rest of the buffer
        // takes the next read.
        std::memmove(buffer_.get(), data + begin_, held);
        // scanned_ counts from begin_, so it stays right after the move.
        begin_ = 0;
        end_ = held;
        auto got = read_some(
            fd_, std::span(reinterpret_cast<std::uint8_t*>(buffer_.get()) + end_, capacity_ - end_));
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        end_ += *got;
        // The loop runs again after the end, to hand out a last line without a newline.
        input_ended_ = *got == 0;
    }
}

} // namespace base
