/*
 * Names the paths an install works with and swaps a finished staging folder over the installed
 * one. replace_directory clears the backup path first, then renames, exchanges or moves folders
 * aside, and deletes the old folder last. Its renames and removals go through the caller's
 * InstallFileOps, while the checks for what exists read the file system directly.
 */
#include "editor/runtime/install_folder.h"

#include "base/atomic_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace editor::runtime {

namespace fs = std::filesystem;

bool is_plain_folder_name(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    // The length 3 is spelled out because the literal contains a NUL; a view built from the
    // pointer alone would end there and let a NUL through.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string archive_file_name(std::string_view id) {
    return fmt::format(".{}.archive", id);
}

std::string staging_folder_name(std::string_view id) {
    return fmt::format(".{}.install", id);
}

fs::path previous_path(const fs::path& target) {
    fs::path backup = target;
    backup.replace_extension("previous");
    return backup;
}

// Any stat failure gives false, so a dangling link counts as absent.
bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, base::IoError> atomic_write(const fs::path& path, std::string_view bytes) {
    return base::write_file_atomically(path, bytes, {.beneath = path.parent_path()});
}

namespace {

// Whether `code` says that the file system cannot exchange two names.
bool exchange_unsupported(int code) {
    // Any other code is a real failure and ends the replacement without trying the two renames.
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// The installed folder moved aside to `backup`, then `staging` into its
// place; the old folder goes back when the second rename fails.
std::expected<void, base::IoError> move_aside_and_replace(const fs::path& staging, const fs::path& target,
                                                          const fs::path& backup, const InstallFileOps& ops) {
    if (auto moved = ops.rename(target, backup); !moved) {
        return moved;
    }
    if (auto swapped = ops.rename(staging, target); !swapped) {
        (void)ops.rename(backup, target);
        return swapped;
    }
    return {};
}

} // namespace

std::expected<void, base::IoError> replace_directory(const fs::path& staging, const fs::path& target,
                                                     const InstallFileOps& ops) {
    const fs::path backup = previous_path(target);
    if (path_exists(backup)) {
        // The backup name must be free, since a directory cannot be renamed onto one that still
        // has contents.
        if (auto removed = ops.remove_all(backup); !removed) {
            return removed;
        }
    }
    if (!path_exists(target)) {
        return ops.rename(staging, target);
    }
    if (auto exchanged = ops.exchange(staging, target); !exchanged) {
        if (!exchange_unsupported(exchanged.error().code)) {
            return exchanged;
        }
        if (auto replaced = move_aside_and_replace(staging, target, backup, ops); !replaced) {
            return replaced;
        }
    } else if (auto moved = ops.rename(staging, backup); !moved) {
        // After the exchange the staging path holds the old installation, so this moves the old
        // folder, not the new one.
        return moved;
    }
    return ops.remove_all(backup);
}

} // namespace editor::runtime
