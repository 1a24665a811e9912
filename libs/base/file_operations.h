// Opening, creating, renaming and removing files and folders by name: the
// one place outside this library's other writers (atomic_file.h,
// confined_file.h, read_file.h) where the program asks the system for them,
// so that each rule of the file layer sits in one place.
//
//   auto out = base::open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
//   if (!out) return fail(out.error().message);
//
// Every failure is the system's own error (errno) as an IoError, with the
// text of os_error_text.
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"

#include <expected>
#include <filesystem>
#include <sys/types.h>

namespace base {

// open(2) of `path` with `flags` (O_CLOEXEC added) and, when the call
// creates the file, `mode` before the umask; retried after EINTR.
std::expected<UniqueFd, IoError> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// Creates the folder `path` with its missing parents (0777 before the
// umask); a folder that is there already is no failure.
std::expected<void, IoError> make_folders(const std::filesystem::path& path);

// rename(2): `from` takes the name `to`, replacing a file there.
std::expected<void, IoError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// link(2): `to`, which must be free, becomes a second name of the file at
// `from` (a symbolic link at `from` is linked itself, never followed).
std::expected<void, IoError> link_file(const std::filesystem::path& from, const std::filesystem::path& to);

// unlink(2): removes the name `path` (a link is removed, never followed).
std::expected<void, IoError> remove_file(const std::filesystem::path& path);

// rmdir(2): removes the folder `path` when it is empty.
std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path);

// Removes `path` with everything in it; a link is removed, never followed,
// and a path that names nothing is no failure.
std::expected<void, IoError> remove_tree(const std::filesystem::path& path);

} // namespace base
