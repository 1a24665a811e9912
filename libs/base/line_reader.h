// Reading a file one line at a time while holding at most one line: a line
// longer than the reader's limit is reported as such before it is read
// whole, so that no input can make the reader hold more than the limit.
//
//   base::LineReader reader(fd, 4096);
//   while (auto read = reader.next()) {
//       if (read->kind == base::LineRead::Kind::end) break;
//       ...
//   }
#pragma once

#include "base/io_error.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

namespace base {

struct LineRead {
    enum class Kind {
        line,     // `text` is the next line, without its "\n"
        too_long, // the next line holds more than the limit; nothing more can be read
        end,      // the input has ended
    };
    Kind kind = Kind::end;
    std::string_view text{}; // valid until the next call
};

class LineReader {
public:
    // Reads `fd` (not owned) from its position on. A final line without a
    // "\n" is a line too.
    LineReader(int fd, std::size_t max_line_bytes);

    // The next line; a read error is the system's.
    std::expected<LineRead, IoError> next();

private:
    int fd_;
    std::size_t max_line_bytes_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0; // the unread bytes are [begin_, end_)
    std::size_t end_ = 0;
    std::size_t scanned_ = 0; // bytes after begin_ known to hold no "\n"
    bool input_ended_ = false;
    bool stopped_ = false;
};

} // namespace base
