// Opening files below a folder the application owns (plug-in packages,
// models, runtimes, download folders) without leaving it: a name given
// relative to the folder is refused when it is absolute or holds "..", and
// no symbolic link below the folder is followed, whether on the way to the
// file or as the file itself (the folder's own path is trusted as given).
//
//   auto out = base::open_file_beneath(package_dir, "assets/run.js",
//                                      O_WRONLY | O_CREAT | O_TRUNC);
//
// A link anywhere below the folder fails the call with ELOOP and nothing is
// created behind it. The kernel resolves the whole name in one step
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS); where it lacks that
// call (ENOSYS) each element is opened in turn with O_NOFOLLOW instead.
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"

#include <expected>
#include <filesystem>

#include <sys/types.h>

namespace base {

// How a name below the folder is resolved.
enum class BeneathResolve {
    kernel, // openat2, falling back on the walk where the kernel lacks it
    walk,   // one element at a time, each opened without following a link
};

struct BeneathOptions {
    // Creates the folder itself and the missing folders on the way
    // (0777 before the umask); the file's own element is left to the flags.
    bool make_folders = false;
    BeneathResolve resolve = BeneathResolve::kernel;
};

// Empty, absolute, or holding a ".." element: not a name below a folder.
std::expected<void, IoError> check_name_beneath(const std::filesystem::path& name);

// The folder `name` below `folder` ("." for the folder itself), opened as
// a path descriptor usable with the *at calls.
std::expected<UniqueFd, IoError> open_folder_beneath(const std::filesystem::path& folder,
                                                     const std::filesystem::path& name,
                                                     const BeneathOptions& options = {});

// The file `name` below `folder`, opened with `flags` (O_NOFOLLOW and
// O_CLOEXEC are added) and, when it is created, `mode` before the umask.
std::expected<UniqueFd, IoError> open_file_beneath(const std::filesystem::path& folder,
                                                   const std::filesystem::path& name, int flags,
                                                   mode_t mode = 0666, const BeneathOptions& options = {});

// Renames `from` onto `to`, both named below `folder`. A link at `to` is
// replaced, never followed.
std::expected<void, IoError> rename_beneath(const std::filesystem::path& folder,
                                            const std::filesystem::path& from,
                                            const std::filesystem::path& to,
                                            const BeneathOptions& options = {});

} // namespace base
