/*
 * Wraps single system calls and two std::filesystem calls so that their failures come back as
 * IoError values. Calls that return a status number pass through done_or_errno, calls that fill a
 * std::error_code through done_or, and open_file deals with its descriptor itself. The functions
 * share no state.
 */
#include "base/file_operations.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace base {

namespace {

// The result must come straight from the system call: errno is read here, and another library call
// in between could change it.
std::expected<void, IoError> done_or_errno(int result) {
    if (result != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

std::expected<void, IoError> done_or(const std::error_code& code) {
    if (code) {
        return std::unexpected(io_error_from_errno(code.value()));
    }
    return {};
}

} // namespace

std::expected<UniqueFd, IoError> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC goes in with open itself, so that no other thread can start a program that
        // inherits the descriptor before the flag is set.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    return UniqueFd(fd);
}

std::expected<void, IoError> make_folders(const std::filesystem::path& path) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    return done_or(code);
}

std::expected<void, IoError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return done_or_errno(::rename(from.c_str(), to.c_str()));
}

std::expected<void, IoError> link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return done_or_errno(::link(from.c_str(), to.c_str()));
}

std::expected<void, IoError> remove_file(const std::filesystem::path& path) {
    return done_or_errno(::unlink(path.c_str()));
}

std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) {
    return done_or_errno(::rmdir(path.c_str()));
}

std::expected<void, IoError> remove_tree(const std::filesystem::path& path) {
    std::error_code code;
    std::filesystem::remove_all(path, code);
    return done_or(code);
}

} // namespace base
