#include "base/read_file.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

IoError too_large(std::string message) {
    return IoError{EFBIG, std::move(message)};
}

// What a file that is not a regular file is, for the error that refuses it.
std::string_view kind_of(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "a named pipe";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "of an unknown kind";
    }
}

std::expected<std::string, IoError> valid_text(std::expected<std::string, IoError> bytes) {
    if (bytes && !is_valid_utf8(*bytes)) {
        return std::unexpected(io_error("stream did not contain valid UTF-8"));
    }
    return bytes;
}

} // namespace

std::string file_over_limit(std::uint64_t size, const FileLimit& limit) {
    return fmt::format("file is {} bytes, over the {}-byte limit for {}", size, limit.bytes, limit.what);
}

std::optional<IoError> not_a_regular_file(unsigned mode) {
    if (S_ISREG(mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(mode)) {
        return io_error_from_errno(EISDIR);
    }
    return IoError{EINVAL, fmt::format("file is not a regular file but {}", kind_of(mode))};
}

std::expected<OpenedFile, IoError> open_within(const std::filesystem::path& path, const FileLimit& limit) {
    // The type is looked at before the open: opening a named pipe waits for
    // a writer, opening a device may act on it, a socket does not open.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    if (auto refused = not_a_regular_file(info.st_mode)) {
        return std::unexpected(std::move(*refused));
    }
    // What is there may change in between: the open does not wait either,
    // and what it opened is looked at again.
    OpenedFile file;
    file.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    if (::fstat(file.fd.get(), &info) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    if (auto refused = not_a_regular_file(info.st_mode)) {
        return std::unexpected(std::move(*refused));
    }
    if (::fcntl(file.fd.get(), F_SETFL, 0) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    // A file under /proc reports no size: it is held to the limit as it is
    // read.
    file.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (file.size > limit.bytes) {
        return std::unexpected(too_large(file_over_limit(file.size, limit)));
    }
    return file;
}

std::expected<std::string, IoError> read_opened(const OpenedFile& file, const FileLimit& limit,
                                                std::size_t spare_capacity) {
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(limit.bytes, SIZE_MAX - 1));
    auto bytes = read_all(file.fd.get(), static_cast<std::size_t>(file.size) + spare_capacity, most);
    if (bytes && bytes->size() > most) {
        return std::unexpected(
            too_large(fmt::format("file is over the {}-byte limit for {}", limit.bytes, limit.what)));
    }
    return bytes;
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path, const FileLimit& limit,
                                              std::size_t spare_capacity) {
    auto file = open_within(path, limit);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    return read_opened(*file, limit, spare_capacity);
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path,
                                                   const FileLimit& limit) {
    return valid_text(read_file(path, limit));
}

} // namespace base
