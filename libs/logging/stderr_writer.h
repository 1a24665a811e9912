// Collects one event's line for standard error and writes it whole when
// flushed, under the process's standard-error lock.
#pragma once

#include "base/io_error.h"

#include <expected>
#include <string>
#include <string_view>

namespace logging {

class StderrWriter {
public:
    StderrWriter() = default;
    // Flushes; an error loses this line only.
    ~StderrWriter();
    StderrWriter(const StderrWriter&) = delete;
    StderrWriter& operator=(const StderrWriter&) = delete;

    void write(std::string_view bytes) { buffer_.append(bytes); }

    // Strips decorative symbols and writes the result to standard error. On
    // success the buffer is emptied; on failure it is kept.
    std::expected<void, base::IoError> flush();

private:
    std::string buffer_;
};

} // namespace logging
