#include "base/confined_file.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace base {

namespace fs = std::filesystem;

namespace {

// Set once the kernel has answered openat2 with ENOSYS: the walk serves
// every later call without asking again.
std::atomic<bool> kernel_lacks_openat2{false};

std::unexpected<IoError> failure(int code) {
    return std::unexpected(io_error_from_errno(code));
}

std::unexpected<IoError> refused(const fs::path& name) {
    return std::unexpected(
        IoError{EINVAL, fmt::format("`{}` is not a name below its folder", name.string())});
}

bool is_dot(const fs::path& element) {
    return element.native().empty() || element.native() == ".";
}

// openat2 below `dir` with neither a way out nor a link; -1 with errno.
int open_resolved(int dir, const fs::path& name, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // The kernel refuses a mode without a file to create.
    how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how));
}

// Whether to ask the kernel; false once it said it lacks openat2.
bool use_kernel(const BeneathOptions& options) {
    return options.resolve == BeneathResolve::kernel && !kernel_lacks_openat2.load(std::memory_order_relaxed);
}

// After a failed openat2: true when the walk should take over (the kernel
// lacks the call, or folders are to be made on the way).
bool walk_instead(int code, const BeneathOptions& options) {
    if (code == ENOSYS) {
        kernel_lacks_openat2.store(true, std::memory_order_relaxed);
        return true;
    }
    return code == ENOENT && options.make_folders;
}

// The folder itself: its own path may hold links, it is the caller's.
std::expected<UniqueFd, IoError> open_root(const fs::path& folder, bool make) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    if (make) {
        std::error_code code;
        fs::create_directories(where, code);
        if (code) {
            return failure(code.value());
        }
    }
    UniqueFd fd(::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return failure(errno);
    }
    return fd;
}

// The folder `element` of `dir`, made first when missing and asked for.
std::expected<UniqueFd, IoError> step_into(int dir, const std::string& element, bool make) {
    for (bool made = false;; made = true) {
        // O_PATH with O_NOFOLLOW opens a link itself, which fstat then shows.
        UniqueFd fd(::openat(dir, element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd) {
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0) {
                return failure(errno);
            }
            if (S_ISLNK(info.st_mode)) {
                return failure(ELOOP);
            }
            if (!S_ISDIR(info.st_mode)) {
                return failure(ENOTDIR);
            }
            return fd;
        }
        if (errno != ENOENT || !make || made) {
            return failure(errno);
        }
        if (::mkdirat(dir, element.c_str(), 0777) != 0 && errno != EEXIST) {
            return failure(errno);
        }
    }
}

// The folder `name` below `root`, one element at a time.
std::expected<UniqueFd, IoError> walk(int root, const fs::path& name, bool make) {
    UniqueFd dir(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return failure(errno);
    }
    for (const fs::path& element : name) {
        if (is_dot(element)) {
            continue;
        }
        auto next = step_into(dir.get(), element.native(), make);
        if (!next) {
            return next;
        }
        dir = std::move(*next);
    }
    return dir;
}

// The folder `name` below the opened folder `root`, by either way.
std::expected<UniqueFd, IoError> folder_below(int root, const fs::path& name, const BeneathOptions& options) {
    if (use_kernel(options)) {
        UniqueFd fd(
            open_resolved(root, name.empty() ? fs::path(".") : name, O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (fd) {
            return fd;
        }
        if (!walk_instead(errno, options)) {
            return failure(errno);
        }
    }
    return walk(root, name, options.make_folders);
}

// The last element of a file's name; refused when there is none.
std::expected<fs::path, IoError> file_element(const fs::path& name) {
    if (auto checked = check_name_beneath(name); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    fs::path last = name.filename();
    if (is_dot(last)) {
        return refused(name);
    }
    return last;
}

} // namespace

std::expected<void, IoError> check_name_beneath(const fs::path& name) {
    if (name.empty() || name.has_root_directory() || name.has_root_name()) {
        return refused(name);
    }
    for (const fs::path& element : name) {
        if (element == "..") {
            return refused(name);
        }
    }
    return {};
}

std::expected<UniqueFd, IoError> open_folder_beneath(const fs::path& folder, const fs::path& name,
                                                     const BeneathOptions& options) {
    if (!name.empty()) {
        if (auto checked = check_name_beneath(name); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    auto root = open_root(folder, options.make_folders);
    if (!root) {
        return root;
    }
    return folder_below(root->get(), name, options);
}

std::expected<UniqueFd, IoError> open_file_beneath(const fs::path& folder, const fs::path& name, int flags,
                                                   mode_t mode, const BeneathOptions& options) {
    auto last = file_element(name);
    if (!last) {
        return std::unexpected(std::move(last.error()));
    }
    flags |= O_NOFOLLOW | O_CLOEXEC;
    auto root = open_root(folder, options.make_folders);
    if (!root) {
        return root;
    }
    if (use_kernel(options)) {
        UniqueFd fd(open_resolved(root->get(), name, flags, mode));
        if (fd) {
            return fd;
        }
        if (!walk_instead(errno, options)) {
            return failure(errno);
        }
    }
    auto dir = walk(root->get(), name.parent_path(), options.make_folders);
    if (!dir) {
        return dir;
    }
    UniqueFd fd(::openat(dir->get(), last->c_str(), flags, mode));
    if (!fd) {
        return failure(errno);
    }
    return fd;
}

std::expected<void, IoError> rename_beneath(const fs::path& folder, const fs::path& from, const fs::path& to,
                                            const BeneathOptions& options) {
    auto from_last = file_element(from);
    if (!from_last) {
        return std::unexpected(std::move(from_last.error()));
    }
    auto to_last = file_element(to);
    if (!to_last) {
        return std::unexpected(std::move(to_last.error()));
    }
    auto root = open_root(folder, options.make_folders);
    if (!root) {
        return std::unexpected(std::move(root.error()));
    }
    auto from_dir = folder_below(root->get(), from.parent_path(), BeneathOptions{.resolve = options.resolve});
    if (!from_dir) {
        return std::unexpected(std::move(from_dir.error()));
    }
    auto to_dir = folder_below(root->get(), to.parent_path(), options);
    if (!to_dir) {
        return std::unexpected(std::move(to_dir.error()));
    }
    if (::renameat(from_dir->get(), from_last->c_str(), to_dir->get(), to_last->c_str()) != 0) {
        return failure(errno);
    }
    return {};
}

} // namespace base
