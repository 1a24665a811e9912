#include "base/read_file.h"

#include "base/descriptor_io.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// The open file and the size it reports (0 when it reports none, or is no
// regular file).
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

std::expected<OpenedFile, IoError> open_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    // Only a regular file's size is the number of bytes it holds.
    struct stat info {};
    const std::uint64_t size = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
                                   ? static_cast<std::uint64_t>(info.st_size)
                                   : 0;
    return OpenedFile{std::move(fd), size};
}

IoError too_large(std::string message) {
    return IoError{EFBIG, std::move(message)};
}

std::expected<std::string, IoError> valid_text(std::expected<std::string, IoError> bytes) {
    if (bytes && !is_valid_utf8(*bytes)) {
        return std::unexpected(io_error("stream did not contain valid UTF-8"));
    }
    return bytes;
}

} // namespace

std::expected<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t spare_capacity) {
    auto file = open_file(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    return read_all(file->fd.get(), static_cast<std::size_t>(file->size) + spare_capacity);
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
    return valid_text(read_file(path));
}

std::string file_over_limit(std::uint64_t size, const FileLimit& limit) {
    return fmt::format("file is {} bytes, over the {}-byte limit for {}", size, limit.bytes, limit.what);
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path, const FileLimit& limit) {
    auto file = open_file(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    if (file->size > limit.bytes) {
        return std::unexpected(too_large(file_over_limit(file->size, limit)));
    }
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(limit.bytes, SIZE_MAX - 1));
    auto bytes = read_all(file->fd.get(), static_cast<std::size_t>(file->size), most);
    if (bytes && bytes->size() > most) {
        return std::unexpected(
            too_large(fmt::format("file is over the {}-byte limit for {}", limit.bytes, limit.what)));
    }
    return bytes;
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path,
                                                   const FileLimit& limit) {
    return valid_text(read_file(path, limit));
}

} // namespace base
