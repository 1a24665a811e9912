#include "base/read_file.h"

#include "base/descriptor_io.h"
#include "base/unicode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

std::expected<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t spare_capacity) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    struct stat info {};
    const std::size_t size =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    auto bytes = read_all(fd, size + spare_capacity);
    ::close(fd);
    return bytes;
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (bytes && !is_valid_utf8(*bytes)) {
        return std::unexpected(io_error("stream did not contain valid UTF-8"));
    }
    return bytes;
}

} // namespace base
