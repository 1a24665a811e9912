// The diagnostic log file: a concatenation of independent zstd frames, one per
// event, each holding one JSON line. Several threads and several processes
// (two programs started in the same second share a file name) append to it;
// a frame is compressed before any lock is taken and appended while holding
// the process-wide mutex and then an exclusive advisory lock on the file.
#pragma once

#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace logging {

class CompressedLogFile {
public:
    // Opens `path` for reading and appending, creating it (mode 0666 before
    // the umask) when missing.
    static std::expected<std::shared_ptr<CompressedLogFile>, base::IoError>
    open(const std::filesystem::path& path);

    ~CompressedLogFile();
    CompressedLogFile(const CompressedLogFile&) = delete;
    CompressedLogFile& operator=(const CompressedLogFile&) = delete;

    // Appends `frame` whole at the end of the file: the mutex, then the
    // advisory lock, released in reverse order. A write error wins over an
    // unlock error.
    std::expected<void, base::IoError> append(std::string_view frame);

private:
    explicit CompressedLogFile(int fd) : fd_(fd) {}

    std::mutex mutex_; // serializes this process's appends
    int fd_;
};

// `text` as one complete zstd frame at compression level 3.
std::string compress_frame(std::string_view text);

// Collects one event's line and writes it to the log file when flushed.
class LogWriter {
public:
    explicit LogWriter(std::shared_ptr<CompressedLogFile> file) : file_(std::move(file)) {}
    // Flushes; an error loses this line only.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write(std::string_view bytes) { buffer_.append(bytes); }

    // Strips decorative symbols, compresses the buffer into one frame and
    // appends it. An empty result writes nothing. On success the buffer is
    // emptied; on failure it is kept.
    std::expected<void, base::IoError> flush();

private:
    std::string buffer_;
    std::shared_ptr<CompressedLogFile> file_;
};

} // namespace logging
