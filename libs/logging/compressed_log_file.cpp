#include "logging/compressed_log_file.h"

#include "base/file_operations.h"
#include "logging/symbols.h"

#include "base/descriptor_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zstd.h>

namespace logging {

namespace {

constexpr int kCompressionLevel = 3;

int lock_file(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::expected<std::shared_ptr<CompressedLogFile>, base::IoError>
CompressedLogFile::open(const std::filesystem::path& path) {
    auto fd = base::open_file(path, O_RDWR | O_APPEND | O_CREAT);
    if (!fd) {
        return std::unexpected(std::move(fd.error()));
    }
    return std::shared_ptr<CompressedLogFile>(new CompressedLogFile(fd->release()));
}

CompressedLogFile::~CompressedLogFile() {
    ::close(fd_);
}

std::expected<void, base::IoError> CompressedLogFile::append(std::string_view frame) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (lock_file(fd_, LOCK_EX) != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    // The file is in append mode: the frame goes to its end.
    std::expected<void, base::IoError> written = base::write_all(fd_, frame);
    if (lock_file(fd_, LOCK_UN) != 0 && written) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    return written;
}

std::string compress_frame(std::string_view text) {
    // One compression context per thread, reused from event to event: making
    // a fresh one costs more than compressing a log line. The frame is the
    // same as with a fresh context.
    struct Context {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ~Context() { ZSTD_freeCCtx(cctx); }
    };
    thread_local Context context;
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size =
        context.cctx != nullptr
            ? ZSTD_compressCCtx(context.cctx, frame.data(), frame.size(), text.data(), text.size(),
                                kCompressionLevel)
            : ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), kCompressionLevel);
    // With a destination of the bound's size compression cannot fail.
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return frame;
}

LogWriter::~LogWriter() {
    (void)flush();
}

std::expected<void, base::IoError> LogWriter::flush() {
    if (buffer_.empty()) {
        return {};
    }
    const std::string text = filter_log_symbols(buffer_);
    if (text.empty()) {
        buffer_.clear();
        return {};
    }
    const std::string frame = compress_frame(text);
    std::expected<void, base::IoError> appended = file_->append(frame);
    if (appended) {
        buffer_.clear();
    }
    return appended;
}

} // namespace logging
