#include "logging/stderr_writer.h"

#include "logging/symbols.h"

#include <cerrno>
#include <cstdio>

namespace logging {

StderrWriter::~StderrWriter() {
    (void)flush();
}

std::expected<void, base::IoError> StderrWriter::flush() {
    if (buffer_.empty()) {
        return {};
    }
    const std::string text = filter_log_symbols(buffer_);
    // stdio's lock on stderr keeps the line whole among other writers of it.
    flockfile(stderr);
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stderr);
    const bool ok = written == text.size() && std::fflush(stderr) == 0;
    const int error = errno;
    funlockfile(stderr);
    if (!ok) {
        std::clearerr(stderr);
        return std::unexpected(base::io_error_from_errno(error));
    }
    buffer_.clear();
    return {};
}

} // namespace logging
